# The scene comes from the scene tool's world compiler; the anchors draw
# the same data with raw OpenGL in the device's own headless context.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_link_libraries(${BENCH_TARGET} PRIVATE scenetool_lib OpenGL::OpenGL)
