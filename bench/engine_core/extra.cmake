# The shell's locked malloc is the anchor the free lists are measured against.
target_link_libraries(${BENCH_TARGET} PRIVATE shell_base)
