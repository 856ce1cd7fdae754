# The meex tool is tested through its command line.
add_dependencies(${TEST_TARGET} meex)
target_compile_definitions(${TEST_TARGET} PRIVATE MEEX_TOOL="$<TARGET_FILE:meex>")
