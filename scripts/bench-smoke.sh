#!/usr/bin/env bash
# Smoke run of every benchmark program the build made: each runs once from the build tree (it reads
# data/Emberfold there) at the shortest measuring time, to show that it still sets up and runs, not to
# measure. A program fails when it exits non-zero, dies by a signal, outlives its deadline, or reports a
# benchmark that stopped with an error ("ERROR OCCURRED"). The GPU benchmarks need an X server: run this
# under xvfb-run. Usage: scripts/bench-smoke.sh <build dir>
set -uo pipefail

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: scripts/bench-smoke.sh <build dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)

# Seconds each program may run before it is stopped (and killed 10 s after that); EF_BENCH_DEADLINE
# changes it.
DEADLINE=${EF_BENCH_DEADLINE:-120}
# Google Benchmark 1.7 takes the minimum time as plain seconds. Benchmarks that set their own MinTime in
# code (the whole-frame ones, 3 s) keep it: the flag does not override it.
MIN_TIME=0.01

scratch=$(mktemp -d /tmp/ef-bench-smoke-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The Vulkan loader wants a private runtime directory; without one it warns on every start.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 700 "$scratch/runtime"
  export XDG_RUNTIME_DIR="$scratch/runtime"
fi
[ -n "${DISPLAY:-}" ] || echo "bench: no DISPLAY; the GPU benchmarks will fail (run under xvfb-run)" >&2

mapfile -t programs < <(find "$build/bench" -type f -perm -u+x -name 'bench_*' -not -path '*/CMakeFiles/*' 2>/dev/null | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "bench: no benchmark programs under $build/bench (build them first)" >&2
  echo "bench summary: 0 passed, 0 failed, 0 skipped"
  exit 1
fi

passed=0
failed=0
cd "$build"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  log="$scratch/$name.log"
  start=$SECONDS
  timeout -k 10 "$DEADLINE" "$program" --benchmark_min_time="$MIN_TIME" >"$log" 2>&1 </dev/null
  status=$?
  took=$((SECONDS - start))
  reason=""
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    reason="still running after ${DEADLINE} s; stopped"
  elif [ $status -gt 128 ]; then
    reason="killed by signal $((status - 128))"
  elif [ $status -ne 0 ]; then
    reason="exit code $status"
  elif grep -q "ERROR OCCURRED" "$log"; then
    reason="a benchmark stopped with an error"
  fi
  if [ -z "$reason" ]; then
    echo "bench $name: ok (${took} s)"
    passed=$((passed + 1))
  else
    echo "bench $name: FAILED ($reason, ${took} s)"
    # The tail of the output without Google Benchmark's description of the machine.
    grep -Ev '^([0-9]{4}-[0-9]{2}-[0-9]{2}T|Running /|Run on |CPU Caches:|  L[0-9] |Load Average:|\*\*\*WARNING)' "$log" |
      tail -n 15 | sed 's/^/    /'
    failed=$((failed + 1))
  fi
done

echo "bench summary: $passed passed, $failed failed, 0 skipped"
[ $failed -eq 0 ]
