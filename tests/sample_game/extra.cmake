# The sample game's tools and data: fonttool and meex run from the command
# line, the game tree read as the build made it.
set(TEST_LABEL sample_game)
find_package(PNG REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE script_vm game_ui frontend_test_support imgpaint_lib PNG::PNG)
add_dependencies(${TEST_TARGET} fonttool meex sndtool flictool tdbtool imgpaint gamedata)
target_compile_definitions(${TEST_TARGET} PRIVATE
  FONTTOOL_PROGRAM="$<TARGET_FILE:fonttool>"
  MEEX_PROGRAM="$<TARGET_FILE:meex>"
  SNDTOOL_PROGRAM="$<TARGET_FILE:sndtool>"
  FLICTOOL_PROGRAM="$<TARGET_FILE:flictool>"
  TDBTOOL_PROGRAM="$<TARGET_FILE:tdbtool>"
  IMGPAINT_PROGRAM="$<TARGET_FILE:imgpaint>"
  DEJAVU_SANS="${DEJAVU_SANS}"
  DEJAVU_SANS_BOLD="${DEJAVU_SANS_BOLD}"
  PICTURES_WORK_DIR="${CMAKE_BINARY_DIR}/assets/pictures"
  SHOP_WORK_DIR="${CMAKE_BINARY_DIR}/assets/shop"
  GAMEDATA_DIR="${CMAKE_BINARY_DIR}/gamedata"
  ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets"
  FONT_LINES_DIR="${FONT_LINES_DIR}")
# The shop's scene is read on the engine-backed platform.
target_link_libraries(${TEST_TARGET} PRIVATE shell_engine_screen)
# The program's tests open the application on the built tree, headless.
target_link_libraries(${TEST_TARGET} PRIVATE shell base_test_support)
# ... and run the built executable.
add_dependencies(${TEST_TARGET} pillwick)
target_compile_definitions(${TEST_TARGET} PRIVATE PILLWICK_PROGRAM="$<TARGET_FILE:pillwick>")
# shopview is run through its command line.
add_dependencies(${TEST_TARGET} shopview)
target_compile_definitions(${TEST_TARGET} PRIVATE SHOPVIEW_PROGRAM="$<TARGET_FILE:shopview>")
# The play-through runs the built game from the top of the build, where its
# shots land in play/.
target_compile_definitions(${TEST_TARGET} PRIVATE
  BUILD_DIR="${CMAKE_BINARY_DIR}"
  TRADING_DAYS_STEP="200")
# The damaged trees: the table they are checked against, and where they
# are made (beside the built tree, so that their files can be hard links).
target_compile_definitions(${TEST_TARGET} PRIVATE
  MISSING_DATA_TABLE="${PROJECT_SOURCE_DIR}/docs/missing_data.md"
  DAMAGED_TREES_DIR="${CMAKE_BINARY_DIR}/damaged_trees")
# The names file's generator is run as the build runs it.
target_compile_definitions(${TEST_TARGET} PRIVATE CMAKE_PROGRAM="${CMAKE_COMMAND}")
