#!/usr/bin/env bash
# Installs what Emberfold needs, builds it and starts the game from the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
cd build
if [ -x ./emberfold-gl ]; then
  exec ./emberfold-gl
fi
echo "play.sh: emberfold-gl is not built yet (the game is still being assembled)."
echo "play.sh: running what exists instead: the engine's test programs."
ctest --output-on-failure -LE display
