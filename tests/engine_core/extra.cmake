# The PNG tests make their fixtures with libpng itself.
find_package(PNG REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE PNG::PNG)
find_package(ZLIB REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
# The converter's test runs the tool the build makes.
add_dependencies(${TEST_TARGET} imgconv)
target_compile_definitions(${TEST_TARGET} PRIVATE IMGCONV="$<TARGET_FILE:imgconv>")
