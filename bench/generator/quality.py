#!/usr/bin/env python3
"""What each generator does to the maps, printed as two tables.

1. The share of cell pairs with the same class at lags 1, 2, 4, 8 and 16 along
   rows and along columns, on an unconditional 500 x 500 grid with an isotropic
   two-class table, the mean over four realizations. An isotropic model should
   give the same share in both directions; a generator whose sequence is
   re-used within a realization shows it as a gap between them.
2. The number of distinct realizations on unconditional square grids. A
   congruential run that would repeat a realization stops and names how many
   distinct ones it can give; that many are then run and counted.

  python3 bench/generator/quality.py [BUILD_DIR]
"""
import hashlib
import math
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
PROGRAM = os.path.join(BUILD, "src", "catfield")
GENERATORS = ("congruential", "pcg64")
LAGS = (1, 2, 4, 8, 16)
SEED = 12345


def parameters(realizations, side):
    # Isotropic two-class table: the chance to stay in a class falls from 0.9
    # toward the marginal 0.5 with the lag.
    lines = [f"2 {SEED} {realizations}", f"{side} {side}", "8 8", "0.5 0.5"]
    for lag in range(1, 9):
        stay = 0.5 + 0.4 * math.exp(-lag / 4.0)
        lines += [f"{lag} {stay:.6f} {1 - stay:.6f}", f"{1 - stay:.6f} {stay:.6f}"]
    return "\n".join(lines) + "\n"


def samples(side):
    row = " ".join(["0"] * side)
    return f"{side} {side}\n0 0\n" + "\n".join([row] * side) + "\n"


def run(directory, generator, realizations, side):
    os.makedirs(directory)
    with open(os.path.join(directory, "PARAMETERS.TXT"), "w") as f:
        f.write(parameters(realizations, side))
    with open(os.path.join(directory, "SAMPLES.TXT"), "w") as f:
        f.write(samples(side))
    return subprocess.run([PROGRAM, "--generator", generator], cwd=directory,
                          capture_output=True, text=True)


def realization_files(directory):
    return sorted(name for name in os.listdir(directory) if re.fullmatch(r"REALIZ\d\d\.TXT", name))


def read_classes(path):
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")[6:]
    # Unconditional: every cell holds a class, so the fields split on blanks.
    return [[int(field) for field in line.split()] for line in lines if line.strip()]


def same_class_shares(grid, lag):
    rows, columns = len(grid), len(grid[0])
    along_rows = sum(grid[r][c] == grid[r][c + lag]
                     for r in range(rows) for c in range(columns - lag))
    along_columns = sum(grid[r][c] == grid[r + lag][c]
                        for r in range(rows - lag) for c in range(columns))
    return along_rows / (rows * (columns - lag)), along_columns / ((rows - lag) * columns)


def lag_table(work):
    print("Same-class share at each lag, unconditional 500 x 500, isotropic two-class table,")
    print("mean over 4 realizations (0.5 is no correlation; rows and columns should agree)")
    print(f"{'generator':>13} {'direction':>9} " + " ".join(f"{'lag ' + str(h):>7}" for h in LAGS))
    for generator in GENERATORS:
        directory = os.path.join(work, f"lags-{generator}")
        result = run(directory, generator, 4, 500)
        if result.returncode != 0:
            sys.exit(f"{generator}: {result.stderr.strip()}")
        sums = {h: [0.0, 0.0] for h in LAGS}
        files = realization_files(directory)
        for name in files:
            grid = read_classes(os.path.join(directory, name))
            for h in LAGS:
                row_share, column_share = same_class_shares(grid, h)
                sums[h][0] += row_share
                sums[h][1] += column_share
        for i, direction in enumerate(("rows", "columns")):
            print(f"{generator:>13} {direction:>9} " +
                  " ".join(f"{sums[h][i] / len(files):7.3f}" for h in LAGS))
        gap = max(abs(sums[h][0] - sums[h][1]) / len(files) for h in LAGS)
        print(f"{generator:>13} {'max gap':>9} {gap:7.3f}")


def distinct_realizations(directory):
    digests = set()
    for name in realization_files(directory):
        with open(os.path.join(directory, name), "rb") as f:
            digests.add(hashlib.sha256(f.read()).hexdigest())
    return len(digests)


def distinct_table(work, requested=70):
    print()
    print(f"Distinct realizations among {requested} requested, unconditional grids")
    print(f"{'grid':>9} " + " ".join(f"{g:>36}" for g in GENERATORS))
    for side in (64, 128, 160, 256, 384):
        cells = []
        for generator in GENERATORS:
            directory = os.path.join(work, f"distinct-{generator}-{side}")
            result = run(directory, generator, requested, side)
            if result.returncode == 0:
                cells.append(f"{distinct_realizations(directory)} of {requested}")
                continue
            most = re.search(r"at most (\d+) realization", result.stderr)
            if not most:
                sys.exit(f"{generator} {side}: {result.stderr.strip()}")
            # The run stopped before writing; run the most it allows and count.
            limit = int(most.group(1))
            rerun = os.path.join(work, f"distinct-{generator}-{side}-limit")
            again = run(rerun, generator, limit, side)
            if again.returncode != 0:
                sys.exit(f"{generator} {side}: {again.stderr.strip()}")
            cells.append(f"stops; {distinct_realizations(rerun)} of {limit} allowed")
        print(f"{str(side) + 'x' + str(side):>9} " + " ".join(f"{c:>36}" for c in cells))


def main():
    if not os.access(PROGRAM, os.X_OK):
        sys.exit(f"build catfield first: {PROGRAM} is missing (cmake --build --preset release)")
    with tempfile.TemporaryDirectory() as work:
        lag_table(work)
        distinct_table(work)


if __name__ == "__main__":
    main()
