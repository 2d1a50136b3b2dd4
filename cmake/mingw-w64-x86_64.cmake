# Cross toolchain for 64-bit Windows with Debian's mingw-w64 compilers
# (g++-mingw-w64-x86-64, win32 thread model: the posix variant would make every
# binary depend on libwinpthread-1.dll).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TVMEX_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TVMEX_MINGW_PREFIX}-gcc-win32 ${TVMEX_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TVMEX_MINGW_PREFIX}-g++-win32 ${TVMEX_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TVMEX_MINGW_PREFIX}-windres)
find_program(TVMEX_DLLTOOL NAMES ${TVMEX_MINGW_PREFIX}-dlltool REQUIRED)
find_program(TVMEX_OBJDUMP NAMES ${TVMEX_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TVMEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# mingw's library sqrt is the x87 fsqrt at 64-bit precision, which is not
# correctly rounded for doubles. GCC replaces sqrt by the SSE2 sqrtsd
# instruction only when it optimises (and math errno is off, as the project
# sets globally), so no build type may compile at -O0: Debug uses -Og.
set(CMAKE_C_FLAGS_DEBUG_INIT "-Og")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-Og")  # CMake adds -g

# A DLL without explicit exports exports all its symbols, which would include
# any runtime library linked into it statically (and clash with the runtime of
# every program that links the DLL): --exclude-libs keeps those inside.
foreach(kind SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,--exclude-libs=libgcc.a:libgcc_eh.a:libstdc++.a")
endforeach()
