# Initial cache (cmake -C) of the AddressSanitizer + UndefinedBehaviorSanitizer
# tree: the whole project with GCC, every unit, gateway and reliability test.
# GCC links its sanitizer runtimes as shared libraries into executables and
# modules alike, so a sanitized deliverable still links with --no-undefined and
# loads into the sanitized loader, which brought the runtimes in first.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(TVMEX_SANITIZER "address,undefined" CACHE STRING "")
# GCC leaves the conversion of an out-of-range double to an integer out of
# "undefined"; the iteration count is such a conversion, so it is added.
set(CMAKE_C_FLAGS "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer" CACHE STRING "")
