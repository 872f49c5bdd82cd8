# What "cmake --install" puts where, under the prefix:
#   bin/                     the programs and tools
#   lib/                     libzqm_console_server.so (a game server's side of
#                            the console channel); lib/zqm/i386/libExtServer.so
#                            (the 32-bit game-server extension)
#   include/zqm/             the console channel library's header
#   lib/systemd/system/      zqm-agent.service, zqm-boot.service
#   lib/sysusers.d/zqm.conf  the zqm user of the units
#   share/zqm/examples/      a ready server folder (examples/server)
#   share/doc/zqm/           the README and docs/
# The programs read nothing from the prefix: each works in its server folder
# (its working directory), which starts as a copy of share/zqm/examples/server.
set(ZQM_INSTALL_PROGRAMS ZQM_Agent ZQ_MClient ZQMServer_Patch zqm-manager zqm-sc zqm-console
    zqm-dblist)
foreach(program IN LISTS ZQM_INSTALL_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
install(TARGETS zqm_console_server LIBRARY DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/agent/console/zqm_console_server.h DESTINATION include/zqm)
if(TARGET ExtServer)
  install(TARGETS ExtServer LIBRARY DESTINATION lib/zqm/i386)
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION share/zqm/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/zqm)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/zqm
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# The units name the programs by their installed path, which is known only
# when installing: the prefix of "cmake --install --prefix", or /usr for the
# package (cmake/ZqmPackage.cmake installs with DESTDIR).
set(_units ${PROJECT_SOURCE_DIR}/packaging/systemd)
# Written straight to their place, so that two installs of one build tree
# at once (a prefix, the package) do not share a file.
install(CODE "
  set(ZQM_BINDIR \"\${CMAKE_INSTALL_PREFIX}/bin\")
  set(ZQM_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/share/doc/zqm\")
  foreach(unit zqm-agent.service zqm-boot.service)
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/\${unit}\")
    message(STATUS \"Installing: \${target}\")
    configure_file(\"${_units}/\${unit}.in\" \"\${target}\" @ONLY)
  endforeach()
")
install(FILES ${_units}/zqm.sysusers DESTINATION lib/sysusers.d RENAME zqm.conf)
