# Build helpers shared by every folder.

add_library(datapop_warnings INTERFACE)
target_compile_options(datapop_warnings INTERFACE -Wall -Wextra $<$<BOOL:${DATAPOP_WERROR}>:-Werror>)
add_library(datapop::warnings ALIAS datapop_warnings)

if(DATAPOP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DATAPOP_FUZZ)
  # Everything is instrumented for coverage; only the harnesses link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# datapop_lean_start(TARGET): a program without Qt, or a driver, links the C++ runtime in. The
# shared libstdc++ costs each start (or each binding of a driver) about a millisecond of
# relocations and page faults, as much as opening a database of a million records from its index
# file. A driver keeps the runtime's symbols to itself. Not under the sanitizers, which bring
# their own runtime.
function(datapop_lean_start TARGET)
  if(NOT DATAPOP_SANITIZE AND NOT DATAPOP_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${TARGET} PRIVATE -static-libstdc++ -static-libgcc)
    get_target_property(type ${TARGET} TYPE)
    if(type STREQUAL "MODULE_LIBRARY")
      target_link_options(${TARGET} PRIVATE -Wl,--exclude-libs,ALL)
    endif()
  endif()
endfunction()

set_property(GLOBAL PROPERTY DATAPOP_DRIVERS "")

# add_driver(NAME sources... [LIBS libraries...]): one driver library <NAME>.DBD in the start-up directory,
# exporting only LIBMAIN and _SERVICEPROC. The sources also form an object library so that
# tests and fuzzers can link a driver statically.
function(add_driver NAME)
  cmake_parse_arguments(D "" "" "LIBS" ${ARGN})
  string(TOUPPER "${NAME}" upper)
  string(TOLOWER "${NAME}" lower)
  add_library(drv_${lower}_obj OBJECT ${D_UNPARSED_ARGUMENTS})
  target_link_libraries(drv_${lower}_obj PUBLIC datapop::drvcommon ${D_LIBS} PRIVATE datapop::warnings)
  # A driver's table (drvmodule.h) names the slots it fills; the others are 0 by design.
  target_compile_options(drv_${lower}_obj PRIVATE -Wno-missing-field-initializers)
  set_target_properties(drv_${lower}_obj PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                                    VISIBILITY_INLINES_HIDDEN ON)
  add_library(drv_${lower} MODULE $<TARGET_OBJECTS:drv_${lower}_obj>)
  target_link_libraries(drv_${lower} PRIVATE datapop::drvcommon ${D_LIBS})
  set_target_properties(drv_${lower} PROPERTIES PREFIX "" OUTPUT_NAME "${upper}" SUFFIX ".DBD"
                        LIBRARY_OUTPUT_DIRECTORY "${DATAPOP_DIST_DIR}")
  datapop_lean_start(drv_${lower})
  add_library(datapop::drv_${lower} ALIAS drv_${lower})
  set_property(GLOBAL APPEND PROPERTY DATAPOP_DRIVERS "${upper}")
  if(DATAPOP_FUZZ)
    add_executable(fuzz_${lower} "${PROJECT_SOURCE_DIR}/fuzz/driver_fuzzer.cpp" $<TARGET_OBJECTS:drv_${lower}_obj>)
    target_link_libraries(fuzz_${lower} PRIVATE datapop::drvcommon ${D_LIBS})
    target_link_options(fuzz_${lower} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${lower} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  endif()
endfunction()

include(GoogleTest)

# datapop_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [TIMEOUT s] [LOCK name] [ALONE]):
# one GoogleTest executable whose test cases CTest runs one by one (discovered after the build),
# with the start-up directory and the source tree known to the test. Cases of tests that share a
# LOCK never run at the same time (they use one fixed folder of the build tree); ALONE cases run
# with nothing else beside them (a compositor and its clients typing thousands of keys, which a
# machine busy with other tests starves).
function(datapop_test NAME)
  cmake_parse_arguments(T "ALONE" "TIMEOUT;LOCK" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${NAME} ${T_SOURCES})
  target_link_libraries(${NAME} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS} datapop::testfiles datapop::warnings)
  target_compile_definitions(${NAME} PRIVATE DATAPOP_DIST_DIR="${DATAPOP_DIST_DIR}"
                             DATAPOP_TESTDRIVER_DIR="${CMAKE_BINARY_DIR}/testdrivers"
                             DATAPOP_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DATAPOP_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_LOCK}")
  endif()
  if(T_ALONE)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # PRE_TEST: the cases are listed when CTest runs, so a test binary that needs the drivers or
  # the samples is never asked before they are built.
  gtest_discover_tests(${NAME} TEST_PREFIX "${NAME}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ${props})
endfunction()

# add_test_driver(NAME sources...): a driver library for tests only, built into
# build/testdrivers/<NAME>.DBD so that it never shows in the start-up directory.
function(add_test_driver NAME)
  string(TOUPPER "${NAME}" upper)
  string(TOLOWER "${NAME}" lower)
  add_library(tdrv_${lower} MODULE ${ARGN})
  target_link_libraries(tdrv_${lower} PRIVATE datapop::drvcommon datapop::warnings)
  set_target_properties(tdrv_${lower} PROPERTIES PREFIX "" OUTPUT_NAME "${upper}" SUFFIX ".DBD"
                        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testdrivers")
endfunction()
