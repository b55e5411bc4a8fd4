# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 (emberfold-gl.exe):
#   cmake -B build-windows/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DEMBERFOLD_WINDOWS_DEPS=<prefix>
set(EF_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
