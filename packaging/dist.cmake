# Assembles what users install, from a build tree's deliverables:
#   <dist>/tvmex-<version>-linux/      roughness.mexa64, smoothen.mexa64 + help files,
#                                      denoiseTV.m + private/denoiseTVNative.mexa64
#   <dist>/tvmex-<version>-octave/     the same with .mex
#   <dist>/tvmex-<version>-windows/    the same with .mexw64,
#   <dist>/tvmex-<version>-windows.zip   and the same folder zipped
#   <dist>/tvmex-<version>.tar.gz      the Octave package (pkg install), built from
#                                      source on the user's machine
# Each folder is complete: a user adds it to the host's path. A platform whose
# deliverables are not in the build tree is left out (and named); with
# PACKAGE_ONLY=ON only the Octave package is written.
#
#   cmake -DSOURCE_DIR=<repo> -DMEX_DIR=<build>/mex -DDIST_DIR=<dist> [-DPACKAGE_ONLY=ON]
#         -P packaging/dist.cmake
cmake_minimum_required(VERSION 3.20)
foreach(var SOURCE_DIR DIST_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(STRINGS ${SOURCE_DIR}/CMakeLists.txt projectLine REGEX "^project\\(tvmex VERSION ")
string(REGEX MATCH "VERSION ([0-9.]+)" _ "${projectLine}")
set(TVMEX_VERSION ${CMAKE_MATCH_1})
string(TIMESTAMP TVMEX_DATE "%Y-%m-%d" UTC)
set(helpFiles ${SOURCE_DIR}/matlab/roughness.m ${SOURCE_DIR}/matlab/smoothen.m
              ${SOURCE_DIR}/matlab/denoiseTV.m)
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
    set(files ${from}/roughness.${suffix} ${from}/smoothen.${suffix})
    set(privateFiles ${from}/private/denoiseTVNative.${suffix})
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
    file(COPY ${privateFiles} DESTINATION ${folder}/private)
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
# which installs only the .mex files (src/FILES); post_install.m then puts the
# help files and the denoiseTV front end beside them, where Octave looks for an
# extension's help, and denoiseTV's extension into private/.
set(stage ${DIST_DIR}/package-stage)
set(package ${stage}/tvmex)
file(REMOVE_RECURSE ${stage})
configure_file(${SOURCE_DIR}/packaging/octave/DESCRIPTION.in ${package}/DESCRIPTION @ONLY)
file(COPY ${SOURCE_DIR}/packaging/octave/INDEX ${SOURCE_DIR}/packaging/octave/post_install.m
          ${SOURCE_DIR}/packaging/COPYING DESTINATION ${package})
file(COPY ${SOURCE_DIR}/packaging/octave/Makefile ${SOURCE_DIR}/packaging/octave/FILES ${helpFiles}
          ${SOURCE_DIR}/cmake/exact_fp_flags.txt
     DESTINATION ${package}/src)
foreach(folder common denoiser measure gateways)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  file(COPY ${sources} DESTINATION ${package}/src/${folder})
endforeach()
foreach(file mex_interface.h api_version.c input_checks.h input_checks.cpp host_error.h host_error.cpp
             gateway_compute.h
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
