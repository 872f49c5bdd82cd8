# zqm_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#              [LOCKS <resources...>] [PROGRAMS <MACRO=target...>]
#              [DEFINES <definitions...>] [TSAN])
#
# Builds one GoogleTest executable and registers its tests with CTest.
# PROGRAMS names the programs and libraries the tests start or load: each
# MACRO=target is built before the test and reaches the test's code as the
# string macro MACRO holding the target's file. DEFINES are further compile
# definitions of the test's code, as target_compile_definitions takes them.
# TSAN marks a concurrency test: it is also built and run in the TSan build
# (target tsan_tests); in that build only such tests exist.
# Label "nosan" keeps a test out of the ASan+UBSan run.
# LOCKS names machine-wide resources (named kernel objects such as the
# update-run mutex) that the tests take: CTest never runs two tests that
# share one side by side.
# In the Windows build the tests run under Wine (cmake/ZqmWine.cmake) and
# each requires the fixture wine_session, which holds the Wine session open.
enable_testing()
if(WIN32)
  find_package(GTest REQUIRED CONFIG PATHS "${ZQM_WIN_DEPS_PREFIX}/lib/cmake/GTest" NO_DEFAULT_PATH
               NO_CMAKE_FIND_ROOT_PATH)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
add_custom_target(tsan_tests)

function(zqm_add_test name)
  cmake_parse_arguments(T "TSAN" "" "SOURCES;LIBS;LABELS;LOCKS;PROGRAMS;DEFINES" ${ARGN})
  if(ZQM_SANITIZE STREQUAL "thread" AND NOT T_TSAN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  foreach(program IN LISTS T_PROGRAMS)
    if(NOT program MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$")
      message(FATAL_ERROR "zqm_add_test(${name}): PROGRAMS takes MACRO=target, not '${program}'")
    endif()
    add_dependencies(${name} ${CMAKE_MATCH_2})
    # Under Wine the build tree is on drive Z:.
    set(drive "")
    if(WIN32)
      set(drive "Z:")
    endif()
    target_compile_definitions(${name} PRIVATE "${CMAKE_MATCH_1}=\"${drive}$<TARGET_FILE:${CMAKE_MATCH_2}>\"")
  endforeach()
  if(T_DEFINES)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  endif()
  # A test carries one label: the discovered tests get their properties as
  # one flat list, in which a list value splits into pairs (two labels
  # dropped the lock that followed them). The TSan build holds only the
  # concurrency tests and selects them by "tsan"; elsewhere that label is
  # kept for tests without another.
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "zqm_add_test(${name}): one label per test, not '${T_LABELS}'")
  endif()
  set(labels ${T_LABELS})
  if(T_TSAN)
    if(ZQM_SANITIZE STREQUAL "thread" OR NOT labels)
      set(labels tsan)
    endif()
    add_dependencies(tsan_tests ${name})
  endif()
  # An empty value would drop out of that list and shift the pairs (a test
  # without labels got the label TIMEOUT and no time-out): only properties
  # with a value are given.
  set(properties TIMEOUT 300)
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  list(LENGTH T_LOCKS lock_count)
  if(lock_count GREATER 1)
    message(FATAL_ERROR "zqm_add_test(${name}): one lock per test, not '${T_LOCKS}'")
  endif()
  if(T_LOCKS)
    list(APPEND properties RESOURCE_LOCK "${T_LOCKS}")
  endif()
  if(WIN32)
    list(APPEND properties FIXTURES_REQUIRED wine_session)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
