# Helpers shared by the library, test, benchmark and fuzz folders.

# pillwick_fuzz_target(NAME SOURCE LIBS...): a fuzz entry point
# (LLVMFuzzerTestOneInput). In the normal build it is linked with our replay
# driver and CTest runs it over its committed corpus; with
# PILLWICK_FUZZ_LIBFUZZER it is linked with clang's libFuzzer instead.
function(pillwick_fuzz_target name source corpus label)
  set(target fuzz_${name})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARGN})
  if(PILLWICK_FUZZ_LIBFUZZER)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME fuzz_replay.${name} COMMAND ${target} ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "${label};fuzz")
  endif()
endfunction()
