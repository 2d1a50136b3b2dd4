# The Windows build, driven from the native build: a second tree, <build>/windows,
# configured with the mingw-w64 toolchain from the same sources. It puts the
# .mexw64 deliverables (with their help files) into <build>/mex/windows and builds
# the stand-in host (libmx.dll, libmex.dll, mexrun.exe) and the test programs that
# tests/windows runs under wine. Off when no cross compiler is installed.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

# AUTO (the default) decides at every configure, so a tree configured before
# the cross compiler was installed picks it up.
set(TVMEX_BUILD_WINDOWS AUTO CACHE STRING "Cross-build the Windows deliverables: ON, OFF or AUTO")
find_program(TVMEX_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++)
if(TVMEX_BUILD_WINDOWS STREQUAL "AUTO")
  set(_tvmexWindows ${TVMEX_MINGW_CXX})
else()
  set(_tvmexWindows ${TVMEX_BUILD_WINDOWS})
endif()
if(NOT _tvmexWindows)
  if(TVMEX_BUILD_WINDOWS STREQUAL "AUTO")
    set(TVMEX_WINDOWS_OFF_REASON "no cross compiler: install g++-mingw-w64-x86-64")
  else()
    set(TVMEX_WINDOWS_OFF_REASON "TVMEX_BUILD_WINDOWS=${TVMEX_BUILD_WINDOWS}")
  endif()
  message(STATUS "Windows deliverables: off (${TVMEX_WINDOWS_OFF_REASON})")
  return()
endif()

# The cross tree builds one aggregate, tvmex_windows_programs: the deliverables
# with their help files, the stand-in host and every test program marked WINDOWS
# (tvmex_add_test). Suites that need POSIX processes or std::thread (absent from
# mingw's win32 thread model in GCC 12) stay native.
set(TVMEX_WINDOWS_TARGETS tvmex_windows_programs)

include(ExternalProject)
set(TVMEX_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
set(TVMEX_WINDOWS_BIN_DIR ${TVMEX_WINDOWS_BINARY_DIR}/bin)
set(TVMEX_WINDOWS_MEX_DIR ${TVMEX_MEX_DIR}/windows)
# The configure step runs once; after that the cross tree regenerates itself when
# its CMake files change. A generated Makefile does so only on the way to a target
# it already has, so a target that is new since the tree was last generated would
# stop make ("No rule to make target") before the tree is regenerated: the first
# command brings the tree up to date, the second builds. Ninja regenerates its
# manifest before it looks up the targets.
if(CMAKE_GENERATOR MATCHES "Make")
  set(_tvmexWindowsBuild $(MAKE) -C ${TVMEX_WINDOWS_BINARY_DIR} cmake_check_build_system
      COMMAND $(MAKE) -C ${TVMEX_WINDOWS_BINARY_DIR} ${TVMEX_WINDOWS_TARGETS})
else()
  set(_tvmexWindowsBuild ${CMAKE_COMMAND} --build ${TVMEX_WINDOWS_BINARY_DIR} --target ${TVMEX_WINDOWS_TARGETS})
endif()
ExternalProject_Add(tvmex_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${TVMEX_WINDOWS_BINARY_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/windows-stamps
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DTVMEX_BUILD_TESTS=${TVMEX_BUILD_TESTS}
    -DTVMEX_BUILD_BENCHMARKS=OFF
    -DTVMEX_WINDOWS_MEX_DIR=${TVMEX_WINDOWS_MEX_DIR}
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${TVMEX_WINDOWS_BIN_DIR}
  BUILD_COMMAND ${_tvmexWindowsBuild}
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND "")
