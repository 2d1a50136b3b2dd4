# tvmex_copy_help(<name> <folder> <target>): puts matlab/<name>.m beside a
# deliverable. Hosts read `help <name>` from the .m file in the folder of the
# extension, so each platform's folder is complete on its own.
function(tvmex_copy_help name folder target)
  set(helpFile ${PROJECT_SOURCE_DIR}/matlab/${name}.m)
  add_custom_command(OUTPUT ${folder}/${name}.m
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${helpFile} ${folder}/${name}.m
    DEPENDS ${helpFile}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${folder}/${name}.m)
endfunction()
