# Run by CPack on the staged installation before it is packed: the programs lose their symbols
# and the sections only a debugger or the compiler's makers read, as dh_strip leaves them.
file(GLOB zef_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS zef_programs)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded
                          ${program}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
