# tvmex_add_mex(<name> SOURCES <files> LIBRARIES <targets> [FRONT_END <functions>])
#
# Builds the deliverable <name> for the host: a plug-in module at
# ${TVMEX_MEX_DIR}/<name>.mexa64 (target <name>) that
#   - exports exactly mexFunction and mexfilerequiredapiversion (hidden visibility,
#     and a version script that makes every other symbol local);
#   - carries the C++ library inside (-static-libstdc++), since a host process may
#     ship an older libstdc++ of its own, and gives back that library's exception
#     arena when it is unloaded (static_runtime_release.cpp);
#   - shares the process's unwinder (libgcc_s.so.1, on every glibc system): a host
#     that raises its errors as C++ exceptions unwinds through the plug-in's frames,
#     and a second unwinder linked into the plug-in would abort on the first
#     landing pad it finds in them;
#   - records libmx.so and libmex.so as needed libraries, the names of the host's
#     own, with no search path: the host has loaded them before it opens a plug-in;
#   - leaves no symbol unresolved at link time (--no-undefined).
# It meets the host only through link-time stubs of libmx.so and libmex.so made from
# our own definition files, as the Windows build meets it through import libraries
# made from the same files: nothing of the stand-in host is on its compile or link
# line.
#
# In the Windows cross tree it builds <name>.mexw64 instead (TvmexMexWindows.cmake);
# where Octave is installed it also builds <name>.mex for Octave (TvmexOctave.cmake).
#
# With FRONT_END, the extension serves the functions matlab/<function>.m alone
# (the front end and the .m files it calls): in every platform's folder it goes
# into private/, which both hosts let only the .m files of the folder above
# call, and each <function>.m is copied there.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/TvmexMexWindows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/TvmexOctave.cmake)
endif()

# tvmex::libmx_import and tvmex::libmex_import on Linux: shared libraries with the
# host's SONAMEs that define, as empty functions, exactly the names that
# binding/libmx.def and libmex.def list. They exist for the linker only; a host
# process brings its own libraries.
function(tvmex_add_host_import_stub hostLib)
  set(definitions ${PROJECT_SOURCE_DIR}/binding/${hostLib}.def)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${definitions})
  file(STRINGS ${definitions} lines)
  set(source "/* Link-time stand-ins for the functions binding/${hostLib}.def lists. */\n")
  set(inExports OFF)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "EXPORTS")
      set(inExports ON)
    elseif(inExports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      string(APPEND source "void ${line}(void) {}\n")
    endif()
  endforeach()
  set(stubDir ${CMAKE_BINARY_DIR}/host-import-stubs)
  file(GENERATE OUTPUT ${stubDir}/${hostLib}_stub.c CONTENT "${source}")
  add_library(tvmex_${hostLib}_stub SHARED ${stubDir}/${hostLib}_stub.c)
  string(REGEX REPLACE "^lib" "" outputName ${hostLib})
  set_target_properties(tvmex_${hostLib}_stub PROPERTIES
    OUTPUT_NAME ${outputName} LIBRARY_OUTPUT_DIRECTORY ${stubDir})
  add_library(tvmex::${hostLib}_import ALIAS tvmex_${hostLib}_stub)
endfunction()
if(NOT WIN32)
  tvmex_add_host_import_stub(libmx)
  tvmex_add_host_import_stub(libmex)
endif()

# tvmex_add_linux_module(<name> OUTPUT_DIRECTORY <dir> SOURCES <files> LIBRARIES <targets>)
# The Linux plug-in as described above, for the deliverables and for test modules
# that must be built exactly like them.
function(tvmex_add_linux_module name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT_DIRECTORY" "SOURCES;LIBRARIES")
  add_library(${name} MODULE ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/binding/static_runtime_release.cpp
    ${PROJECT_SOURCE_DIR}/binding/host_interrupt_matlab.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} tvmex_binding
                        tvmex::libmx_import tvmex::libmex_import)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".mexa64"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    SKIP_BUILD_RPATH ON INSTALL_RPATH ""
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/binding/mex_exports.map)
  target_link_options(${name} PRIVATE
    -static-libstdc++ -shared-libgcc
    "LINKER:--version-script=${PROJECT_SOURCE_DIR}/binding/mex_exports.map"
    "LINKER:--no-undefined")
endfunction()

function(tvmex_add_mex name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES;FRONT_END")
  set(placement SOURCES ${ARG_SOURCES} LIBRARIES ${ARG_LIBRARIES})
  if(ARG_FRONT_END)
    list(APPEND placement FRONT_END ${ARG_FRONT_END})
  endif()
  if(WIN32)
    tvmex_add_mex_windows(${name} ${placement})
  else()
    if(TVMEX_OCTAVE_FOUND)
      tvmex_add_octave_mex(${name} ${placement})
    endif()
    set(folder ${TVMEX_MEX_DIR})
    if(ARG_FRONT_END)
      set(folder ${TVMEX_MEX_DIR}/private)
      foreach(function IN LISTS ARG_FRONT_END)
        tvmex_copy_help(${function} ${TVMEX_MEX_DIR} ${function}_front_end)
      endforeach()
    endif()
    tvmex_add_linux_module(${name} OUTPUT_DIRECTORY ${folder}
      SOURCES ${ARG_SOURCES} LIBRARIES ${ARG_LIBRARIES})
  endif()
  # What the lists derived from TVMEX_DELIVERABLES read: the functions a user calls
  # (the front ends, or the extension itself), the first of them the one its tests
  # are named for, and what the extension is made of.
  set(functions ${name})
  if(ARG_FRONT_END)
    set(functions ${ARG_FRONT_END})
  endif()
  list(GET functions 0 function)
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_target_properties(${name} PROPERTIES TVMEX_FUNCTION ${function}
    TVMEX_FUNCTIONS "${functions}" TVMEX_FRONT_END "${ARG_FRONT_END}"
    TVMEX_GATEWAY_SOURCES "${ARG_SOURCES}" TVMEX_CORE_LIBRARIES "${ARG_LIBRARIES}")
  set_property(GLOBAL APPEND PROPERTY TVMEX_DELIVERABLES ${name})
endfunction()

# tvmex_library_sources(<targets> <out> <outFolders>): the project sources of the
# static libraries <targets> and of every project library they link, each once,
# and the project folders those libraries give their users as include folders.
function(tvmex_library_sources targets out outFolders)
  set(pending ${targets})
  set(seen)
  set(sources)
  set(folders)
  while(pending)
    list(POP_FRONT pending current)
    if(current MATCHES "^\\$<LINK_ONLY:([^>]*)>$")
      set(current ${CMAKE_MATCH_1})
    endif()
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    get_target_property(sourceDir ${current} SOURCE_DIR)
    if(type STREQUAL "STATIC_LIBRARY")
      get_target_property(own ${current} SOURCES)
      foreach(source IN LISTS own)
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${sourceDir})
        list(APPEND sources ${source})
      endforeach()
    endif()
    get_target_property(includes ${current} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(folder IN LISTS includes)
      string(FIND "${folder}" "${PROJECT_SOURCE_DIR}/" inSource)
      if(inSource EQUAL 0)
        list(APPEND folders ${folder})
      endif()
    endforeach()
    get_target_property(linked ${current} INTERFACE_LINK_LIBRARIES)
    if(linked)
      list(APPEND pending ${linked})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${sources} PARENT_SCOPE)
  set(${outFolders} ${folders} PARENT_SCOPE)
endfunction()

# tvmex_deliverables_declared(): called once every tvmex_add_mex has run. Sets
# TVMEX_SOURCES on each deliverable (its gateway and core sources) and writes
# <build>/tvmex_deliverables.cmake, the list as packaging/dist.cmake reads it
# (per deliverable its functions, front ends, sources and the folders of the
# headers they include, relative to the source tree), and defines tvmex_deliverable_paths for the programs that open the built
# deliverables: TVMEX_<NAME>_MEX, the path of each deliverable <name>, the
# header tvmex_deliverables.h with all of them in one table, and the dependency
# on each.
function(tvmex_deliverables_declared)
  get_property(deliverables GLOBAL PROPERTY TVMEX_DELIVERABLES)
  set(manifest "# Written by CMake from the deliverables gateways/CMakeLists.txt declares.\n")
  string(APPEND manifest "set(TVMEX_DELIVERABLES ${deliverables})\n")
  set(table)
  add_library(tvmex_deliverable_paths INTERFACE)
  foreach(deliverable IN LISTS deliverables)
    get_target_property(function ${deliverable} TVMEX_FUNCTION)
    get_target_property(functions ${deliverable} TVMEX_FUNCTIONS)
    get_target_property(frontEnd ${deliverable} TVMEX_FRONT_END)
    get_target_property(gatewaySources ${deliverable} TVMEX_GATEWAY_SOURCES)
    get_target_property(libraries ${deliverable} TVMEX_CORE_LIBRARIES)
    tvmex_library_sources("${libraries}" coreSources coreFolders)
    set_target_properties(${deliverable} PROPERTIES TVMEX_SOURCES "${gatewaySources};${coreSources}")
    set(sources)
    foreach(source IN LISTS gatewaySources coreSources)
      file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
      list(APPEND sources ${source})
    endforeach()
    set(folders)
    foreach(folder IN LISTS coreFolders)
      file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
      list(APPEND folders ${folder})
    endforeach()
    string(APPEND manifest "set(TVMEX_${deliverable}_FUNCTIONS ${functions})\n"
                           "set(TVMEX_${deliverable}_FRONT_END \"${frontEnd}\")\n"
                           "set(TVMEX_${deliverable}_SOURCES ${sources})\n"
                           "set(TVMEX_${deliverable}_FOLDERS ${folders})\n")
    string(TOUPPER ${deliverable} upper)
    target_compile_definitions(tvmex_deliverable_paths INTERFACE
      TVMEX_${upper}_MEX="$<TARGET_FILE:${deliverable}>")
    add_dependencies(tvmex_deliverable_paths ${deliverable})
    string(APPEND table "    {\"${deliverable}\", \"${function}\", \"$<TARGET_FILE:${deliverable}>\"},\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tvmex_deliverables.cmake CONTENT "${manifest}")
  set(pathsDir ${CMAKE_BINARY_DIR}/deliverable_paths)
  file(GENERATE OUTPUT ${pathsDir}/tvmex_deliverables.h CONTENT
"// Generated by CMake: every deliverable gateways/CMakeLists.txt declares.
#pragma once

struct TvmexDeliverable {
    const char* name;      // the extension
    const char* function;  // what a user calls: its front end, or the extension
    const char* path;      // the built file
};

inline constexpr TvmexDeliverable kTvmexDeliverables[] = {
${table}};
")
  target_include_directories(tvmex_deliverable_paths INTERFACE ${pathsDir})
endfunction()
