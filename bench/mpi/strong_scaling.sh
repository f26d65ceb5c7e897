#!/usr/bin/env bash
# Strong scaling of catfield over MPI ranks on one machine: the same cores
# split as ranks x threads (1 x 15, 3 x 5, 5 x 3 on 15 cores), on many small
# realizations and on a few large ones, with every output file and the
# standard output compared byte for byte against one process without MPI.
# The efficiency of a split is the time of one process on every core over
# its own time (1.00: as fast as one process).
#   bench/mpi/strong_scaling.sh [BUILD_DIR] [SMALL_REALIZATIONS] [LARGE_SIDE] [LARGE_REALIZATIONS]
# Defaults: 1000 realizations of 500 x 500, and 8 of 5000 x 5000; the splits
# come from CATFIELD_SPLITS ("1x15 3x5 5x3" by default), the scratch
# directory (several GB for the large case) from CATFIELD_SCRATCH.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
small_realizations="${2:-1000}"
large_side="${3:-5000}"
large_realizations="${4:-8}"
program="$build/src/catfield"
make_case="$build/bench/large/make_large_case"
for tool in "$program" "$make_case"; do
  [[ -x "$tool" ]] || { echo "build first: cmake --workflow --preset mpi ($tool is missing)" >&2; exit 1; }
done
command -v mpirun >/dev/null || { echo "mpirun is missing (Debian: openmpi-bin)" >&2; exit 1; }
read -r -a splits <<<"${CATFIELD_SPLITS:-1x15 3x5 5x3}"
launcher=(mpirun -q --oversubscribe --bind-to none)
[[ $(id -u) -ne 0 ]] || launcher+=(--allow-run-as-root)

work="$(mktemp -d "${CATFIELD_SCRATCH:-${TMPDIR:-/tmp}}/catfield-mpi.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Runs the case in $1 as split $2 (RANKSxTHREADS) in a fresh directory $3;
# one rank is one process without mpirun. Prints the wall-clock seconds.
run_split() {
  local case_dir="$1" split="$2" dir="$3"
  local ranks="${split%x*}" threads="${split#*x}"
  mkdir "$dir"
  cp "$case_dir/PARAMETERS.TXT" "$case_dir/SAMPLES.TXT" "$dir/"
  local command=("$program" --generator pcg64 --threads "$threads")
  ((ranks == 1)) || command=("${launcher[@]}" -np "$ranks" "${command[@]}")
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "${command[@]}" >stdout.txt 2>stderr.txt) ||
    { cat "$dir/stderr.txt" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

# The splits of one case, each against one process on every core.
measure() {
  local label="$1" case_dir="$2"
  local cores="${splits[0]#*x}"
  local base="$work/base"
  local base_seconds
  base_seconds=$(run_split "$case_dir" "1x$cores" "$base")
  printf '%-28s %8s %9s %11s\n' "$label" "1x$cores" "$base_seconds" "1.00"
  for split in "${splits[@]}"; do
    [[ $split != "1x$cores" ]] || continue
    local dir="$work/split"
    local seconds
    seconds=$(run_split "$case_dir" "$split" "$dir")
    diff -r -q -x stderr.txt "$base" "$dir" >/dev/null ||
      { echo "$label: the files of $split differ from one process" >&2; exit 1; }
    printf '%-28s %8s %9s %11s\n' "$label" "$split" "$seconds" \
      "$(awk -v a="$base_seconds" -v b="$seconds" 'BEGIN { printf "%.2f", a / b }')"
    rm -rf "$dir"
  done
  rm -rf "$base"
}

printf '%-28s %8s %9s %11s\n' case split seconds efficiency
"$make_case" "$work/small" 500 "$small_realizations"
measure "$small_realizations x 500x500" "$work/small"
rm -rf "$work/small"
"$make_case" "$work/large" "$large_side" "$large_realizations"
measure "$large_realizations x ${large_side}x${large_side}" "$work/large"
echo "the large-raster case (5% known, five classes, radius 20) on pcg64; every split wrote the same files and standard output as one process"
