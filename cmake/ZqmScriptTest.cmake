# zqm_add_script_test(<name> SCRIPT <file> [ARGS <arguments...>]
#                     [LABELS <labels...>] [LOCKS <resources...>])
#
# Registers a shell script as one CTest test, run with bash from the source
# tree; its arguments usually name the build tree (${CMAKE_BINARY_DIR}),
# whose programs it runs. Label "nosan" keeps it out of the ASan+UBSan run;
# a script test is never part of the TSan build.
function(zqm_add_script_test name)
  cmake_parse_arguments(T "" "SCRIPT" "ARGS;LABELS;LOCKS" ${ARGN})
  if(ZQM_SANITIZE STREQUAL "thread")
    return()
  endif()
  add_test(NAME ${name} COMMAND bash ${T_SCRIPT} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()
