#!/usr/bin/env bash
# Builds the Windows programs with Debian's MinGW-w64 cross compilers: emberfold-gl.exe (32-bit, OpenGL)
# and emberfold-d3d12.exe (64-bit, Windows' own Direct3D 12), laid out in build-windows/ like build/.
# libpng and FreeType are built from Debian's source packages into a cache outside the repository
# (${XDG_CACHE_HOME:-~/.cache}/emberfold-windows); zlib comes from libz-mingw-w64-dev.
# Usage: bash scripts/build-windows.sh [--with-wine] [--with-tests]
#   --with-wine also installs Wine (scripts/install-wine.sh); --with-tests also builds the Windows test
#   programs of tests/windows/ and the D3D12 back end's tests of tests/render/d3d12/ (64-bit), on GoogleTest
#   built from Debian's googletest sources into the same cache,
#   and the Linux program that plays both .exe programs under Wine (scripts/test-windows.sh runs them all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

with_wine=false
tests=OFF
for arg in "$@"; do
  case "$arg" in
    --with-wine) with_wine=true ;;
    --with-tests) tests=ON ;;
    *) echo "usage: bash scripts/build-windows.sh [--with-wine] [--with-tests]" >&2; exit 2 ;;
  esac
done

jobs=${JOBS:-2}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/emberfold-windows
out=$root/build-windows
say() { echo "build-windows: $*"; }

# ---- Debian packages ----
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
# Installs the packages of a list file that are missing; waits for another apt to let go of its lock.
install_list() {
  local pkgs missing="" p
  pkgs=$(grep -v '^\s*#' "$1" | grep -v '^\s*$' | tr '\n' ' ')
  for p in $pkgs; do
    dpkg -s "$p" 2>/dev/null | grep -q 'Status: install ok installed' || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  say "installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
  # shellcheck disable=SC2086
  $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends $missing
}
# The native packages build the data files (the pictures are rasterised on this machine).
bash scripts/install-deps.sh
install_list scripts/packages-windows.txt
if $with_wine; then bash scripts/install-wine.sh; fi

# ---- libpng and FreeType from Debian's source packages ----
# A private apt configuration lists the deb-src twins of this machine's own apt sources, so the sources
# come from the same archives, verified with the same keys, and nothing of the system's apt is changed.
fetch_sources() {
  local apt=$cache/apt src=$cache/sources f
  if ls "$src"/libpng1.6_*.dsc "$src"/freetype_*.dsc >/dev/null 2>&1; then return 0; fi
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$src"
  : >"$apt/sources.list"
  rm -f "$apt/sources.list.d/"*
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt/sources.list"
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1")
  # Root would hand the downloads to the _apt user, who cannot write into a home folder.
  if [ "$(id -u)" -eq 0 ]; then opts+=(-o "APT::Sandbox::User=root"); fi
  apt-get "${opts[@]}" update -qq
  local pkg
  for pkg in libpng1.6 freetype; do
    if ! ls -d "$src/$pkg"_*.dsc >/dev/null 2>&1; then
      say "fetching the Debian source package $pkg"
      # Newest version first; a mirror that lacks one version's files is asked for the next.
      local version fetched=false
      for version in $(apt-cache "${opts[@]}" showsrc "$pkg" | sed -n 's/^Version: //p' | sort -Vru); do
        if (cd "$src" && apt-get "${opts[@]}" source -qq "$pkg=$version"); then
          fetched=true
          break
        fi
        say "$pkg $version could not be fetched; trying an older version"
        rm -rf "${src:?}/$pkg"_* "${src:?}/$pkg"-*
      done
      if ! $fetched; then
        say "no version of the source package $pkg could be fetched"
        exit 1
      fi
    fi
  done
}

# The unpacked source folder of a source package: <name>-<upstream version>, as dpkg-source names it.
source_dir() {
  local dsc version
  dsc=$(printf '%s\n' "$cache/sources/$1"_*.dsc | sort -V | tail -n 1)
  version=$(sed -n 's/^Version: //p' "$dsc" | head -n 1)
  version=${version#*:}
  echo "$cache/sources/$1-${version%-*}"
}

# Builds libpng and FreeType for one architecture into $cache/<arch>/prefix (static libraries only).
build_libraries() {
  local arch=$1 prefix=$cache/$1/prefix toolchain=$root/cmake/mingw-$1.cmake triple=$1-w64-mingw32
  if [ -f "$prefix/.done" ]; then return 0; fi
  rm -rf "${cache:?}/$arch"
  mkdir -p "$prefix/include"
  # RapidJSON is headers only, the same on every platform: the cross build reads Debian's copy.
  ln -sfn /usr/include/rapidjson "$prefix/include/rapidjson"
  say "building libpng for $arch"
  cmake -G Ninja -S "$(source_dir libpng1.6)" -B "$cache/$arch/libpng" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DZLIB_LIBRARY="/usr/$triple/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="/usr/$triple/include" >/dev/null
  cmake --build "$cache/$arch/libpng" -j"$jobs" >/dev/null
  cmake --install "$cache/$arch/libpng" >/dev/null
  say "building FreeType for $arch"
  cmake -G Ninja -S "$(source_dir freetype)" -B "$cache/$arch/freetype" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="/usr/$triple/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triple/include" \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON >/dev/null
  cmake --build "$cache/$arch/freetype" -j"$jobs" >/dev/null
  cmake --install "$cache/$arch/freetype" >/dev/null
  touch "$prefix/.done"
}

# GoogleTest for one architecture, from the sources Debian's googletest package installs.
build_googletest() {
  local arch=$1 prefix=$cache/$1/prefix
  if [ -f "$prefix/.gtest-done" ]; then return 0; fi
  say "building GoogleTest for $arch"
  cmake -G Ninja -S /usr/src/googletest -B "$cache/$arch/googletest" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$cache/$arch/googletest" -j"$jobs" >/dev/null
  cmake --install "$cache/$arch/googletest" >/dev/null
  touch "$prefix/.gtest-done"
}

fetch_sources
build_libraries i686
build_libraries x86_64
if [ "$tests" = ON ]; then
  build_googletest i686
  build_googletest x86_64
fi

# ---- the data files, from a native configuration of our own (build/ is left alone) ----
# With --with-tests it also builds test_play_wine, the Linux test program that plays the .exe programs
# under Wine, and test_parity_wine with the Linux parity frame programs, whose frames it compares with those
# of the Windows ones (both run by scripts/test-windows.sh).
say "building the data files"
native_targets=(ef_assets ef_generated_data)
windows_programs=""
if [ "$tests" = ON ]; then
  native_targets+=(test_play_wine test_parity_wine parity_frame_gl parity_frame_d3d12)
  windows_programs=$out
fi
cmake -G Ninja -S . -B "$out/native-data" -DCMAKE_BUILD_TYPE=Release -DEMBERFOLD_TESTS=$tests \
  -DEMBERFOLD_BENCH=OFF -DEMBERFOLD_WINDOWS_PROGRAMS="$windows_programs" >/dev/null
cmake --build "$out/native-data" -j"$jobs" --target "${native_targets[@]}"

# ---- the two programs ----
# build_program <arch> <program> <cmake options...>: configures and builds one architecture's tree; a
# program that does not link is reported and the script goes on.
missing_programs=""
build_program() {
  local arch=$1 program=$2
  shift 2
  say "building $program.exe ($arch)"
  # A configuration made with another cache holds paths into it (libpng's, FreeType's): start afresh.
  mkdir -p "$out/$arch"
  if [ "$(cat "$out/$arch/deps-prefix" 2>/dev/null)" != "$cache/$arch/prefix" ]; then
    rm -f "$out/$arch/CMakeCache.txt"
    echo "$cache/$arch/prefix" >"$out/$arch/deps-prefix"
  fi
  cmake -G Ninja -S . -B "$out/$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
    -DEMBERFOLD_WINDOWS_DEPS="$cache/$arch/prefix" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  # Keep going past a failure, so that every library that can be built is.
  if ! cmake --build "$out/$arch" -j"$jobs" -- -k 0 || [ ! -f "$out/$arch/$program.exe" ]; then
    say "$program.exe was not built: see the errors above (a missing or unfinished Win32 platform layer" \
      "in platform/win32/ or audio/win32/ stops only the program's link)"
    missing_programs="$missing_programs $program.exe"
    rm -f "$out/$program.exe"
    return 0
  fi
  cp "$out/$arch/$program.exe" "$out/$program.exe"
}
# Benchmarks and fuzzers are Linux-only; of the tests, only the Windows test programs of tests/windows/,
# the D3D12 back end's tests (x86_64/tests/render/d3d12/test_render_d3d12.exe) and each tree's parity frame
# program (<arch>/tests/render/d3d12/parity_frame_<backend>.exe) are built for Windows, with --with-tests.
build_program i686 emberfold-gl -DEMBERFOLD_D3D12=OFF -DEMBERFOLD_TESTS=$tests -DEMBERFOLD_BENCH=OFF
build_program x86_64 emberfold-d3d12 -DEMBERFOLD_GL=OFF -DEMBERFOLD_TESTS=$tests -DEMBERFOLD_BENCH=OFF

rm -rf "$out/data"
mkdir -p "$out/data"
cp -a "$out/native-data/data/Emberfold" "$out/data/Emberfold"

if [ -n "$missing_programs" ]; then
  say "done, without$missing_programs; data in build-windows/data/Emberfold"
  exit 1
fi
say "done: build-windows/emberfold-gl.exe, build-windows/emberfold-d3d12.exe and build-windows/data/Emberfold"
