# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): CPack 3.25 writes the
# dbgsym package's md5sums with the paths of its staging folder, which dpkg -V and lintian take
# for files that are not there. The package is rebuilt with the paths as the data holds them,
# and with its documentation folder a link to the main package's, as Debian's dbgsym packages
# have it (their copyright and changelog).
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  set(tree "${ddeb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${ddeb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS "${tree}/DEBIAN/md5sums" lines)
  set(fixed "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([0-9a-f]+)  .*/(usr/lib/debug/.*)$" "\\1  \\2" line "${line}")
    string(APPEND fixed "${line}\n")
  endforeach()
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK datapop "${tree}/usr/share/doc/datapop-dbgsym" SYMBOLIC)
  file(WRITE "${tree}/DEBIAN/md5sums" "${fixed}")
  execute_process(COMMAND dpkg-deb --root-owner-group -b "${tree}" "${ddeb}" OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
