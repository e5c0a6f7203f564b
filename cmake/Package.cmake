# The Debian package (make package): the three programs, stripped, their man pages, the
# copyright file and (with the window frontend) the desktop menu entries, under /usr; the
# libraries it needs found by dpkg-shlibdeps.
install(FILES ${CMAKE_SOURCE_DIR}/doc/copyright DESTINATION share/doc/${PROJECT_NAME})

set(ZUN_PACKAGE_MAINTAINER "ZUN-14 maintainers <zun14@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${ZUN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "support programs of the ZUN-14 caller-ID package on DOS drive trees")
# The summary above becomes the first line. The text ends with a line end: CPack strips the
# blanks off its last line, which would take a list item out of the verbatim list.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The ZUN-14 package identifies the number of a caller with a telephone-line
adapter on a serial port of an MS-DOS PC. These are its three support
programs, rebuilt to run on Linux in a terminal or a desktop window over DOS
drives kept in host directories (the trees a DOS emulator mounts):
 - dvsetup, the full-screen installer of the package onto a hard disk;
 - dvconf, the full-screen editor of the driver's operating parameters;
 - dvpack, which backs up a NoteBook file and rebuilds it in compact form.
")
include(CPack)
