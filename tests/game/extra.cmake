# The trading-day simulation drives the shop with the town's day clock; the
# data-file tests read through the file-backed test platform.
target_link_libraries(${TEST_TARGET} PRIVATE town_sim base_test_support)
