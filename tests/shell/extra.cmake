target_link_libraries(${TEST_TARGET} PRIVATE shell_test_support)
# The application's tests read the sample data.
target_compile_definitions(${TEST_TARGET} PRIVATE PILLWICK_ASSETS="${PROJECT_SOURCE_DIR}/assets")
