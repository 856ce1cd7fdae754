# The front end's tests run on its test kit (fake textures, recording seam,
# synthetic font, program harness).
target_link_libraries(${TEST_TARGET} PRIVATE frontend_test_support)
# The movie tool's test runs the tool itself.
add_dependencies(${TEST_TARGET} flictool)
target_compile_definitions(${TEST_TARGET} PRIVATE FLICTOOL="$<TARGET_FILE:flictool>")
# menutest is tested through its command line.
add_dependencies(${TEST_TARGET} menutest)
target_compile_definitions(${TEST_TARGET} PRIVATE MENUTEST_TOOL="$<TARGET_FILE:menutest>")
# The multimedia library's tests play the MP3 fixtures the build makes.
add_dependencies(${TEST_TARGET} sound_fixtures)
target_compile_definitions(${TEST_TARGET} PRIVATE SOUND_FIXTURES="${SOUND_FIXTURES}")
