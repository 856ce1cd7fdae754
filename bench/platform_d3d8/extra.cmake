# The anchor draws the same work with raw OpenGL in the device's own
# headless context.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_link_libraries(${BENCH_TARGET} PRIVATE OpenGL::OpenGL)
