#!/usr/bin/env python3
"""Whole runs of catfield on one core, timed against a second build.

end_to_end.py CANDIDATE BASELINE [--runs N] [--threads T] [--case NAME ...]

CANDIDATE and BASELINE are two catfield programs. Each case is made once in a
scratch directory, then run by both programs in turn, A B A B ..., each run
in a fresh copy of the case directory (the numbered files and the summary
rasters are never replaced, so every run needs its own). Prints the median
wall time of each program, the median of the pair-by-pair ratios
CANDIDATE / BASELINE and their spread, and fails (status 1) when any output
file or the console output of a run differs by a single byte from the
baseline's.

Cases (both 500 x 500, radius 20, 5 % of the study area known):
  typical500  five classes, every cell in the study area
  nodata500   ten classes, squares of 50 x 50 cells outside the study area
              (about 30 % of the raster)
"""
import argparse
import filecmp
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIDE = 500
RADIUS = 20
KNOWN_SHARE = 0.05


def write_parameters(path, proportions, seed, realizations):
    """A Markov chain whose transition rows tend to the proportions:
    T(i, j, h) = p(j) + (delta(i, j) - p(j)) exp(-h / 8)."""
    k = len(proportions)
    with open(path, "w", newline="\n") as f:
        f.write(f"{k} {seed} {realizations}\n{SIDE} {SIDE}\n{RADIUS} {RADIUS}\n")
        f.write(" ".join("%.6f" % p for p in proportions) + "\n")
        for h in range(1, RADIUS + 1):
            f.write(f"{h}\n")
            e = math.exp(-h / 8.0)
            for i in range(k):
                row = [proportions[j] + ((1.0 if i == j else 0.0) - proportions[j]) * e
                       for j in range(k)]
                f.write(" ".join("%.9f" % x for x in row) + "\n")


def write_samples(path, classes, nodata_share, seed):
    rng = random.Random(seed)
    blocks = [rng.random() < nodata_share for _ in range((SIDE // 50) ** 2)]
    with open(path, "w", newline="\n") as f:
        f.write(f"{SIDE} {SIDE}\n0 0\n")
        for r in range(1, SIDE + 1):
            codes = []
            for c in range(1, SIDE + 1):
                if blocks[((r - 1) // 50) * (SIDE // 50) + (c - 1) // 50]:
                    codes.append(-9999)
                elif rng.random() < KNOWN_SHARE:
                    # Bands of a smooth pattern, so that the known cells agree
                    # with a spatially continuous field.
                    v = math.sin(c / 37.0) + math.cos(r / 29.0)
                    codes.append(min(classes, max(1, int((v + 2.0) / 4.0 * classes) + 1)))
                else:
                    codes.append(0)
            f.write(" ".join(str(v) for v in codes) + "\n")


CASES = {
    # name: classes, proportions, share of no-data squares
    "typical500": (5, [0.3, 0.25, 0.2, 0.15, 0.1], 0.0),
    "nodata500": (10, [0.19, 0.15, 0.13, 0.11, 0.1, 0.09, 0.08, 0.06, 0.05, 0.04], 0.3),
}


def make_case(directory, name, realizations):
    classes, proportions, nodata_share = CASES[name]
    os.makedirs(directory)
    write_parameters(os.path.join(directory, "PARAMETERS.TXT"), proportions, 20011, realizations)
    write_samples(os.path.join(directory, "SAMPLES.TXT"), classes, nodata_share, 7)


def run_once(program, case_dir, run_dir, threads):
    shutil.copytree(case_dir, run_dir)
    start = time.perf_counter()
    done = subprocess.run([program, "--threads", str(threads)], cwd=run_dir,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{program} failed in {run_dir}: {done.stderr.decode(errors='replace')}")
    with open(os.path.join(run_dir, "console.out"), "wb") as f:
        f.write(done.stdout)
    return seconds


def differing_files(first, second):
    names = sorted(set(os.listdir(first)) | set(os.listdir(second)))
    return [n for n in names
            if not (os.path.isfile(os.path.join(first, n)) and
                    os.path.isfile(os.path.join(second, n)) and
                    filecmp.cmp(os.path.join(first, n), os.path.join(second, n), shallow=False))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("candidate")
    parser.add_argument("baseline")
    parser.add_argument("--runs", type=int, default=5, help="timed pairs (default 5)")
    parser.add_argument("--threads", type=int, default=1, help="--threads of every run (default 1)")
    parser.add_argument("--realizations", type=int, default=10,
                        help="realizations of each case (default 10)")
    parser.add_argument("--case", action="append", choices=sorted(CASES),
                        help="a case to run (default: all)")
    args = parser.parse_args()
    programs = [os.path.abspath(args.candidate), os.path.abspath(args.baseline)]
    failed = False
    with tempfile.TemporaryDirectory(prefix="catfield-e2e.") as scratch:
        print(f"{'case':12} {'candidate_s':>12} {'baseline_s':>11} {'ratio':>7} "
              f"{'ratio_min':>9} {'ratio_max':>9} {'same_bytes':>10}")
        for name in args.case or list(CASES):
            case_dir = os.path.join(scratch, name)
            make_case(case_dir, name, args.realizations)
            times = ([], [])
            ratios = []
            same = True
            # One warm-up pair, then the timed pairs; every run's files are
            # compared with the baseline run of its pair.
            for pair in range(args.runs + 1):
                dirs = [os.path.join(scratch, f"{name}.{pair}.{side}") for side in "ab"]
                seconds = [run_once(p, case_dir, d, args.threads) for p, d in zip(programs, dirs)]
                differ = differing_files(dirs[0], dirs[1])
                if differ:
                    same = False
                    print(f"{name}: files differ from the baseline's: {' '.join(differ)}",
                          file=sys.stderr)
                for d in dirs:
                    shutil.rmtree(d)
                if pair == 0:
                    continue
                times[0].append(seconds[0])
                times[1].append(seconds[1])
                ratios.append(seconds[0] / seconds[1])
            failed = failed or not same
            print(f"{name:12} {statistics.median(times[0]):12.3f} "
                  f"{statistics.median(times[1]):11.3f} {statistics.median(ratios):7.3f} "
                  f"{min(ratios):9.3f} {max(ratios):9.3f} {'yes' if same else 'NO':>10}",
                  flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
