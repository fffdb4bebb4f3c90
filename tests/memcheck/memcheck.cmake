# Runs a program under valgrind's memcheck, every process it forks included,
# one log per process, and fails on any memory error or definitely lost block.
# Set: VALGRIND, LOG_DIR, COMMAND (a list).
file(REMOVE_RECURSE ${LOG_DIR})
file(MAKE_DIRECTORY ${LOG_DIR})
execute_process(
  COMMAND ${VALGRIND} --tool=memcheck --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite --errors-for-leak-kinds=definite --track-fds=no
          --log-file=${LOG_DIR}/memcheck.%p.log ${COMMAND}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
file(GLOB logs ${LOG_DIR}/memcheck.*.log)
set(bad "")
foreach(log ${logs})
  file(READ ${log} text)
  if(text MATCHES "ERROR SUMMARY: [1-9]" OR text MATCHES "definitely lost: [1-9]")
    string(APPEND bad "\n==== ${log}\n${text}")
  endif()
endforeach()
list(LENGTH logs processes)
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "memcheck found errors or definitely lost blocks:${bad}")
endif()
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "exit status ${status}, expected 0; its output:\n${output}")
endif()
message(STATUS "memcheck: no error and no definitely lost block in ${processes} process(es)")
