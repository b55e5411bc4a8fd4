# What both MinGW-w64 toolchains share; the including file sets EF_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR.
# The posix flavour of Debian's cross compilers is used: its C++ library has std::thread and std::mutex.
# Programs link statically (libgcc, libstdc++, winpthreads), so they need no MinGW DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${EF_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EF_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${EF_MINGW_TRIPLE}-windres)

# Headers and libraries come only from the MinGW tree and from the prefix the libraries of the Windows
# build were installed into (EMBERFOLD_WINDOWS_DEPS: libpng, FreeType, RapidJSON's headers).
set(CMAKE_FIND_ROOT_PATH /usr/${EF_MINGW_TRIPLE})
if(EMBERFOLD_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${EMBERFOLD_WINDOWS_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EF_MINGW_TRIPLE EMBERFOLD_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
