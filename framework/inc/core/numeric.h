// Locale-independent number formatting and parsing.
// Every printf-style format and every text-to-number conversion in the framework goes through these,
// so "%lf" always prints a point whatever setlocale() the process or a library has called: the
// calls switch the calling thread to the "C" locale (uselocale) for their duration only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <locale.h>

// The process-wide "C" locale object; created on first use, never freed. Any thread.
locale_t ClsCLocale();

// vsnprintf/snprintf in the "C" locale. Any thread; does not allocate after the first call.
int ClsVsnprintf(char* buffer, size_t size, const char* format, va_list args);
int ClsSnprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// vsscanf/sscanf in the "C" locale.
int ClsVsscanf(const char* text, const char* format, va_list args);
int ClsSscanf(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

// strtod/strtoll in the "C" locale.
double ClsStrtod(const char* text, char** end);
long long ClsStrtoll(const char* text, char** end, int base);

// The value of a hexadecimal digit of either case, or -1 for any other character.
int ClsHexDigitValue(char c);
