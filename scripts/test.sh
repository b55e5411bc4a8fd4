#!/usr/bin/env bash
# Builds Emberfold and runs every test: the normal build, a smoke run of every benchmark, the Debian
# package built, installed, started and removed, the AddressSanitizer/UndefinedBehaviorSanitizer build,
# a short run of each fuzz target, and the Windows programs with their tests under Wine
# (scripts/test-windows.sh). GPU tests run under Xvfb (Mesa llvmpipe and lavapipe).
# Usage: bash scripts/test.sh            (FUZZ_SECONDS=30 by default; FUZZ_SECONDS=0 skips fuzzing)
# The last line is `summary: N passed, N failed, N skipped`. A skipped test is not a passed one: under CI
# (CI=true) the shared test data and an X server are required and any skip fails the run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh || exit 1

fuzz_seconds=${FUZZ_SECONDS:-30}
jobs=${JOBS:-2}
in_ci=false
[ "${CI:-}" = "true" ] && in_ci=true
testdata=$(cd "$root/.." && pwd)/shared/testdata
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
# Leak reports name the suppression that hid each leak (print_suppressions), so the run can count them.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"

status=0
passed=0
failed=0
skipped=0
supp_log=$(mktemp)
# What failed, a line each, repeated above the summary so that the end of the output names it.
failures_log=$(mktemp)
trap 'rm -f "$supp_log" "$failures_log"' EXIT

fail() {
  echo "test.sh: $*"
  echo "  test.sh: $*" >>"$failures_log"
  status=1
}

# What the run needs before it starts: in CI its absence fails the run, elsewhere the tests that need it
# skip and the summary counts them.
xvfb_args=(-a -s "-screen 0 1920x1080x24")
if ! xvfb-run "${xvfb_args[@]}" xdpyinfo >/dev/null 2>&1; then
  if $in_ci; then
    echo "test.sh: no X server: xvfb-run could not start Xvfb, and CI requires it for the window and GPU tests"
    exit 1
  fi
  echo "test.sh: no X server could be started; the window and GPU tests will skip"
fi
if [ ! -d "$testdata" ]; then
  if $in_ci; then
    echo "test.sh: the shared test data is missing at $testdata (PngSuite, glTF samples); CI requires it"
    exit 1
  fi
  echo "test.sh: no shared test data at $testdata; the tests that read it will skip"
fi

# add_counts <label> <passed> <failed> <skipped>
add_counts() {
  echo "$1: $2 passed, $3 failed, $4 skipped"
  passed=$((passed + $2))
  failed=$((failed + $3))
  skipped=$((skipped + $4))
  [ "$3" -eq 0 ] || status=1
}

# run_summarised <label> <summary prefix> <command...>: runs a script that ends with the line
# "<prefix>: N passed, N failed, N skipped" and adds those counts; no such line is a failure.
run_summarised() {
  local label=$1 prefix=$2 log line p f sk
  shift 2
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  line=$(grep -E "^$prefix: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped" "$log" | tail -n 1)
  # The lines in which the scripts name a failure.
  grep -E 'FAILED|FINDING|^\[  FAILED  \]|: no report|was not built|exit code [0-9]+ with no failed' "$log" |
    grep -v 'listed below' | sed "s/^/  $label: /" >>"$failures_log"
  rm -f "$log"
  if [ -z "$line" ]; then
    fail "no summary line from the $label run"
    return
  fi
  read -r p f sk < <(echo "$line" | sed -E 's/.*: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped.*/\1 \2 \3/')
  add_counts "$label" "$p" "$f" "$sk"
}

# junit_counts <file>: "tests failures skipped" from CTest's JUnit report (one attribute a line).
junit_counts() {
  local t f s d
  t=$(grep -m1 -oE '^\s*tests="[0-9]+"' "$1" | grep -oE '[0-9]+')
  f=$(grep -m1 -oE '^\s*failures="[0-9]+"' "$1" | grep -oE '[0-9]+')
  s=$(grep -m1 -oE '^\s*skipped="[0-9]+"' "$1" | grep -oE '[0-9]+')
  d=$(grep -m1 -oE '^\s*disabled="[0-9]+"' "$1" | grep -oE '[0-9]+')
  echo "${t:-0} ${f:-0} $((${s:-0} + ${d:-0}))"
}

# leftovers <build dir>: processes still running a program of that build, which a test failed to end.
leftovers() {
  local pid exe
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case "$exe" in "$1"/*) echo "$pid $exe" ;; esac
  done
}

# run_ctest <build dir>: runs its tests under one virtual X server and adds to the totals. Tests without a
# window run in parallel; those with one (label display) one at a time, since screenshots and synthetic
# input see the whole screen.
run_ctest() {
  local dir=$1 set t f s junit
  rm -f "$dir"/junit-*.xml
  xvfb-run "${xvfb_args[@]}" bash -c "
    ctest --test-dir '$dir' --output-on-failure -j$jobs -LE display --timeout 600 --output-junit junit-parallel.xml
    ctest --test-dir '$dir' --output-on-failure -j1 -L display --timeout 600 --output-junit junit-display.xml" 2>&1
  for set in parallel display; do
    junit="$dir/junit-$set.xml"
    if [ ! -s "$junit" ]; then
      fail "no test results from $dir ($set)"
      continue
    fi
    read -r t f s < <(junit_counts "$junit")
    [ "$t" -gt 0 ] || fail "no tests ran in $dir ($set)"
    add_counts "$(basename "$dir") $set" $((t - f - s)) "$f" "$s"
    # The names of skipped tests, so that a skip is seen.
    grep -oE '<testcase name="[^"]*"[^>]*status="(notrun|disabled)"' "$junit" | sed -E 's/<testcase name="([^"]*)".*/  skipped: \1/'
    grep -oE '<testcase name="[^"]*"[^>]*status="fail"' "$junit" |
      sed -E "s|<testcase name=\"([^\"]*)\".*|  $(basename "$dir"): \\1 failed|" >>"$failures_log"
    grep -A40 -F 'Suppressions used:' "$junit" >>"$supp_log" || true
  done
  local left
  left=$(leftovers "$dir")
  if [ -n "$left" ]; then
    fail "processes of $dir outlived their tests (now killed):"
    echo "$left"
    echo "$left" | awk '{print $1}' | xargs -r kill -9 2>/dev/null
  fi
}

echo "== normal build =="
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build -j"$jobs" || exit 1
run_ctest "$root/build"

echo "== benchmarks (one short run each) =="
run_summarised benchmarks "bench summary" xvfb-run "${xvfb_args[@]}" bash scripts/bench-smoke.sh "$root/build"

echo "== the Debian package, installed and started =="
run_summarised package "package summary" bash scripts/package-check.sh "$root/build"

echo "== sanitizer build (ASan + UBSan) =="
cmake -G Ninja -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1" -DEMBERFOLD_SANITIZE=ON -DEMBERFOLD_BENCH=OFF >/dev/null || exit 1
cmake --build build-asan -j"$jobs" || exit 1
run_ctest "$root/build-asan"

run_summarised fuzzing "fuzz summary" bash scripts/fuzz.sh "$fuzz_seconds"

echo "== the Windows programs under Wine =="
run_summarised windows "windows summary" bash scripts/test-windows.sh

echo
echo "== leaks hidden by scripts/lsan.supp (all sanitizer tests) =="
# LeakSanitizer prints "  count  bytes  template" under "Suppressions used:" per process.
awk '
  /Suppressions used:/ { inside = 1; next }
  inside && /^[ \t]*count[ \t]+bytes[ \t]+template/ { next }
  inside && /^[ \t]*[0-9]+[ \t]+[0-9]+[ \t]+[^ \t]+/ { c[$3] += $1; b[$3] += $2; next }
  inside { inside = 0 }
  END {
    for (k in c) { printf "  %-40s %6d leaks %10d bytes\n", k, c[k], b[k]; any = 1 }
    if (!any) print "  none"
  }' "$supp_log"
while IFS= read -r pattern; do
  case "$pattern" in leak:*) ;; *) continue ;; esac
  grep -qF " ${pattern#leak:}" "$supp_log" || echo "  ${pattern#leak:}: matched nothing in this run"
done <"$root/scripts/lsan.supp"

if $in_ci && [ "$skipped" -gt 0 ]; then
  fail "$skipped tests skipped; CI requires every test to run"
fi
echo
if [ -s "$failures_log" ]; then
  echo "== what failed =="
  cat "$failures_log"
fi
echo "summary: $passed passed, $failed failed, $skipped skipped"
exit $status
