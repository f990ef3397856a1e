# Desktop integration and the Debian package (`make package`, CPack's DEB
# generator). Included once from the top CMakeLists.txt, after the program's
# own install rules and the skins, help and sounds folders.
include(GNUInstallDirs)

set(QUILLO_APP_ID "com.norvane.Quillo")
set(QUILLO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Desktop entry. It names the program by name, so it follows any install prefix on PATH.
set(QUILLO_EXEC "quillo")
configure_file(${QUILLO_PACKAGING_DIR}/quillo.desktop.in ${CMAKE_BINARY_DIR}/quillo.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quillo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# AppStream metainfo.
configure_file(${QUILLO_PACKAGING_DIR}/quillo.metainfo.xml.in ${CMAKE_BINARY_DIR}/${QUILLO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${QUILLO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: scalable, and the PNG sizes drawn by skins/default/art/make_art.py.
install(FILES ${QUILLO_PACKAGING_DIR}/icons/quillo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${QUILLO_PACKAGING_DIR}/icons/quillo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quillo.png)
endforeach()

# The manual page, where the project has one; installed compressed.
file(GLOB QUILLO_MAN_PAGES ${CMAKE_SOURCE_DIR}/docs/quillo.1 ${CMAKE_SOURCE_DIR}/man/quillo.1
     ${QUILLO_PACKAGING_DIR}/quillo.1)
if(QUILLO_MAN_PAGES)
  list(GET QUILLO_MAN_PAGES 0 QUILLO_MAN_PAGE)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/quillo.1.gz
                     COMMAND gzip -9nc ${QUILLO_MAN_PAGE} > ${CMAKE_BINARY_DIR}/quillo.1.gz
                     DEPENDS ${QUILLO_MAN_PAGE} VERBATIM)
  add_custom_target(quillo_man ALL DEPENDS ${CMAKE_BINARY_DIR}/quillo.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/quillo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The completion of the commands, in bash-completion's folder.
install(FILES ${QUILLO_PACKAGING_DIR}/bash-completion/quillo DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Debian's copyright and changelog files.
set(QUILLO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillo)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9nc ${QUILLO_PACKAGING_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
                   DEPENDS ${QUILLO_PACKAGING_DIR}/debian/changelog VERBATIM)
add_custom_target(quillo_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${QUILLO_PACKAGING_DIR}/debian/copyright DESTINATION ${QUILLO_DOC_DIR} COMPONENT Runtime)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${QUILLO_DOC_DIR} RENAME changelog.Debian.gz)

# CPack: one Debian package of everything installed above. The package is
# built from a staging install under /usr whatever CMAKE_INSTALL_PREFIX says.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillo")
set(CPACK_PACKAGE_VENDOR "Norvane Ltd")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client for the Norvane web SMS service")
set(CPACK_PACKAGE_DESCRIPTION
    "Norvane Quillo sends text messages through the Norvane web SMS service from\n"
    "a skinned phone window: log in with a mobile number, write a message, send\n"
    "it to several recipients typed, ticked from the recently used numbers or\n"
    "picked from the address book the service keeps. A local enciphered log keeps\n"
    "what was sent with the result for every recipient.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "Norvane Quillo Help Desk <support@norvane.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.norvane.com/quillo")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Library dependencies from the program's shared libraries; the Wayland
# platform and the desktop proxy settings come as plugins, which no library names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at their first use rather than linked, so no library names them either:
# transfers need libcurl and OpenSSL, the system proxy settings libproxy; the desktop
# keyring is used when it is there.
# HTTPS to the service checks its certificate against the system's authorities
# (ca-certificates); the debug window opens folders and pages with xdg-open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.88), libssl3 (>= 3.0.0), libproxy1v5 (>= 0.4.16), ca-certificates, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, libproxy1-plugin-gsettings | libproxy1-plugin-kconfig, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
include(CPack)

# Checks of the desktop files and of the package (tests/packaging).
if(QUILLO_TESTS AND NOT QUILLO_FUZZ)
  find_program(QUILLO_DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(QUILLO_APPSTREAMCLI appstreamcli)
  # A missing validator fails the test with its name rather than skipping it.
  if(NOT QUILLO_DESKTOP_FILE_VALIDATE)
    set(QUILLO_DESKTOP_FILE_VALIDATE desktop-file-validate)
  endif()
  if(NOT QUILLO_APPSTREAMCLI)
    set(QUILLO_APPSTREAMCLI appstreamcli)
  endif()
  add_test(NAME Packaging.DesktopEntryValidates
           COMMAND ${QUILLO_DESKTOP_FILE_VALIDATE} ${CMAKE_BINARY_DIR}/quillo.desktop)
  add_test(NAME Packaging.MetainfoValidates
           COMMAND ${QUILLO_APPSTREAMCLI} validate --no-net --explain
                   ${CMAKE_BINARY_DIR}/${QUILLO_APP_ID}.metainfo.xml)
  # desktop-file-validate reports hints and warnings on stdout with a zero exit.
  set_tests_properties(Packaging.DesktopEntryValidates PROPERTIES FAIL_REGULAR_EXPRESSION "error:|warning:"
                       LABELS packaging)
  set_tests_properties(Packaging.MetainfoValidates PROPERTIES LABELS packaging)
  add_test(NAME Packaging.DebianPackageBuildsAndRuns
           COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/check-package.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(Packaging.DebianPackageBuildsAndRuns PROPERTIES LABELS packaging TIMEOUT 600
                       RESOURCE_LOCK quillo_cpack)
endif()
