# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package of the Linux program, a zip of a Windows one. Only the
# program and what a user reads are installed; tests and tools stay here.

set(CPACK_PACKAGE_NAME notavero)
set(CPACK_PACKAGE_VENDOR "the Notavero authors")
set(CPACK_PACKAGE_CONTACT "the Notavero authors <authors@notavero.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A summary line first, then the long description. No package-wide
# summary: CPack would put it in front of every package's description.
set(CPACK_PACKAGE_DESCRIPTION [[
write a PGN game file in Italian piece notation
Notavero reads the chess games of a game file (Partite.pgn in the current
folder when none is named, or standard input) and writes the listing
Notavero.txt beside it, or where -o names: each game's tags, and its moves
joined on one line with the piece letters K Q R B N written as the Italian
R D T A C. A failed file operation or a processor fault ends the run with
a report, a line in plain words and a numbered exit status.]])

if(WIN32)
  # Flat, so that the program sits beside the example and runs on it at
  # a double-click.
  install(TARGETS notavero RUNTIME DESTINATION .)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(NOTAVERO_PROGRAM_KIND "64-bit, for 64-bit Windows")
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(NOTAVERO_PROGRAM_KIND "32-bit; runs on every Windows")
    set(CPACK_SYSTEM_NAME win32)
  endif()
  configure_file(resources/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
                tests/fixtures/example/Partite.pgn DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/zip-order.cmake)
  set(CPACK_PACKAGE_FILE_NAME notavero-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
else()
  include(GNUInstallDirs)
  # Two packages: notavero with the stripped program, and notavero-dbgsym
  # with its debugging information, as Debian splits them. The second's
  # rules run only when asked for by name, so `cmake --install` gives the
  # program with its debugging information kept, as the build made it.
  set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)
  install(TARGETS notavero RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Compressed as Debian wants it; man reads it so from any prefix.
  add_custom_command(OUTPUT notavero.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/resources/notavero.1 notavero.1
    COMMAND gzip -9 -n -f notavero.1
    DEPENDS resources/notavero.1 VERBATIM)
  add_custom_target(manual_page ALL DEPENDS notavero.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/notavero.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/notavero)

  # The licence as Debian reads it (machine-readable copyright), made from
  # LICENSE so that the two never differ.
  file(READ LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
  set(NOTAVERO_COPYRIGHT ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
  string(STRIP "${licence}" licence)
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " NOTAVERO_LICENCE_TEXT "${licence}")
  file(CONFIGURE OUTPUT copyright @ONLY CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Notavero
Upstream-Contact: @CPACK_PACKAGE_CONTACT@

Files: *
Copyright: @NOTAVERO_COPYRIGHT@
License: Expat
 @NOTAVERO_LICENCE_TEXT@
]])
  # Made when the build is configured, like the copyright, so that an
  # install finds it whichever targets were built. configure_file makes a
  # changed changelog configure again.
  configure_file(resources/changelog changelog COPYONLY)
  execute_process(COMMAND gzip -9 -n -f -k changelog
                  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/notavero)
  # Only the package carries lintian's override.
  install(FILES resources/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME notavero EXCLUDE_FROM_ALL)

  install(CODE "set(NOTAVERO_PROGRAM \"$<TARGET_FILE:notavero>\")
                set(NOTAVERO_READELF \"${CMAKE_READELF}\")
                set(NOTAVERO_OBJCOPY \"${CMAKE_OBJCOPY}\")"
          COMPONENT dbgsym EXCLUDE_FROM_ALL)
  install(SCRIPT cmake/debug-file.cmake COMPONENT dbgsym EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program dbgsym)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb-installed-size.cmake)
  # The installed program is stripped (the dbgsym package's file is made
  # from the build's unstripped one).
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME notavero)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
  # Computed by dpkg-shlibdeps; the program is static, so there are none.
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_DBGSYM_PACKAGE_NAME notavero-dbgsym)
  set(CPACK_DEBIAN_DBGSYM_PACKAGE_SECTION debug)
  set(CPACK_DEBIAN_DBGSYM_PACKAGE_DEPENDS "notavero (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DBGSYM_DESCRIPTION [[
debug symbols for notavero
The debugging information of /usr/bin/notavero, found through the
program's build ID. With it, addr2line and gdb read the code locations of
a run-time error report back to source files and lines.]])
endif()

# Member times from SOURCE_DATE_EPOCH, the last commit or the newest source file.
configure_file(cmake/package-times.cmake.in package-times.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/package-times.cmake)

# The packages land in packages/ of the build folder.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
include(CPack)
