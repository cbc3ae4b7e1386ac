# zentar_add_fuzzer(NAME <name> SOURCES <files...> LIBS <libs...> CORPUS <seed corpus dir>)
# One libFuzzer executable per parser that takes outside bytes; built only with ZENTAR_FUZZ (the
# "fuzz" preset: clang, the libraries compiled with -fsanitize=fuzzer-no-link,address,undefined).
# Each fuzzer is also a ctest test, label "fuzz", that runs it for ZENTAR_FUZZ_SECONDS on its
# seed corpus. New inputs go to a working corpus in the build tree, never into the source tree;
# a crashing input is written to <build>/fuzz/artifacts/.
option(ZENTAR_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(ZENTAR_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzzer runs as a ctest test")

if(ZENTAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZENTAR_FUZZ needs clang (libFuzzer): use the fuzz preset")
  endif()
  enable_testing()
  # Every fuzzer, for `cmake --build --preset fuzz --target fuzzers`.
  add_custom_target(fuzzers)
endif()

function(zentar_add_fuzzer)
  if(NOT ZENTAR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_NAME OR NOT F_SOURCES OR NOT F_CORPUS)
    message(FATAL_ERROR "zentar_add_fuzzer needs NAME, SOURCES and CORPUS")
  endif()
  get_filename_component(seeds ${F_CORPUS} ABSOLUTE)
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "zentar_add_fuzzer(${F_NAME}): no seed corpus at ${seeds}")
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${F_NAME})

  set(work ${CMAKE_BINARY_DIR}/fuzz/corpus/${F_NAME})
  set(artifacts ${CMAKE_BINARY_DIR}/fuzz/artifacts)
  file(MAKE_DIRECTORY ${work} ${artifacts})
  # Room for start-up, merging the corpus and a slow last input.
  math(EXPR timeout "${ZENTAR_FUZZ_SECONDS} + 120")
  add_test(NAME ${F_NAME}
    COMMAND ${F_NAME} -max_total_time=${ZENTAR_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
            -print_final_stats=1 -artifact_prefix=${artifacts}/${F_NAME}- ${work} ${seeds})
  set_tests_properties(${F_NAME} PROPERTIES
    LABELS fuzz
    TIMEOUT ${timeout}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
