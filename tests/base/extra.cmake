target_link_libraries(${TEST_TARGET} PRIVATE base_test_support)
