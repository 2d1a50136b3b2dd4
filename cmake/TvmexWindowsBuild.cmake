# The Windows build, driven from the native build: a second tree, <build>/windows,
# configured with the mingw-w64 toolchain from the same sources. It puts the
# .mexw64 deliverables into <build>/mex/windows and builds the stand-in host
# (libmx.dll, libmex.dll, loader programs) and the test programs that
# tests/windows runs under wine. Off when no cross compiler is installed.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

find_program(TVMEX_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++)
set(_tvmexHaveMingw OFF)
if(TVMEX_MINGW_CXX)
  set(_tvmexHaveMingw ON)
endif()
option(TVMEX_BUILD_WINDOWS "Cross-build the Windows deliverables with mingw-w64" ${_tvmexHaveMingw})
if(NOT TVMEX_BUILD_WINDOWS)
  message(STATUS "Windows deliverables: off (no x86_64-w64-mingw32-g++)")
  return()
endif()

include(ExternalProject)
set(TVMEX_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
set(TVMEX_WINDOWS_MEX_DIR ${TVMEX_MEX_DIR}/windows)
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
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${TVMEX_WINDOWS_BINARY_DIR}/bin
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND "")
