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
configure_file("${res}/popdb.1" "${gen}/popdb.1" @ONLY)
configure_file("${res}/datapop.1" "${gen}/datapop.1" @ONLY)
install(FILES "${gen}/${DATAPOP_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${gen}/popdb.1" "${gen}/datapop.1" DESTINATION share/man/man1)
install(FILES "${res}/completion/datapop.bash" DESTINATION share/bash-completion/completions
        RENAME datapop)
install(FILES "${res}/completion/_datapop" DESTINATION share/zsh/vendor-completions)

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
set(CPACK_PACKAGE_CONTACT "DATAPOP developers <datapop@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "types database records into any application on a hotkey")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A resident desktop utility: press the hotkey in any window, search one field of the\n"
    "database, and the chosen record is typed into that window through a macro. Drivers read\n"
    "dBase, Paradox, comma delimited and SDF text, SYLK, DIF, Lotus worksheets and more;\n"
    "datapop gives scripts the same database layer.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its X11 platform plugin here at run time, which no library links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
include(CPack)
