find_package(ZLIB REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE ZLIB::ZLIB)
target_link_libraries(${BENCH_TARGET} PRIVATE base_test_support)
