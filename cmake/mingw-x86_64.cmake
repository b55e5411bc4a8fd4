# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (emberfold-d3d12.exe):
#   cmake -B build-windows/x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DEMBERFOLD_WINDOWS_DEPS=<prefix>
set(EF_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
