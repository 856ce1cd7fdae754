# The anchor: the same library calls from Lua 5.4, linked by the benchmark only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::LUA54)
target_link_libraries(${BENCH_TARGET} PRIVATE frontend_test_support)
# The interior's frame: the shop's stage over the build's data tree, and
# the raw OpenGL anchor in the driver's own context.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_link_libraries(${BENCH_TARGET} PRIVATE shopview_stage OpenGL::OpenGL)
add_dependencies(${BENCH_TARGET} gamedata)
target_compile_definitions(${BENCH_TARGET} PRIVATE GAMEDATA_DIR="${CMAKE_BINARY_DIR}/gamedata")
