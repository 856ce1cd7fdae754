target_link_libraries(${TEST_TARGET} PRIVATE shell_test_support scenetool_lib)
# The engine's fakes (counting memory, fake device) for the scene tests.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine_core/test_kit.cpp)
# The command-line tests run the tool the build makes.
add_dependencies(${TEST_TARGET} townsim)
target_compile_definitions(${TEST_TARGET} PRIVATE TOWNSIM_PROGRAM="$<TARGET_FILE:townsim>")
# The townview tool, run by its tests.
add_dependencies(${TEST_TARGET} townview)
target_compile_definitions(${TEST_TARGET} PRIVATE TOWNVIEW="$<TARGET_FILE:townview>")
# The sample town's sources.
target_compile_definitions(${TEST_TARGET} PRIVATE PILLWICK_ASSETS="${PROJECT_SOURCE_DIR}/assets")
