#!/usr/bin/env bash
# Runs the g++ and the clang++ builds of catfield on the inputs of every
# golden case, each in a fresh directory, and fails unless both leave the
# same files with the same bytes, the same standard output and standard
# error, and the same exit status. The golden tests already pass under both
# builds; this states the agreement of the two compilers by itself.
#
#   scripts/compare-compilers.sh [GCC_BUILD_DIR [CLANG_BUILD_DIR]]
#
# Defaults: build/release and build/clang-release.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# A build directory relative to the root of the tree, or absolute.
program_of() {
  case "$1" in
    /*) echo "$1/src/catfield" ;;
    *) echo "$root/$1/src/catfield" ;;
  esac
}
gcc_program="$(program_of "${1:-build/release}")"
clang_program="$(program_of "${2:-build/clang-release}")"
for program in "$gcc_program" "$clang_program"; do
  [[ -x "$program" ]] || { echo "compare-compilers: $program is not built" >&2; exit 1; }
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Runs one build on one case in `directory`: the case's inputs and arguments,
# with the run's output streams and status kept beside its files.
run_case() {
  local program="$1" case_dir="$2" directory="$3"
  mkdir -p "$directory/files"
  cp -a "$case_dir/input/." "$directory/files/"
  local -a arguments=()
  [[ -f "$case_dir/args.txt" ]] && read -r -a arguments <"$case_dir/args.txt"
  local status=0
  (cd "$directory/files" && "$program" "${arguments[@]}" >../stdout 2>../stderr) || status=$?
  # The messages name the program; only its name may differ.
  sed -i "s#$program#catfield#g" "$directory/stderr"
  echo "$status" >"$directory/status"
}

cases=0
failures=0
for case_dir in "$root"/tests/golden/*/; do
  [[ -d "$case_dir/input" && -d "$case_dir/expected" ]] || continue
  name="$(basename "$case_dir")"
  run_case "$gcc_program" "$case_dir" "$scratch/$name/gcc"
  run_case "$clang_program" "$case_dir" "$scratch/$name/clang"
  cases=$((cases + 1))
  if ! diff -r "$scratch/$name/gcc" "$scratch/$name/clang" >"$scratch/$name.diff"; then
    echo "compare-compilers: $name: g++ and clang++ builds differ:" >&2
    head -n 20 "$scratch/$name.diff" >&2
    failures=$((failures + 1))
  fi
done

if ((cases == 0)); then
  echo "compare-compilers: no golden case found under tests/golden" >&2
  exit 1
fi
if ((failures > 0)); then
  echo "compare-compilers: $failures of $cases golden cases differ between g++ and clang++" >&2
  exit 1
fi
echo "compare-compilers: g++ and clang++ builds write the same bytes on all $cases golden cases"
