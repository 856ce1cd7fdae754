# The meex tool is tested through its command line.
add_dependencies(${TEST_TARGET} meex)
target_compile_definitions(${TEST_TARGET} PRIVATE MEEX_TOOL="$<TARGET_FILE:meex>")
# Program and strings files are read through the platform (CTestPlatform).
target_link_libraries(${TEST_TARGET} PRIVATE base_test_support)
