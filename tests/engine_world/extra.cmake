# The engine's fakes (counting memory, fake device) and the scene writers
# that make the fixtures.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine_core/test_kit.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE scenetool_lib)
# The command-line tests run the tool the build makes.
add_dependencies(${TEST_TARGET} scenetool)
target_compile_definitions(${TEST_TARGET} PRIVATE SCENETOOL_PROGRAM="$<TARGET_FILE:scenetool>")
add_dependencies(${TEST_TARGET} tdbtool)
target_compile_definitions(${TEST_TARGET} PRIVATE TDBTOOL_PROGRAM="$<TARGET_FILE:tdbtool>")
