#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build-fuzz) and runs each from its seeds in fuzz/<area>/corpus/<target>/.
# A finding keeps the inputs libFuzzer wrote under build-fuzz/findings/<target>/ and prints them in the log.
# Usage: bash scripts/fuzz.sh <seconds per target> [target ...]   (0 seconds builds and runs nothing)
# Expects the packages of scripts/install-deps.sh. Ends with "fuzz summary: P passed, F failed, S skipped";
# exits 1 when a target found something, 2 on a usage or build error (the build's failure counts every
# target as failed).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() {
  echo "usage: bash scripts/fuzz.sh <seconds per target> [target ...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
seconds=$1
shift
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
seconds=$((10#$seconds))
jobs=${JOBS:-2}
build=build-fuzz
findings_root=$build/findings
# Longest a single input may run before libFuzzer calls it a timeout (seconds).
input_timeout=${FUZZ_INPUT_TIMEOUT:-25}

# The targets fuzz/*/CMakeLists.txt declares, or those named on the command line.
mapfile -t declared < <(sed -nE 's/^[[:space:]]*ef_add_fuzzer\(([A-Za-z0-9_]+).*/\1/p' fuzz/*/CMakeLists.txt | sort -u)
if [ $# -gt 0 ]; then
  for name in "$@"; do
    printf '%s\n' "${declared[@]}" | grep -qx "$name" || { echo "fuzz: no target named $name" >&2; exit 2; }
  done
  declared=("$@")
fi

if [ "$seconds" -eq 0 ]; then
  echo "fuzzing skipped (FUZZ_SECONDS=0)"
  echo "fuzz summary: 0 passed, 0 failed, ${#declared[@]} skipped"
  exit 0
fi

export LSAN_OPTIONS=${LSAN_OPTIONS:-"suppressions=$root/scripts/lsan.supp:print_suppressions=0"}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-"print_stacktrace=1:halt_on_error=1"}
export ASAN_OPTIONS=${ASAN_OPTIONS:-"detect_leaks=1"}

echo "== fuzzing (${seconds}s per target) =="
mkdir -p "$build"
build_log=$build/fuzz-build.log
# build_failed: the end of the configure or build output; every target counts as failed.
build_failed() {
  tail -n 40 "$build_log"
  echo "fuzz: the fuzz build failed (whole output: $build_log)"
  echo "fuzz summary: 0 passed, ${#declared[@]} failed, 0 skipped"
  exit 2
}
CC=clang CXX=clang++ cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBERFOLD_FUZZ=ON \
  >"$build_log" 2>&1 || build_failed
# Only the fuzz targets (and what they link) are built; one the configuration leaves out is skipped.
mapfile -t configured < <(ninja -C "$build" -t targets all | sed -nE 's/^(fuzz_[A-Za-z0-9_]+): phony$/\1/p')
wanted=()
for name in "${declared[@]}"; do
  printf '%s\n' "${configured[@]}" | grep -qx "$name" && wanted+=("$name")
done
if [ ${#wanted[@]} -gt 0 ]; then
  cmake --build "$build" -j"$jobs" --target "${wanted[@]}" >>"$build_log" 2>&1 || build_failed
fi

# show_input <file>: its path and size, all of it in base64 and its first 256 bytes in hex.
show_input() {
  local file=$1
  echo "--- input $file ($(wc -c <"$file") bytes)"
  echo "base64:"
  base64 -w 76 "$file"
  echo "hex (first 256 bytes):"
  if command -v xxd >/dev/null; then
    xxd -l 256 "$file"
  else
    od -A x -t x1z -N 256 "$file"
  fi
}

# show_log <log>: from libFuzzer's or a sanitizer's first report to the end, without AddressSanitizer's
# shadow-byte map (at most 100 lines); without such a report, the last 60 lines.
show_log() {
  local log=$1 first
  first=$(grep -nE '^==[0-9]+==|ERROR: libFuzzer|runtime error:|deadly signal|ALARM: working on the last Unit' \
    "$log" | head -n 1 | cut -d: -f1)
  echo "--- libFuzzer log${first:+ from line $first} (whole log: $log)"
  if [ -n "$first" ]; then
    tail -n +"$first" "$log" | awk '/^Shadow bytes around the buggy address/ {skip = 1} /^==[0-9]+==ABORTING/ {skip = 0}
      !skip' | head -n 100
  else
    tail -n 60 "$log"
  fi
}

passed=0
failed=0
skipped=0
for name in "${declared[@]}"; do
  fuzzer=
  printf '%s\n' "${wanted[@]}" | grep -qx "$name" &&
    fuzzer=$(find "$build/fuzz" -type f -executable -name "$name" | head -n 1)
  if [ -z "$fuzzer" ]; then
    echo "fuzz $name: skipped (not built)"
    skipped=$((skipped + 1))
    continue
  fi
  fuzzer=$root/$fuzzer
  found=$root/$findings_root/$name
  rm -rf "$found"
  mkdir -p "$found"
  work=$(mktemp -d)
  mkdir "$work/corpus"
  seeds=$(find fuzz -type d -path "*/corpus/$name" | head -n 1)
  [ -n "$seeds" ] && cp -r "$seeds/." "$work/corpus/"
  log=$work/libfuzzer.log
  # The outer limit only matters if the fuzzer itself stops answering.
  (cd "$work" && timeout -k 10 $((seconds + input_timeout + 60)) "$fuzzer" -max_total_time="$seconds" \
    -timeout="$input_timeout" -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$found/" "$work/corpus" \
    >"$log" 2>&1)
  rc=$?
  if [ "$rc" -eq 0 ]; then
    execs=$(awk '/^stat::number_of_executed_units/ {print $2}' "$log")
    echo "fuzz $name: ${execs:-?} executions, no finding"
    passed=$((passed + 1))
    rmdir "$found" 2>/dev/null || echo "fuzz $name: slow inputs kept in $findings_root/$name/"
  else
    echo "fuzz $name: FINDING"
    failed=$((failed + 1))
    cp "$log" "$found/libfuzzer.log"
    [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ] && echo "the fuzzer did not stop on its own and was killed"
    mapfile -t inputs < <(find "$found" -maxdepth 1 -type f \
      \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort)
    if [ ${#inputs[@]} -eq 0 ]; then
      echo "no input was written (exit status $rc); see the log"
    else
      echo "inputs kept in $findings_root/$name/ (replay: $build/${fuzzer#"$root/$build/"} <file>)"
      for input in "${inputs[@]}"; do show_input "${input#"$root/"}"; done
    fi
    show_log "$findings_root/$name/libfuzzer.log"
  fi
  rm -rf "$work"
done

echo "fuzz summary: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
