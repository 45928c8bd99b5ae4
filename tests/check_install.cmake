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
  set(files bin/varnox.exe varnox.txt README.md LICENSE.txt tables/cp037.tbl tables/cp1140.tbl)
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
if(SUFFIX STREQUAL ".exe")
  # The ZIP's texts, as Windows' editors want them: CR LF line ends and no
  # other. The licence is LICENSE, and the manual names the tables where
  # the ZIP has them. (file(READ) drops carriage returns: the line ends are
  # looked at byte by byte, in hexadecimal.)
  foreach(text varnox.txt README.md LICENSE.txt)
    file(READ ${WORK_DIR}/usr/local/${text} bytes HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
    string(REPLACE "0d 0a " "" other "${bytes}")
    if(NOT bytes MATCHES "0d 0a " OR other MATCHES "(^| )(0d|0a) ")
      message(FATAL_ERROR "${text} has a line end other than CR LF")
    endif()
  endforeach()
  file(READ ${WORK_DIR}/usr/local/LICENSE.txt zip_licence)
  file(READ ${SOURCE_DIR}/LICENSE licence)
  if(NOT zip_licence STREQUAL licence)
    message(FATAL_ERROR "LICENSE.txt is not LICENSE")
  endif()
  string(REGEX REPLACE "-\n *" "" page "${page}")
  string(REGEX REPLACE "[ \n]+" " " page "${page}")
  if(NOT page MATCHES "tables/cp037\\.tbl, cp500\\.tbl, cp1047\\.tbl and cp1140\\.tbl, where tables is the folder of the ZIP beside bin, which holds varnox\\.exe"
     OR page MATCHES "PREFIX|/usr/share")
    message(FATAL_ERROR "the manual in the ZIP does not name its tables folder")
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
