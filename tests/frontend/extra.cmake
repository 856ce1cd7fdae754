# The front end's tests run on its test kit (fake textures, recording seam,
# synthetic font, program harness).
target_link_libraries(${TEST_TARGET} PRIVATE frontend_test_support)
