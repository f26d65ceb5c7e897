#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this project needs that the
# machine lacks. Safe to run again: it does nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev
  libclang-rt-14-dev
)
# Extra packages of the companion tools are listed one per line here.
extra_file="$(dirname "$0")/apt-packages.txt"
if [[ -f "$extra_file" ]]; then
  while read -r name; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    packages+=("$name")
  done <"$extra_file"
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser test of catfield-report drives chromium with playwright-core,
# pinned in its package-lock.json; installed from the npm registry when
# missing. A failure here leaves that test to fail with its own message.
browser_test_dir="$(dirname "$0")/../tests/tools/report/browser"
if [[ -f "$browser_test_dir/package-lock.json" && ! -d "$browser_test_dir/node_modules" ]]; then
  if command -v npm >/dev/null; then
    echo "Installing the node packages of the report's browser test"
    (cd "$browser_test_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
      echo "npm ci failed in $browser_test_dir: the report's browser test will fail" >&2
  else
    echo "npm is missing: the report's browser test will fail until it is installed" >&2
  fi
fi
