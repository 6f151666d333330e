# Runs one hlm_add_test test (cmake -P with -D SCRIPT=<the test's settings>):
# hlmrun with the test's options, the module and the test's arguments; the test passes when the
# status is the expected one (0 unless EXPECT_STATUS says otherwise) and every
# EXPECT_OUTPUT expression matches the output (standard output and error).
include("${SCRIPT}")
execute_process(COMMAND "${HLMKIT_TEST_HLMRUN}" ${HLMKIT_TEST_OPTIONS} "${HLMKIT_TEST_MODULE}" ${HLMKIT_TEST_ARGS}
  RESULT_VARIABLE _status
  OUTPUT_VARIABLE _output ERROR_VARIABLE _output
  ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)
set(_failures "")
if(NOT _status STREQUAL "${HLMKIT_TEST_STATUS}")
  string(APPEND _failures "\n  hlmrun's status was ${_status}, expected ${HLMKIT_TEST_STATUS}")
endif()
foreach(_expression IN LISTS HLMKIT_TEST_EXPECT)
  if(NOT _output MATCHES "${_expression}")
    string(APPEND _failures "\n  the output does not match: ${_expression}")
  endif()
endforeach()
if(_failures)
  message(FATAL_ERROR "${HLMKIT_TEST_MODULE}:${_failures}")
endif()
