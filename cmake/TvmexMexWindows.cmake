# Windows deliverables (.mexw64), used in the mingw-w64 cross tree.
#
# The host's libmx.dll and libmex.dll are met only through import libraries that
# dlltool makes from our own .def files, so a deliverable names the host's DLLs
# and nothing of ours; it exports exactly the two functions of mex_exports.def,
# and carries libgcc and libstdc++ inside (a host process has neither), giving
# back that runtime's exception arena when it is unloaded.

include(${CMAKE_CURRENT_LIST_DIR}/TvmexHelpFiles.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TvmexWindowsRuntime.cmake)

# Deliverables go where the native tree that drives this one expects them.
if(NOT TVMEX_WINDOWS_MEX_DIR)
  set(TVMEX_WINDOWS_MEX_DIR ${TVMEX_MEX_DIR})
endif()

# Everything the native tree needs of this one (cmake/TvmexWindowsBuild.cmake).
add_custom_target(tvmex_windows_programs)

set(TVMEX_IMPORT_LIB_DIR ${CMAKE_BINARY_DIR}/import-libs)
file(MAKE_DIRECTORY ${TVMEX_IMPORT_LIB_DIR})

foreach(hostLib libmx libmex)
  set(importLib ${TVMEX_IMPORT_LIB_DIR}/${hostLib}.dll.a)
  add_custom_command(OUTPUT ${importLib}
    COMMAND ${TVMEX_DLLTOOL} --input-def ${PROJECT_SOURCE_DIR}/binding/${hostLib}.def
            --dllname ${hostLib}.dll --output-lib ${importLib}
    DEPENDS ${PROJECT_SOURCE_DIR}/binding/${hostLib}.def
    COMMENT "Import library for the host's ${hostLib}.dll"
    VERBATIM)
  add_custom_target(tvmex_${hostLib}_import DEPENDS ${importLib})
  add_library(tvmex::${hostLib}_import INTERFACE IMPORTED GLOBAL)
  set_target_properties(tvmex::${hostLib}_import PROPERTIES INTERFACE_LINK_LIBRARIES ${importLib})
endforeach()

# tvmex_add_mex_windows(<name> SOURCES <files> LIBRARIES <targets> [FRONT_END <functions>])
function(tvmex_add_mex_windows name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;FRONT_END" ${ARGN})
  set(folder ${TVMEX_WINDOWS_MEX_DIR})
  if(ARG_FRONT_END)
    set(folder ${TVMEX_WINDOWS_MEX_DIR}/private)
  endif()
  add_library(${name} MODULE ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/binding/mex_exports.def
    ${PROJECT_SOURCE_DIR}/binding/static_runtime_release.cpp
    ${PROJECT_SOURCE_DIR}/binding/host_interrupt_matlab.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} tvmex_binding
                        tvmex::libmx_import tvmex::libmex_import)
  add_dependencies(${name} tvmex_libmx_import tvmex_libmex_import)
  target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mexw64"
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden)
  # Release binaries ship stripped: no symbol table and no debug sections (mingw's
  # runtime libraries bring theirs, with their build machine's paths). Symbols and
  # debug sections stay beside the build, in <name>.mexw64.debug, for reading crash
  # addresses; nothing ships them.
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${name}>
              ${CMAKE_CURRENT_BINARY_DIR}/${name}.mexw64.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${name}>
      VERBATIM)
  endif()
  set(helps)
  if(ARG_FRONT_END)
    foreach(function IN LISTS ARG_FRONT_END)
      tvmex_copy_help(${function} ${TVMEX_WINDOWS_MEX_DIR} ${function}_help)
      list(APPEND helps ${function}_help)
    endforeach()
  else()
    tvmex_copy_help(${name} ${TVMEX_WINDOWS_MEX_DIR} ${name}_help)
    set(helps ${name}_help)
  endif()
  add_dependencies(tvmex_windows_programs ${name} ${helps})
endfunction()
