# Runs one test of a test program under the emulator and fails unless the
# program ends with the status expected of it.
#   -DEMULATOR=... -DPROGRAM=... -DFILTER=... -DSTATUS=...
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM} --gtest_filter=${FILTER}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 120)
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "${FILTER} ended with status ${status}, expected ${STATUS}:\n${output}")
endif()
message(STATUS "${FILTER} ended with status ${status} as expected")
