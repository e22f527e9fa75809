# The program popdb: start-up, the hotkey, the record window, the search window and the
# information window, over the folders below (the database selection, typing and the macro
# editor are theirs). The program's logic is a library so that the tests drive it on the
# simulated input backend.
add_library(shellapp STATIC startup.cpp options.cpp autostart.cpp tray.cpp instance.cpp hotkey.cpp recwin.cpp quickpane.cpp searchwin.cpp proginfo.cpp starter.cpp openfile.cpp)
target_include_directories(shellapp PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
target_link_libraries(shellapp PUBLIC datapop::dbselect datapop::macroui datapop::langui datapop::input datapop::user
                      datapop::macro datapop::dbaccess datapop::kernel datapop::resources PRIVATE datapop::warnings)
target_compile_definitions(shellapp PUBLIC DATAPOP_APP_ID="${DATAPOP_APP_ID}")
add_library(datapop::shellapp ALIAS shellapp)

add_executable(popdb main.cpp)
target_link_libraries(popdb PRIVATE datapop::shellapp datapop::resources datapop::warnings)
target_compile_definitions(popdb PRIVATE DATAPOP_VERSION="${PROJECT_VERSION}")
set_target_properties(popdb PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${DATAPOP_DIST_DIR}")
