# Fails when a deliverable could include a header of the stand-in host or links a
# library of it: no directory on its include path, and none of its sources'
# directories, holds a file named like one of standin_host/'s headers, and none of its
# linked targets is one of the stand-in's. Lists come joined with "|".
# Usage: cmake -DDELIVERABLE=<name> -DHOST_DIR=<dir> -DINCLUDE_DIRS=<a|b>
#              -DSOURCE_DIR=<dir> -DSOURCES=<a|b> -DLINKED=<a|b> -P check_host_invisible.cmake
file(GLOB hostHeaders RELATIVE ${HOST_DIR} ${HOST_DIR}/*.h)
if(NOT hostHeaders)
  message(FATAL_ERROR "no stand-in headers found in ${HOST_DIR}")
endif()

string(REPLACE "|" ";" includeDirs "${INCLUDE_DIRS}")
string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" linked "${LINKED}")
set(searched ${includeDirs})
foreach(source IN LISTS sources)
  get_filename_component(source "${source}" ABSOLUTE BASE_DIR ${SOURCE_DIR})
  get_filename_component(folder "${source}" DIRECTORY)
  list(APPEND searched ${folder})
endforeach()
list(REMOVE_DUPLICATES searched)
if(NOT searched)
  message(FATAL_ERROR "${DELIVERABLE}: no include directories or sources given")
endif()

foreach(folder IN LISTS searched)
  foreach(header IN LISTS hostHeaders)
    if(EXISTS ${folder}/${header})
      message(FATAL_ERROR "${DELIVERABLE} can include the stand-in host's ${header} from ${folder}")
    endif()
  endforeach()
endforeach()
foreach(library IN LISTS linked)
  if(library MATCHES "^(tvmex_standin_mx|tvmex_standin_mex|tvmex_standin_loader)$")
    message(FATAL_ERROR "${DELIVERABLE} links the stand-in host's ${library}")
  endif()
endforeach()
list(LENGTH searched folders)
message(STATUS "${DELIVERABLE}: none of ${folders} folders it includes from holds a stand-in header")
