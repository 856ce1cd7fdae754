target_link_libraries(${TEST_TARGET} PRIVATE base_test_support)
# The application's tests read the sample data.
target_compile_definitions(${TEST_TARGET} PRIVATE PILLWICK_ASSETS="${PROJECT_SOURCE_DIR}/assets")
# The launcher's tests run the executable.
add_dependencies(${TEST_TARGET} pillwick)
target_compile_definitions(${TEST_TARGET} PRIVATE PILLWICK_PROGRAM="$<TARGET_FILE:pillwick>")
# ... and the data tree the build makes.
add_dependencies(${TEST_TARGET} gamedata)
target_compile_definitions(${TEST_TARGET} PRIVATE PILLWICK_GAMEDATA="${CMAKE_BINARY_DIR}/gamedata")
# The 2D pixel tests draw through the whole road headless.
target_link_libraries(${TEST_TARGET} PRIVATE shell_engine_screen frontend_test_support)
# The launcher's tests read its screenshots with libpng.
find_package(PNG REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE PNG::PNG)
# The shop's playback tests assemble their own program.
add_dependencies(${TEST_TARGET} meex)
target_compile_definitions(${TEST_TARGET} PRIVATE MEEX_PROGRAM="$<TARGET_FILE:meex>")
