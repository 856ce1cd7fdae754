# The command-line tools run as a user would, over inputs and outputs that
# are not what they expect.
set(TEST_LABEL tools)
target_link_libraries(${TEST_TARGET} PRIVATE base_test_support)
set(swept_tools chunkdump flictool fonttool gamerun imgconv imgpaint meex menutest scenetool shopview sndtool
    tdbtool texview townsim townview)
add_dependencies(${TEST_TARGET} ${swept_tools} gamedata)
target_compile_definitions(${TEST_TARGET} PRIVATE
  TOOLS_DIR="${CMAKE_BINARY_DIR}/tools"
  GAMEDATA_DIR="${CMAKE_BINARY_DIR}/gamedata"
  DEJAVU_SANS="${DEJAVU_SANS}")
# The tools' writers run in-process too, under locks as NFS has them.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/record_locks.cpp)
target_link_libraries(${TEST_TARGET} PRIVATE tool_kit media)
