#!/bin/sh
# Starts Wine once for a test run: a persistent wine server, and one program
# run with its streams on /dev/null, so that the services Wine starts with
# its first program hold none of a test's pipes open. Without this, every
# program's output would end only when a server it started lingers out.
#
#   start-wine.sh PROGRAM.exe     stop with: wineserver -k
export WINEDEBUG=-all
wineserver -p < /dev/null > /dev/null 2>&1 || exit 1
wine "$1" /Upper < /dev/null > /dev/null 2>&1
exit 0
