# Builds the Debian package and checks its control data and contents, and
# what lintian says of it where lintian is installed.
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
             "./usr/share/doc/varnox/copyright" "./usr/share/doc/varnox/changelog.gz"
             "./usr/share/bash-completion/completions/varnox" "./usr/share/varnox/tables/cp037.tbl"
             "./usr/share/varnox/tables/cp500.tbl" "./usr/share/varnox/tables/cp1047.tbl"
             "./usr/share/varnox/tables/cp1140.tbl")
  string(FIND "${contents}" "${path}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${path}:\n${contents}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb --field ${debs} Package Version Section Maintainer Depends Recommends
                        Description
                OUTPUT_VARIABLE fields)
# Depends is computed by dpkg-shlibdeps: libc6 at least (a sanitizer build
# names its runtime libraries too). The completion works only with
# bash-completion's loader, which a minimal system lacks.
foreach(expected "Package: varnox\n" "Version: 95\\.309\n" "Section: utils\n" "Maintainer: [^\n]+<[^\n]+>\n"
                 "Depends: [^\n]*libc6" "Recommends: bash-completion\n" "Description: [^\n]+\n [^\n]+")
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

set(root ${WORK_DIR}/root)
execute_process(COMMAND dpkg-deb --extract ${debs} ${root})
execute_process(COMMAND file -b ${root}/usr/bin/varnox OUTPUT_VARIABLE kind)
if(NOT kind MATCHES "^ELF .*, stripped")
  message(FATAL_ERROR "the packaged varnox is not a stripped program: ${kind}")
endif()
# The copyright file in Debian's machine-readable form, whose licence text,
# its lines unindented and its lone full stops blank again, is LICENSE's.
file(READ ${root}/usr/share/doc/varnox/copyright copyright)
string(CONCAT header "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                     "Upstream-Name: varnox\n\nFiles: *\nCopyright: 2026 The VARNOX authors\nLicense: MIT\n")
string(LENGTH "${header}" length)
string(SUBSTRING "${copyright}" 0 ${length} start)
string(SUBSTRING "${copyright}" ${length} -1 terms)
string(REPLACE "\n .\n" "\n\n" terms "${terms}")
string(REGEX REPLACE "(^|\n) " "\\1" terms "${terms}")
file(READ ${SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" at)
string(SUBSTRING "${licence}" ${at} -1 licence_terms)
if(NOT start STREQUAL header OR NOT terms STREQUAL licence_terms)
  message(FATAL_ERROR "the copyright file is not LICENSE in Debian's copyright format:\n${copyright}")
endif()
# The changelog's latest entry is this version.
execute_process(COMMAND gzip -dc ${root}/usr/share/doc/varnox/changelog.gz OUTPUT_VARIABLE changelog)
if(NOT changelog MATCHES "^varnox \\(95\\.309\\) [a-z]+; urgency=")
  message(FATAL_ERROR "the changelog does not start with this version:\n${changelog}")
endif()

# lintian, where installed, judges the package as Debian would: no error and
# no warning. Without it that part is skipped, and said so.
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} ${debs} OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR report MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian finds fault with the package (${result}):\n${report}")
  endif()
else()
  message(STATUS "lintian not found: the package is not checked with it (Debian: lintian)")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
