# GNU Octave builds of the deliverables: <build>/mex/octave/<name>.mex, compiled
# from the same gateway and core sources as the other hosts, plus the adaptor
# that maps the gateways' _730 array calls onto Octave's plain-named ones.
#
# Octave loads a .mex into its own process, so the module shares Octave's
# libstdc++ (no static runtime): Octave raises mexErrMsgTxt as a C++ exception
# that unwinds through the gateway. The link flags are the ones mkoctfile
# reports; the functions of liboctinterp are resolved when Octave loads the file.
# Compile flags stay the project's (mkoctfile's defaults would drop
# -ffp-contract=off and -fno-math-errno).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/TvmexHelpFiles.cmake)

option(TVMEX_BUILD_OCTAVE "Build the GNU Octave extensions and their tests (needs mkoctfile)" ON)
if(NOT TVMEX_BUILD_OCTAVE)
  message(STATUS "Octave deliverables: off (TVMEX_BUILD_OCTAVE=OFF)")
  return()
endif()
find_program(TVMEX_MKOCTFILE NAMES mkoctfile)
find_program(TVMEX_OCTAVE_CLI NAMES octave-cli)
if(NOT TVMEX_MKOCTFILE)
  message(STATUS "Octave deliverables: off (no mkoctfile; install octave-dev)")
  return()
endif()

execute_process(COMMAND ${TVMEX_MKOCTFILE} -p DL_LDFLAGS
  OUTPUT_VARIABLE TVMEX_OCTAVE_DL_LDFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(STATUS "Octave deliverables: off (mkoctfile -p DL_LDFLAGS failed)")
  return()
endif()
separate_arguments(TVMEX_OCTAVE_DL_LDFLAGS UNIX_COMMAND "${TVMEX_OCTAVE_DL_LDFLAGS}")
list(REMOVE_ITEM TVMEX_OCTAVE_DL_LDFLAGS -shared)  # a MODULE library is shared already
set(TVMEX_OCTAVE_MEX_DIR ${TVMEX_MEX_DIR}/octave)
set(TVMEX_OCTAVE_FOUND ON)

# The same two exports as every other build.
set(TVMEX_OCTAVE_EXPORTS ${PROJECT_SOURCE_DIR}/binding/mex_exports.map)

# tvmex_octave: every Octave extension with its help or front-end file, what a
# user puts on Octave's path from build/mex/octave (make demo builds it).
add_custom_target(tvmex_octave)

# tvmex_add_octave_mex(<name> SOURCES <files> LIBRARIES <targets> [FRONT_END <functions>])
function(tvmex_add_octave_mex name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;FRONT_END" ${ARGN})
  set(folder ${TVMEX_OCTAVE_MEX_DIR})
  if(ARG_FRONT_END)
    set(folder ${TVMEX_OCTAVE_MEX_DIR}/private)
  endif()
  add_library(${name}_octave MODULE ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/binding/octave_adaptor.cpp)
  target_link_libraries(${name}_octave PRIVATE ${ARG_LIBRARIES} tvmex_binding)
  target_link_options(${name}_octave PRIVATE ${TVMEX_OCTAVE_DL_LDFLAGS}
    -Wl,--version-script=${TVMEX_OCTAVE_EXPORTS})
  set_target_properties(${name}_octave PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${TVMEX_OCTAVE_EXPORTS})
  set(helps)
  if(ARG_FRONT_END)
    foreach(function IN LISTS ARG_FRONT_END)
      tvmex_copy_help(${function} ${TVMEX_OCTAVE_MEX_DIR} ${function}_octave_front_end)
      list(APPEND helps ${function}_octave_front_end)
    endforeach()
  else()
    tvmex_copy_help(${name} ${TVMEX_OCTAVE_MEX_DIR} ${name}_octave_help)
    set(helps ${name}_octave_help)
  endif()
  add_dependencies(tvmex_octave ${name}_octave ${helps})
endfunction()
