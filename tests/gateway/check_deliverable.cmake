# Checks a built deliverable's dynamic section with binutils:
#   - it exports exactly mexFunction and mexfilerequiredapiversion;
#   - it needs libmx.so, libmex.so and the process's unwinder libgcc_s.so.1, but
#     not libstdc++ (linked in, as a host may ship an older one);
#   - it carries no RPATH or RUNPATH (the host has its libraries loaded already);
#   - it carries none of the plain reference forms that only tests and benchmarks
#     call (convolvePeriodic, sumVariationReference), by its full symbol table.
# Usage: cmake -DDELIVERABLE=<file> [-DNM=nm] [-DREADELF=readelf] -P check_deliverable.cmake
if(NOT NM)
  set(NM nm)
endif()
if(NOT READELF)
  set(READELF readelf)
endif()

execute_process(COMMAND ${NM} -D --defined-only ${DELIVERABLE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${DELIVERABLE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "mexFunction;mexfilerequiredapiversion")
  message(FATAL_ERROR "${DELIVERABLE} exports [${exported}], not exactly mexFunction and mexfilerequiredapiversion")
endif()

execute_process(COMMAND ${READELF} -d ${DELIVERABLE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${DELIVERABLE}")
endif()
foreach(needed libmx.so libmex.so libgcc_s.so.1)
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${needed}\\]")
    message(FATAL_ERROR "${DELIVERABLE} does not record ${needed} as needed")
  endif()
endforeach()
if(dynamic MATCHES "\\[(libstdc\\+\\+)[^]]*\\]")
  message(FATAL_ERROR "${DELIVERABLE} needs the shared ${CMAKE_MATCH_1}")
endif()
if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)")
  message(FATAL_ERROR "${DELIVERABLE} carries a ${CMAKE_MATCH_1}")
endif()
execute_process(COMMAND ${NM} -C ${DELIVERABLE} OUTPUT_VARIABLE allSymbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${DELIVERABLE}")
endif()
foreach(reference convolvePeriodic sumVariationReference)
  if(allSymbols MATCHES "[ :]${reference}\\(")
    message(FATAL_ERROR "${DELIVERABLE} carries the reference form ${reference}")
  endif()
endforeach()
message(STATUS "${DELIVERABLE}: exports, needed libraries and search path as a host expects")
