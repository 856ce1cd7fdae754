target_link_libraries(${TEST_TARGET} PRIVATE base_test_support scenetool_lib)
# The engine's fakes (counting memory, fake device) for the scene tests.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine_core/test_kit.cpp)
# The command-line tests run the tool the build makes.
add_dependencies(${TEST_TARGET} townsim)
target_compile_definitions(${TEST_TARGET} PRIVATE TOWNSIM_PROGRAM="$<TARGET_FILE:townsim>")
# The texture-dictionary fixtures come from the dictionary tool's writer.
add_dependencies(${TEST_TARGET} tdbtool)
target_compile_definitions(${TEST_TARGET} PRIVATE TDBTOOL_PROGRAM="$<TARGET_FILE:tdbtool>")
# The townview tool, run by its tests.
add_dependencies(${TEST_TARGET} townview)
target_compile_definitions(${TEST_TARGET} PRIVATE TOWNVIEW="$<TARGET_FILE:townview>")
# The sample town's sources.
target_compile_definitions(${TEST_TARGET} PRIVATE PILLWICK_ASSETS="${PROJECT_SOURCE_DIR}/assets")
# townview shot draws the sample town of the built data tree.
add_dependencies(${TEST_TARGET} gamedata)
target_compile_definitions(${TEST_TARGET} PRIVATE PILLWICK_GAMEDATA="${CMAKE_BINARY_DIR}/gamedata")
# The engine comes up as the tools bring it up.
target_link_libraries(${TEST_TARGET} PRIVATE tool_kit)
target_link_libraries(${TEST_TARGET} PRIVATE frontend)
