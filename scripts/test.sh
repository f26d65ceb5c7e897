#!/usr/bin/env bash
# Builds and runs every test: the formatting and layer checks, the release build, the
# whole suite again under the address and undefined-behaviour sanitizers, then
# short fuzz runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
cmake --workflow --preset release
cmake --workflow --preset asan

# Short runs of every fuzz target under address + undefined-behaviour
# sanitizers; scripts/fuzz.sh --seconds N runs them longer on request.
bash scripts/fuzz.sh --seconds 20 --jobs 2
