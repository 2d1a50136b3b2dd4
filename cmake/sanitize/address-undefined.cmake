# Initial cache (cmake -C) of the AddressSanitizer + UndefinedBehaviorSanitizer
# tree: the whole project with GCC, every unit, gateway and reliability test.
# GCC links its sanitizer runtimes as shared libraries into executables and
# modules alike, so a sanitized deliverable still links with --no-undefined and
# loads into the sanitized loader, which brought the runtimes in first.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
# Line tables are enough for the reports' stack traces, and -O1 keeps frames
# readable and the build short.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "")
set(TVMEX_BUILD_BENCHMARKS OFF CACHE BOOL "")
# The Octave and Windows builds load into other processes; the plain tree tests them.
set(TVMEX_BUILD_WINDOWS OFF CACHE STRING "")
set(TVMEX_MKOCTFILE TVMEX_MKOCTFILE-NOTFOUND CACHE FILEPATH "")
set(TVMEX_OCTAVE_CLI TVMEX_OCTAVE_CLI-NOTFOUND CACHE FILEPATH "")
# The denoiser's allocation-failure test replaces malloc, which the sanitizer's
# allocator owns: it is not built here (the plain tree runs it).
set(TVMEX_HAVE_LIBC_MALLOC 0 CACHE INTERNAL "")
set(TVMEX_SANITIZER "address,undefined" CACHE STRING "")
# GCC leaves the conversion of an out-of-range double to an integer out of
# "undefined"; the iteration count is such a conversion, so it is added.
set(CMAKE_C_FLAGS "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer" CACHE STRING "")
