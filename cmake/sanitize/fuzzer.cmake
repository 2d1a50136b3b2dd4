# Initial cache (cmake -C) of the libFuzzer tree, built with clang-14: every
# object carries coverage counters (fuzzer-no-link) and AddressSanitizer +
# UndefinedBehaviorSanitizer checks; only the fuzz targets link libFuzzer itself.
# The deliverables' dispatch takes the scalar, SSE2 and AVX2 paths in turn
# (TVMEX_FUZZ_ROTATE_SIMD_PATHS), and every object carries source-based coverage
# (profile counters and mapping) for the report run_tree.sh prints after the run.
# Each module names its profile file itself (%m: one per module, merged over
# runs), in the working directory: the fuzz tests run in coverage/. The name is
# fixed at build time rather than read from LLVM_PROFILE_FILE, whose copy a module
# would leak when it is unloaded.
# The sanitizer runtime is the shared one, so that the deliverables, which link
# with --no-undefined, resolve it at link time and find the loader's copy at load.
set(CMAKE_C_COMPILER clang-14 CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++-14 CACHE STRING "")
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(TVMEX_SANITIZER "fuzzer" CACHE STRING "")
set(_tvmex_fuzz_flags "-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -shared-libasan -fno-omit-frame-pointer -fprofile-instr-generate=%m.profraw -fcoverage-mapping -DTVMEX_FUZZ_ROTATE_SIMD_PATHS=1")
set(CMAKE_C_FLAGS "${_tvmex_fuzz_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${_tvmex_fuzz_flags}" CACHE STRING "")
# Executables find that runtime where clang keeps it, and name it first among
# their libraries, as the runtime must come first in the process.
execute_process(COMMAND clang++-14 -print-file-name=libclang_rt.asan-x86_64.so
                OUTPUT_VARIABLE _tvmex_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_tvmex_runtime_dir "${_tvmex_asan_runtime}" DIRECTORY)
set(CMAKE_EXE_LINKER_FLAGS "-Wl,-rpath,${_tvmex_runtime_dir} ${_tvmex_asan_runtime}" CACHE STRING "")
