# The anchor: the same loops in Lua 5.4, linked by the benchmark only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::LUA54)
# LuaJIT's interpreter, the speed anchor, runs the same loops from
# vm_loops.lua in a process of its own when luajit is on the path.
target_compile_definitions(${BENCH_TARGET} PRIVATE VM_LOOPS_LUA="${BENCH_DIR}/vm_loops.lua")
