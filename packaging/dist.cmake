# Assembles what users install, from a build tree's deliverables, as the build's
# list of them (MANIFEST, <build>/tvmex_deliverables.cmake, written from
# gateways/CMakeLists.txt) names them: each function's extension and help file,
# an extension that serves a front end in private/ below the front end.
#   <dist>/tvmex-<version>-linux/      .mexa64 files + help files
#   <dist>/tvmex-<version>-octave/     the same with .mex
#   <dist>/tvmex-<version>-windows/    the same with .mexw64,
#   <dist>/tvmex-<version>-windows.zip   and the same folder zipped
#   <dist>/tvmex-<version>.tar.gz      the Octave package (pkg install), built from
#                                      source on the user's machine
# Each folder is complete: a user adds it to the host's path. A platform whose
# deliverables are not in the build tree is left out (and named); with
# PACKAGE_ONLY=ON only the Octave package is written.
#
#   cmake -DSOURCE_DIR=<repo> -DMANIFEST=<build>/tvmex_deliverables.cmake
#         -DMEX_DIR=<build>/mex -DDIST_DIR=<dist> [-DPACKAGE_ONLY=ON] -P packaging/dist.cmake
cmake_minimum_required(VERSION 3.20)
foreach(var SOURCE_DIR DIST_DIR MANIFEST)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(STRINGS ${SOURCE_DIR}/CMakeLists.txt projectLine REGEX "^project\\(tvmex VERSION ")
string(REGEX MATCH "VERSION ([0-9.]+)" _ "${projectLine}")
set(TVMEX_VERSION ${CMAKE_MATCH_1})
string(TIMESTAMP TVMEX_DATE "%Y-%m-%d" UTC)
include(${MANIFEST})
# Help and front-end files, the extensions of the folder itself and those of its
# private/, and the source folders the extensions are compiled from.
set(helpFiles)
set(publicNames)
set(privateNames)
set(sourceFolders)
foreach(deliverable IN LISTS TVMEX_DELIVERABLES)
  foreach(function IN LISTS TVMEX_${deliverable}_FUNCTIONS)
    list(APPEND helpFiles ${SOURCE_DIR}/matlab/${function}.m)
  endforeach()
  if(TVMEX_${deliverable}_FRONT_END)
    list(APPEND privateNames ${deliverable})
  else()
    list(APPEND publicNames ${deliverable})
  endif()
  foreach(source IN LISTS TVMEX_${deliverable}_SOURCES)
    get_filename_component(folder ${source} DIRECTORY)
    list(APPEND sourceFolders ${folder})
  endforeach()
  list(APPEND sourceFolders ${TVMEX_${deliverable}_FOLDERS})
endforeach()
list(REMOVE_DUPLICATES sourceFolders)
file(MAKE_DIRECTORY ${DIST_DIR})

# One folder per platform.
if(NOT PACKAGE_ONLY)
  if(NOT MEX_DIR)
    message(FATAL_ERROR "MEX_DIR not given")
  endif()
  foreach(platform linux octave windows)
    if(platform STREQUAL "linux")
      set(from ${MEX_DIR})
      set(suffix mexa64)
    elseif(platform STREQUAL "octave")
      set(from ${MEX_DIR}/octave)
      set(suffix mex)
    else()
      set(from ${MEX_DIR}/windows)
      set(suffix mexw64)
    endif()
    set(files ${publicNames})
    list(TRANSFORM files REPLACE "(.+)" "${from}/\\1.${suffix}")
    set(privateFiles ${privateNames})
    list(TRANSFORM privateFiles REPLACE "(.+)" "${from}/private/\\1.${suffix}")
    set(complete TRUE)
    foreach(file IN LISTS files privateFiles)
      if(NOT EXISTS ${file})
        set(complete FALSE)
      endif()
    endforeach()
    if(NOT complete)
      message(STATUS "dist: no ${platform} deliverables in ${from}; ${platform} left out")
      continue()
    endif()
    set(folderName tvmex-${TVMEX_VERSION}-${platform})
    set(folder ${DIST_DIR}/${folderName})
    file(REMOVE_RECURSE ${folder})
    file(COPY ${files} ${helpFiles} ${SOURCE_DIR}/packaging/COPYING DESTINATION ${folder})
    if(privateFiles)
      file(COPY ${privateFiles} DESTINATION ${folder}/private)
    endif()
    message(STATUS "dist: ${folder}")
    if(platform STREQUAL "windows")
      execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${folderName}.zip --format=zip ${folderName}
                      WORKING_DIRECTORY ${DIST_DIR} RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dist: zipping ${folderName} failed")
      endif()
      message(STATUS "dist: ${DIST_DIR}/${folderName}.zip")
    endif()
  endforeach()
endif()

# The Octave package: the sources of the extensions and their Makefile in src/,
# which builds what src/deliverables.mk lists and installs only the .mex files
# (src/FILES); post_install.m then puts the help and front-end files beside
# them, where Octave looks for an extension's help, and moves the extensions
# src/PRIVATE names into private/.
set(stage ${DIST_DIR}/package-stage)
set(package ${stage}/tvmex)
file(REMOVE_RECURSE ${stage})
configure_file(${SOURCE_DIR}/packaging/octave/DESCRIPTION.in ${package}/DESCRIPTION @ONLY)
file(COPY ${SOURCE_DIR}/packaging/octave/post_install.m ${SOURCE_DIR}/packaging/COPYING
     DESTINATION ${package})
file(COPY ${SOURCE_DIR}/packaging/octave/Makefile ${helpFiles} ${SOURCE_DIR}/cmake/exact_fp_flags.txt
     DESTINATION ${package}/src)
set(index "tvmex >> Total variation\nTotal variation\n")
set(files)
set(private)
set(make "# Written by packaging/dist.cmake from the build's list of deliverables.\n")
string(APPEND make "DELIVERABLES =")
foreach(deliverable IN LISTS TVMEX_DELIVERABLES)
  foreach(function IN LISTS TVMEX_${deliverable}_FUNCTIONS)
    string(APPEND index " ${function}\n")
  endforeach()
  string(APPEND files "${deliverable}.mex\n")
  string(APPEND make " ${deliverable}")
endforeach()
string(APPEND make "\n")
foreach(deliverable IN LISTS privateNames)
  string(APPEND private "${deliverable}\n")
endforeach()
foreach(deliverable IN LISTS TVMEX_DELIVERABLES)
  list(JOIN TVMEX_${deliverable}_SOURCES " " sources)
  string(APPEND make "${deliverable}_SOURCES = ${sources}\n")
endforeach()
set(includes binding ${sourceFolders})
list(REMOVE_DUPLICATES includes)
list(TRANSFORM includes PREPEND -I)
list(JOIN includes " " includes)
string(APPEND make "INCLUDES = ${includes}\n")
file(WRITE ${package}/INDEX "${index}")
file(WRITE ${package}/src/FILES "${files}")
file(WRITE ${package}/src/PRIVATE "${private}")
file(WRITE ${package}/src/deliverables.mk "${make}")
foreach(folder IN LISTS sourceFolders)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  file(COPY ${sources} DESTINATION ${package}/src/${folder})
endforeach()
foreach(file mex_interface.h api_version.c input_checks.h input_checks.cpp host_error.h host_error.cpp
             gateway_compute.h host_interrupt.h
             octave_adaptor.cpp)
  file(COPY ${SOURCE_DIR}/binding/${file} DESTINATION ${package}/src/binding)
endforeach()
set(tarball tvmex-${TVMEX_VERSION}.tar.gz)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${DIST_DIR}/${tarball} tvmex
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dist: packing ${tarball} failed")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "dist: ${DIST_DIR}/${tarball} (Octave package)")
