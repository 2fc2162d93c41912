#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build-fuzz/) when needed and runs
# each for SECONDS seconds (default 60) from its seed corpus in
# fuzz/corpus/<target>/; new inputs go to build-fuzz/corpus/<target>/, and
# inputs that fail to build-fuzz/findings/<target>/. Prints a table of the
# executions and findings per target; exits non-zero on any finding.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# VT_FUZZ_JOBS sets the build's parallel jobs (default: nproc).
# VT_FUZZ_RUNS stops each target once it has made that many executions
# (before SECONDS are spent). VT_FUZZ_FORK=N runs each target in N processes
# sharing its corpus (libFuzzer's fork mode), for targets that mostly wait
# (the serial lines' pauses) or are slow; the executions are the total.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build-fuzz"
jobs=${VT_FUZZ_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVT_FUZZ=ON -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCHMARKS=OFF >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(sed -n 's/^vt_fuzz_target(\([a-z0-9_]*\) .*/\1/p' "$root/fuzz/CMakeLists.txt")
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

failed=0
rows=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  seeds=()
  [ -d "$root/fuzz/corpus/$t" ] && seeds=("$root/fuzz/corpus/$t")
  extra=()
  [ -n "${VT_FUZZ_RUNS:-}" ] && extra+=("-runs=$VT_FUZZ_RUNS")
  [ -n "${VT_FUZZ_FORK:-}" ] && extra+=("-fork=$VT_FUZZ_FORK" -ignore_crashes=0)
  started=$(date +%s)
  set +e
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${extra[@]}" -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ -z "$execs" ]; then
    # Fork mode prints no final statistics: its last status line has the
    # total, the rate follows from the time taken.
    execs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$log" | tail -1)
    elapsed=$(( $(date +%s) - started ))
    [ -n "$execs" ] && [ "$elapsed" -gt 0 ] && rate=$(( execs / elapsed ))
  fi
  found=$(find "$findings" -type f | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    [ "$found" -ne 0 ] || found=1
  fi
  rows+=("$(printf '%-22s %14s %10s %9s' "$t" "${execs:-0}" "${rate:-0}" "$found")")
done

printf '%-22s %14s %10s %9s\n' target executions execs/s findings
printf '%s\n' "${rows[@]}"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings; inputs in $build/findings/, logs in $build/logs/" >&2
  exit 1
fi
