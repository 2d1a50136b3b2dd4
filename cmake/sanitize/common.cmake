# Settings shared by the sanitizer trees' initial caches (included by each).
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
