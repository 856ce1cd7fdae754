# bench_media: the mixer and the MP3 path of media, with bare
# libmpg123 and memcpy as anchors; the MP3 is one of the build's sound
# fixtures (tools/sndtool).
target_link_libraries(${BENCH_TARGET} PRIVATE media PkgConfig::MPG123)
add_dependencies(${BENCH_TARGET} sound_fixtures)
target_compile_definitions(${BENCH_TARGET} PRIVATE SOUND_FIXTURES="${SOUND_FIXTURES}")
