# Builds the Debian package and checks its control data and contents.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND cpack -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB debs ${WORK_DIR}/*.deb)
list(LENGTH debs count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack failed (${result}):\n${log}")
endif()
execute_process(COMMAND dpkg-deb --contents ${debs} OUTPUT_VARIABLE contents)
foreach(path "./usr/bin/varnox" "./usr/share/man/man1/varnox.1.gz"
             "./usr/share/bash-completion/completions/varnox" "./usr/share/varnox/tables/cp037.tbl"
             "./usr/share/varnox/tables/cp500.tbl" "./usr/share/varnox/tables/cp1047.tbl"
             "./usr/share/varnox/tables/cp1140.tbl")
  string(FIND "${contents}" "${path}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${path}:\n${contents}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb --field ${debs} Package Version Section Maintainer Depends Description
                OUTPUT_VARIABLE fields)
# Depends is computed by dpkg-shlibdeps: libc6 at least (a sanitizer build
# names its runtime libraries too).
foreach(expected "Package: varnox\n" "Version: 95\\.309\n" "Section: utils\n" "Maintainer: [^\n]+<[^\n]+>\n"
                 "Depends: [^\n]*libc6" "Description: [^\n]+\n [^\n]+")
  if(NOT fields MATCHES "${expected}")
    message(FATAL_ERROR "the package control data lacks '${expected}':\n${fields}")
  endif()
endforeach()
# The description as dpkg shows it: the summary, then lines of text, each
# after one blank, with no list separators left in them.
execute_process(COMMAND dpkg-deb --field ${debs} Description OUTPUT_VARIABLE description)
if(description MATCHES ";" OR NOT description MATCHES "^[^\n]+\n( [^ \n][^\n]*\n)+$")
  message(FATAL_ERROR "the package description does not render cleanly:\n${description}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
