# The scene benchmarks build their scenes with the scene tool's writers.
target_link_libraries(${BENCH_TARGET} PRIVATE scenetool_lib)
