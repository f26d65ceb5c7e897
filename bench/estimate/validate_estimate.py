#!/usr/bin/env python3
"""Validation of the estimate -> simulate workflow on maps with known truth.

For each map of the set (synthetic fields of different structure, and the
real soil and flooding-frequency maps of the Meuse floodplain that Debian's
r-cran-sp ships), the script keeps 5 % and 1 % of the study-area cells as
known cells, runs catfield-estimate with each model and catfield with the
table written, and scores the result against the whole map:

  mp acc     share of unknown cells whose most probable class is the truth
  real acc   the same for the realizations, averaged over them
  prop err   largest difference of a class's mean realized proportion from
             its true proportion over the study area
  target err the same against the run's target shares (the marginal
             proportions of the parameter file scaled to sum to 1, or the
             true proportions with --true-targets)
  trans err  mean absolute difference of the realizations' transition
             probabilities along rows and columns at lags 1 to 5 from the
             map's own
  valid      valid realizations out of those asked for
  (on standard error, per map: the largest difference of a class's share
  among the known cells from its true share, the floor of prop err for a
  run held to the sample's own shares)
  est        exit status of catfield-estimate and the number of warnings
             it wrote (a class with few known cells, a fallback table)

The nearest-known-cell map, in which every unknown cell takes the class of
the nearest known cell, is scored the same way as a baseline.

It is a benchmark, not a test: it prints figures. Standard library only;
the Meuse maps need Rscript and r-cran-sp and are skipped with a message
when those are missing.

    python3 bench/estimate/validate_estimate.py [--build build/release]
        [--models auto,markov,nugget,empirical,markov+anisotropy,auto+shrink]
        [--realizations 20]
        [--markdown FILE] [--keep DIR]
        [--catfield-args "--proportion-control 16"] [--true-targets]
        [--soft-accuracy 0.8 [--fit-soft-weight]] [--seed N] [--variant N]

With --seed N, the synthetic maps are drawn from other seeds and the known
cells of every map from another sample, maps and samples a setting was not
chosen on; --variant N does the same for the soft data too.

With --soft-accuracy A, every study-area cell gets synthetic soft data made
from the truth: the true class with chance A, another one otherwise, turned
into the probability A for that class and (1 - A) / (K - 1) for each other;
catfield runs with --soft-data, and "soft acc" scores the soft data's own
most probable class; with --fit-soft-weight, catfield takes the weight
that catfield-estimate --soft-data suggests from its fit on the known cells
(and its reading, --soft-likelihood where that fits better). --variant N
draws the synthetic maps, and every sample's known cells and soft data,
from other seeds.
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

NODATA = -9999


# --------------------------------------------------------------------------
# Maps: a map is (name, columns, rows, K, cells) with cells row by row from
# the top, each a class 1..K or NODATA outside the study area.


def smooth_blobs(seed=11, columns=100, rows=100):
    """Large smooth patches: a sum of Gaussian bumps cut at quantiles."""
    generator = random.Random(seed)
    bumps = [(generator.uniform(0, columns), generator.uniform(0, rows),
              generator.uniform(6, 14), generator.choice((-1.0, 1.0)))
             for _ in range(45)]
    field = []
    for r in range(rows):
        for c in range(columns):
            value = 0.0
            for (bc, br, width, sign) in bumps:
                d2 = (c - bc) ** 2 + (r - br) ** 2
                value += sign * math.exp(-d2 / (2.0 * width * width))
            field.append(value)
    order = sorted(field)
    cuts = [order[int(q * len(order))] for q in (0.40, 0.70, 0.90)]
    cells = [1 + sum(1 for cut in cuts if v >= cut) for v in field]
    return ("smooth blobs", columns, rows, 4, cells)


def thin_lenses(seed=12, columns=120, rows=90):
    """Thin elongated bodies of two classes in a background class."""
    generator = random.Random(seed)
    cells = [1] * (columns * rows)
    for n in range(130):
        centre_c = generator.uniform(0, columns)
        centre_r = generator.uniform(0, rows)
        length = generator.uniform(12, 35)
        width = generator.uniform(0.8, 2.2)
        angle = generator.uniform(-0.25, 0.25)
        code = 2 if n % 3 else 3
        cos_a, sin_a = math.cos(angle), math.sin(angle)
        reach = int(length) + 2
        for r in range(max(0, int(centre_r) - reach), min(rows, int(centre_r) + reach)):
            for c in range(max(0, int(centre_c) - reach), min(columns, int(centre_c) + reach)):
                u = (c - centre_c) * cos_a + (r - centre_r) * sin_a
                v = -(c - centre_c) * sin_a + (r - centre_r) * cos_a
                if (u / length) ** 2 + (v / width) ** 2 <= 1.0:
                    cells[r * columns + c] = code
    return ("thin lenses", columns, rows, 3, cells)


def fragmented_mosaic(seed=13, columns=100, rows=100):
    """Land use: small fields of five classes, each field's class drawn from
    the mix of the large zone it lies in, and one cell in ten of a random
    class; persistence drops sharply from lag 0 to lag 1 and then slowly."""
    generator = random.Random(seed)
    zones = [(generator.uniform(0, columns), generator.uniform(0, rows), z % 5 + 1)
             for z in range(25)]

    def zone_class(c, r):
        return min(zones, key=lambda z: (c - z[0]) ** 2 + (r - z[1]) ** 2)[2]

    def field_class(c, r):
        dominant = zone_class(c, r)
        if generator.random() < 0.6:
            return dominant
        return generator.randint(1, 5)

    fields = [(generator.uniform(0, columns), generator.uniform(0, rows)) for _ in range(1500)]
    fields = [(fc, fr, field_class(fc, fr)) for (fc, fr) in fields]
    # Bucket the fields on a coarse grid for a fast nearest search.
    bucket = 8
    buckets = {}
    for f in fields:
        buckets.setdefault((int(f[0]) // bucket, int(f[1]) // bucket), []).append(f)
    cells = []
    for r in range(rows):
        for c in range(columns):
            best, best_d = 1, float("inf")
            bc, br = c // bucket, r // bucket
            for dc in (-1, 0, 1):
                for dr in (-1, 0, 1):
                    for (sc, sr, code) in buckets.get((bc + dc, br + dr), ()):
                        d = (c - sc) ** 2 + (r - sr) ** 2
                        if d < best_d:
                            best, best_d = code, d
            if generator.random() < 0.1:
                best = generator.randint(1, 5)
            cells.append(best)
    return ("fragmented mosaic", columns, rows, 5, cells)


MEUSE_SCRIPT = r"""
suppressMessages(library(sp))
data(meuse.grid)
xs <- sort(unique(meuse.grid$x)); ys <- sort(unique(meuse.grid$y), decreasing = TRUE)
step <- 40
nc <- round((max(xs) - min(xs)) / step) + 1; nr <- round((max(ys) - min(ys)) / step) + 1
cat(nc, nr, "\n")
for (v in c("soil", "ffreq")) {
  g <- matrix(-9999L, nrow = nr, ncol = nc)
  col <- round((meuse.grid$x - min(xs)) / step) + 1
  row <- round((max(ys) - meuse.grid$y) / step) + 1
  g[cbind(row, col)] <- as.integer(meuse.grid[[v]])
  cat(v, "\n"); cat(t(g), "\n")
}
"""


def meuse_maps():
    """The soil type and flooding frequency classes of the Meuse grid."""
    if shutil.which("Rscript") is None:
        print("skipping the Meuse maps: Rscript is not installed (Debian: r-base-core)",
              file=sys.stderr)
        return []
    result = subprocess.run(["Rscript", "-e", MEUSE_SCRIPT], capture_output=True, text=True)
    if result.returncode != 0:
        print("skipping the Meuse maps: R could not load sp's meuse.grid (Debian: r-cran-sp): "
              + result.stderr.strip().splitlines()[-1], file=sys.stderr)
        return []
    tokens = result.stdout.split()
    columns, rows = int(tokens[0]), int(tokens[1])
    maps = []
    position = 2
    for name in ("Meuse soil", "Meuse flooding frequency"):
        position += 1  # the variable's name
        cells = [int(t) for t in tokens[position:position + columns * rows]]
        position += columns * rows
        maps.append((name, columns, rows, max(cells), cells))
    return maps


# --------------------------------------------------------------------------
# Files


def write_samples(path, columns, rows, cells):
    with open(path, "w") as out:
        out.write(f"{columns} {rows}\n0 0\n")
        for r in range(rows):
            out.write(" ".join(str(v) for v in cells[r * columns:(r + 1) * columns]) + "\n")


def read_integer_raster(path, columns, rows):
    """A raster written by catfield: six header lines, then 2-character fields."""
    with open(path) as f:
        lines = f.read().splitlines()[6:]
    cells = []
    for r in range(rows):
        line = lines[r][2:]
        for c in range(columns):
            field = line[2 * c:2 * c + 2]
            cells.append(NODATA if field == "**" else int(field))
    return cells


def read_valid_count(path):
    with open(path) as f:
        for line in f.read().splitlines():
            if line.strip().startswith("Valid:"):
                return int(line.split()[1])
    return -1


# --------------------------------------------------------------------------
# Scores


def proportions_of(cells, k_count):
    counts = [0] * (k_count + 1)
    total = 0
    for v in cells:
        if 1 <= v <= k_count:
            counts[v] += 1
            total += 1
    return [counts[k] / max(total, 1) for k in range(1, k_count + 1)]


def transitions_of(cells, columns, rows, k_count, lags=5):
    """T(i, j, h) along rows and columns for h = 1..lags, None for empty rows."""
    tables = []
    for h in range(1, lags + 1):
        counts = [[0] * (k_count + 1) for _ in range(k_count + 1)]
        for r in range(rows):
            base = r * columns
            for c in range(columns):
                a = cells[base + c]
                if not 1 <= a <= k_count:
                    continue
                if c + h < columns:
                    b = cells[base + c + h]
                    if 1 <= b <= k_count:
                        counts[a][b] += 1
                        counts[b][a] += 1
                if r + h < rows:
                    b = cells[base + h * columns + c]
                    if 1 <= b <= k_count:
                        counts[a][b] += 1
                        counts[b][a] += 1
        table = []
        for i in range(1, k_count + 1):
            total = sum(counts[i][1:])
            table.append(None if total == 0 else [counts[i][j] / total
                                                  for j in range(1, k_count + 1)])
        tables.append(table)
    return tables


def transition_error(truth_tables, tables):
    errors = []
    for truth, table in zip(truth_tables, tables):
        for truth_row, row in zip(truth, table):
            if truth_row is None:
                continue
            if row is None:
                row = [0.0] * len(truth_row)
            errors.extend(abs(a - b) for a, b in zip(truth_row, row))
    return sum(errors) / max(len(errors), 1)


def accuracy(truth, cells, unknown):
    return sum(1 for n in unknown if cells[n] == truth[n]) / max(len(unknown), 1)


def nearest_known_map(columns, rows, cells, known):
    """Every study-area cell takes the class of the nearest known cell."""
    bucket = 8
    buckets = {}
    for n in known:
        buckets.setdefault(((n % columns) // bucket, (n // columns) // bucket), []).append(n)
    result = list(cells)
    for n, v in enumerate(cells):
        if v == NODATA or n in known:
            continue
        c, r = n % columns, n // columns
        best, best_d, reach = None, float("inf"), 1
        while best is None or (reach - 1) * bucket < math.sqrt(best_d):
            for bc in range(c // bucket - reach, c // bucket + reach + 1):
                for br in range(r // bucket - reach, r // bucket + reach + 1):
                    for m in buckets.get((bc, br), ()):
                        d = (m % columns - c) ** 2 + (m // columns - r) ** 2
                        if d < best_d:
                            best, best_d = m, d
            reach += 1
        result[n] = cells[best]
    return result


# --------------------------------------------------------------------------
# The workflow


def write_soft_data(directory, columns, rows, k_count, truth, accuracy_wanted, generator):
    """SOFT01.TXT..SOFTkk.TXT: the truth blurred to a known accuracy."""
    observed = []
    for v in truth:
        if v == NODATA or generator.random() < accuracy_wanted or k_count == 1:
            observed.append(v)
        else:
            observed.append(generator.choice([k for k in range(1, k_count + 1) if k != v]))
    other = (1.0 - accuracy_wanted) / max(1, k_count - 1)
    for k in range(1, k_count + 1):
        with open(os.path.join(directory, f"SOFT{k:02d}.TXT"), "w") as f:
            f.write(f"ncols {columns}\nnrows {rows}\nxllcorner 0\nyllcorner 0\n"
                    f"cellsize 1\nNODATA_value -9999\n")
            for r in range(rows):
                values = []
                for c in range(columns):
                    v = observed[r * columns + c]
                    values.append("-9999" if v == NODATA else
                                  f"{accuracy_wanted if v == k else other:.4f}")
                f.write(" ".join(values) + "\n")


def read_soft_argmax(directory, columns, rows, k_count):
    """The class of highest soft probability of every cell (the first on a tie)."""
    best = [NODATA] * (columns * rows)
    top = [-1.0] * (columns * rows)
    for k in range(1, k_count + 1):
        with open(os.path.join(directory, f"SOFT{k:02d}.TXT")) as f:
            values = f.read().split()[12:]
        for n, text in enumerate(values):
            value = float(text)
            if value >= 0 and value > top[n]:
                top[n], best[n] = value, k
    return best


def marginal_shares(path, k_count):
    """The marginal proportions of a parameter file, scaled to sum to 1."""
    with open(path) as f:
        lines = f.read().splitlines()
    values = [float(v) for v in lines[3].split()[:k_count]]
    total = sum(values)
    return [v / total for v in values] if total > 0 else values


def run_case(arguments, map_entry, fraction, model, directory):
    name, columns, rows, k_count, truth = map_entry
    study = [n for n, v in enumerate(truth) if v != NODATA]
    generator = random.Random(f"{name} {fraction}" + (
        f" {arguments.seed}" if arguments.seed is not None else "") + (
        f" {arguments.variant}" if arguments.variant else ""))
    known = set(generator.sample(study, max(2, round(fraction * len(study)))))
    unknown = [n for n in study if n not in known]
    samples = [v if v == NODATA or n in known else 0 for n, v in enumerate(truth)]
    os.makedirs(directory, exist_ok=True)
    write_samples(os.path.join(directory, "SAMPLES.TXT"), columns, rows, samples)

    soft_options = []
    if arguments.soft_accuracy:
        write_soft_data(directory, columns, rows, k_count, truth, arguments.soft_accuracy,
                        random.Random(f"soft {name} {fraction}{variant}"))
        soft_options = ["--soft-data", "SOFT"]
    # A model named "markov+anisotropy" is the Markov chain with the
    # anisotropy the estimator fits; catfield then runs with the option it
    # prints (none when the anisotropy is not significant). "+shrink" adds
    # --shrink-rare-classes.
    base_model, *extras = model.split("+")
    grain = "anisotropy" in extras
    estimate = subprocess.run(
        [arguments.estimate, "--classes", str(k_count), "--model", base_model,
         "--realizations", str(arguments.realizations), "--report", "report.txt"]
        + (["--anisotropy"] if grain else [])
        + (["--shrink-rare-classes"] if "shrink" in extras else []) + soft_options,
        cwd=directory, capture_output=True, text=True)
    option = re.search(r"catfield (--anisotropy \S+)", estimate.stderr) if grain else None
    warnings = [line for line in estimate.stderr.splitlines() if "warning:" in line]
    row = {"map": name, "known": f"{fraction:.0%}", "model": model,
           "estimate": estimate.returncode, "warnings": warnings, "known_cells": len(known)}
    if estimate.returncode not in (0, 3):
        row["error"] = estimate.stderr.strip()
        return row, None
    with open(os.path.join(directory, "report.txt")) as f:
        for line in f.read().splitlines():
            if line.startswith("model      ") and "written" not in row:
                row["written"] = line.split()[1]
            if line.startswith("chosen: "):
                row["chosen"] = line[len("chosen: "):]
            if line.strip().startswith("fitted weight "):
                row["soft_weight"] = line.split()[2].rstrip(":")
            if line.strip().startswith("catfield --soft-data "):
                row["suggested_soft_weight"] = line.split()[-1]
                row["suggested_soft_likelihood"] = "--soft-likelihood" in line.split()
    if grain:
        row["written"] = row.get("written", "?") + (
            " " + option.group(1).split()[1] if option else ", no grain")
    truth_proportions = proportions_of([truth[n] for n in study], k_count)
    # How far the known cells' own shares are from the truth: what proportion
    # control held to the sample's shares cannot do better than.
    row["sample_err"] = max(abs(a - b) for a, b in zip(
        proportions_of([truth[n] for n in known], k_count), truth_proportions))
    extra = arguments.catfield_args.split() + (option.group(1).split() if option else [])
    if arguments.true_targets:
        # The areas an inventory would give: the true proportions.
        with open(os.path.join(directory, "targets.txt"), "w") as f:
            f.write(" ".join(f"{p:.6f}" for p in truth_proportions) + "\n")
        extra += ["--target-proportions", "targets.txt"]
        targets = truth_proportions
    else:
        targets = marginal_shares(os.path.join(directory, "PARAMETERS.TXT"), k_count)
    if arguments.soft_accuracy:
        extra += ["--soft-data", "SOFT"]
        if arguments.fit_soft_weight and "suggested_soft_weight" in row:
            row["soft_weight"] = f"{float(row['suggested_soft_weight']):g}"
            extra += ["--soft-weight", row["soft_weight"]]
            if row.get("suggested_soft_likelihood"):
                row["soft_weight"] += " likelihood"
                extra += ["--soft-likelihood"]
        row["soft_acc"] = accuracy(truth, read_soft_argmax(directory, columns, rows, k_count),
                                   unknown)
    simulation = subprocess.run([arguments.catfield] + extra, cwd=directory,
                                capture_output=True, text=True)
    if simulation.returncode != 0:
        row["error"] = simulation.stderr.strip()
        return row, None

    truth_tables = transitions_of(truth, columns, rows, k_count)
    realized = [0.0] * k_count
    real_accuracy, trans_error, failed_cells = 0.0, 0.0, 0
    for number in range(1, arguments.realizations + 1):
        cells = read_integer_raster(os.path.join(directory, f"REALIZ{number:02d}.TXT"),
                                    columns, rows)
        failed_cells += sum(1 for n in unknown if cells[n] == k_count + 1)
        real_accuracy += accuracy(truth, cells, unknown)
        shares = proportions_of([cells[n] for n in study], k_count)
        realized = [a + b for a, b in zip(realized, shares)]
        trans_error += transition_error(truth_tables,
                                        transitions_of(cells, columns, rows, k_count))
    count = arguments.realizations
    opcon = read_integer_raster(os.path.join(directory, "OPCON.TXT"), columns, rows)
    row.update({
        "mp_acc": accuracy(truth, opcon, unknown),
        "real_acc": real_accuracy / count,
        "prop_err": max(abs(a / count - b) for a, b in zip(realized, truth_proportions)),
        "target_err": max(abs(a / count - b) for a, b in zip(realized, targets)),
        "trans_err": trans_error / count,
        "valid": read_valid_count(os.path.join(directory, "proportions.txt")),
        "failed_cells": failed_cells,
    })

    nearest = nearest_known_map(columns, rows, truth, known)
    baseline = {
        "map": name, "known": f"{fraction:.0%}", "model": "nearest known cell",
        "mp_acc": accuracy(truth, nearest, unknown),
        "prop_err": max(abs(a - b) for a, b in
                        zip(proportions_of([nearest[n] for n in study], k_count),
                            truth_proportions)),
        "trans_err": transition_error(truth_tables,
                                      transitions_of(nearest, columns, rows, k_count)),
    }
    return row, baseline


def format_table(rows, realizations):
    header = ("| map | known | model | written | est. exit / warnings | valid | mp acc | "
              "real acc | prop err | target err | trans err | soft acc |")
    lines = [header, "|" + "---|" * 12]
    for r in rows:
        if "error" in r:
            lines.append(f"| {r['map']} | {r['known']} | {r['model']} | error: "
                         f"{r['error'][:60]} | | | | | | | | |")
            continue
        if "estimate" not in r:  # the nearest-known-cell baseline
            lines.append(f"| {r['map']} | {r['known']} | {r['model']} | | | | "
                         f"{r['mp_acc']:.3f} | | {r['prop_err']:.3f} | | "
                         f"{r['trans_err']:.3f} | |")
            continue
        lines.append(
            f"| {r['map']} | {r['known']} | {r['model']} | {r.get('written', '?')} | "
            f"{r['estimate']} / {len(r['warnings'])} | {r['valid']}/{realizations} | "
            f"{r['mp_acc']:.3f} | {r['real_acc']:.3f} | {r['prop_err']:.3f} | "
            f"{r['target_err']:.3f} | {r['trans_err']:.3f} | "
            f"{r['soft_acc']:.3f} (W {r.get('soft_weight', '1')}) |" if "soft_acc" in r else
            f"| {r['map']} | {r['known']} | {r['model']} | {r.get('written', '?')} | "
            f"{r['estimate']} / {len(r['warnings'])} | {r['valid']}/{realizations} | "
            f"{r['mp_acc']:.3f} | {r['real_acc']:.3f} | {r['prop_err']:.3f} | "
            f"{r['target_err']:.3f} | {r['trans_err']:.3f} | |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release", help="build folder of the programs")
    parser.add_argument("--models", default="auto,markov,nugget,empirical")
    parser.add_argument("--fractions", default="0.05,0.01")
    parser.add_argument("--realizations", type=int, default=20)
    parser.add_argument("--markdown", help="also write the table to this file")
    parser.add_argument("--keep", help="keep the run folders under this folder")
    parser.add_argument("--catfield-args", default="",
                        help="further options of catfield, e.g. \"--proportion-control 16\"")
    parser.add_argument("--soft-accuracy", type=float,
                        help="add synthetic soft data of this accuracy (0 to 1)")
    parser.add_argument("--fit-soft-weight", action="store_true",
                        help="run catfield with the soft weight catfield-estimate fits")
    parser.add_argument("--variant", type=int, default=0,
                        help="draw the synthetic maps from the seeds 11 + N, 12 + N, 13 + N and "
                             "every sample's known cells and soft data from other seeds "
                             "(default 0: the maps of the tables)")
    parser.add_argument("--true-targets", action="store_true",
                        help="give catfield the true class proportions as its targets")
    parser.add_argument("--seed", type=int,
                        help="draw other synthetic maps and other known cells (of every map) "
                             "from this seed, to try a setting on maps it was not chosen on")
    arguments = parser.parse_args()
    arguments.estimate = os.path.abspath(
        os.path.join(arguments.build, "tools/estimate/catfield-estimate"))
    arguments.catfield = os.path.abspath(os.path.join(arguments.build, "src/catfield"))
    for program in (arguments.estimate, arguments.catfield):
        if not os.access(program, os.X_OK):
            sys.exit(f"validate_estimate: {program} is missing: build first "
                     f"(cmake --preset release && cmake --build --preset release)")

    # Another seed or variant draws the synthetic maps from other seeds, and
    # every sample's known cells and soft data, to see a rule hold beyond the
    # maps it was chosen on.
    offset = arguments.variant + (0 if arguments.seed is None else 1000 * arguments.seed)
    maps = ([smooth_blobs(11 + offset), thin_lenses(12 + offset), fragmented_mosaic(13 + offset)]
            + meuse_maps())
    work = arguments.keep or tempfile.mkdtemp(prefix="catfield-validate-")
    rows = []
    try:
        for map_entry in maps:
            for fraction in (float(f) for f in arguments.fractions.split(",")):
                baseline = None
                for model in arguments.models.split(","):
                    folder = os.path.join(work, f"{map_entry[0].replace(' ', '-')}-"
                                                f"{fraction:g}-{model}")
                    row, base = run_case(arguments, map_entry, fraction, model, folder)
                    rows.append(row)
                    baseline = baseline or base
                    print(f"{row['map']}, {row['known']}, {model}: done", file=sys.stderr)
                    if "sample_err" in row:
                        print(f"   known cells' shares: largest difference from the true "
                              f"shares {row['sample_err']:.3f}", file=sys.stderr)
                    for warning in row.get("warnings", []):
                        print("   " + warning, file=sys.stderr)
                    if "chosen" in row:
                        print("   chosen: " + row["chosen"], file=sys.stderr)
                if baseline:
                    rows.append(baseline)
    finally:
        if not arguments.keep:
            shutil.rmtree(work, ignore_errors=True)
    table = format_table(rows, arguments.realizations)
    print(table)
    if arguments.markdown:
        with open(arguments.markdown, "w") as out:
            out.write(table + "\n")


if __name__ == "__main__":
    main()
