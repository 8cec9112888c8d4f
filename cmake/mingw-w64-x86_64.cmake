# Cross-building for 64-bit Windows with MinGW-w64 (GCC, posix thread model).
#
# Libraries come only from the dependency cache that scripts/windows/build-deps
# fills (KESTOVA_WINDOWS_DEPS, an install prefix with include/ and lib/) and from
# the compiler's own MinGW runtime; nothing of the Linux host's may leak in, so
# headers, libraries and pkg-config files are looked up there and nowhere else.
# Header-only libraries that the host has (nlohmann/json, Boost) are reached
# through one folder of links in the same cache (host-include), never through
# /usr/include as a whole.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTOVA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTOVA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTOVA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTOVA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KESTOVA_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KESTOVA_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The cache may be given on the command line or in the environment; try_compile
# projects see it through the forwarded variable.
if(NOT KESTOVA_WINDOWS_DEPS AND DEFINED ENV{KESTOVA_WINDOWS_DEPS})
  set(KESTOVA_WINDOWS_DEPS "$ENV{KESTOVA_WINDOWS_DEPS}")
endif()
if(NOT KESTOVA_WINDOWS_DEPS)
  message(FATAL_ERROR "KESTOVA_WINDOWS_DEPS is not set: run scripts/windows/build-deps "
                      "and pass its --print-prefix as -DKESTOVA_WINDOWS_DEPS=...")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTOVA_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${KESTOVA_WINDOWS_DEPS} /usr/${KESTOVA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${KESTOVA_WINDOWS_DEPS})

# pkg-config sees the cache's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "${KESTOVA_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Everything linked in: the program needs only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
