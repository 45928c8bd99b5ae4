# Installs the build into a fresh prefix and checks what lands there.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/usr/local
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file bin/varnox share/man/man1/varnox.1.gz)
  if(NOT EXISTS ${WORK_DIR}/usr/local/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# LAUNCHER: the emulator of a cross build, if any.
execute_process(COMMAND ${LAUNCHER} ${WORK_DIR}/usr/local/bin/varnox /Upper INPUT_FILE ${CMAKE_CURRENT_LIST_FILE}
                OUTPUT_VARIABLE out RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT out MATCHES "INSTALLS THE BUILD")
  message(FATAL_ERROR "the installed varnox does not run: ${result}")
endif()
execute_process(COMMAND gzip -dc ${WORK_DIR}/usr/local/share/man/man1/varnox.1.gz
                OUTPUT_VARIABLE page)
if(NOT page MATCHES "^\\.TH VARNOX 1")
  message(FATAL_ERROR "the installed manual page is not the manual page")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
