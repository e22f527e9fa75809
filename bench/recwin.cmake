# The record window's search beside the command line's (bench/recwin.sh; figures in
# bench/README.md): the program's logic offscreen on the simulated input backend.
if(DATAPOP_GUI)
  add_executable(recwin_bench ${CMAKE_CURRENT_LIST_DIR}/recwin_bench.cpp)
  target_link_libraries(recwin_bench PRIVATE datapop::shellapp datapop::warnings)
  set_target_properties(recwin_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${DATAPOP_BENCH_OUT}")
  add_dependencies(recwin_bench drv_deli drv_dbfdrv lang_us lang_german)
endif()
