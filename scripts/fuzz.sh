#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target (or the ones named) for a
# fixed time each, starting from its seed corpus fuzz/corpus/<target> and its
# crash regressions fuzz/regressions/<target>. Fails on any crash, leak,
# sanitizer report or time-out; each finding is kept under
# build/fuzz/findings/<target>/ and replayed once with its full report.
#
#   scripts/fuzz.sh [--seconds N] [--jobs N] [target ...]
#
# --seconds N  time per target (default 60)
# --jobs N     targets run at once (default 1)
# Targets: free_format_reader parameter_file sample_file whole_run (default: all).
set -euo pipefail

# Everything runs inside main, which bash reads whole before it starts, so that
# editing this file during a long run cannot change the run.
main() {
  root="$(cd "$(dirname "$0")/.." && pwd)"
  cd "$root"

  seconds=60
  jobs=1
  targets=()
  while (($#)); do
    case "$1" in
      --seconds) seconds="$2"; shift 2 ;;
      --seconds=*) seconds="${1#*=}"; shift ;;
      --jobs) jobs="$2"; shift 2 ;;
      --jobs=*) jobs="${1#*=}"; shift ;;
      -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
      -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
      *) targets+=("$1"); shift ;;
    esac
  done
  if ! [[ "$seconds" =~ ^[1-9][0-9]*$ && "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz.sh: --seconds and --jobs need a whole number of 1 or more" >&2
    exit 2
  fi
  if ((${#targets[@]} == 0)); then
    targets=(free_format_reader parameter_file sample_file whole_run)
  fi

  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j4

  build="$root/build/fuzz"
  export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # The whole-run target writes its scratch runs on a memory file system.
  if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

  # Runs one target; its log is build/fuzz/logs/<target>.log.
  run_target() {
    local target="$1"
    local program="$build/fuzz/fuzz_$target"
    local corpus="$build/corpus/$target" findings="$build/findings/$target"
    local log="$build/logs/$target.log"
    mkdir -p "$corpus" "$findings" "$build/logs"
    rm -f "$findings"/*
    # New inputs go to the first directory; the kept ones are only read.
    local inputs=("$corpus" "fuzz/corpus/$target")
    if [[ -d "fuzz/regressions/$target" ]]; then inputs+=("fuzz/regressions/$target"); fi
    # The reader targets know the tokens of the input files.
    local dictionary=()
    if [[ "$target" != whole_run ]]; then
      dictionary=(-dict="fuzz/dictionaries/free_format.dict")
    fi
    local status=0
    # Program output is discarded (-close_fd_mask=3); sanitizer and libFuzzer
    # reports still reach the log.
    "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$findings/" "${dictionary[@]}" \
      "${inputs[@]}" >"$log" 2>&1 || status=$?
    local final
    final="$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1 || true)"
    local rate
    rate="$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}' || true)"
    if ((status != 0)) || grep -qE '^(SUMMARY|ERROR): |runtime error:' "$log" ||
      [[ -n "$(ls -A "$findings")" ]]; then
      echo "FAIL $target (exit $status); log: $log"
      grep -E 'ERROR:|SUMMARY:|runtime error:|Test unit written' "$log" | head -5 | sed 's/^/  /'
      local unit
      for unit in "$findings"/*; do
        [[ -f "$unit" ]] || continue
        echo "  replaying $unit:"
        "$program" "$unit" 2>&1 | grep -E 'fuzz finding|ERROR:|SUMMARY:|runtime error:' |
          head -5 | sed 's/^/    /' || true
      done
      return 1
    fi
    echo "ok   $target: ${seconds}s, ${rate:-?} exec/s; ${final:-no stats}"
  }

  failed=0
  running=0
  pids=()
  names=()
  for target in "${targets[@]}"; do
    if [[ ! -x "$build/fuzz/fuzz_$target" ]]; then
      echo "fuzz.sh: no fuzz target $target" >&2
      exit 2
    fi
    run_target "$target" &
    pids+=($!)
    names+=("$target")
    running=$((running + 1))
    if ((running >= jobs)); then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
      names=("${names[@]:1}")
      running=$((running - 1))
    fi
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

  if ((failed)); then
    echo "fuzz.sh: a fuzz target found a fault; once fixed, copy its input from" \
      "build/fuzz/findings/<target>/ to fuzz/regressions/<target>/" >&2
    exit 1
  fi
  echo "fuzz.sh: every target ran ${seconds}s without a finding"
}

main "$@"; exit "$?"
