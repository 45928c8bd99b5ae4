# Installs the build into a fresh prefix and checks what lands there.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/usr/local
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
# SUFFIX: .exe on Windows, where the manual comes as text beside README.
set(files bin/varnox share/man/man1/varnox.1.gz share/bash-completion/completions/varnox
          share/varnox/tables/cp037.tbl share/varnox/tables/cp500.tbl
          share/varnox/tables/cp1047.tbl share/varnox/tables/cp1140.tbl)
if(SUFFIX STREQUAL ".exe")
  set(files bin/varnox.exe varnox.txt README.md tables/cp037.tbl tables/cp1140.tbl)
endif()
foreach(file ${files})
  if(NOT EXISTS ${WORK_DIR}/usr/local/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# LAUNCHER: the emulator of a cross build, if any.
set(ENV{WINEDEBUG} -all)
execute_process(COMMAND ${LAUNCHER} ${WORK_DIR}/usr/local/bin/varnox${SUFFIX} /Upper INPUT_FILE ${CMAKE_CURRENT_LIST_FILE}
                OUTPUT_VARIABLE out RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT out MATCHES "INSTALLS THE BUILD")
  message(FATAL_ERROR "the installed varnox does not run: ${result}")
endif()
if(SUFFIX STREQUAL ".exe")
  file(READ ${WORK_DIR}/usr/local/varnox.txt page)
  set(heading "VARNOX\\(1\\)")
else()
  execute_process(COMMAND gzip -dc ${WORK_DIR}/usr/local/share/man/man1/varnox.1.gz
                  OUTPUT_VARIABLE page)
  set(heading "^\\.TH VARNOX 1")
endif()
if(NOT page MATCHES "${heading}")
  message(FATAL_ERROR "the installed manual is not the manual")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
