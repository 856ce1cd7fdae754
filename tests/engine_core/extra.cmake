# The PNG tests make their fixtures with libpng itself.
find_package(PNG REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE PNG::PNG)
find_package(ZLIB REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
