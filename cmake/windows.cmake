# Settings of the Windows build (MinGW-w64 cross compilers, see cmake/mingw-*.cmake): the libraries found
# are the static ones, so zlib, libpng and FreeType end up inside the programs and no DLL of ours ships.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_FIND_LIBRARY_PREFIXES lib "")
# Windows keeps no Vulkan, SDL2 or DirectX-Headers: every library of the build is told so by WIN32.
if(NOT EMBERFOLD_WINDOWS_DEPS)
  message(WARNING "EMBERFOLD_WINDOWS_DEPS is not set: libpng, FreeType and RapidJSON's headers are looked for in "
                  "the MinGW tree only (scripts/build-windows.sh builds them into its cache and sets it)")
endif()
