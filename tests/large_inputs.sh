#!/usr/bin/env bash
# Slow checks on large inputs (label "large", not in the default suite):
# lines of 1 GiB and 300 MB through the line transforms that hold them
# whole, a 5 GiB hex dump and a listing of about 300 MB on one line keep
# memory flat, leave no temporary file and give exact output, with offsets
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Lines held whole go to a temporary file here: none may be left.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
no_file_left() { [ -z "$(ls -A "$TMPDIR")" ] || fail "a temporary file was left: $(ls -A "$TMPDIR")"; }
# A line held whole keeps 1 MiB in memory, two when the last line passed on
# is held too: memory stays under 4 MiB whatever the line.
flat() { [ "$1" -lt 4096 ] || fail "$2: peak RSS $1 KiB"; }
# n bytes of a repeated text, without a line feed.
# yes ends by SIGPIPE when head has enough.
repeat() { yes "$1" | tr -d '\n' | head -c "$2" || true; }

# 1 GiB in one line: every byte comes back, and memory does not grow.
bytes=$(head -c 1G /dev/zero | "$varnox" /Upper /Compress | wc -c)
[ "$bytes" = 1073741824 ] || fail "1 GiB line gave $bytes bytes"
echo "1 GiB line through /Upper /Compress: $bytes bytes"

# 1 GiB in one line, reversed whole: its LF first, then the line last byte first.
got=$( { repeat abcdefgh 1G; echo; } | "$varnox" /Reverse | md5sum)
want=$( { printf '\r\n'; repeat hgfedcba 1G; } | md5sum)
[ "$got" = "$want" ] || fail "1 GiB line reversed wrongly"
rss=$( { repeat abcdefgh 1G; echo; } | peak "$varnox" /Reverse)
flat "$rss" "/Reverse of 1 GiB"
no_file_left
echo "1 GiB line through /Reverse: exact, peak RSS $rss KiB"

# The same through four transforms: capitals, reversed, squeezed, numbered once.
got=$( { repeat 'ab  cd	 ' 1G; echo; } | "$varnox" /Upper /Reverse /Compress /AddLine# | md5sum)
want=$( { printf '    1: \r\n'; repeat ' DC BA' $((6 << 27)); } | md5sum)
[ "$got" = "$want" ] || fail "1 GiB line through four transforms wrongly"
rss=$( { repeat 'ab  cd	 ' 1G; echo; } | peak "$varnox" /Upper /Reverse /Compress /AddLine#)
flat "$rss" "/Upper /Reverse /Compress /AddLine# of 1 GiB"
no_file_left
echo "1 GiB line through /Upper /Reverse /Compress /AddLine#: exact, peak RSS $rss KiB"

# Two equal lines of 300 MB and a third that differs in its last byte: the
# second goes, the third stays.
lines() { for last in a a b; do repeat 'the same line ' 300M; printf '%s\n' $last; done; }
got=$(lines | "$varnox" /RemoveDupLines | md5sum)
want=$(for last in a b; do repeat 'the same line ' 300M; printf '%s\r\n' $last; done | md5sum)
[ "$got" = "$want" ] || fail "300 MB duplicates judged wrongly"
rss=$(lines | peak "$varnox" /RemoveDupLines)
flat "$rss" "/RemoveDupLines of 300 MB lines"
no_file_left
echo "three 300 MB lines through /RemoveDupLines: exact, peak RSS $rss KiB"

# 5 GiB through the hex dump: the last offset is 13FFFFFF0.
last=$(head -c 5G /dev/zero | "$varnox" -HexDump | tail -n 1 | tr -d '\r')
expected="13FFFFFF0: 0000 0000 0000 0000 0000 0000 0000 0000    |................|"
[ "$last" = "$expected" ] || fail "last dump line: '$last'"
dump=$(head -c 5G /dev/zero | peak "$varnox" -HexDump)
[ $((dump - small)) -lt 512 ] || fail "hex dump peak RSS grew from $small to $dump KiB"
echo "5 GiB dump: last line '$last', peak RSS $dump KiB"
# A compact listing of 80 MiB of random bytes, all on one line (CR LF
# become blanks): it converts back to every byte, with memory flat.
head -c 80M /dev/urandom > "$work/bytes"
"$varnox" -BinToTxt:Compact < "$work/bytes" | tr '\r\n' '  ' > "$work/one-line.lst"
lines=$(wc -l < "$work/one-line.lst")
[ "$lines" = 0 ] || fail "the listing has $lines line ends"
"$varnox" /TxtToBin < "$work/one-line.lst" | cmp - "$work/bytes" || fail "one-line listing converted wrongly"
listing=$(peak "$varnox" /TxtToBin < "$work/one-line.lst")
[ $((listing - small)) -lt 512 ] || fail "listing peak RSS grew from $small to $listing KiB"
echo "one-line listing of $(wc -c < "$work/one-line.lst") bytes: every byte back, peak RSS $listing KiB"
echo "1 passed, 0 failed"
