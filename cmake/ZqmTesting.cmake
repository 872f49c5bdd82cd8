# zqm_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [TSAN]
#              [RESOURCE_LOCK <names...>])
#
# Builds one GoogleTest executable and registers its tests with CTest.
# TSAN marks a concurrency test: it is also built and run in the TSan build
# (target tsan_tests); in that build only such tests exist.
# Label "nosan" keeps a test out of the ASan+UBSan run.
# RESOURCE_LOCK names machine-wide things the tests use, so that ctest never
# runs two tests holding the same one side by side ("zqm_update_process_overrap":
# update runs hold that mutex, and 0x6xx commands are dropped while it exists).
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
add_custom_target(tsan_tests)

function(zqm_add_test name)
  cmake_parse_arguments(T "TSAN" "" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  if(ZQM_SANITIZE STREQUAL "thread" AND NOT T_TSAN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
    add_dependencies(tsan_tests ${name})
  endif()
  # Built as a list, so an empty value would drop out and shift the pairs:
  # only properties with a value are added.
  set(properties TIMEOUT 300)
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
