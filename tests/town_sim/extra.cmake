# The town's simulation tests: their label holds "town", so that
# `ctest -L town` runs them beside the engine side's. The scenarios run
# through the harness the townsim tool uses.
target_link_libraries(${TEST_TARGET} PRIVATE townsim_harness shell_test_support)
