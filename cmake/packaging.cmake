# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package of the Linux program, a zip of a Windows one. Only the
# program and what a user reads are installed; tests and tools stay here.

set(CPACK_PACKAGE_NAME notavero)
set(CPACK_PACKAGE_VENDOR "the Notavero authors")
set(CPACK_PACKAGE_CONTACT "the Notavero authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a PGN game file in Italian piece notation")
set(CPACK_PACKAGE_DESCRIPTION [[
Notavero reads the chess games of Partite.pgn in the current folder and
writes the listing Notavero.txt beside it: each game's tags, and its moves
joined on one line with the piece letters K Q R B N written as the Italian
R D T A C. It takes no arguments. A failed file operation or a processor
fault ends the run with a report and a numbered exit status.]])

if(WIN32)
  # Flat, so that the program sits beside the example and runs on it at
  # a double-click.
  install(TARGETS notavero RUNTIME DESTINATION .)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(NOTAVERO_PROGRAM_KIND "64-bit, for 64-bit Windows")
    set(NOTAVERO_ADDR2LINE x86_64-w64-mingw32-addr2line)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(NOTAVERO_PROGRAM_KIND "32-bit; runs on every Windows")
    set(NOTAVERO_ADDR2LINE i686-w64-mingw32-addr2line)
    set(CPACK_SYSTEM_NAME win32)
  endif()
  configure_file(resources/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt tests/fixtures/example/Partite.pgn DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME notavero-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
else()
  include(GNUInstallDirs)
  install(TARGETS notavero RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Compressed as Debian wants it; man reads it so from any prefix.
  add_custom_command(OUTPUT notavero.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/resources/notavero.1 notavero.1
    COMMAND gzip -9 -n -f notavero.1
    DEPENDS resources/notavero.1 VERBATIM)
  add_custom_target(manual_page ALL DEPENDS notavero.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/notavero.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/notavero)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  # Computed by dpkg-shlibdeps; the program is static, so there are none.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# The packages land in packages/ of the build folder.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
include(CPack)
