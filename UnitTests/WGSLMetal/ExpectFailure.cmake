# Runs PROGRAM with ARGUMENTS and requires a non-zero exit status, standard error matching MESSAGE and an empty
# standard output (a pass/fail regular expression alone would not see the status):
#   cmake -DPROGRAM=path "-DARGUMENTS=a;b" -DMESSAGE=regex -P ExpectFailure.cmake
execute_process(COMMAND ${PROGRAM} ${ARGUMENTS}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(status EQUAL 0 OR NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "expected a non-zero exit status, got ${status}\nstandard output:\n${output}\nstandard error:\n${error}")
endif()
if(NOT output STREQUAL "")
  message(FATAL_ERROR "expected nothing on standard output, got:\n${output}")
endif()
if(NOT error MATCHES "${MESSAGE}")
  message(FATAL_ERROR "standard error does not match '${MESSAGE}':\n${error}")
endif()
