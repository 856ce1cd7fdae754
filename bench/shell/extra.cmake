# The application opens on a temporary tree with the sample recipes.
target_link_libraries(${BENCH_TARGET} PRIVATE shell_test_support)
target_compile_definitions(${BENCH_TARGET} PRIVATE PILLWICK_ASSETS="${PROJECT_SOURCE_DIR}/assets")
# The 2D road's benchmarks draw headless through the engine screen, and
# their anchors with raw OpenGL in the device's own context.
target_link_libraries(${BENCH_TARGET} PRIVATE shell_engine_screen)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_link_libraries(${BENCH_TARGET} PRIVATE OpenGL::OpenGL)
# The frame loop opens on a copy of the sample data tree.
add_dependencies(${BENCH_TARGET} gamedata)
target_compile_definitions(${BENCH_TARGET} PRIVATE PILLWICK_GAMEDATA="${CMAKE_BINARY_DIR}/gamedata")
