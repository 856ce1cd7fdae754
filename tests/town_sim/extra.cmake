# The town's simulation tests: their label holds "town", so that
# `ctest -L town` runs them beside the engine side's. The scenarios run
# through the harness the townsim tool uses.
target_link_libraries(${TEST_TARGET} PRIVATE townsim_harness base_test_support)
target_compile_definitions(${TEST_TARGET} PRIVATE PILLWICK_SAMPLE_DATA="${PROJECT_SOURCE_DIR}/assets/data")

# The townsim tool itself: its usage, its refusals, and a check, a route
# and a day on the lattice the tests carry.
set(townsim_root ${TEST_DIR}/data/town)
add_test(NAME townsim.help COMMAND townsim --help)
set_tests_properties(townsim.help PROPERTIES LABELS town_sim PASS_REGULAR_EXPRESSION "usage: townsim COMMAND")
add_test(NAME townsim.scene_refused COMMAND townsim scene town.SCN)
set_tests_properties(townsim.scene_refused PROPERTIES LABELS town_sim WILL_FAIL TRUE)
add_test(NAME townsim.check_lattice
  COMMAND townsim check --root ${townsim_root} --map ${townsim_root}/lattice.map)
set_tests_properties(townsim.check_lattice PROPERTIES LABELS town_sim PASS_REGULAR_EXPRESSION
  "sections=24 links=44 unresolved=0 deadends=0 zero_capacity=0 capacity_min=11 capacity_max=12 sources=20 named=1 dropped=0 school=1 fountains=2 pairs=441 nopath=0")
add_test(NAME townsim.check_needs_root COMMAND townsim check --map ${townsim_root}/lattice.map)
set_tests_properties(townsim.check_needs_root PROPERTIES LABELS town_sim PASS_REGULAR_EXPRESSION
  "error: check needs --root DIR")
add_test(NAME townsim.run_day
  COMMAND townsim run --root ${townsim_root} --map ${townsim_root}/lattice.map --days 1 --bot)
set_tests_properties(townsim.run_day PROPERTIES LABELS town_sim PASS_REGULAR_EXPRESSION
  "person_path=0 person_walkable=0 crossing_phase=0 car_finite=0 car_road=0 car_blocked_moved=0 section_count=0 fountain_volume=0 paused_changed=0")

# The sample town of assets/: its map's network and routes check clean,
# and five days with the bot break no invariant.
set(sample_root ${PROJECT_SOURCE_DIR}/assets)
add_test(NAME townsim.check_sample
  COMMAND townsim check --root ${sample_root} --map ${sample_root}/town/town.map)
set_tests_properties(townsim.check_sample PROPERTIES LABELS town_sim PASS_REGULAR_EXPRESSION
  "links=44 unresolved=0 deadends=0 zero_capacity=0 .* sources=20 named=1 dropped=0 school=1 fountains=2 pairs=441 nopath=0")
add_test(NAME townsim.run_sample_days
  COMMAND townsim run --root ${sample_root} --map ${sample_root}/town/town.map --days 5 --bot)
set_tests_properties(townsim.run_sample_days PROPERTIES LABELS town_sim PASS_REGULAR_EXPRESSION
  "person_path=0 person_walkable=0 crossing_phase=0 car_finite=0 car_road=0 car_blocked_moved=0 section_count=0 fountain_volume=0 paused_changed=0")
