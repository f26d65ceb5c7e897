#!/usr/bin/env python3
"""Validation of the anisotropy estimate on planted maps.

Each map is a sum of elongated Gaussian bumps cut at quantiles into three
classes: the bumps' long axis has a known azimuth (clockwise from north) and
their width across it is the known ratio times the width along it, so the
class map has that geometric anisotropy (a cut at quantiles keeps it). The
script keeps a share of the cells as known cells, runs
catfield-estimate --anisotropy and compares the azimuth and ratio it fits,
and its test, with the planted ones. With --simulate it also runs catfield
on the plain estimate (off) and on the table and option the estimator
wrote and printed (on, the same as off without a significant grain), and
scores the most probable map against the whole map.

It is a benchmark, not a test: it prints figures. Standard library only.

    python3 bench/estimate/validate_anisotropy.py [--build build/release]
        [--known 0.05] [--simulate] [--markdown FILE]
"""

import argparse
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile


def mosaic_map(azimuth, ratio, seed, columns=150, rows=150, crossings=0.12,
               proportions=(0.4, 0.35, 0.25)):
    """A Poisson line mosaic drawn in the frame of the grain: lines of
    uniform direction and position cut the plane into polygons, each of an
    independent class drawn from the proportions. A transect meets lines as
    a Poisson process, so along any direction the map is exactly a Markov
    chain, T(h) = p + (I - p) exp(-crossings h) in the frame; with the frame
    stretched across the major axis by 1 / ratio the map has exactly that
    geometric anisotropy (none for a ratio of 1)."""
    generator = random.Random(seed)
    east = math.sin(math.radians(azimuth))
    north = math.cos(math.radians(azimuth))

    def frame(c, r):
        x = c - columns / 2
        y = -(r - rows / 2)
        return (x * east + y * north, (x * north - y * east) / ratio)

    reach = math.hypot(columns, rows) / ratio
    # A unit transect meets (lines / (2 reach)) * (2 / pi) of them.
    count = int(round(crossings * math.pi * reach))
    lines = []
    for _ in range(count):
        angle = generator.uniform(0.0, math.pi)
        lines.append((math.cos(angle), math.sin(angle), generator.uniform(-reach, reach),
                      generator.getrandbits(64)))
    classes = {}
    cells = []
    for r in range(rows):
        for c in range(columns):
            u, w = frame(c, r)
            key = 0
            for (a, b, offset, code) in lines:
                if a * u + b * w > offset:
                    key ^= code
            if key not in classes:
                x = random.Random(key ^ seed).random()
                classes[key] = 1 if x < proportions[0] else 2 if x < proportions[0] + proportions[1] else 3
            cells.append(classes[key])
    return cells


def write_samples(path, columns, rows, cells):
    with open(path, "w") as out:
        out.write(f"{columns} {rows}\n0 0\n")
        for r in range(rows):
            out.write(" ".join(str(v) for v in cells[r * columns:(r + 1) * columns]) + "\n")


def read_raster(path, columns, rows):
    """Six header lines, then each row after two leading characters in 2-character fields."""
    with open(path) as f:
        lines = f.read().splitlines()[6:]
    values = []
    for line in lines[:rows]:
        values.extend(int(line[2:][2 * i:2 * i + 2]) for i in range(columns))
    return values


def angle_error(a, b):
    d = abs(a - b) % 180.0
    return min(d, 180.0 - d)


def run_map(arguments, name, azimuth, ratio, seed, directory):
    columns = rows = 150
    case = os.path.join(directory, name.replace(" ", "_").replace("/", ""))
    os.makedirs(case, exist_ok=True)
    truth = mosaic_map(azimuth, ratio, seed, columns, rows)
    generator = random.Random(seed + 1000)
    known = set(generator.sample(range(columns * rows), int(arguments.known * columns * rows)))
    cells = [truth[i] if i in known else 0 for i in range(columns * rows)]
    write_samples(os.path.join(case, "SAMPLES.TXT"), columns, rows, cells)
    estimate = subprocess.run([arguments.estimate, "--anisotropy", "--report", "REPORT.TXT"],
                              cwd=case, capture_output=True, text=True)
    option = re.search(r"--anisotropy ([0-9.]+),([0-9.]+)", estimate.stderr)
    p_value = re.search(r"p = ([0-9.eE+-]+)", estimate.stderr)
    with open(os.path.join(case, "REPORT.TXT")) as f:
        report = f.read()
    fitted = re.search(r"major axis ([0-9.]+) degrees, ratio ([0-9.]+)", report)
    row = {"map": name, "azimuth": azimuth, "ratio": ratio,
           "fit_azimuth": float(fitted.group(1)) if fitted else float("nan"),
           "fit_ratio": float(fitted.group(2)) if fitted else float("nan"),
           "p": float(p_value.group(1)) if p_value else float("nan"),
           "significant": option is not None}
    if arguments.simulate:
        unknown = [i for i in range(columns * rows) if i not in known]
        for label, extra in (("off", []), ("on", ["--anisotropy", option.group(1) + "," +
                                                  option.group(2)] if option else None)):
            if extra is None:
                row["acc_" + label] = row["acc_off"]
                continue
            run = os.path.join(case, label)
            shutil.rmtree(run, ignore_errors=True)
            os.makedirs(run)
            shutil.copy(os.path.join(case, "SAMPLES.TXT"), run)
            if extra:
                shutil.copy(os.path.join(case, "PARAMETERS.TXT"), run)
            else:
                # Off is the plain estimate: the chain alike in every direction.
                subprocess.run([arguments.estimate, "--report", "REPORT.TXT"], cwd=run,
                               capture_output=True, check=True)
            subprocess.run([arguments.catfield] + extra, cwd=run, capture_output=True, check=True)
            most_probable = read_raster(os.path.join(run, "OPCON.TXT"), columns, rows)
            row["acc_" + label] = sum(most_probable[i] == truth[i] for i in unknown) / len(unknown)
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--known", type=float, default=0.05)
    parser.add_argument("--simulate", action="store_true")
    parser.add_argument("--markdown")
    arguments = parser.parse_args()
    arguments.estimate = os.path.abspath(
        os.path.join(arguments.build, "tools/estimate/catfield-estimate"))
    arguments.catfield = os.path.abspath(os.path.join(arguments.build, "src/catfield"))
    work = tempfile.mkdtemp(prefix="catfield-anisotropy-")
    maps = [("grain 30 / 0.4", 30.0, 0.4, 21), ("grain 120 / 0.5", 120.0, 0.5, 22),
            ("grain 75 / 0.3", 75.0, 0.3, 23), ("isotropic a", 0.0, 1.0, 24),
            ("isotropic b", 0.0, 1.0, 25)]
    rows = [run_map(arguments, *entry, work) for entry in maps]
    head = "| map | planted | fitted | angle error | ratio error | p | significant |"
    if arguments.simulate:
        head += " mp acc off | mp acc on |"
    lines = [head, "|" + "---|" * (head.count("|") - 1)]
    for row in rows:
        planted = (f"{row['azimuth']:.0f}, {row['ratio']:.2f}" if row["ratio"] < 1 else "none")
        line = (f"| {row['map']} | {planted} | {row['fit_azimuth']:.1f}, {row['fit_ratio']:.3f} | "
                + (f"{angle_error(row['fit_azimuth'], row['azimuth']):.1f} | "
                   f"{100 * abs(row['fit_ratio'] - row['ratio']) / row['ratio']:.0f} % | "
                   if row["ratio"] < 1 else "- | - | ")
                + f"{row['p']:.3g} | {'yes' if row['significant'] else 'no'} |")
        if arguments.simulate:
            line += f" {100 * row['acc_off']:.1f} | {100 * row['acc_on']:.1f} |"
        lines.append(line)
    table = "\n".join(lines) + "\n"
    sys.stdout.write(table)
    if arguments.markdown:
        with open(arguments.markdown, "w") as out:
            out.write(table)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
