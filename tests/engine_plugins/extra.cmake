# The plug-ins' data sides live in engine_world; the engine's fakes
# (counting memory, fake device) and the scene writers make the fixtures.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine_core/test_kit.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE engine_world scenetool_lib)
# The command-line tests run the tool the build makes.
add_dependencies(${TEST_TARGET} scenetool)
target_compile_definitions(${TEST_TARGET} PRIVATE SCENETOOL_PROGRAM="$<TARGET_FILE:scenetool>")
add_dependencies(${TEST_TARGET} chunkdump)
target_compile_definitions(${TEST_TARGET} PRIVATE CHUNKDUMP_PROGRAM="$<TARGET_FILE:chunkdump>")
