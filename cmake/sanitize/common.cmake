# Settings shared by the sanitizer trees' initial caches (included by each).
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
# Line tables are enough for the reports' stack traces, and -O1 keeps frames
# readable and the build short.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "")
set(TVMEX_BUILD_BENCHMARKS OFF CACHE BOOL "")
# The Octave and Windows builds load into other processes, which are no
# sanitizer programs: an instrumented module in an uninstrumented octave-cli
# (and the parallel package's servers) gets its runtime out of order, and the
# leak check at exit then audits Octave itself and depends on the machine (the
# proc file system it can read, the user it runs as). The same gateway and core
# code is sanitized here through the instrumented stand-in host; the plain tree
# tests the Octave and Windows builds, their examples and the demo.
set(TVMEX_BUILD_WINDOWS OFF CACHE STRING "")
set(TVMEX_BUILD_OCTAVE OFF CACHE BOOL "")
