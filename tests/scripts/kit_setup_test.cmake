# ./zqm setup without root and without sudo says what to run as root.
zqm_add_script_test(KitSetupScriptTest
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/kit-setup-test.sh
)
