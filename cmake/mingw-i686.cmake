# Cross toolchain: mingw-w64 i686 compilers (posix thread model), tests and
# tools run under Wine. The SDK ships this file as
# lib/cmake/slotkeep/mingw-i686.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER   i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)

# Libraries, headers and packages are looked for under the roots only: the
# mingw sysroot, after any roots the caller gives (-DCMAKE_FIND_ROOT_PATH=
# <SDK folder> with -DCMAKE_PREFIX_PATH=/ finds the SDK's package; so does
# -Dslotkeep_DIR=<SDK folder>/lib/cmake/slotkeep, which is never re-rooted).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
