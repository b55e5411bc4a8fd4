#!/usr/bin/env bash
# Builds Emberfold and runs every test: the normal build, the AddressSanitizer/UndefinedBehaviorSanitizer
# build, and a short run of each fuzz target. GPU tests run under Xvfb (Mesa llvmpipe and lavapipe).
# Usage: bash scripts/test.sh            (FUZZ_SECONDS=30 by default; FUZZ_SECONDS=0 skips fuzzing)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh || exit 1

fuzz_seconds=${FUZZ_SECONDS:-30}
jobs=${JOBS:-2}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"

status=0
passed=0
failed=0

# run_ctest <build dir>: runs its tests under one virtual X server, adds to the totals.
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  # Tests without a window run in parallel; those with one (label display) one at a time, since
  # screenshots and synthetic input see the whole screen.
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "
    ctest --test-dir '$dir' --output-on-failure -j$jobs -LE display
    ctest --test-dir '$dir' --output-on-failure -j1 -L display" 2>&1 | tee "$log"
  local lines
  lines=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log")
  if [ "$(echo "$lines" | grep -c .)" -ne 2 ]; then
    echo "test.sh: missing test summary from $dir"
    status=1
  fi
  local line f t
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    f=$(echo "$line" | sed -E 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    t=$(echo "$line" | sed -E 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2/')
    passed=$((passed + t - f))
    failed=$((failed + f))
    [ "$f" -eq 0 ] || status=1
  done <<< "$lines"
  rm -f "$log"
}

echo "== normal build =="
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build -j"$jobs" || exit 1
run_ctest build

echo "== sanitizer build (ASan + UBSan) =="
cmake -G Ninja -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1" -DEMBERFOLD_SANITIZE=ON -DEMBERFOLD_BENCH=OFF >/dev/null || exit 1
cmake --build build-asan -j"$jobs" || exit 1
run_ctest build-asan

if [ "$fuzz_seconds" != "0" ]; then
  echo "== fuzzing (${fuzz_seconds}s per target) =="
  CC=clang CXX=clang++ cmake -G Ninja -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBERFOLD_FUZZ=ON >/dev/null || exit 1
  cmake --build build-fuzz -j"$jobs" || exit 1
  while IFS= read -r fuzzer; do
    name=$(basename "$fuzzer")
    seeds=$(find "$root/fuzz" -type d -path "*/corpus/$name" | head -n 1)
    work=$(mktemp -d)
    [ -n "$seeds" ] && cp -r "$seeds/." "$work/"
    if (cd "$work" && "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 "$work" >"$work.log" 2>&1); then
      execs=$(grep -E '^stat::number_of_executed_units' "$work.log" | awk '{print $2}')
      echo "fuzz $name: ${execs:-?} executions, no finding"
      passed=$((passed + 1))
    else
      echo "fuzz $name: FINDING"
      tail -n 60 "$work.log"
      failed=$((failed + 1))
      status=1
    fi
    rm -rf "$work" "$work.log"
  done < <(find "$root/build-fuzz/fuzz" -type f -executable -name 'fuzz_*' | sort)
fi

echo
echo "summary: $passed passed, $failed failed"
exit $status
