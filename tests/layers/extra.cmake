# The layer rule over the whole tree: the link graph the configure step
# writes, and the files it names.
target_compile_definitions(${TEST_TARGET} PRIVATE
  PILLWICK_LAYERS_FILE="${CMAKE_BINARY_DIR}/layers.txt"
  PILLWICK_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
# The suite's listing, for the check that every test has a time limit.
target_compile_definitions(${TEST_TARGET} PRIVATE
  PILLWICK_CTEST="${CMAKE_CTEST_COMMAND}"
  PILLWICK_BUILD_DIR="${CMAKE_BINARY_DIR}")
