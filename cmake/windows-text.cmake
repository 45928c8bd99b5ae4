# Writes a text of the Windows ZIP with CR LF line ends, which every Windows
# editor shows as lines (Notepad before Windows 10 shows LF text as one).
#
#   cmake -DIN=FILE -DOUT=FILE [-DNROFF=nroff] -P windows-text.cmake
#
# With NROFF, IN is the manual page: it is rendered as plain text, and the
# places it names for the display tables are the ZIP's, its folder tables
# beside varnox.exe, not the Debian package's.
if(NROFF)
  file(READ ${IN} page)
  # Each phrase must still be in the page: if its wording changes, the ZIP's
  # must change with it rather than go on naming the Linux places.
  foreach(change
      ".IR PREFIX /share/varnox/tables/cp037.tbl ,|.BR tables/cp037.tbl ,"
      "where\n.I PREFIX\nis\n.B /usr\nfor the Debian package.|where\n.B tables\nis the folder beside\n.B varnox.exe\nin the ZIP."
      "/usr/share/varnox/tables/|tables/")
    string(REPLACE "|" ";" change "${change}")
    list(GET change 0 from)
    list(GET change 1 to)
    string(FIND "${page}" "${from}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${IN} no longer says \"${from}\": say the ZIP's place for it in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    string(REPLACE "${from}" "${to}" page "${page}")
  endforeach()
  file(WRITE ${OUT}.1 "${page}")
  execute_process(COMMAND ${NROFF} -man -Tascii -c ${OUT}.1
                  COMMAND col -bx
                  OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  file(REMOVE ${OUT}.1)
  if(failed OR NOT text MATCHES "VARNOX\\(1\\)")
    message(FATAL_ERROR "rendering ${IN} failed: ${failed}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
