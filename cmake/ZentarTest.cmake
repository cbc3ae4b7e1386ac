# zentar_add_test(NAME <target> SOURCES <files...> LIBS <libs...> [LABELS <label>]
#                 [PROPERTIES <name> <value>...])
# One GoogleTest executable per library or program; each case becomes a ctest test. PROPERTIES
# are set on every case (RESOURCE_LOCK for cases that share a fixed resource, for instance).
# LABELS threads marks an executable that starts threads: the target "threads_tests" builds
# exactly those, and the tsan preset builds and runs them. Every executable whose code under test
# starts a thread carries it.
if(ZENTAR_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_custom_target(threads_tests)
endif()

function(zentar_add_test)
  if(NOT ZENTAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # One label per executable: gtest_discover_tests cannot pass a list through.
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  if("threads" IN_LIST labels)
    add_dependencies(threads_tests ${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${labels}" TIMEOUT 120 ${T_PROPERTIES}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
