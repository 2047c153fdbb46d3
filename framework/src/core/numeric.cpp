// Number formatting and parsing pinned to the "C" locale (see numeric.h).
#include "numeric.h"

#include <cstdio>
#include <cstdlib>

locale_t ClsCLocale()
{
    // Created once, on the first call, and shared by every later caller; the language makes this
    // initialisation thread-safe. It is never freed, so the handle stays valid until the process
    // ends.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c_locale;
}

namespace {
// Switches the calling thread to the "C" locale for one call.
class CLocaleScope {
public:
    // uselocale changes the calling thread only and returns the locale it replaces, which the
    // destructor puts back. Other threads keep their own locale.
    CLocaleScope() : m_previous(uselocale(ClsCLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};
} // namespace

int ClsVsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    // Must stay a named local: it has to live until the return expression has been evaluated.
    CLocaleScope scope;
    return vsnprintf(buffer, size, format, args);
}

int ClsSnprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = ClsVsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

int ClsVsscanf(const char* text, const char* format, va_list args)
{
    CLocaleScope scope;
    return vsscanf(text, format, args);
}

int ClsSscanf(const char* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = ClsVsscanf(text, format, args);
    va_end(args);
    return result;
}

double ClsStrtod(const char* text, char** end)
{
    // The locale goes in as an argument, so the thread's own locale needs no switching.
    return strtod_l(text, end, ClsCLocale());
}

long long ClsStrtoll(const char* text, char** end, int base)
{
    return strtoll_l(text, end, base, ClsCLocale());
}

// Accepts both cases: 'c' and 'C' give 2 + 10 = 12. Anything else, the terminating null included,
// gives -1, so test for that before shifting or adding the result.
int ClsHexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
