# The benchmarks run programs on the real host through the test kit.
target_link_libraries(${BENCH_TARGET} PRIVATE frontend_test_support)
