# The Debian packages (make package), split as Debian splits such programs:
#   zun14         the three programs for the terminal, their man pages (recommends mtools);
#   zun14-window  the window frontend's module and the desktop menu entries, with what they need
#                 (SDL2 and its libraries, the console font of console-data).
# Each has its copyright file and the Debian changelog; the libraries found by dpkg-shlibdeps.
set(ZUN_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the packages")
set(ZUN_DEBIAN_MAINTAINER "ZUN-14 maintainers <zun14@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(debian_version ${PROJECT_VERSION}-${ZUN_DEBIAN_REVISION})

# -n keeps the name and time out of the gzip header: the same changelog gives the same bytes.
set(changelog ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog})

set(package_components programs)
if(TARGET zun14_window)
  list(APPEND package_components window)
endif()
foreach(component IN LISTS package_components)
  set(name ${PROJECT_NAME})
  if(component STREQUAL window)
    set(name ${PROJECT_NAME}-window)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/doc/copyright ${changelog}
          DESTINATION share/doc/${name} COMPONENT ${component})
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian/${name}
          DESTINATION share/lintian/overrides COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${ZUN_DEBIAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZUN_DEBIAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZUN_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${package_components})
# The component names are not the package names: a package per component, named here.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${PROJECT_NAME}-window)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS mtools)
if(TARGET zun14_window)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS ${PROJECT_NAME}-window)
endif()
# The module is the programs' own: only with the very same build of them.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "${PROJECT_NAME} (= ${debian_version}), console-data")

# The summaries become the first lines. Each text ends with a line end: CPack strips the blanks
# off its last line, which would take a list item out of the verbatim list.
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
    "support programs of the ZUN-14 caller-ID package on DOS drive trees
The ZUN-14 package identifies the number of a caller with a telephone-line
adapter on a serial port of an MS-DOS PC. These are its three support
programs, rebuilt to run on Linux in a terminal over DOS drives kept in host
directories (the trees a DOS emulator mounts):
 - dvsetup, the full-screen installer of the package onto a hard disk;
 - dvconf, the full-screen editor of the driver's operating parameters;
 - dvpack, which backs up a NoteBook file and rebuilds it in compact form.
")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
    "desktop window for the ZUN-14 support programs
The window frontend of dvsetup and dvconf, the support programs of the
ZUN-14 caller-ID package: the PC's text screen drawn with the console font
in a desktop window, with its keyboard, mouse and speaker, and menu entries
that start the programs there with the drives of ~/.config/zun14/drives.
The programs load it only when ZUN_FRONTEND=window chooses it.
")
include(CPack)
