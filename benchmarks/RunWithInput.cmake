# Runs one benchmark program with --input=INPUT and checks its exit status and standard error:
#   cmake -DPROGRAM=path -DINPUT=file -DSTATUS=zero|nonzero -DMESSAGE=regex [-DARGUMENTS=a;b] -P RunWithInput.cmake
execute_process(COMMAND ${PROGRAM} --input=${INPUT} ${ARGUMENTS}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(STATUS STREQUAL "zero" AND NOT status EQUAL 0)
  message(FATAL_ERROR "expected status 0, got ${status}\nstandard error:\n${error}")
endif()
if(STATUS STREQUAL "nonzero" AND (status EQUAL 0 OR NOT status MATCHES "^[0-9]+$"))
  message(FATAL_ERROR "expected a non-zero exit status, got ${status}\nstandard output:\n${output}\nstandard error:\n${error}")
endif()
if(NOT error MATCHES "${MESSAGE}")
  message(FATAL_ERROR "standard error does not match '${MESSAGE}':\n${error}")
endif()
