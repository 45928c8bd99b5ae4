#!/usr/bin/env python3
"""Makes the -HexDump display tables of the EBCDIC code pages.

Each table is 257 bytes: byte b is the character code page byte b stands
for when that character is printable ASCII (20 to 7E), otherwise 0 (no
character of its own); the last byte is the substitute, a full stop. The
code pages come from their POSIX charmap definitions (Debian's locales
package: /usr/share/i18n/charmaps). CP1140 is CP037 with the euro sign at
9F in place of the currency sign; neither is ASCII, so its table is CP037's.

    make_tables.py [--charmaps DIR] [--check] OUTPUT_DIR

With --check the tables in OUTPUT_DIR are compared with the ones made, and
the exit status says whether they are the same.
"""
import argparse
import gzip
import os
import re
import sys

CODE_PAGES = {"cp037": "IBM037", "cp500": "IBM500", "cp1047": "IBM1047", "cp1140": "IBM037"}
CHANGES = {"cp1140": {0x9F: 0x20AC}}


def read_charmap(path):
    """Byte value -> Unicode code point, from a one-byte charmap."""
    opener = gzip.open if path.endswith(".gz") else open
    mapping = {}
    in_map = False
    with opener(path, "rt", encoding="ascii", errors="replace") as charmap:
        for line in charmap:
            if line.startswith("CHARMAP"):
                in_map = True
            elif line.startswith("END CHARMAP"):
                break
            elif in_map:
                match = re.match(r"<U([0-9A-Fa-f]{4,8})>\s+/x([0-9A-Fa-f]{2})\s", line)
                if match:
                    mapping.setdefault(int(match.group(2), 16), int(match.group(1), 16))
    if len(mapping) != 256:
        sys.exit(f"{path}: {len(mapping)} byte values, not 256")
    return mapping


def make_table(mapping):
    table = bytearray(257)
    for byte, code_point in mapping.items():
        if 0x20 <= code_point <= 0x7E:
            table[byte] = code_point
    table[256] = ord(".")
    return bytes(table)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--charmaps", default="/usr/share/i18n/charmaps")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    different = []
    for name, charmap in CODE_PAGES.items():
        path = os.path.join(args.charmaps, charmap + ".gz")
        if not os.path.exists(path):
            path = os.path.join(args.charmaps, charmap)
        mapping = read_charmap(path)
        mapping.update(CHANGES.get(name, {}))
        table = make_table(mapping)
        target = os.path.join(args.output, name + ".tbl")
        if args.check:
            with open(target, "rb") as existing:
                if existing.read() != table:
                    different.append(target)
        else:
            with open(target, "wb") as out:
                out.write(table)
    if different:
        sys.exit("not what the generator makes: " + " ".join(different))


if __name__ == "__main__":
    main()
