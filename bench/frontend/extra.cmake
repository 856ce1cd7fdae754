# The benchmarks run programs on the real host through the test kit.
target_link_libraries(${BENCH_TARGET} PRIVATE frontend_test_support)
# The movie benchmark brings the engine up as the tools do.
target_link_libraries(${BENCH_TARGET} PRIVATE tool_kit)
