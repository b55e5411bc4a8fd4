#!/usr/bin/env bash
# Installs Debian's Wine to run the Windows programs here: wine and wine64, and wine32 from the i386
# architecture (added to dpkg when missing) for the 32-bit emberfold-gl.exe; sudo when not root. Checks
# that wine64 and wine answer `--version`.
set -euo pipefail
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=300 "$@"; }

missing=""
for p in wine wine64 wine32:i386 xvfb xauth; do
  dpkg -s "$p" 2>/dev/null | grep -q 'Status: install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "install-wine: adding the i386 architecture"
    $sudo dpkg --add-architecture i386
  fi
  echo "install-wine: installing$missing"
  apt_get update -qq
  # shellcheck disable=SC2086
  apt_get install -y -qq --no-install-recommends $missing
fi
# Debian keeps wine64 out of PATH (/usr/lib/wine/wine64); `wine` starts 32- and 64-bit programs alike.
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
if ! version=$("$wine64" --version 2>&1) || ! wine --version >/dev/null 2>&1; then
  echo "install-wine: Wine does not start: $version" >&2
  exit 1
fi
echo "install-wine: $version ($wine64; wine runs both programs)"
