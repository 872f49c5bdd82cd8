# The Windows build's tests run in one Wine session: the fixture
# wine_session starts the keeper before the first test and ends the session
# after the last (cmake/ZqmWine.cmake, cmake/win/wine-run.sh).
if(NOT WIN32)
  return()
endif()
add_executable(zqm-wine-keeper ${CMAKE_CURRENT_LIST_DIR}/win/WineKeeper.cpp)
target_link_libraries(zqm-wine-keeper PRIVATE zqm_platform)
add_test(NAME wine_session_start
  COMMAND ${ZQM_WINE_RUN} ${ZQM_WINE_PREFIX} ${ZQM_WINE_TEMPLATE} --keeper-start $<TARGET_FILE:zqm-wine-keeper>)
add_test(NAME wine_session_stop
  COMMAND ${ZQM_WINE_RUN} ${ZQM_WINE_PREFIX} ${ZQM_WINE_TEMPLATE} --keeper-stop)
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 120)
set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 60)
