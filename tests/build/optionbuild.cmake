# cmake -DSOURCE=... -DBINARY=... -DOPTIONS="-DX=OFF;..." -DTARGETS="popdb" -P optionbuild.cmake
# Configures a build of its own with some options switched off and builds the given targets,
# so a packager's build without one of the input backends is known to work.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G "${GENERATOR}" ${OPTIONS}
                RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring with ${OPTIONS} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j2 --target ${TARGETS} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building ${TARGETS} with ${OPTIONS} failed")
endif()
