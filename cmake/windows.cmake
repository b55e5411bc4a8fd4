# Settings of the Windows build (MinGW-w64 cross compilers, see cmake/mingw-*.cmake): the libraries found
# are the static ones, so zlib, libpng and FreeType end up inside the programs and no DLL of ours ships.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_FIND_LIBRARY_PREFIXES lib "")
# Windows keeps no Vulkan, SDL2 or DirectX-Headers: every library of the build is told so by WIN32.
if(NOT EMBERFOLD_WINDOWS_DEPS)
  message(WARNING "EMBERFOLD_WINDOWS_DEPS is not set: libpng, FreeType and RapidJSON's headers are looked for in "
                  "the MinGW tree only (scripts/build-windows.sh builds them into its cache and sets it)")
endif()
# The 32-bit program computes floats in SSE registers, as the 64-bit one and the Linux programs do, rather
# than in the x87 unit's wider ones: the same steps then make the same game state (an arm's angle, grown
# from a large product, comes out visibly different otherwise). Every processor Windows runs on has SSE2.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
endif()
