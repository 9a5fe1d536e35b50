# Runs formula-series on the small price file and compares its output with the expected files:
# a calculation whose first bars have no value, a calculation with 10 significant digits, and a
# condition. A formula that does not compile must fail with a message.
function(check formula expected)
  execute_process(COMMAND ${TOOL} ${PRICES} "${formula}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "formula-series failed for '${formula}' (${rc})")
  endif()
  file(READ ${EXPECTED_DIR}/${expected} want)
  if(NOT out STREQUAL want)
    message(FATAL_ERROR "'${formula}' printed:\n${out}\nexpected:\n${want}")
  endif()
endfunction()

check("mov(close, 3, s)" mov3.csv)
check("close / 3 + volume * 0" third.csv)
check("close = 10 or close > 11 and high < 13.5" condition.csv)

execute_process(COMMAND ${TOOL} ${PRICES} "close >" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR err STREQUAL "")
  message(FATAL_ERROR "a formula that does not compile was accepted")
endif()
execute_process(COMMAND ${TOOL} ${EXPECTED_DIR}/missing.csv "close" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "a missing price file was accepted")
endif()
