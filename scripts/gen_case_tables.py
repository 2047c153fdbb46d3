#!/usr/bin/env python3
"""Generates framework/src/core/string2_case.cpp, the case tables behind strlower and strupper.

Reads UnicodeData.txt, Blocks.txt and DerivedAge.txt (Debian's unicode-data package) and keeps the simple
case mappings of Unicode 13.0 within the covered blocks, where both letters take the same number of UTF-8
bytes, plus our own rules for dotted/dotless i, Georgian and the Greek symbol forms. The output is committed;
rerun this only to change the rules:  python3 scripts/gen_case_tables.py [unicode-folder]
"""
import os
import sys

UNICODE_VERSION = (13, 0)

# Blocks whose letters change case both ways.
BOTH_WAYS = [
    "Basic Latin", "Latin-1 Supplement", "Latin Extended-A", "Latin Extended-B", "Greek and Coptic",
    "Cyrillic", "Cyrillic Supplement", "Armenian", "Georgian", "Cherokee", "Georgian Extended",
    "Latin Extended Additional", "Greek Extended", "Glagolitic", "Latin Extended-C", "Coptic",
    "Georgian Supplement", "Cyrillic Extended-B", "Latin Extended-D", "Halfwidth and Fullwidth Forms",
    "Deseret", "Osage", "Old Hungarian", "Warang Citi", "Medefaidrin", "Adlam",
]
# Blocks holding only lower-case letters whose upper-case partners live elsewhere.
UPPER_ONLY = ["IPA Extensions", "Phonetic Extensions", "Latin Extended-E", "Cherokee Supplement"]

# Letters whose upper-case form lowers to a different letter keep their shape when upper-cased.
KEEP_ON_UPPER = [0x00B5, 0x0345, 0x03D0, 0x03D1, 0x03D5, 0x03D6, 0x03F0, 0x03F1, 0x03F5, 0x1E9B]

PAGE_BITS = 7
PAGE_SIZE = 1 << PAGE_BITS


def utf8_length(cp):
    return 1 if cp < 0x80 else 2 if cp < 0x800 else 3 if cp < 0x10000 else 4


def read_blocks(folder):
    blocks = {}
    with open(os.path.join(folder, "Blocks.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            span, name = (part.strip() for part in line.split(";"))
            first, last = (int(x, 16) for x in span.split(".."))
            blocks[name] = (first, last)
    return blocks


def read_ages(folder):
    """Code point -> (major, minor) of the version that assigned it."""
    ages = {}
    with open(os.path.join(folder, "DerivedAge.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            span, age = (part.strip() for part in line.split(";"))
            first, _, last = span.partition("..")
            version = tuple(int(x) for x in age.split("."))
            for cp in range(int(first, 16), int(last or first, 16) + 1):
                ages[cp] = version
    return ages


def read_mappings(folder, ages):
    """Simple upper and lower mappings of the characters assigned by UNICODE_VERSION."""
    upper, lower = {}, {}
    with open(os.path.join(folder, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            for column, table in ((12, upper), (13, lower)):
                if fields[column]:
                    target = int(fields[column], 16)
                    if ages[cp] <= UNICODE_VERSION and ages[target] <= UNICODE_VERSION:
                        table[cp] = target
    return upper, lower


def covered(blocks, names):
    result = set()
    for name in names:
        first, last = blocks[name]
        result.update(range(first, last + 1))
    return result


def build(folder):
    blocks = read_blocks(folder)
    ages = read_ages(folder)
    upper_data, lower_data = read_mappings(folder, ages)
    lower_domain = covered(blocks, BOTH_WAYS)
    upper_domain = lower_domain | covered(blocks, UPPER_ONLY)

    lower = {cp: t for cp, t in lower_data.items() if cp in lower_domain}
    upper = {cp: t for cp, t in upper_data.items() if cp in upper_domain and cp not in KEEP_ON_UPPER}
    assert not any(cp in lower_data for cp in upper_domain - lower_domain), "upper-only block with capitals"

    # Dotted capital I and dotless small i are each other's partners.
    lower[0x0130] = 0x0131
    upper[0x0131] = 0x0130

    # All Georgian capitals lower to Mkhedruli; Nuskhuri is never upper-cased.
    for cp, nuskhuri in lower_data.items():
        if 0x10A0 <= cp <= 0x10CD:
            lower[cp] = nuskhuri - 0x2D00 + 0x10D0
            lower[nuskhuri] = nuskhuri - 0x2D00 + 0x10D0
            upper.pop(nuskhuri, None)

    def same_length(table):
        return {cp: t for cp, t in table.items() if utf8_length(cp) == utf8_length(t)}

    return same_length(lower), same_length(upper)


def pages_of(table):
    """Two-stage table: page index per 128 code points, then the delta of each code point in its page."""
    limit = (max(table) >> PAGE_BITS) + 1
    pages = [tuple([0] * PAGE_SIZE)]
    index = []
    for page in range(limit):
        deltas = tuple(table.get((page << PAGE_BITS) + i, (page << PAGE_BITS) + i) - ((page << PAGE_BITS) + i)
                       for i in range(PAGE_SIZE))
        if deltas not in pages:
            pages.append(deltas)
        index.append(pages.index(deltas))
    assert len(pages) < 256
    return limit << PAGE_BITS, index, pages


def emit_table(name, table):
    limit, index, pages = pages_of(table)
    lines = [f"const unsigned char {name}Pages[] = {{"]
    for i in range(0, len(index), 32):
        lines.append("    " + ", ".join(str(x) for x in index[i:i + 32]) + ",")
    lines.append("};")
    lines.append(f"const int {name}Deltas[] = {{")
    for page in pages:
        for i in range(0, PAGE_SIZE, 16):
            lines.append("    " + ", ".join(str(x) for x in page[i:i + 16]) + ",")
    lines.append("};")
    lines.append(f"const ClsCaseTable {name} = {{{name}Pages, {name}Deltas, 0x{limit:X}}};")
    return lines


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    lower, upper = build(folder)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "framework", "src", "core", "string2_case.cpp")
    lines = [
        "// Case tables of strlower and strupper, generated by scripts/gen_case_tables.py from the Unicode",
        f"// {UNICODE_VERSION[0]}.{UNICODE_VERSION[1]} simple case mappings; do not edit by hand.",
        f"// {len(lower)} lower-case and {len(upper)} upper-case mappings, all keeping the UTF-8 byte length.",
        '#include "string2_case.h"',
        "",
    ]
    lines += emit_table("ClsLowerCaseTable", lower)
    lines.append("")
    lines += emit_table("ClsUpperCaseTable", upper)
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{out}: {len(lower)} lower, {len(upper)} upper")


if __name__ == "__main__":
    main()
