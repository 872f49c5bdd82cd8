# The Debian package unpacked into a fresh root, the programs run from there.
zqm_add_script_test(KitPackageTest
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/kit-package-test.sh
  ARGS ${CMAKE_BINARY_DIR}
  LABELS integration
)
