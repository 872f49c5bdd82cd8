# ./zqm run's main job: stop signals leave nothing behind, a busy port shows
# no banner.
zqm_add_script_test(KitRunScriptTest
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/kit-run-test.sh
  ARGS ${CMAKE_BINARY_DIR}
  LABELS integration
)
