# Initial cache (cmake -C) of the ThreadSanitizer tree, built with GCC, in which
# only the concurrency tests and what they load are built and run.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(TVMEX_SANITIZER "thread" CACHE STRING "")
set(CMAKE_C_FLAGS "-fsanitize=thread -fno-omit-frame-pointer" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=thread -fno-omit-frame-pointer" CACHE STRING "")
