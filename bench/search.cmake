# Record search: one search a run, timed beside grep -ci by bench/search.sh.
add_executable(search_bench search_bench.cpp)
target_link_libraries(search_bench PRIVATE datapop::dbaccess datapop::warnings)
set_target_properties(search_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${DATAPOP_BENCH_OUT}")
add_dependencies(search_bench drv_deli drv_csvdrv drv_dbfdrv)

# Quick search: each key's search timed in the process, beside rg -ci and grep -ci by
# bench/quick.sh.
add_executable(quick_bench quick_bench.cpp)
target_link_libraries(quick_bench PRIVATE datapop::dbaccess datapop::warnings)
set_target_properties(quick_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${DATAPOP_BENCH_OUT}")
add_dependencies(quick_bench drv_deli drv_dbfdrv)
