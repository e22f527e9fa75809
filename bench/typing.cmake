# Typing throughput into xterm beside xdotool (bench/typing.sh; figures in bench/README.md).
if(DATAPOP_GUI AND DATAPOP_X11)
  find_package(X11 REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  add_executable(typing_bench ${CMAKE_CURRENT_LIST_DIR}/typing_bench.cpp)
  target_include_directories(typing_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/input ${PROJECT_SOURCE_DIR}/tests/common)
  target_link_libraries(typing_bench PRIVATE datapop::input X11::X11 Qt6::Core datapop::warnings)
  target_compile_definitions(typing_bench PRIVATE DATAPOP_BENCH_OUT="${DATAPOP_BENCH_OUT}")
  set_target_properties(typing_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${DATAPOP_BENCH_OUT}")
endif()

# The same into foot on a private headless sway beside wtype (bench/wltyping.sh).
if(DATAPOP_GUI AND DATAPOP_WAYLAND)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
  add_executable(wltyping_bench ${CMAKE_CURRENT_LIST_DIR}/wltyping_bench.cpp)
  target_include_directories(wltyping_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/input)
  target_link_libraries(wltyping_bench PRIVATE datapop::input datapop::drvtest datapop::wlprotocols
                        PkgConfig::XKBCOMMON Qt6::Core datapop::warnings)
  target_compile_definitions(wltyping_bench PRIVATE DATAPOP_DIST_DIR="${DATAPOP_DIST_DIR}")
  set_target_properties(wltyping_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${DATAPOP_BENCH_OUT}")
endif()
