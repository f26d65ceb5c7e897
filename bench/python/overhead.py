#!/usr/bin/env python3
"""What the Python module costs over the program on one run.

overhead.py [BUILD_DIR] [THREADS] [REALIZATIONS]
A 500 x 500 raster, 5% known, radius 20 and 100 realizations (by default),
run three times each way: the program in a directory, and from Python the
reading of the two input files, simulate, and Simulation.write of the same
files. Prints the best wall-clock time of each, the time simulate alone
takes, the overhead in per cent, and checks that both wrote the same bytes.
"""

import filecmp
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

root = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else root / "build" / "release").resolve()
threads = int(sys.argv[2]) if len(sys.argv) > 2 else 4
realizations = int(sys.argv[3]) if len(sys.argv) > 3 else 100
sys.path.insert(0, str(build / "python"))
import catfield  # noqa: E402

REPEATS = 3


def best_of(run):
    times = []
    for attempt in range(REPEATS):
        started = time.perf_counter()
        run(attempt)
        times.append(time.perf_counter() - started)
    return min(times)


with tempfile.TemporaryDirectory() as scratch:
    scratch = pathlib.Path(scratch)
    case = scratch / "case"
    subprocess.run([sys.executable, str(root / "bench" / "parallel" / "make_case.py"), str(case),
                    "500", "500", "0.05", str(realizations), "20"], check=True)

    def fresh(name, attempt):
        directory = scratch / f"{name}-{attempt}"
        directory.mkdir()
        for file in ("PARAMETERS.TXT", "SAMPLES.TXT"):
            shutil.copy(case / file, directory / file)
        return directory

    def program(attempt):
        subprocess.run([str(build / "src" / "catfield"), "--threads", str(threads)],
                       cwd=fresh("program", attempt), check=True, stdout=subprocess.DEVNULL)

    simulate_seconds = []

    def module(attempt):
        directory = fresh("module", attempt)
        model = catfield.Model.read(directory / "PARAMETERS.TXT")
        samples = catfield.read_samples(directory / "SAMPLES.TXT")
        started = time.perf_counter()
        run = catfield.simulate(samples, model, threads=threads)
        simulate_seconds.append(time.perf_counter() - started)
        run.write(directory)

    program_seconds = best_of(program)
    module_seconds = best_of(module)
    names = sorted(os.listdir(scratch / "program-0"))
    same = sorted(os.listdir(scratch / "module-0")) == names and all(
        filecmp.cmp(scratch / "program-0" / name, scratch / "module-0" / name, shallow=False)
        for name in names)
    print(f"case: 500 x 500 cells, 5% known, radius 20, {realizations} realizations, "
          f"{threads} threads; best of {REPEATS}")
    print(f"{'program':>28} {program_seconds:8.3f} s")
    print(f"{'module, files in and out':>28} {module_seconds:8.3f} s "
          f"({100 * (module_seconds / program_seconds - 1):+.1f} %)")
    print(f"{'module, simulate alone':>28} {min(simulate_seconds):8.3f} s")
    print("files written: " + ("identical" if same else "DIFFERENT"))
    sys.exit(0 if same else 1)
