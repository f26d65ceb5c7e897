#!/usr/bin/env python3
"""Instructions a visit of each engine_bench case, counted by callgrind.

The time of a visit moves with the load of the machine; the instructions
that a realization's visits execute do not. This runs one iteration of each
case of engine_bench under valgrind's callgrind, counting only inside the
visit loop (the realization's path start and map build included, the input
set-up left out), and prints the instructions per visited cell. Given a
second engine_bench (a build of another revision), it prints both and their
ratio.

  bench/engine/visit_instructions.py BUILD/bench/engine/engine_bench [OTHER_ENGINE_BENCH]

Needs valgrind (Debian package valgrind). It is a benchmark, not a test: it
prints figures. Standard library only.
"""
import re
import subprocess
import sys
import tempfile

CASES = [
    "typical_100",
    "typical_500",
    "typical_500_pcg64",
    "no_known_500_r300",
    "nodata_scattered_500_r300",
    "nodata_blocks_500_r300",
]


def instructions_per_visit(engine_bench, case):
    with tempfile.NamedTemporaryFile(suffix=".callgrind") as out:
        run = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}",
             "--toggle-collect=catfield::simulate_visits*", engine_bench,
             f"--benchmark_filter=^{case}$", "--benchmark_min_time=0.00001"],
            capture_output=True, text=True, check=True)
    text = run.stdout + run.stderr
    refs = re.search(r"I\s+refs:\s+([\d,]+)", text)
    cells = re.search(r"cells=([\d.]+)(k?)", text)
    if refs is None or cells is None:
        sys.exit(f"visit_instructions: no count for {case} in the output of {engine_bench}")
    visits = float(cells.group(1)) * (1000.0 if cells.group(2) == "k" else 1.0)
    return int(refs.group(1).replace(",", "")) / visits


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    benches = sys.argv[1:]
    for case in CASES:
        counts = [instructions_per_visit(bench, case) for bench in benches]
        line = f"{case:28s}" + "".join(f" {count:8.0f}" for count in counts)
        if len(counts) == 2:
            line += f"   ratio {counts[0] / counts[1]:.3f}"
        print(line + " instructions a visit", flush=True)


if __name__ == "__main__":
    main()
