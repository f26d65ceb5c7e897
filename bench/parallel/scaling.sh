#!/usr/bin/env bash
# Wall-clock scaling and peak memory of catfield over thread counts, measured
# in one run on one case, with a byte comparison of every output against the
# one-thread run.
#   bench/parallel/scaling.sh [BUILD_DIR] [REALIZATIONS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
realizations="${2:-96}"
program="$build/src/catfield"
[[ -x "$program" ]] || { echo "build catfield first: cmake --build --preset release" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/parallel/make_case.py" "$work/case" 500 500 0.05 "$realizations" 20

cores=$(nproc)
counts=(1 2 4 8 "$cores")
declare -A seconds memory
printf '%8s %10s %9s %11s %12s\n' threads seconds speedup efficiency peak_MiB
for n in $(printf '%s\n' "${counts[@]}" | sort -n -u); do
  ((n <= cores)) || continue
  dir="$work/run-$n"
  mkdir "$dir"
  cp "$work/case/PARAMETERS.TXT" "$work/case/SAMPLES.TXT" "$dir/"
  (cd "$dir" && /usr/bin/time -f '%e %M' -o "$work/time-$n" "$program" --threads "$n" >"$work/stdout-$n")
  read -r secs kib <"$work/time-$n"
  seconds[$n]=$secs
  memory[$n]=$kib
  if [[ $n -ne 1 ]]; then
    cmp -s "$work/stdout-1" "$work/stdout-$n" || { echo "standard output differs with $n threads" >&2; exit 1; }
    diff -r -q "$work/run-1" "$dir" >/dev/null || { echo "output files differ with $n threads" >&2; exit 1; }
  fi
  speedup=$(awk -v a="${seconds[1]}" -v b="$secs" 'BEGIN { printf "%.2f", a / b }')
  efficiency=$(awk -v s="$speedup" -v n="$n" 'BEGIN { printf "%.2f", s / n }')
  printf '%8d %10.2f %9s %11s %12.1f\n' "$n" "$secs" "$speedup" "$efficiency" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
done
echo "case: 500 x 500 cells, 5% known, radius 20, $realizations realizations; outputs identical for every thread count"
