# The MP3 tests compare the player with bare libmpg123 over fixtures the
# build makes (tools/sndtool).
add_dependencies(${TEST_TARGET} sound_fixtures)
target_compile_definitions(${TEST_TARGET} PRIVATE SOUND_FIXTURES="${SOUND_FIXTURES}"
  SNDTOOL="$<TARGET_FILE:sndtool>")
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::MPG123)
target_link_libraries(${TEST_TARGET} PRIVATE base_test_support)
