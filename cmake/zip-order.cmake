# Run by cpack once it has made a zip. cpack packs a folder's files in the
# order the file system lists them, which differs between file systems, and
# stamps them in local time: the zip is made again with its members in name
# order and its times in UTC.
file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT members)
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${zip}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                          ${CMAKE_COMMAND} -E tar cf "${zip}" --format=zip -- ${members}
                  WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
