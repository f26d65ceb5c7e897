#!/usr/bin/env bash
# Where the time of a whole run goes, phase by phase (CATFIELD_PHASE_TIMES),
# on the large-raster case (5 % known, five classes, radius 20), writing
# only the summary maps; with --vs OTHER_BUILD, the same runs of the other
# build interleaved with these (A B A B ...), and the ratio of wall times run
# by run, so that the comparison holds while a shared machine's load drifts.
#   bench/large/phase_times.sh [--vs OTHER_BUILD] [--runs N] [--threads T]
#                              [BUILD_DIR] [SIDE [REALIZATIONS]]
# Defaults: 3 runs, every processor, build/release, 10000 x 10000 cells and
# one realization. Phase seconds of realizations in flight at once add up
# (with many realizations their sum exceeds the run's time). The case and
# the outputs go to a scratch directory removed at the end; CATFIELD_SCRATCH
# chooses where it is made.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
other="" runs=3 threads=()
while (($#)); do
  case "$1" in
    --vs) other="$(realpath "$2")"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --threads) threads=(--threads "$2"); shift 2 ;;
    *) break ;;
  esac
done
build="$(realpath "${1:-$root/build/release}")"
side="${2:-10000}"
realizations="${3:-1}"
for tool in "$build/src/catfield" "$build/bench/large/make_large_case" ${other:+"$other/src/catfield"}; do
  [[ -x "$tool" ]] || { echo "build first: cmake --build --preset release ($tool is missing)" >&2; exit 1; }
done
work="$(mktemp -d "${CATFIELD_SCRATCH:-${TMPDIR:-/tmp}}/catfield-phases.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$build/bench/large/make_large_case" "$work/case" "$side" "$realizations"

# One run of a program in a fresh output directory: its wall seconds.
run_once() {
  local program="$1" phases="$2"
  rm -rf "$work/out" && mkdir "$work/out"
  CATFIELD_PHASE_TIMES="$phases" /usr/bin/time -f '%e' -o "$work/time" "$program" -C "$work/case" \
    --output-dir "$work/out" --no-realization-files --no-probability-files "${threads[@]}" \
    >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  cat "$work/time"
}

echo "$side x $side cells, $realizations realization(s), ${threads[1]:-every} thread(s), load $(cut -d' ' -f1-3 /proc/loadavg)"
walls=() other_walls=()
for ((r = 1; r <= runs; r++)); do
  walls+=("$(run_once "$build/src/catfield" "$work/phases-$r")")
  [[ -z "$other" ]] || other_walls+=("$(run_once "$other/src/catfield" "$work/other-phases-$r")")
done
# The phases of each run side by side, then their medians.
phase_table() {
  paste "$@" | awk -v runs="$runs" '
  function median(values, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
      t = values[j]; values[j] = values[j - 1]; values[j - 1] = t }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }
  NR == 1 { printf "%-18s", "phase"; for (r = 1; r <= runs; r++) printf " %8s", "run" r; printf " %8s\n", "median" }
  { printf "%-18s", $1; n = 0
    for (f = 2; f <= NF; f++) if ($f ~ /^[0-9.]+$/ && $(f - 1) !~ /^[0-9.]+$/) { v[++n] = $f; printf " %8.3f", $f }
    printf " %8.3f\n", median(v, n) }'
}
echo "this build: $build"
phase_table "$work"/phases-*
# A build that keeps phase times too shows its own.
if [[ -n "$other" ]] && compgen -G "$work/other-phases-*" >/dev/null; then
  echo "other build: $other"
  phase_table "$work"/other-phases-*
fi
if [[ -n "$other" ]]; then
  printf '%-18s' "wall this/other"
  for ((r = 0; r < runs; r++)); do printf ' %s/%s=%.3f' "${walls[r]}" "${other_walls[r]}" \
    "$(awk -v a="${walls[r]}" -v b="${other_walls[r]}" 'BEGIN { print a / b }')"; done
  echo
fi
