target_link_libraries(${BENCH_TARGET} PRIVATE town_sim)
target_compile_definitions(${BENCH_TARGET} PRIVATE PILLWICK_SAMPLE_DATA="${PROJECT_SOURCE_DIR}/assets/data")
