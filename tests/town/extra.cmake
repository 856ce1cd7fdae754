target_link_libraries(${TEST_TARGET} PRIVATE shell_test_support)
