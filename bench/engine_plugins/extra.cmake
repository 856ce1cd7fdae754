# The plug-ins live in engine_world; the scene is compiled with the scene
# tools' compiler (which builds the collision trees). Eigen is the anchor
# of the keyframe and skin benchmarks (and used nowhere else).
target_link_libraries(${BENCH_TARGET} PRIVATE engine_world scenetool_lib)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
target_link_libraries(${BENCH_TARGET} PRIVATE Eigen3::Eigen)
