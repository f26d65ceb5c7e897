#!/usr/bin/env bash
# Builds and runs every test: the formatting and layer checks, the release
# build and clang-tidy on it, the clang++ build and the check that both
# compilers write the same bytes, the debug build with its assertions, the
# documented commands in a fresh copy of the tree, the whole suite again under
# the address and undefined-behaviour sanitizers, then short fuzz runs. Each
# step prints how long it took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

started=$SECONDS
step() {
  local begin=$SECONDS
  echo "==> $*"
  "$@"
  echo "==> $* ($((SECONDS - begin)) s)"
}

step bash scripts/install-deps.sh
step bash scripts/check-format.sh
step bash scripts/check-layers.sh
step cmake --workflow --preset release
step bash scripts/check-tidy.sh build/release
step cmake --workflow --preset clang-release
step bash scripts/compare-compilers.sh build/release build/clang-release
step cmake --workflow --preset debug
# The README and docs/ word by word in a fresh copy of the tree: the README's
# first command builds it, then every documented command block runs there.
step /usr/bin/python3 tests/docs/run_documented_commands.py --source . --fresh-clone
step cmake --workflow --preset asan

# Short runs of every fuzz target under address + undefined-behaviour
# sanitizers; scripts/fuzz.sh --seconds N runs them longer on request.
step bash scripts/fuzz.sh --seconds 20 --jobs 2
echo "all tests passed in $((SECONDS - started)) s"
