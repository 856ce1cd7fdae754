# The application opens on a temporary tree with the sample recipes.
target_link_libraries(${BENCH_TARGET} PRIVATE shell_test_support)
target_compile_definitions(${BENCH_TARGET} PRIVATE PILLWICK_ASSETS="${PROJECT_SOURCE_DIR}/assets")
