# ./zqm demo: the whole kit end to end, and a failed step named.
zqm_add_script_test(KitDemoScriptTest
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/kit-demo-test.sh
  ARGS ${CMAKE_BINARY_DIR}
  LABELS integration
)
