# The shell's locked malloc is the anchor the free lists are measured against.
target_link_libraries(${BENCH_TARGET} PRIVATE shell_base)
# Eigen is the anchor of the maths benchmarks (and used nowhere else).
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
target_link_libraries(${BENCH_TARGET} PRIVATE Eigen3::Eigen)
