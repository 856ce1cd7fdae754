# The anchor: the same loops in Lua 5.4, linked by the benchmark only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::LUA54)
