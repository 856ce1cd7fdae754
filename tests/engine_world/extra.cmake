# The engine's fakes (counting memory, fake device) and the scene writers
# that make the fixtures.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine_core/test_kit.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE scenetool_lib)
