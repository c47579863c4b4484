# Installs the program's debugging information where Debian's debug packages
# keep it: in a file named by the program's build ID, which addr2line and gdb
# look up for the stripped program. NOTAVERO_PROGRAM, NOTAVERO_READELF and
# NOTAVERO_OBJCOPY are set by the install rule before this runs.
execute_process(COMMAND ${NOTAVERO_READELF} -n ${NOTAVERO_PROGRAM}
                OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${NOTAVERO_PROGRAM} has no build ID")
endif()
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(folder "${prefix}/lib/debug/.build-id/${CMAKE_MATCH_1}")
set(file "${folder}/${CMAKE_MATCH_2}.debug")
message(STATUS "Installing: ${file}")
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND ${NOTAVERO_OBJCOPY} --only-keep-debug --compress-debug-sections
                        ${NOTAVERO_PROGRAM} ${file} COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The licence and changelog are the program's: its folder is shared.
file(MAKE_DIRECTORY "${prefix}/share/doc")
file(CREATE_LINK notavero "${prefix}/share/doc/notavero-dbgsym" SYMBOLIC)
