# Runs varnox (on Windows, varnox.exe under LAUNCHER) over a table of inputs
# and checks every byte of the output and the exit code against what the
# program writes on every other platform: the standard streams are binary
# underneath and VARNOX's own text mode is the only translation.
#
#   cmake -DLAUNCHER=... -DVARNOX=... -DWORK_DIR=... -P check_same_bytes.cmake
set(ENV{WINEDEBUG} -all)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Bytes from their hexadecimal digits (no NUL: a CMake string cannot hold one).
function(bytes_of hex out)
  set(text "")
  string(LENGTH "${hex}" length)
  math(EXPR last "${length} - 2")
  foreach(at RANGE 0 ${last} 2)
    string(SUBSTRING "${hex}" ${at} 2 pair)
    math(EXPR code "0x${pair}")
    string(ASCII ${code} byte)
    string(APPEND text "${byte}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(failures 0)
# name | arguments (;-separated) | input | output | exit code, all in hex but the code
set(cases
  "text mode writes CR LF once|/Upper|61620a63640d0a|41420d0a43440d0a|0"
  "listing bytes are binary|/TxtToBin|2741272030412031412046462030440a|410a1aff0d|0"
  "Lf2CrLf is byte for byte|-Lf2CrLf|610a620d0a1a|610d0a620d0d0a1a|0"
  "a binary dump reads past Ctrl-Z|-HexDump|1a0d0a41|20202020202020303a20314130442030413431202020202020202020202020202020202020202020202020202020202020202020207c2e2e2e412020202020202020202020207c0d0a|0"
  "a compact listing|-BinToTxt:Compact|48690d0a1a|224869220d0a30440d0a30410d0a31410d0a|0"
  "text mode input ends at Ctrl-Z|/Lower|41421a43440a|6162|0"
  "search texts are not wildcards|/SearchText,*|612a620a|612a620d0a|1")
set(index 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 arguments)
  list(GET fields 2 input)
  list(GET fields 3 expected)
  list(GET fields 4 expectedCode)
  string(REPLACE "," ";" arguments "${arguments}")
  bytes_of(${input} text)
  math(EXPR index "${index} + 1")
  file(WRITE ${WORK_DIR}/in-${index} "${text}")
  execute_process(COMMAND ${LAUNCHER} ${VARNOX} ${arguments}
                  INPUT_FILE ${WORK_DIR}/in-${index} OUTPUT_FILE ${WORK_DIR}/out-${index}
                  ERROR_VARIABLE errors RESULT_VARIABLE code)
  file(READ ${WORK_DIR}/out-${index} got HEX)
  if(NOT got STREQUAL expected OR NOT code STREQUAL expectedCode)
    message(SEND_ERROR "${name}: wrote ${got} with exit code ${code}, not ${expected} with ${expectedCode}\n${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# A command-line error: its report has CR LF line ends too, and exit 255.
execute_process(COMMAND ${LAUNCHER} ${VARNOX} INPUT_FILE ${WORK_DIR}/in-1
                ERROR_FILE ${WORK_DIR}/err RESULT_VARIABLE code)
file(READ ${WORK_DIR}/err report HEX)
# "SYNTAX ERROR:\r\n    Must have at least one parameter.\r\n"
set(tail "53594e544158204552524f523a0d0a202020204d7573742068617665206174206c65617374206f6e6520706172616d657465722e0d0a")
string(FIND "${report}" "${tail}" at REVERSE)
string(LENGTH "${report}" reportLength)
string(LENGTH "${tail}" tailLength)
math(EXPR end "${at} + ${tailLength}")
if(NOT code EQUAL 255 OR at EQUAL -1 OR NOT end EQUAL reportLength)
  message(SEND_ERROR "a command-line error gave exit code ${code} and the report ${report}")
  math(EXPR failures "${failures} + 1")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
list(LENGTH cases count)
math(EXPR passed "${count} + 1 - ${failures}")
message(STATUS "${passed} passed, ${failures} failed")
