# The game's script side runs on the front end's test kit (real host and
# interpreter, recording seam, synthetic font) and reads files through the
# file-backed test platform.
target_link_libraries(${TEST_TARGET} PRIVATE frontend_test_support base_test_support)
# The shop's test kit (recorders, the sample data's paths, the shop floor).
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/game/game_fixture.cpp)
target_include_directories(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/game)
# The billboards run on the engine's world layer with its test fakes.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine_core/test_kit.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE scenetool_lib)
# gamerun is tested through its command line.
add_dependencies(${TEST_TARGET} gamerun)
target_compile_definitions(${TEST_TARGET} PRIVATE GAMERUN_TOOL="$<TARGET_FILE:gamerun>"
                                                  PILLWICK_ASSETS="${PROJECT_SOURCE_DIR}/assets")
# The interior view's pixels come from the engine-backed platform on the
# Direct3D 8 driver.
target_link_libraries(${TEST_TARGET} PRIVATE shell_engine_screen)
