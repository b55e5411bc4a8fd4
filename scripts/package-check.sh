#!/usr/bin/env bash
# Checks the Debian package end to end on this machine: builds it from an already built tree, installs it
# with apt (which resolves its Depends), validates the installed desktop entries, starts the installed
# emberfold-gl from / under an X server, expects its window and exit code 0 once the window is closed, and
# removes the package. The package is removed and the game's process group ended on every path.
# Usage: bash scripts/package-check.sh <build dir>     (as root, or with sudo; Xvfb is started when no X
# server answers). The last line is `package summary: N passed, N failed, 0 skipped`.
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: bash scripts/package-check.sh <build dir>" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "package-check: no build folder at $1" >&2; exit 2; }
self=$(readlink -f "$0")

# An X server of our own when none answers; the guard keeps a broken Xvfb from starting us over and over.
if ! xdpyinfo >/dev/null 2>&1; then
  if [ -n "${EF_PACKAGE_CHECK_UNDER_XVFB:-}" ]; then
    echo "package-check: Xvfb started but no X server answers" >&2
    exit 1
  fi
  EF_PACKAGE_CHECK_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$self" "$build"
fi

title="Emberfold Orsel & Vantic"
window_seconds=30
exit_seconds=10
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=120)
[ "$(id -u)" -ne 0 ] && apt=(sudo "${apt[@]}")

passed=0
failed=0
pass() {
  echo "package-check: ok: $*"
  passed=$((passed + 1))
}
fail() {
  echo "package-check: FAILED: $*"
  failed=$((failed + 1))
}

work=$(mktemp -d)
chmod 755 "$work"  # apt reads the package as its own unprivileged user
runtime=$(mktemp -d)
chmod 700 "$runtime"
game_pid=""
installed=false

# Ends the game's process group: SIGTERM, then SIGKILL after a short deadline.
end_game() {
  [ -n "$game_pid" ] || return 0
  kill -TERM -- "-$game_pid" 2>/dev/null
  for _ in $(seq 30); do
    kill -0 -- "-$game_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$game_pid" 2>/dev/null
  wait "$game_pid" 2>/dev/null
  game_pid=""
}
remove_package() {
  $installed || return 0
  installed=false
  "${apt[@]}" remove emberfold >"$work/remove.log" 2>&1
}
# shellcheck disable=SC2317  # reached through the trap
finish() {
  end_game
  remove_package
  rm -rf "$work" "$runtime"
}
trap finish EXIT
trap 'exit 130' INT TERM

# True once the process has ended (gone or a zombie waiting to be reaped).
ended() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = "Z" ]
}

summary() {
  echo "package summary: $passed passed, $failed failed, 0 skipped"
  exit $((failed > 0))
}

close_tool="$build/tests/e2e/ef_close_window"
if [ ! -f "$build/CPackConfig.cmake" ] || [ ! -x "$close_tool" ]; then
  fail "$build is not a built tree with tests (CPackConfig.cmake and tests/e2e/ef_close_window expected)"
  summary
fi

# The package.
started=$(date +%s)
if (cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 && deb=$(ls "$work"/emberfold_*.deb 2>/dev/null) &&
  [ -f "$deb" ]; then
  chmod 644 "$deb"
  pass "cpack built $(basename "$deb") in $(($(date +%s) - started)) s"
else
  fail "cpack -G DEB"
  tail -n 30 "$work/cpack.log"
  summary
fi
echo "package-check: size: $(stat -c %s "$deb") bytes ($(du -h "$deb" | cut -f1))," \
  "installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
depends=$(dpkg-deb -f "$deb" Depends)
echo "package-check: Depends: $depends"
missing=""
for lib in libsdl2-2.0-0 libfreetype6 libpng16-16 libvulkan1 libgl1-mesa-dri mesa-vulkan-drivers; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || missing="$missing $lib"
done
if [ -z "$missing" ]; then
  pass "Depends names the run-time libraries and Mesa's drivers"
else
  fail "Depends lacks$missing"
fi

# Installed like any package, its Depends resolved by apt (the package lists refreshed only if needed).
if dpkg -s emberfold >/dev/null 2>&1; then
  echo "package-check: emberfold was already installed; it is replaced and then removed"
fi
installed=true
if "${apt[@]}" install "$deb" >"$work/install.log" 2>&1 ||
  { "${apt[@]}" update >>"$work/install.log" 2>&1 && "${apt[@]}" install "$deb" >>"$work/install.log" 2>&1; }; then
  pass "apt-get install ./$(basename "$deb")"
else
  fail "apt-get install ./$(basename "$deb")"
  tail -n 30 "$work/install.log"
  summary
fi

for entry in emberfold-gl emberfold-d3d12; do
  if out=$(desktop-file-validate "/usr/share/applications/$entry.desktop" 2>&1) && [ -z "$out" ]; then
    pass "desktop-file-validate $entry.desktop"
  else
    fail "desktop-file-validate $entry.desktop: ${out:-missing}"
  fi
done
launcher=$(command -v emberfold-gl)
if [ "$launcher" = /usr/bin/emberfold-gl ]; then
  pass "emberfold-gl on PATH"
else
  fail "emberfold-gl on PATH: '$launcher'"
fi

# The installed game, started from / in a process group (and session) of its own: setsid execs in place,
# so $! is the game's pid and the id of its group.
(cd / && XDG_RUNTIME_DIR="$runtime" exec setsid emberfold-gl) >"$work/game.out" 2>"$work/game.err" </dev/null &
game_pid=$!
window=""
for _ in $(seq $((window_seconds * 5))); do
  window=$(xdotool search --onlyvisible --pid "$game_pid" --name "^$title\$" 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  ended "$game_pid" && break
  sleep 0.2
done
if [ -n "$window" ]; then
  pass "window \"$title\" of the installed emberfold-gl started from /"
  sleep 1
  "$close_tool" "$window"
  for _ in $(seq $((exit_seconds * 10))); do
    ended "$game_pid" && break
    sleep 0.1
  done
  if ended "$game_pid"; then
    wait "$game_pid"
    code=$?
    game_pid=""
    if [ "$code" -eq 0 ]; then
      pass "exit code 0 once the window is closed"
    else
      fail "exit code $code once the window is closed"
    fi
  else
    fail "still running ${exit_seconds} s after its window was closed"
  fi
else
  fail "no window \"$title\" within ${window_seconds} s"
fi
end_game
# Without its data the game still opens its window and ends with 0; a missing file is named on stderr.
if grep -q "data/Emberfold/" "$work/game.err"; then
  fail "the installed game did not find its data"
else
  pass "the installed game found its data"
fi
if [ "$failed" -gt 0 ]; then
  echo "package-check: the game's standard error:"
  tail -n 20 "$work/game.err"
fi

# Removed again, leaving nothing of the game behind.
remove_package
if ! dpkg -s emberfold >/dev/null 2>&1 && [ ! -e /usr/bin/emberfold-gl ] && [ ! -e /usr/share/emberfold ]; then
  pass "apt-get remove emberfold"
else
  fail "apt-get remove emberfold"
  cat "$work/remove.log"
fi
summary
