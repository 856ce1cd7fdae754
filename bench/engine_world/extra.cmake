# The scene is generated with the scene tools' compiler and writers.
target_link_libraries(${BENCH_TARGET} PRIVATE scenetool_lib)
