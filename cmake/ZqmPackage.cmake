# The Debian package: "cpack -G DEB" in a build tree (after building it)
# writes tavrin-server-kit_VERSION_ARCH.deb with everything cmake/ZqmInstall.cmake
# installs, under /usr. The libraries the programs link are found by
# dpkg-shlibdeps; what they load or run by name is listed below.
set(CPACK_PACKAGE_NAME tavrin-server-kit)
if(PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
  set(CPACK_PACKAGE_VERSION 0.1.0)
endif()
set(CPACK_PACKAGE_CONTACT "Tavrin server kit maintainers <zqm@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Tavrin server kit: agent service, manager, patcher and game-server extension")
set(CPACK_PACKAGE_DESCRIPTION
    "The server-side management kit of the online game Tavrin: the agent service ZQM_Agent and its window ZQ_MClient, the manager zqm-manager, the patcher ZQMServer_Patch, the local service manager zqm-sc, systemd units and an example server folder.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with DESTDIR, so that the units see /usr as their prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The embedded database driver of the example server folder, the driver
# manager the patcher connects through, zip for making packages; FreeTDS
# for a real SQL Server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqliteodbc, unixodbc, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, zip")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
