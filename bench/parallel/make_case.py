#!/usr/bin/env python3
"""Writes PARAMETERS.TXT and SAMPLES.TXT of a benchmark run into a directory.

make_case.py DIR COLUMNS ROWS KNOWN_FRACTION REALIZATIONS RADIUS [SEED]
Three classes with an exponential Markov chain model; known cells drawn
from a smooth pattern so the conditioning is plausible.
"""
import math
import os
import random
import sys

directory, cols, rows, known, nreal, radius = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
seed = int(sys.argv[7]) if len(sys.argv) > 7 else 20011
random.seed(seed)
p = [0.5, 0.3, 0.2]
os.makedirs(directory, exist_ok=True)
with open(os.path.join(directory, "PARAMETERS.TXT"), "w") as f:
    f.write(f"3 {seed} {nreal}\n{cols} {rows}\n{radius} {radius}\n")
    f.write(" ".join(str(x) for x in p) + "\n")
    for h in range(1, radius + 1):
        f.write(f"{h}\n")
        e = math.exp(-h / 8.0)
        for i in range(3):
            row = [p[j] + ((1.0 if i == j else 0.0) - p[j]) * e for j in range(3)]
            f.write(" ".join("%.6f" % x for x in row) + "\n")
with open(os.path.join(directory, "SAMPLES.TXT"), "w") as f:
    f.write(f"{cols} {rows}\n0 0\n")
    for r in range(1, rows + 1):
        values = []
        for c in range(1, cols + 1):
            if random.random() < known:
                v = math.sin(c / 17.0) + math.cos(r / 13.0)
                values.append(1 if v > 0.3 else (2 if v > -0.6 else 3))
            else:
                values.append(0)
        f.write(" ".join(str(v) for v in values) + "\n")
