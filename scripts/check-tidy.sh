#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy on every source file of src/
# and tools/, in parallel, and fails on any finding. Needs the compile
# commands of a configured build (default build/release).
#
#   scripts/check-tidy.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${1:-build/release}"
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "check-tidy: $build/compile_commands.json is missing: configure that build first" >&2
  exit 1
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Every check of .clang-tidy is an error (its WarningsAsErrors); run-clang-tidy
# fails when any file, or a header of the project it includes, has one.
if ! run-clang-tidy -p "$build" -j "$(nproc)" -quiet -header-filter="$root/(src|tools)/" \
  "$root/(src|tools)/.*\.cpp$" >"$log" 2>&1; then
  grep -E 'error:|warning:' "$log" | grep -v '^[0-9]* warnings* generated' >&2 || cat "$log" >&2
  echo "check-tidy: findings above (checks in .clang-tidy)" >&2
  exit 1
fi
files="$(grep -c '^clang-tidy' "$log" || true)"
echo "check-tidy: $files files of src/ and tools/ without a finding"
