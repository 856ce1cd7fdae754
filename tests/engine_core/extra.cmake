# The chunk dumper's test runs the tool itself.
add_dependencies(${TEST_TARGET} chunkdump)
target_compile_definitions(${TEST_TARGET} PRIVATE CHUNKDUMP_PROGRAM="$<TARGET_FILE:chunkdump>")
