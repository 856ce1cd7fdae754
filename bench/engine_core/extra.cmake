# The shell's locked malloc is the anchor the free lists are measured against.
target_link_libraries(${BENCH_TARGET} PRIVATE base)
# The file benchmarks read from a scratch folder.
target_link_libraries(${BENCH_TARGET} PRIVATE base_test_support)
# libpng's own simplified read is the anchor of the PNG read.
find_package(PNG REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE PNG::PNG)
# Eigen is the anchor of the maths benchmarks (and used nowhere else).
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
target_link_libraries(${BENCH_TARGET} PRIVATE Eigen3::Eigen)
