# Helpers shared by the library, test, benchmark and fuzz folders.

# pillwick_fuzz_target(NAME SOURCE LIBS...): a fuzz entry point
# (LLVMFuzzerTestOneInput). In the normal build it is linked with our replay
# driver and CTest runs it over its committed corpus; with
# PILLWICK_FUZZ_LIBFUZZER it is linked with clang's libFuzzer instead.
# Every test has a time limit, so that a test that hangs fails with its own
# name instead of stalling the run until CTest's default of 10,000,000 s.
# The limits leave about five times the longest run measured under the
# sanitizers on a loaded machine (four tests at once): a test of a label
# below takes up to its limit, any other test up to the default (the
# longest elsewhere took about a minute).
set(PILLWICK_TEST_TIME_LIMIT 300)
set(PILLWICK_LABEL_TIME_LIMITS
  sample_game=1500  # played games: days through the screens, every language (up to 280 s)
  desktop=600)      # the game windowed on a virtual X server it starts

# pillwick_time_limit(OUT LABELS...): the limit in seconds for a test of
# these labels, the longest of theirs.
function(pillwick_time_limit out)
  set(limit ${PILLWICK_TEST_TIME_LIMIT})
  foreach(label IN LISTS ARGN)
    foreach(entry IN LISTS PILLWICK_LABEL_TIME_LIMITS)
      string(REPLACE "=" ";" pair "${entry}")
      list(GET pair 0 name)
      list(GET pair 1 seconds)
      if(name STREQUAL label AND seconds GREATER limit)
        set(limit ${seconds})
      endif()
    endforeach()
  endforeach()
  set(${out} ${limit} PARENT_SCOPE)
endfunction()

# pillwick_apply_time_limits(): gives every test of the calling folder that
# has no time limit of its own the limit of its labels. Called at the end
# of each folder that registers tests.
function(pillwick_apply_time_limits)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      continue()
    endif()
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      set(labels "")
    endif()
    pillwick_time_limit(limit ${labels})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
  endforeach()
endfunction()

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

# pillwick_product_targets(OUT DIR...): every target defined in the given
# source folders and the folders beneath them.
function(pillwick_product_targets out)
  set(targets)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${here})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
  endwhile()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# pillwick_layers(OUT_FILE TARGET...): each product library hands the top of
# the tree (headers are included by their path from there) to whatever links
# it, builds with -Werror when PILLWICK_WERROR is on, and the link graph is
# written to OUT_FILE for the layers test:
#   target NAME SOURCE_DIR
#   link NAME LINKED_TARGET
#   source NAME FILE
function(pillwick_layers out_file)
  set(lines)
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    if(type STREQUAL "STATIC_LIBRARY")
      target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    else()
      target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    endif()
    if(PILLWICK_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    list(APPEND lines "target ${target} ${dir}")
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(TARGET ${link})
        list(APPEND lines "link ${target} ${link}")
      endif()
    endforeach()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE ${source})
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(source ${source_dir}/${source})
      endif()
      if(source MATCHES "^${PROJECT_SOURCE_DIR}/")
        file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
        list(APPEND lines "source ${target} ${source}")
      endif()
    endforeach()
  endforeach()
  list(JOIN lines "\n" text)
  file(WRITE ${out_file} "${text}\n")
endfunction()
