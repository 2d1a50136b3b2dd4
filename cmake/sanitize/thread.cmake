# Initial cache (cmake -C) of the ThreadSanitizer tree, built with GCC, in which
# only the concurrency tests and what they load are built and run.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(TVMEX_BUILD_BENCHMARKS OFF CACHE BOOL "")
set(TVMEX_SANITIZER "thread" CACHE STRING "")
set(CMAKE_C_FLAGS "-fsanitize=thread -fno-omit-frame-pointer" CACHE STRING "")
set(CMAKE_CXX_FLAGS "-fsanitize=thread -fno-omit-frame-pointer" CACHE STRING "")
# A deliverable statically links the C++ runtime, whose emergency exception pool
# lives as long as the module: kept mapped after dlclose (nodelete), the pool
# stays reachable at exit instead of showing as a leak of an unloaded module.
# ThreadSanitizer gives every instrumented function a cleanup, so the host's C++
# exception finds landing pads in the deliverable's frames. The unwinder copy a
# -static-libgcc module carries sizes its registers on its own first throw only,
# and aborts on a foreign exception's landing pad before that: here the modules
# share the process's libgcc_s, named ahead of the static runtime.
set(CMAKE_MODULE_LINKER_FLAGS "-Wl,-z,nodelete -lgcc_s" CACHE STRING "")
