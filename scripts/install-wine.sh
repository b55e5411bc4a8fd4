#!/usr/bin/env bash
# Installs Debian's Wine to run the Windows programs here: the packages of scripts/packages-wine.txt
# (wine and wine64, wine32 and Mesa's 32-bit GL from the i386 architecture, which is added to dpkg when
# missing; lavapipe for Wine's D3D12); sudo when not root. Checks that wine64 and wine answer `--version`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=300 "$@"; }

missing=""
for p in $(grep -v '^\s*#' "$here/packages-wine.txt" | grep -v '^\s*$'); do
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
