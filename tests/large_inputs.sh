#!/usr/bin/env bash
# Slow checks on large inputs (label "large", not in the default suite):
# a single 1 GiB line of NUL bytes, a 5 GiB hex dump and a listing of about
# 300 MB on one line keep memory flat and give exact output, with offsets
# past 4 GiB.
#
#   large_inputs.sh VARNOX
set -euo pipefail
varnox=$1
# GNU head (sizes such as 1G) and GNU time (-f %M) measure these runs.
if ! head -c 1K /dev/zero >/dev/null 2>&1 || ! /usr/bin/time -f %M true >/dev/null 2>&1; then
  echo "skipped: the large checks need GNU head and GNU time (/usr/bin/time -f)"
  exit 77
fi
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# Peak RSS on 1 MiB, the baseline for the large runs.
small=$(head -c 1M /dev/zero > /tmp/varnox-1m.$$ && peak "$varnox" /Upper < /tmp/varnox-1m.$$)
rm -f /tmp/varnox-1m.$$

# 1 GiB in one line: every byte comes back, and memory does not grow.
bytes=$(head -c 1G /dev/zero | "$varnox" /Upper /Compress | wc -c)
[ "$bytes" = 1073741824 ] || fail "1 GiB line gave $bytes bytes"
large=$(head -c 1G /dev/zero | peak "$varnox" /Upper /Reverse /RemoveDupLines /AddLine#)
[ $((large - small)) -lt 512 ] || fail "peak RSS grew from $small to $large KiB"
echo "1 GiB line: $bytes bytes, peak RSS $small KiB on 1 MiB, $large KiB on 1 GiB"

# 5 GiB through the hex dump: the last offset is 13FFFFFF0.
last=$(head -c 5G /dev/zero | "$varnox" -HexDump | tail -n 1 | tr -d '\r')
expected="13FFFFFF0: 0000 0000 0000 0000 0000 0000 0000 0000    |................|"
[ "$last" = "$expected" ] || fail "last dump line: '$last'"
dump=$(head -c 5G /dev/zero | peak "$varnox" -HexDump)
[ $((dump - small)) -lt 512 ] || fail "hex dump peak RSS grew from $small to $dump KiB"
echo "5 GiB dump: last line '$last', peak RSS $dump KiB"
# A compact listing of 80 MiB of random bytes, all on one line (CR LF
# become blanks): it converts back to every byte, with memory flat.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 80M /dev/urandom > "$work/bytes"
"$varnox" -BinToTxt:Compact < "$work/bytes" | tr '\r\n' '  ' > "$work/one-line.lst"
lines=$(wc -l < "$work/one-line.lst")
[ "$lines" = 0 ] || fail "the listing has $lines line ends"
"$varnox" /TxtToBin < "$work/one-line.lst" | cmp - "$work/bytes" || fail "one-line listing converted wrongly"
listing=$(peak "$varnox" /TxtToBin < "$work/one-line.lst")
[ $((listing - small)) -lt 512 ] || fail "listing peak RSS grew from $small to $listing KiB"
echo "one-line listing of $(wc -c < "$work/one-line.lst") bytes: every byte back, peak RSS $listing KiB"
echo "1 passed, 0 failed"
