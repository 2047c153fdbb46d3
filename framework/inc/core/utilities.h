// Small free functions of the framework: path and text splitting, rounding, a non-negative modulo,
// hexadecimal digits and the breaking of a long text into lines. Any thread; none blocks.
#pragma once

#include "list.h"
#include "string2.h"

// glibc's <string.h> declares its own basename(char*) for C++; a basename macro keeps it from doing so
// when included later, and points every use in a file that includes this header at ours, whichever header
// came first.
#define basename ClsBasename
// Pointer into path just after the last "/" or "\" that is not its first character; path itself when
// there is none (so "/x" gives "/x"); the end of the text for an empty path.
char* basename(char* path);

// Empties pieces, then appends the text before each occurrence of separator and finally the rest of the
// text (always, also when empty). A search resumes one byte after the start of the occurrence found, so
// the separator is meant to be one character; an empty separator gives the whole text as one piece.
void split(const ClsString& text, const char* separator, ClsList<ClsString>& pieces);
// As split, each piece trimmed of leading and trailing spaces and tabs.
void splitAndTrim(const ClsString& text, const char* separator, ClsList<ClsString>& pieces);

// Halves away from zero: adds 0.5 to a positive value and -0.5 otherwise, then truncates. Values
// outside the int range (and NaN) give the nearest end of the range (0 for NaN).
int Round(double value);
// a % b, with b added when that is negative (Modulo(-1, 12) is 11). b == 0 asserts and gives 0.
int Modulo(int a, int b);
// "0"-"9" -> 0-9, "A"-"F" and "a"-"f" -> 10-15, anything else 0.
int hexToInt(char digit);
// 0-9 -> "0"-"9", 10-15 -> "A"-"F", anything else the zero byte.
char intToHex(int value);
// A malloc'ed copy of text with "\n" inserted after every width + 1 characters (81 characters per line
// for a width of 80); null when memory runs out. The caller frees it.
char* split_into_lines(const char* text, unsigned long width);
