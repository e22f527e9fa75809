# Installation and the Debian package.
#
#   cmake --install build --prefix P    P/bin: popdb, datapop; P/lib/datapop: drivers and
#                                       language modules; P/share: desktop entry, icons, man
#                                       pages, shell completion
#   make package                        build/datapop_<version>_<arch>.deb through CPack
#
# The programs find P/lib/datapop from their own folder P/bin (lang/startdir.h), so an
# installed tree works wherever it is unpacked.

set(DATAPOP_LIBDIR "lib/datapop")

install(TARGETS datapop RUNTIME DESTINATION bin)
if(DATAPOP_GUI)
  install(TARGETS popdb RUNTIME DESTINATION bin)
endif()
get_property(drivers GLOBAL PROPERTY DATAPOP_DRIVERS)
foreach(driver IN LISTS drivers)
  string(TOLOWER "${driver}" lower)
  install(TARGETS drv_${lower} LIBRARY DESTINATION "${DATAPOP_LIBDIR}")
endforeach()
install(TARGETS lang_us lang_german LIBRARY DESTINATION "${DATAPOP_LIBDIR}")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(res "${PROJECT_SOURCE_DIR}/resources")
set(gen "${CMAKE_BINARY_DIR}/install")
configure_file("${res}/desktop.in" "${gen}/${DATAPOP_APP_ID}.desktop" @ONLY)
configure_file("${res}/metainfo.xml.in" "${gen}/${DATAPOP_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${gen}/${DATAPOP_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${gen}/${DATAPOP_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
# Man pages compressed as Debian's policy wants them: gzip -n, so that the bytes do not change
# with the build's time.
set(man_gz "")
foreach(page popdb datapop)
  configure_file("${res}/${page}.1" "${gen}/${page}.1" @ONLY)
  add_custom_command(OUTPUT "${gen}/${page}.1.gz"
                     COMMAND gzip -9nc "${gen}/${page}.1" > "${gen}/${page}.1.gz"
                     DEPENDS "${gen}/${page}.1" VERBATIM)
  list(APPEND man_gz "${gen}/${page}.1.gz")
endforeach()
add_custom_target(manpages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION share/man/man1)
foreach(program datapop popdb)
  install(FILES "${res}/completion/${program}.bash" DESTINATION share/bash-completion/completions
          RENAME ${program})
  install(FILES "${res}/completion/_${program}" DESTINATION share/zsh/vendor-completions)
endforeach()
# The package's copyright and changelog, where Debian's tools look for them.
set(docdir "share/doc/datapop")
configure_file("${res}/copyright.in" "${gen}/copyright" @ONLY)
configure_file("${res}/changelog.in" "${gen}/changelog" @ONLY)
add_custom_command(OUTPUT "${gen}/changelog.gz"
                   COMMAND gzip -9nc "${gen}/changelog" > "${gen}/changelog.gz"
                   DEPENDS "${gen}/changelog" VERBATIM)
add_custom_target(changelog ALL DEPENDS "${gen}/changelog.gz")
install(FILES "${gen}/copyright" "${gen}/changelog.gz" DESTINATION "${docdir}")

# The icon in the hicolor theme's sizes, scaled from the program's own.
set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_pngs "")
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_pngs "${gen}/icons/${size}.png")
  install(FILES "${gen}/icons/${size}.png" DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME "${DATAPOP_APP_ID}.png")
endforeach()
add_custom_command(
  OUTPUT ${icon_pngs}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${gen}/icons"
  COMMAND "${Python3_EXECUTABLE}" "${res}/make_icons.py" "${res}/DATAPOP.xpm" "${gen}/icons" ${icon_sizes}
  DEPENDS "${res}/make_icons.py" "${res}/DATAPOP.xpm"
  COMMENT "Scaling the icon to the theme's sizes"
  VERBATIM)
add_custom_target(icons ALL DEPENDS ${icon_pngs})

# The Debian package: dependencies from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME datapop)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "DATAPOP developers <developers@datapop.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "types database records into any application on a hotkey")
# One string: a CMake list (several quoted parts) would be joined with ";" at each line's start.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A resident desktop utility: press the hotkey in any window, search one field\n\
of the database, and the chosen record is typed into that window through a\n\
macro. Drivers read dBase, Paradox, SQLite, PostgreSQL, comma delimited and\n\
SDF text, SYLK, DIF, Lotus worksheets and more. The datapop command gives\n\
scripts the same database layer.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its X11 platform plugin here at run time, which no library links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The desktop's own file chooser and colours reach Qt through a platform theme: GTK's on GNOME
# and its kin, the desktop portal's elsewhere (and in sandboxes).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme | qt6-xdgdesktopportal-platformtheme")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Stripped programs and drivers; their debug information goes into the datapop-dbgsym package
# (files under /usr/lib/debug/.build-id, found by the build id the linker writes).
# CPack makes the dbgsym package for components only: everything is the one component every
# install() above falls into, packaged as datapop.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME datapop)
set(CPACK_DEBIAN_UNSPECIFIED_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/FixDbgsym.cmake")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://datapop.example.org/")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
include(CPack)
