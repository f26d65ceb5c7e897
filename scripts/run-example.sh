#!/usr/bin/env bash
# Builds catfield and its companion tools (catfield-estimate, catfield-report,
# catfield-export, catfield-import: every program the README and docs/ use
# afterwards) with their manual pages and, when pybind11 is there, the Python
# module catfield, then runs catfield on the bundled example in a fresh
# scratch directory, so that the example's own files stay as they are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake --preset release >/dev/null
targets=(catfield catfield-estimate catfield-report catfield-export catfield-import
  catfield_manual_pages)
if grep -q '^CATFIELD_BUILD_PYTHON:BOOL=ON' build/release/CMakeCache.txt; then
  targets+=(catfield_python)
fi
cmake --build --preset release --target "${targets[@]}"

run_dir="$root/scratch/example-$(date +%Y%m%d-%H%M%S)-$$"
mkdir -p "$run_dir"
cp examples/basic/PARAMETERS.TXT examples/basic/SAMPLES.TXT "$run_dir/"
cd "$run_dir"
"$root/build/release/src/catfield"
echo
echo "Outputs in $run_dir:"
ls -l "$run_dir"
