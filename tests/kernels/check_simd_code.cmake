# Checks the machine code of one Linux module with objdump: it contains no fused
# multiply-add of any form (vfmadd, vfmsub, vfnmadd, vfnmsub), so every product is
# rounded before its sum whatever the compiler, and with EXPECT_AVX2 it contains
# AVX2 code (256-bit ymm instructions: the AVX2 kernels were built).
# Usage: cmake -DOBJDUMP=<GNU objdump> -DMODULE=<file> -DEXPECT_AVX2=ON|OFF -P check_simd_code.cmake
foreach(var OBJDUMP MODULE)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${MODULE} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -d ${MODULE} failed")
endif()
string(REGEX MATCHALL "\tv?fn?m(add|sub)[0-9a-z]*[^\n]*" fused "${code}")
list(LENGTH fused fusedCount)
if(fusedCount GREATER 0)
  list(GET fused 0 first)
  message(FATAL_ERROR "${MODULE} contains ${fusedCount} fused multiply-add instruction(s), e.g.${first}")
endif()
string(REGEX MATCHALL "\tv[a-z0-9]+ [^\n]*%ymm[^\n]*" wide "${code}")
list(LENGTH wide wideCount)
if(EXPECT_AVX2 AND wideCount EQUAL 0)
  message(FATAL_ERROR "${MODULE} has no 256-bit instruction: its AVX2 kernels are missing")
endif()
message(STATUS "${MODULE}: ${wideCount} ymm instructions, no fused multiply-add")
