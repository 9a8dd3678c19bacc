# What `cmake --install` puts under a prefix, and the Debian package that
# `make package` builds from the same files with CPack.
include(GNUInstallDirs)

set(STILLWEND_RESOURCES ${PROJECT_SOURCE_DIR}/resources)

install(TARGETS stillwend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${STILLWEND_RESOURCES}/com.fenmarsh.stillwend.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${STILLWEND_RESOURCES}/com.fenmarsh.stillwend.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The picture at each size, the scalable one and the symbolic one that tray
# hosts recolour.
install(DIRECTORY ${STILLWEND_RESOURCES}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${STILLWEND_RESOURCES}/stillwend.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME com.fenmarsh.stillwend.svg)

# The reminder starts at every login through the XDG autostart folder; a user
# turns it off in the desktop's start-up settings. For the system's own prefix
# that folder is /etc/xdg, else it stays under the prefix. Decided when
# installing, since `cmake --install --prefix` may name another prefix.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(stillwend_autostart \"/etc/xdg/autostart\")
  else()
    set(stillwend_autostart \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
  endif()
  file(INSTALL DESTINATION \"\${stillwend_autostart}\" TYPE FILE
       RENAME com.fenmarsh.stillwend.desktop
       FILES \"${STILLWEND_RESOURCES}/com.fenmarsh.stillwend-autostart.desktop\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stillwend)
set(CPACK_PACKAGE_VENDOR Fenmarsh)
set(CPACK_PACKAGE_CONTACT "Fenmarsh <stillwend@fenmarsh.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small break reminder that lives in the tray")
set(CPACK_PACKAGE_DESCRIPTION
    "Stillwend counts down a randomised interval around the period you choose, then shows a small card with an animated exercise and two buttons, Skip and Done. A click on its tray icon opens a panel with a countdown, today's completions, the exercises, statistics and settings. It starts at every login.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps, run on the executable and on the
# web engine module it carries inside, where the tool would not look; one run
# on both gives one list (see package_config.cmake.in).
set(STILLWEND_PROGRAM $<TARGET_FILE:stillwend>)
set(STILLWEND_ENGINE_MODULE ${PROJECT_BINARY_DIR}/generated/stillwend-web.so)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_config.cmake.in ${PROJECT_BINARY_DIR}/package_config.cmake.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package_config.cmake INPUT ${PROJECT_BINARY_DIR}/package_config.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package_config.cmake)
include(CPack)
