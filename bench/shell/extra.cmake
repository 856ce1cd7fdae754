# The 2D road's benchmarks draw headless through an engine screen of their
# own, opened and closed around each run, and their anchors with raw OpenGL
# in the device's own context.
target_link_libraries(${BENCH_TARGET} PRIVATE shell_engine_screen)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_link_libraries(${BENCH_TARGET} PRIVATE OpenGL::OpenGL)

# The frame loop keeps the whole application open, on the one engine a
# process has, from its first run to the program's end; a screen closed in
# between would take that engine with it. So it is a program of its own,
# bench_shell_frame_loop.
get_target_property(shell_bench_sources ${BENCH_TARGET} SOURCES)
list(FILTER shell_bench_sources EXCLUDE REGEX "/frame_loop_bench\\.cpp$")
set_target_properties(${BENCH_TARGET} PROPERTIES SOURCES "${shell_bench_sources}")
add_executable(bench_shell_frame_loop ${BENCH_DIR}/frame_loop_bench.cpp)
target_link_libraries(bench_shell_frame_loop PRIVATE benchmark::benchmark_main shell base_test_support)
# It opens on a copy of the sample data tree.
add_dependencies(bench_shell_frame_loop gamedata)
target_compile_definitions(bench_shell_frame_loop PRIVATE PILLWICK_GAMEDATA="${CMAKE_BINARY_DIR}/gamedata")
