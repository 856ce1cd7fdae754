# The game's script side runs on the front end's test kit (real host and
# interpreter, recording seam, synthetic font) and reads files through the
# file-backed test platform. Its tests belong to the game's label.
set(TEST_LABEL game)
target_link_libraries(${TEST_TARGET} PRIVATE frontend_test_support shell_test_support)
