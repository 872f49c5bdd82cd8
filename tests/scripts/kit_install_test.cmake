# cmake --install into a temporary prefix, the programs run from there.
zqm_add_script_test(KitInstallTest
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/kit-install-test.sh
  ARGS ${CMAKE_BINARY_DIR}
  LABELS integration
)
