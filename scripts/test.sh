#!/usr/bin/env bash
# Builds and runs every test: the formatting and layer checks, the release
# build, the documented commands in a fresh copy of the tree, the whole suite
# again under the address and undefined-behaviour sanitizers, then short fuzz
# runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
cmake --workflow --preset release
# The README and docs/ word by word in a fresh copy of the tree: the README's
# first command builds it, then every documented command block runs there.
/usr/bin/python3 tests/docs/run_documented_commands.py --source . --fresh-clone
cmake --workflow --preset asan

# Short runs of every fuzz target under address + undefined-behaviour
# sanitizers; scripts/fuzz.sh --seconds N runs them longer on request.
bash scripts/fuzz.sh --seconds 20 --jobs 2
