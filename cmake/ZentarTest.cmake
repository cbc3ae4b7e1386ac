# zentar_add_test(NAME <target> SOURCES <files...> LIBS <libs...> [LABELS <label>]
#                 [PROPERTIES <name> <value>...])
# One GoogleTest executable per library or program; each case becomes a ctest test. PROPERTIES
# are set on every case (RESOURCE_LOCK for cases that share a fixed resource, for instance).
if(ZENTAR_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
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
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${labels}" TIMEOUT 120 ${T_PROPERTIES}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
