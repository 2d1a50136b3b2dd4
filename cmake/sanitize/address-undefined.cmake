# Initial cache (cmake -C) of the AddressSanitizer + UndefinedBehaviorSanitizer
# tree: the whole project with GCC, every unit, gateway and reliability test.
# GCC links its sanitizer runtimes as shared libraries into executables and
# modules alike, so a sanitized deliverable still links with --no-undefined and
# loads into the sanitized loader, which brought the runtimes in first.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(TVMEX_BUILD_BENCHMARKS OFF CACHE BOOL "")
set(TVMEX_SANITIZER "address,undefined" CACHE STRING "")
set(CMAKE_C_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" CACHE STRING "")
# A deliverable statically links the C++ runtime, whose emergency exception pool
# lives as long as the module: kept mapped after dlclose (nodelete), the pool
# stays reachable at exit instead of showing as a leak of an unloaded module.
set(CMAKE_MODULE_LINKER_FLAGS "-Wl,-z,nodelete" CACHE STRING "")
