# Runs a corpus replayer that must refuse what it was given: it has to exit
# with status 1 and say why on its error stream (a line matching EXPECT).
# -DREPLAY=program -DARGS=arguments separated by '|' (may be empty)
# -DEXPECT=regex
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${REPLAY} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit status ${rc}, expected 1\n${out}${err}")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "the error stream does not say \"${EXPECT}\":\n${err}")
endif()
