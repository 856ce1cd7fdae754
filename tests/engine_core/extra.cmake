# The PNG tests make their fixtures with libpng itself.
find_package(PNG REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE PNG::PNG)
find_package(ZLIB REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
# The converter's test runs the tool the build makes.
add_dependencies(${TEST_TARGET} imgconv)
target_compile_definitions(${TEST_TARGET} PRIVATE IMGCONV="$<TARGET_FILE:imgconv>")
# The chunk dumper's test runs the tool itself.
add_dependencies(${TEST_TARGET} chunkdump)
target_compile_definitions(${TEST_TARGET} PRIVATE CHUNKDUMP_PROGRAM="$<TARGET_FILE:chunkdump>")
# The texture dictionary tool's test runs the tool itself.
add_dependencies(${TEST_TARGET} tdbtool)
target_compile_definitions(${TEST_TARGET} PRIVATE TDBTOOL="$<TARGET_FILE:tdbtool>")
