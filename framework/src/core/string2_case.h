// Case tables of strlower and strupper (generated into string2_case.cpp by scripts/gen_case_tables.py).
// Two stages keep them small and the lookup branch-free: a page index per 128 code points, then the
// difference to the partner letter of each code point of the page (0 for none).
#pragma once

struct ClsCaseTable {
    const unsigned char* pages;   // page of each run of 128 code points below limit; page 0 maps nothing
    const int* deltas;            // 128 differences per page
    unsigned long limit;          // no code point at or above maps
};

extern const ClsCaseTable ClsLowerCaseTable;
extern const ClsCaseTable ClsUpperCaseTable;

// The partner of cp in table, or cp itself.
inline unsigned long ClsCaseMap(const ClsCaseTable& table, unsigned long cp)
{
    if (cp >= table.limit)
        return cp;
    return static_cast<unsigned long>(static_cast<long>(cp) + table.deltas[table.pages[cp >> 7] * 128 + (cp & 127)]);
}
