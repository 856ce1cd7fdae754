# The texview tests run the tool the build makes, with dictionaries made by
# tdbtool.
add_dependencies(${TEST_TARGET} texview tdbtool)
target_compile_definitions(${TEST_TARGET} PRIVATE TEXVIEW="$<TARGET_FILE:texview>" TDBTOOL="$<TARGET_FILE:tdbtool>")
# World fixtures come from the scene tool's world compiler.
target_link_libraries(${TEST_TARGET} PRIVATE scenetool_lib)
# The engine's counting memory, for allocations that fail on purpose.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine_core/test_kit.cpp)
# The render command's tests run the scene tool the build makes and read
# its PNGs with libpng.
add_dependencies(${TEST_TARGET} scenetool)
target_compile_definitions(${TEST_TARGET} PRIVATE SCENETOOL="$<TARGET_FILE:scenetool>")
find_package(PNG REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE PNG::PNG)
