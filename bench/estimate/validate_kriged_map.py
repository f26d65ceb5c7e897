#!/usr/bin/env python3
"""Validation of the kriged map against the simulation's most probable map.

On the maps of validate_estimate.py (synthetic fields of different structure
and, with Rscript and r-cran-sp, the Meuse soil and flooding-frequency
maps), the script keeps 5 % and 1 % of the study-area cells as known cells,
runs catfield-estimate (its default model choice) and then catfield with
--kriged-map, and scores on the unknown cells:

  acc     share of cells whose predicted class is the truth
  kappa   Cohen's kappa of the predicted against the true classes
  Brier   mean over cells of the squared differences of the class
          probabilities from the indicators of the true class (0 perfect;
          a map without probabilities counts its class with probability 1)

for the simulation's most probable map (OPCON.TXT with PROBABnn.TXT), the
kriged map (KRIGED.TXT with KRIGEDPnn.TXT), the nearest-known-cell map and,
when R has gstat (Debian: r-cran-gstat), gstat's indicator kriging argmax
(one spherical variogram fitted per class indicator, 30 nearest known
cells). It also shows catfield's own check on the known cells, the one a
user sees without the truth: which map it says to prefer.

It is a benchmark, not a test: it prints figures.

    python3 bench/estimate/validate_kriged_map.py [--build build/release]
        [--realizations 20] [--fractions 0.05,0.01] [--markdown FILE]
        [--model markov] [--kriging-options "--kriging-neighbours 30"] [--no-gstat]
        [--soft-accuracy 0.8 [--soft-weight 1.5]] [--seed N] [--variant N]

With --soft-accuracy A, catfield also gets validate_estimate.py's synthetic
soft data of accuracy A (--soft-data SOFT), which both the simulation and
the kriged map take, and the soft data's own most probable class is scored.

With --seed N or --variant N, the synthetic maps and the known cells of
every map are drawn from other seeds, as validate_estimate.py draws them, to
see a rule hold on samples it was not chosen on.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import validate_estimate as base  # noqa: E402

NODATA = base.NODATA


def read_real_raster(path, columns, rows):
    """A probability raster written by catfield: 8-character fields."""
    with open(path) as f:
        lines = f.read().splitlines()[6:]
    cells = []
    for r in range(rows):
        line = lines[r]
        cells.extend(float(line[8 * c:8 * c + 8]) for c in range(columns))
    return cells


def kappa(truth, cells, unknown, k_count):
    n = len(unknown)
    if n == 0:
        return 0.0
    observed = sum(1 for i in unknown if cells[i] == truth[i]) / n
    true_share = [0] * (k_count + 2)
    map_share = [0] * (k_count + 2)
    for i in unknown:
        true_share[truth[i]] += 1
        if 1 <= cells[i] <= k_count:
            map_share[cells[i]] += 1
    expected = sum(true_share[k] * map_share[k] for k in range(1, k_count + 1)) / (n * n)
    return (observed - expected) / (1.0 - expected) if expected < 1.0 else 0.0


def brier(truth, probabilities, unknown, k_count):
    """probabilities: one list of cells per class."""
    total = 0.0
    for i in unknown:
        for k in range(1, k_count + 1):
            p = probabilities[k - 1][i]
            total += (p - (1.0 if truth[i] == k else 0.0)) ** 2
    return total / max(len(unknown), 1)


def one_hot(cells, k_count):
    return [[1.0 if v == k else 0.0 for v in cells] for k in range(1, k_count + 1)]


GSTAT_SCRIPT = r"""
suppressMessages(library(sp)); suppressMessages(library(gstat))
args <- commandArgs(TRUE)
d <- read.table(args[1], header = TRUE); g <- read.table(args[2], header = TRUE)
coordinates(d) <- ~x + y; coordinates(g) <- ~x + y
K <- as.integer(args[3]); nmax <- as.integer(args[4])
out <- matrix(0, nrow = nrow(g@coords), ncol = K)
for (k in 1:K) {
  d$i <- as.numeric(d$class == k)
  p <- mean(d$i)
  if (p == 0 || p == 1) { out[, k] <- p; next }
  v <- variogram(i ~ 1, d)
  m <- try(fit.variogram(v, vgm(p * (1 - p), "Sph", max(v$dist) / 2, 0)), silent = TRUE)
  if (inherits(m, "try-error") || any(m$range <= 0)) m <- vgm(p * (1 - p), "Exp", max(v$dist) / 3, 0)
  k_out <- krige(i ~ 1, d, g, m, nmax = nmax, beta = p, debug.level = 0)
  out[, k] <- pmin(pmax(k_out$var1.pred, 0), 1)
}
s <- rowSums(out); s[s == 0] <- 1
write.table(out / s, args[5], row.names = FALSE, col.names = FALSE)
"""


def gstat_available():
    if shutil.which("Rscript") is None:
        return False
    return subprocess.run(["Rscript", "-e", "suppressMessages(library(gstat))"],
                          capture_output=True).returncode == 0


def gstat_kriging(directory, columns, truth, known, unknown, k_count):
    with open(os.path.join(directory, "known.txt"), "w") as out:
        out.write("x y class\n")
        for i in sorted(known):
            out.write(f"{i % columns} {-(i // columns)} {truth[i]}\n")
    with open(os.path.join(directory, "targets.txt"), "w") as out:
        out.write("x y\n")
        for i in unknown:
            out.write(f"{i % columns} {-(i // columns)}\n")
    result = subprocess.run(
        ["Rscript", "-e", GSTAT_SCRIPT, "known.txt", "targets.txt", str(k_count), "30",
         "gstat.txt"], cwd=directory, capture_output=True, text=True)
    if result.returncode != 0:
        print("gstat failed: " + result.stderr.strip()[-200:], file=sys.stderr)
        return None
    probabilities = [[0.0] * len(truth) for _ in range(k_count)]
    cells = list(truth)
    with open(os.path.join(directory, "gstat.txt")) as f:
        for i, line in zip(unknown, f):
            values = [float(v) for v in line.split()]
            for k in range(k_count):
                probabilities[k][i] = values[k]
            cells[i] = 1 + max(range(k_count), key=lambda k: (values[k], -k))
    return cells, probabilities


def run_case(arguments, map_entry, fraction, directory, use_gstat):
    name, columns, rows, k_count, truth = map_entry
    study = [n for n, v in enumerate(truth) if v != NODATA]
    generator = random.Random(f"{name} {fraction}" + (
        f" {arguments.seed}" if arguments.seed is not None else "") + (
        f" {arguments.variant}" if arguments.variant else ""))
    known = set(generator.sample(study, max(2, round(fraction * len(study)))))
    unknown = [n for n in study if n not in known]
    samples = [v if v == NODATA or n in known else 0 for n, v in enumerate(truth)]
    os.makedirs(directory, exist_ok=True)
    base.write_samples(os.path.join(directory, "SAMPLES.TXT"), columns, rows, samples)
    soft_options = []
    if arguments.soft_accuracy:
        # The same synthetic soft data as validate_estimate.py's for this case.
        base.write_soft_data(directory, columns, rows, k_count, truth, arguments.soft_accuracy,
                             random.Random(f"soft {name} {fraction}"))
        soft_options = ["--soft-data", "SOFT", "--soft-weight", f"{arguments.soft_weight:g}"]
    estimate = subprocess.run(
        [arguments.estimate, "--classes", str(k_count), "--realizations",
         str(arguments.realizations), "--report", "report.txt"]
        + (["--model", arguments.model] if arguments.model else []),
        cwd=directory, capture_output=True, text=True)
    if estimate.returncode not in (0, 3):
        return [{"map": name, "known": fraction, "error": estimate.stderr.strip()}]
    simulation = subprocess.run(
        [arguments.catfield, "--kriged-map", "--no-realization-files"]
        + arguments.kriging_options.split() + soft_options, cwd=directory, capture_output=True, text=True)
    if simulation.returncode != 0:
        return [{"map": name, "known": fraction, "error": simulation.stderr.strip()}]
    check = {"kriging": "", "kriged": "", "simulation": "", "prefer": "", "clipped": "0 %",
             "pool": ""}
    for line in simulation.stderr.splitlines():
        if "check on the known cells, kriging alone" in line:
            check["kriging"] = line.split(": ", 2)[2]
        elif "check on the known cells, kriged map" in line:
            check["kriged"] = line.split("): ", 1)[1]
            check["pool"] = line.split("(", 1)[1].split(",")[0].split()[-1]
        elif "check on the known cells, simulation" in line:
            check["simulation"] = line.split(": ", 2)[2]
        elif "prefer" in line:
            check["prefer"] = "kriged" if "prefer KRIGED" in line else "simulation"
        elif "clipped" in line:
            check["clipped"] = line.split("(")[1].split(")")[0]

    def probabilities_of(pattern):
        return [read_real_raster(os.path.join(directory, pattern.format(k)), columns, rows)
                for k in range(1, k_count + 1)]

    maps = []
    opcon = base.read_integer_raster(os.path.join(directory, "OPCON.TXT"), columns, rows)
    maps.append(("simulation most probable", opcon, probabilities_of("PROBAB{:02d}.TXT")))
    kriged = base.read_integer_raster(os.path.join(directory, "KRIGED.TXT"), columns, rows)
    maps.append(("kriged", kriged, probabilities_of("KRIGEDP{:02d}.TXT")))
    nearest = base.nearest_known_map(columns, rows, truth, known)
    maps.append(("nearest known cell", nearest, one_hot(nearest, k_count)))
    if arguments.soft_accuracy:
        soft = base.read_soft_argmax(directory, columns, rows, k_count)
        maps.append(("soft data's own", soft, one_hot(soft, k_count)))
    if use_gstat:
        result = gstat_kriging(directory, columns, truth, known, unknown, k_count)
        if result:
            maps.append(("gstat indicator kriging", result[0], result[1]))
    rows_out = []
    for label, cells, probabilities in maps:
        rows_out.append({
            "map": name, "known": fraction, "product": label,
            "acc": base.accuracy(truth, cells, unknown),
            "kappa": kappa(truth, cells, unknown, k_count),
            "brier": brier(truth, probabilities, unknown, k_count),
            "check": check, "known_cells": len(known)})
    return rows_out


def format_table(rows):
    lines = ["| map | known | product | acc | kappa | Brier |", "|---|---|---|---|---|---|"]
    for r in rows:
        if "error" in r:
            lines.append(f"| {r['map']} | {r['known']:.0%} | error: {r['error'][:80]} | | | |")
            continue
        lines.append(f"| {r['map']} | {r['known']:.0%} | {r['product']} | {r['acc']:.3f} | "
                     f"{r['kappa']:.3f} | {r['brier']:.3f} |")
    return "\n".join(lines)


def format_checks(rows):
    lines = ["| map | known | check: kriging alone | check: simulation | kriging weight | "
             "check: kriged map | prefers | cells clipped |",
             "|---|---|---|---|---|---|---|---|"]
    for r in rows:
        if "error" in r or r["product"] != "kriged":
            continue
        c = r["check"]
        lines.append(f"| {r['map']} | {r['known']:.0%} | {c['kriging'].split(' over')[0]} | "
                     f"{c['simulation'].split(' over')[0]} | {c['pool']} | "
                     f"{c['kriged'].split(' over')[0]} | {c['prefer']} | {c['clipped']} |")
    return "\n".join(lines)


def format_summary(rows):
    products = []
    for r in rows:
        if "error" not in r and r["product"] not in products:
            products.append(r["product"])
    lines = ["| product | mean acc | mean kappa | mean Brier |", "|---|---|---|---|"]
    for product in products:
        chosen = [r for r in rows if "error" not in r and r["product"] == product]
        n = len(chosen)
        lines.append(f"| {product} ({n} cases) | {sum(r['acc'] for r in chosen) / n:.3f} | "
                     f"{sum(r['kappa'] for r in chosen) / n:.3f} | "
                     f"{sum(r['brier'] for r in chosen) / n:.3f} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release", help="build folder of the programs")
    parser.add_argument("--fractions", default="0.05,0.01")
    parser.add_argument("--realizations", type=int, default=20)
    parser.add_argument("--model", help="catfield-estimate's model (default: its own choice)")
    parser.add_argument("--kriging-options", default="", help="more options for catfield")
    parser.add_argument("--no-gstat", action="store_true", help="skip gstat's indicator kriging")
    parser.add_argument("--soft-accuracy", type=float,
                        help="give catfield synthetic soft data of this accuracy (0 to 1), "
                             "as validate_estimate.py makes it")
    parser.add_argument("--soft-weight", type=float, default=1.0,
                        help="catfield's --soft-weight with --soft-accuracy")
    parser.add_argument("--seed", type=int,
                        help="draw other synthetic maps and other known cells (of every map) "
                             "from this seed, as validate_estimate.py does")
    parser.add_argument("--variant", type=int, default=0,
                        help="draw the synthetic maps from the seeds 11 + N, 12 + N, 13 + N and "
                             "every sample's known cells from other seeds")
    parser.add_argument("--markdown", help="also write the tables to this file")
    parser.add_argument("--keep", help="keep the run folders under this folder")
    arguments = parser.parse_args()
    arguments.estimate = os.path.abspath(
        os.path.join(arguments.build, "tools/estimate/catfield-estimate"))
    arguments.catfield = os.path.abspath(os.path.join(arguments.build, "src/catfield"))
    for program in (arguments.estimate, arguments.catfield):
        if not os.access(program, os.X_OK):
            sys.exit(f"validate_kriged_map: {program} is missing: build first "
                     f"(cmake --workflow --preset release)")
    use_gstat = not arguments.no_gstat and gstat_available()
    if not arguments.no_gstat and not use_gstat:
        print("skipping gstat: Rscript with r-cran-gstat is not installed", file=sys.stderr)

    offset = arguments.variant + (0 if arguments.seed is None else 1000 * arguments.seed)
    maps = ([base.smooth_blobs(11 + offset), base.thin_lenses(12 + offset),
             base.fragmented_mosaic(13 + offset)] + base.meuse_maps())
    work = arguments.keep or tempfile.mkdtemp(prefix="catfield-kriged-")
    rows = []
    try:
        for map_entry in maps:
            for fraction in (float(f) for f in arguments.fractions.split(",")):
                folder = os.path.join(work, f"{map_entry[0].replace(' ', '-')}-{fraction:g}")
                rows.extend(run_case(arguments, map_entry, fraction, folder, use_gstat))
                print(f"{map_entry[0]}, {fraction:.0%}: done", file=sys.stderr)
    finally:
        if not arguments.keep:
            shutil.rmtree(work, ignore_errors=True)
    text = "\n\n".join([format_table(rows), format_summary(rows), format_checks(rows)])
    print(text)
    if arguments.markdown:
        with open(arguments.markdown, "w") as out:
            out.write(text + "\n")


if __name__ == "__main__":
    main()
