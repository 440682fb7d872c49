# The program, its converter and its translations; then the Debian package of everything.
install(TARGETS twprinter riruro DESTINATION ${TW_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/locale DESTINATION ${TW_INSTALL_PROGRAM_DIR})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}\")
  file(CREATE_LINK \"${TW_INSTALL_PROGRAM_DIR}/twprinter\"
       \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/twprinter\" SYMBOLIC)")

# The menu entry (the window without a job: its quick guide, settings and statistics), its
# icon, and the documents every Debian package carries.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tallowick-printer.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/images/logo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME tallowick-printer.png)
find_program(TW_GZIP gzip REQUIRED)
set(tw_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
# -n: no name or time stamp inside, so the same changelog gives the same file.
add_custom_command(OUTPUT ${tw_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "${TW_GZIP} -9n -c '${CMAKE_SOURCE_DIR}/packaging/changelog' > '${tw_changelog_gz}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(tw_package_docs ALL DEPENDS ${tw_changelog_gz})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${tw_changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallowick-printer)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowick-printer)
set(CPACK_PACKAGE_VENDOR "Lumenvale")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Eco-friendly virtual printer: see, trim and n-up every print job before it uses paper")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tallowick Printer team <team@tallowick.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: the print system, the fonts that stand in for the fonts pages name,
# Qt's offscreen platform (the backend draws pages without a display), the desktop's opener,
# Qt's own translations (the file dialog and message-box buttons in the user's language) and
# qpdf's library for the PDFs made from a job's own PDF (also found by shlibdeps; named here so
# the package says it).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqpdf29, cups-daemon, cups-client, fonts-dejavu-core, fonts-liberation2, fonts-crosextra-carlito, fonts-crosextra-caladea, xdg-utils, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/driver/debian/postinst;${CMAKE_SOURCE_DIR}/driver/debian/prerm;${CMAKE_SOURCE_DIR}/driver/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
