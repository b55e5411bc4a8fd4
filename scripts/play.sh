#!/usr/bin/env bash
# Installs what Emberfold needs, builds it and starts the game from the build tree: emberfold-gl, or
# emberfold-d3d12 when the first argument is "d3d12".
set -euo pipefail
program=emberfold-gl
case "${1:-}" in
  "") ;;
  d3d12) program=emberfold-d3d12 ;;
  *) echo "usage: bash scripts/play.sh [d3d12]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
cd build
exec "./$program"
