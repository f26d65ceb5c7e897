#!/usr/bin/env bash
# Cost per visited cell and peak memory per cell by raster side, on the
# large-raster case (5 % known, five classes, radius 20, one realization):
# the visit loop timed in process on one thread and on every hardware
# thread, then the whole program (every thread) under /usr/bin/time for its
# time and peak resident memory, writing only the summary maps.
#   bench/large/large_rasters.sh [BUILD_DIR] [SIDE...]   (default 500 2000 5000 10000)
# The case files (up to 200 MB) and the outputs go to a scratch directory
# that is removed at the end; CATFIELD_SCRATCH chooses where it is made.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$root/build/release}")"
shift || true
sides=("$@")
((${#sides[@]})) || sides=(500 2000 5000 10000)
for tool in "$build/src/catfield" "$build/bench/large/large_raster_bench" "$build/bench/large/make_large_case"; do
  [[ -x "$tool" ]] || { echo "build first: cmake --build --preset release ($tool is missing)" >&2; exit 1; }
done
work="$(mktemp -d "${CATFIELD_SCRATCH:-${TMPDIR:-/tmp}}/catfield-large.XXXXXX")"
trap 'rm -rf "$work"' EXIT

printf '%7s %12s %13s %8s %13s %12s %10s %15s\n' side cells ns_1_thread threads ns_per_visit \
  run_seconds peak_MiB bytes_per_cell
for side in "${sides[@]}"; do
  read -r ns_one threads ns_all < <("$build/bench/large/large_raster_bench" "$side" |
    awk 'NR == 2 { print $4, $5, $7 }')
  dir="$work/$side"
  "$build/bench/large/make_large_case" "$dir" "$side" 1
  (cd "$dir" && /usr/bin/time -f '%e %M' -o "$work/time" "$build/src/catfield" \
    --no-realization-files --no-probability-files >/dev/null 2>"$work/stderr") ||
    { cat "$work/stderr" >&2; exit 1; }
  read -r seconds kib <"$work/time"
  cells=$((side * side))
  awk -v s="$side" -v n="$cells" -v one="$ns_one" -v th="$threads" -v ns="$ns_all" \
    -v t="$seconds" -v k="$kib" 'BEGIN { printf "%7d %12d %13.1f %8d %13.1f %12.1f %10.1f %15.1f\n",
      s, n, one, th, ns, t, k / 1024, k * 1024 / n }'
  rm -rf "$dir"
done
echo "memory budget at five classes: 40 + 2 x 5 = 50 bytes per cell"
