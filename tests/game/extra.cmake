# The trading-day simulation drives the shop with the town's day clock.
target_link_libraries(${TEST_TARGET} PRIVATE town)
