#!/usr/bin/env bash
# Builds the Windows programs with their test programs (scripts/build-windows.sh --with-wine --with-tests)
# and runs every test under Wine on a virtual X server of its own: the Win32 window test of each build, the
# waveOut test without and with an audio device, and the play test of both .exe programs (a Linux program
# that starts them with wine). Every program has a deadline; Xvfb and the Wine prefix's processes
# (build-windows/wine-tests) end with the run. GoogleTest's XML reports are kept in build-windows/results/.
# Usage: bash scripts/test-windows.sh
# The last line is `windows summary: N passed, N failed, N skipped`; under CI=true a missing Wine or a skip
# fails the run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$root/build-windows
results=$out/results
in_ci=false
[ "${CI:-}" = "true" ] && in_ci=true

passed=0
failed=0
skipped=0
status=0
say() { echo "test-windows: $*"; }
summary() {
  if $in_ci && [ "$skipped" -gt 0 ]; then
    say "$skipped tests skipped; CI requires every test to run"
    status=1
  fi
  echo "windows summary: $passed passed, $failed failed, $skipped skipped"
  exit $status
}

# The test programs: <label> <deadline in seconds> <how> <program> [argument], where how is `wine` (a
# Windows program), `wine-null-audio` (the same with ALSA's null device as the default), `wine-lavapipe`
# (a Windows program on Wine's D3D12 over the lavapipe of scripts/wine-vulkan.sh), `linux`, or
# `linux-lavapipe` (a Linux program whose Wine runs D3D12 on that lavapipe).
programs=(
  "window-gl-32 240 wine i686/tests/windows/test_window_win32_gl.exe"
  "window-gl-64 240 wine x86_64/tests/windows/test_window_win32_gl.exe"
  "window-d3d12-64 240 wine x86_64/tests/windows/test_window_win32_d3d12.exe"
  "audio-32 120 wine i686/tests/windows/test_audio_win32.exe"
  "audio-32-null-device 120 wine-null-audio i686/tests/windows/test_audio_win32.exe"
  "audio-64 120 wine x86_64/tests/windows/test_audio_win32.exe"
  "audio-64-null-device 120 wine-null-audio x86_64/tests/windows/test_audio_win32.exe"
  "render-d3d12-64 600 wine-lavapipe x86_64/tests/render/d3d12/test_render_d3d12.exe"
  "play-gl 600 linux native-data/tests/e2e/test_play_wine --gtest_filter=*/gl"
  "play-d3d12 600 linux-lavapipe native-data/tests/e2e/test_play_wine --gtest_filter=*/d3d12"
  "parity-gl 400 linux native-data/tests/e2e/test_parity_wine --gtest_filter=*/gl"
  "parity-d3d12 400 linux-lavapipe native-data/tests/e2e/test_parity_wine --gtest_filter=*/d3d12"
)

# Cases known to fail until a fix lands: left out of the run and named in its output, so that the rest
# keeps the run green; WINDOWS_RUN_PENDING=1 runs them too. None at present.
pending=()
is_pending() {
  local p
  [ "${WINDOWS_RUN_PENDING:-}" = 1 ] && return 1
  for p in "${pending[@]}"; do [ "$p" = "$1" ] && return 0; done
  return 1
}

wine_ok=true
if ! bash scripts/install-wine.sh; then
  wine_ok=false
fi
if $wine_ok; then
  build=(bash scripts/build-windows.sh --with-wine --with-tests)
else
  build=(bash scripts/build-windows.sh --with-tests)
fi
if ! "${build[@]}"; then
  say "the Windows build failed (see above)"
  failed=1
  status=1
  summary
fi
if ! $wine_ok; then
  say "Wine could not be installed: every Windows test program is skipped"
  skipped=${#programs[@]}
  $in_ci && status=1
  summary
fi

rm -rf "$results"
mkdir -p "$results"
# Wine's D3D12 needs a lavapipe newer than Debian 12's; only the programs run `*-lavapipe` get it.
lavapipe_env=""
if ! lavapipe_env=$(bash scripts/wine-vulkan.sh); then
  say "no lavapipe for Wine's D3D12 (scripts/wine-vulkan.sh failed); the D3D12 tests will fail"
fi
export WINEPREFIX=$out/wine-tests
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A folder whose .asoundrc makes ALSA's null device the default: Wine then offers one waveOut device.
null_audio_home=$out/null-audio-home
mkdir -p "$null_audio_home"
echo 'pcm.!default { type null }' >"$null_audio_home/.asoundrc"

xvfb_pid=""
running_pid=""
cleanup() {
  if [ -n "$running_pid" ]; then
    # timeout passes the signal on to its program and kills it 10 s later if it is still there.
    kill -TERM "$running_pid" 2>/dev/null
    wait "$running_pid" 2>/dev/null
  fi
  timeout 30 wineserver -k >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT
# Stopped from outside, the run still ends Wine and Xvfb on its way out.
trap 'exit 143' TERM INT HUP

# Xvfb picks a free display and writes its number to the descriptor it is given.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >"$results/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  rm -f "$display_file"
  say "Xvfb did not start: $(cat "$results/xvfb.log")"
  if $in_ci; then
    failed=${#programs[@]}
  else
    skipped=${#programs[@]}
  fi
  status=1
  summary
fi
export DISPLAY=:$(head -n 1 "$display_file")
rm -f "$display_file"
unset WAYLAND_DISPLAY

# The prefix is made (or brought up to date) once, before any deadline starts.
say "preparing the Wine prefix $WINEPREFIX"
if ! timeout -k 10 300 wine wineboot -u >"$results/wineboot.log" 2>&1 || ! timeout -k 10 120 wineserver -w; then
  say "wineboot failed: $(tail -n 5 "$results/wineboot.log")"
fi

# xml_counts <file>: "tests failures skipped" of a GoogleTest XML report (disabled tests count as skipped).
xml_counts() {
  local head t f d s
  head=$(grep -m1 '<testsuites' "$1")
  t=$(echo "$head" | grep -oE ' tests="[0-9]+"' | grep -oE '[0-9]+')
  f=$(echo "$head" | grep -oE ' failures="[0-9]+"' | grep -oE '[0-9]+')
  d=$(echo "$head" | grep -oE ' disabled="[0-9]+"' | grep -oE '[0-9]+')
  s=$(grep -c 'result="skipped"' "$1")
  echo "${t:-0} ${f:-0} $((${d:-0} + ${s:-0}))"
}

for entry in "${programs[@]}"; do
  read -r label deadline how program args <<<"$entry"
  xml=$results/$label.xml
  log=$results/$label.log
  if is_pending "$label"; then
    echo "== $label: pending, not run (WINDOWS_RUN_PENDING=1 runs it) =="
    continue
  fi
  echo "== $label: $program ${args:-} =="
  if [ ! -f "$out/$program" ]; then
    say "$label: $program was not built"
    failed=$((failed + 1))
    status=1
    continue
  fi
  case "$how" in
    wine) command=(wine "./$program" "--gtest_output=xml:Z:$xml") ;;
    wine-null-audio) command=(env "HOME=$null_audio_home" wine "./$program" "--gtest_output=xml:Z:$xml") ;;
    wine-lavapipe) command=(wine "./$program" "--gtest_output=xml:Z:$xml") ;;
    linux | linux-lavapipe)
      command=("./$program" "--gtest_output=xml:$xml")
      [ -n "${args:-}" ] && command+=("$args")
      ;;
  esac
  start=$(date +%s)
  # timeout runs the program in a process group of its own and ends the whole group at the deadline. It
  # runs in the background so that a signal to this script is handled at once (see cleanup).
  (
    cd "$out" || exit 1
    case "$how" in *-lavapipe) eval "$lavapipe_env" ;; esac
    exec timeout -k 10 "$deadline" "${command[@]}"
  ) >"$log" 2>&1 &
  running_pid=$!
  wait "$running_pid"
  code=$?
  running_pid=""
  cat "$log"
  say "$label: exit code $code after $(($(date +%s) - start)) s"
  if [ ! -s "$xml" ]; then
    if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
      say "$label: no report: the deadline of $deadline s passed"
    else
      say "$label: no report"
    fi
    failed=$((failed + 1))
    status=1
    continue
  fi
  read -r t f s < <(xml_counts "$xml")
  p=$((t - f - s))
  echo "$label: $p passed, $f failed, $s skipped"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  [ "$f" -eq 0 ] || status=1
  grep -oE '<testcase name="[^"]*"[^>]*result="skipped"' "$xml" | sed -E 's/<testcase name="([^"]*)".*/  skipped: \1/'
  if [ "$code" -ne 0 ] && [ "$f" -eq 0 ]; then
    # A report without failures but a failing exit: a crash on the way out, or the deadline.
    say "$label: exit code $code with no failed test in the report"
    failed=$((failed + 1))
    status=1
  fi
  # Whatever the program left of Wine ends before the next one starts.
  timeout 30 wineserver -k >/dev/null 2>&1
done

summary
