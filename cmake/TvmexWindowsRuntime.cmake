# The programs and DLLs of the stand-in host in the cross tree share mingw's
# runtime DLLs, as a real host's own libraries share one runtime: one copy of
# libstdc++ and of the unwinder for libmx.dll, libmex.dll and the programs, and
# heap requests of the C++ runtime made from that runtime's module, not from the
# module that called operator new (which is what the malloc probe attributes).
# The deliverables alone carry their runtime inside, as a plug-in must.
# The DLLs are copied beside the programs, where Windows looks first.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
foreach(runtimeDll libstdc++-6.dll libgcc_s_seh-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtimeDll}
    OUTPUT_VARIABLE runtimePath OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtimePath}" OR NOT EXISTS "${runtimePath}")
    message(FATAL_ERROR "mingw runtime ${runtimeDll} not found (${CMAKE_CXX_COMPILER} -print-file-name)")
  endif()
  file(COPY ${runtimePath} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()
