# Checks one Windows deliverable (.mexw64) with objdump:
#  - it exports exactly mexFunction and mexfilerequiredapiversion, by name;
#  - it imports only from the host's libmx.dll and libmex.dll and from system
#    DLLs (no mingw runtime DLL: libgcc and libstdc++ are linked in);
#  - it contains no x87 fsqrt: mingw's library sqrt is not correctly rounded
#    for doubles, so every root must be the SSE2 instruction;
#  - it is stripped: no symbol table, no debug section, no path of a build
#    machine (two or more absolute path components) among its strings.
#
#   cmake -DOBJDUMP=<objdump> -DMODULE=<file.mexw64> -P check_pe_deliverable.cmake
cmake_minimum_required(VERSION 3.20)

foreach(var OBJDUMP MODULE)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${MODULE} failed")
endif()

# Exports: the rows of the name pointer table, "[   0] name".
string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table\n" "" exportTable "${headers}")
string(FIND "${exportTable}" "\n\n" tableEnd)
string(SUBSTRING "${exportTable}" 0 ${tableEnd} exportTable)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_0-9@]+" exportRows "${exportTable}")
set(exports "")
foreach(row IN LISTS exportRows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
if(NOT exports STREQUAL "mexFunction;mexfilerequiredapiversion")
  message(FATAL_ERROR "exports are [${exports}], expected exactly mexFunction and mexfilerequiredapiversion")
endif()

# Imports: every "DLL Name:" line.
string(REGEX MATCHALL "DLL Name: [^\n]+" importRows "${headers}")
set(allowed libmx.dll libmex.dll kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll)
set(imports "")
foreach(row IN LISTS importRows)
  string(REGEX REPLACE "^DLL Name: " "" dll "${row}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dllLower)
  list(APPEND imports ${dll})
  if(NOT dllLower IN_LIST allowed)
    message(FATAL_ERROR "imports ${dll}: only libmx.dll, libmex.dll and system DLLs are allowed")
  endif()
endforeach()
foreach(hostDll libmx.dll libmex.dll)
  if(NOT hostDll IN_LIST imports)
    message(FATAL_ERROR "does not import ${hostDll} (imports: ${imports})")
  endif()
endforeach()

# Sections: the "Idx Name Size ..." rows of objdump -h.
execute_process(COMMAND ${OBJDUMP} -h ${MODULE} OUTPUT_VARIABLE sectionTable RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -h ${MODULE} failed")
endif()
string(REGEX MATCHALL "\n +[0-9]+ +[^ \n]+" sectionRows "${sectionTable}")
set(sections "")
foreach(row IN LISTS sectionRows)
  string(REGEX REPLACE "^\n +[0-9]+ +" "" section "${row}")
  list(APPEND sections ${section})
  if(section MATCHES "^\\.(debug|zdebug|stab)" OR section MATCHES "^/[0-9]+$")
    message(FATAL_ERROR "carries section ${section}: the release binary must be stripped")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -f ${MODULE} OUTPUT_VARIABLE fileHeader RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR fileHeader MATCHES "HAS_SYMS|HAS_DEBUG|HAS_LOCALS")
  message(FATAL_ERROR "carries a symbol table or debug information: the release binary must be stripped")
endif()
file(STRINGS ${MODULE} paths REGEX "(/[A-Za-z0-9_.+-]+){2,}|[A-Za-z]:\\\\[A-Za-z0-9_.+-]+\\\\")
if(paths)
  list(GET paths 0 firstPath)
  message(FATAL_ERROR "carries build-machine paths, e.g. \"${firstPath}\"")
endif()

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${MODULE} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -d ${MODULE} failed")
endif()
string(REGEX MATCHALL "\tfsqrt[^\n]*" x87Roots "${code}")
list(LENGTH x87Roots x87RootCount)
if(x87RootCount GREATER 0)
  message(FATAL_ERROR "contains ${x87RootCount} x87 fsqrt instruction(s): a root is not the correctly rounded SSE2 sqrtsd")
endif()
string(REGEX MATCHALL "\tv?sqrt[sp]d[^\n]*" sseRoots "${code}")
list(LENGTH sseRoots sseRootCount)
message(STATUS "${MODULE}: exports [${exports}], imports [${imports}], ${sseRootCount} SSE2 root(s), no fsqrt, sections [${sections}]")
