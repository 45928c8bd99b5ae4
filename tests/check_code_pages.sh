#!/usr/bin/env bash
# The code-page display tables against iconv: every byte of each table is
# the printable ASCII character iconv gives for that byte, or 0, and the
# substitute is a full stop; printable ASCII text encoded by iconv dumps as
# itself. Where python3 and the charmaps are there, the tables are also what
# the generator makes from them.
#
#   check_code_pages.sh VARNOX TABLE_DIR [GENERATOR]
set -euo pipefail
varnox=$1 tables=$2 generator=${3:-}
command -v iconv >/dev/null || { echo "iconv not found: skipped"; exit 77; }
every_byte() { for b in $(seq 0 255); do printf "\\x$(printf %02x "$b")"; done; }
printable=$(for b in $(seq 32 126); do printf "\\x$(printf %02x "$b")"; done)
fail=0
for page in 037 500 1047 1140; do
  table=$tables/cp$page.tbl
  size=$(wc -c < "$table")
  [ "$size" = 257 ] || { echo "cp$page.tbl: $size bytes, not 257"; fail=1; continue; }
  # Each byte as a UTF-32 code point, big-endian, then 0 where not printable ASCII.
  expected=$(every_byte | iconv -f "CP$page" -t UTF-32BE | od -An -v -tu1 |
             awk '{ for (i = 1; i <= NF; ++i) v[n++] = $i }
                  END { for (b = 0; b < 256; ++b) {
                          c = ((v[4*b] * 256 + v[4*b+1]) * 256 + v[4*b+2]) * 256 + v[4*b+3]
                          print (c >= 32 && c <= 126) ? c : 0 }
                        print 46 }')
  actual=$(od -An -v -tu1 < "$table" | tr -s ' ' '\n' | sed '/^$/d')
  if [ "$expected" != "$actual" ]; then
    echo "cp$page.tbl differs from iconv at bytes:"
    diff <(echo "$expected") <(echo "$actual") | head -20 || true
    fail=1
  fi
  # The character column of the dump of the text, line after line.
  shown=$(printf '%s' "$printable" | iconv -f ASCII -t "CP$page" | "$varnox" "-HexDump:$table" |
          tr -d '\r' | cut -c55-70 | tr -d '\n' | sed 's/ *$//')
  if [ "$shown" != "$printable" ]; then
    echo "cp$page: printable ASCII dumps as: $shown"
    fail=1
  fi
done
if [ -n "$generator" ] && command -v python3 >/dev/null && [ -d /usr/share/i18n/charmaps ]; then
  python3 "$generator" --check "$tables" || fail=1
else
  echo "python3 or the charmaps (package locales) missing: the generator check is skipped"
fi
[ "$fail" = 0 ] && echo "code-page tables: all four agree with iconv"
exit "$fail"
