// ClsString: the text type of the whole system, UTF-8 bytes in a zero-terminated C-heap buffer whose
// capacity is always a power of two, so appending is amortised linear. Positions and lengths count bytes.
// The length is cached (0 = not measured yet) and a lower-case copy is built on the first case-insensitive
// use and dropped by every change. Beside it: the UTF-8 codec, case conversion, edit distance and the hash.
#pragma once

#include "power2.h"

#include <cstdarg>
#include <cstring>

template <class T> class ClsList;

// A string is used by one thread at a time: even reading members (Length, Find, Compare with ignoreCase,
// Left, Mid, Similarity) may measure the length or build the lower-case copy. Every member may allocate;
// none blocks or locks. A failed allocation leaves the string empty; nothing throws.
class ClsString {
public:
    ClsString() = default;
    ClsString(const char* text);                      // null or "" gives the empty string
    ClsString(const char* text, unsigned long n);     // n bytes plus a terminator; null gives the empty string
    ClsString(const ClsString& other);
    ClsString(ClsString&& other) noexcept;            // takes other's buffers; other becomes empty
    ~ClsString();

    ClsString& operator=(const char* text);
    ClsString& operator=(const ClsString& other);
    ClsString& operator=(ClsString&& other) noexcept; // exchanges the two strings' buffers

    void Copy(const char* text);                      // null or "" empties the string
    void Copy(const char* text, unsigned long n);     // null leaves the string unchanged
    void Copy(const ClsString& other);
    void Free();

    // Takes ownership of a malloc'ed C string (fitted to the power-of-two capacity).
    void Attach(char* text);
    // Hands the buffer to the caller, who frees it with free(); null when empty. The string becomes empty.
    char* Detach();
    // Room for n bytes plus the terminator (terminators at 0 and n) for the caller to fill; the length is
    // measured again on next use. Null when memory runs out.
    char* Alloc(unsigned long n);

    unsigned long Length() const;
    bool IsEmpty() const { return !m_pData || !m_pData[0]; }
    operator char const*() const;                     // never null

    bool operator==(const ClsString& other) const;    // byte equality, case-sensitive
    bool operator==(const char* text) const;
    bool operator!=(const ClsString& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }
    // Byte order with each byte taken as signed: non-ASCII bytes order before ASCII and before the end.
    // The empty string orders before every other string.
    bool operator<(const ClsString& other) const;
    bool operator>(const ClsString& other) const { return other < *this; }

    // strcmp result (unsigned bytes); with ignoreCase on the lower-case copies (a C string is used as given).
    int Compare(const ClsString& other, bool ignoreCase) const
    {
        return ignoreCase ? strcmp(LowerCopy(), other.LowerCopy()) : strcmp(*this, other);
    }
    int Compare(const char* text, bool ignoreCase) const;

    // Byte position of the first occurrence or -1; "" is found at 0 unless this string is empty.
    // With ignoreCase the lower-case copies are searched (a C string is used as given).
    long Find(const ClsString& text, bool ignoreCase) const;
    long Find(const char* text, bool ignoreCase) const;
    // First occurrence at or after byte start, counted from the beginning; -1 when start >= Length().
    long Find(unsigned long start, const char* text) const;

    ClsString Left(unsigned long n) const;             // whole text when n >= Length()
    ClsString Right(unsigned long n) const;            // empty when n > Length()
    ClsString Mid(unsigned long start) const;          // empty when start >= Length()
    // Asserts (and returns the part inside the text) when start + count > Length().
    ClsString Mid(unsigned long start, unsigned long count) const;
    ClsString Lower() const;
    ClsString Upper() const;

    // Number of pieces Split would give: occurrences + 1, 0 for the empty string (and for an empty separator).
    unsigned long Count(const char* separator) const;
    // Appends the pieces between separators to out, empty pieces included; nothing for the empty string.
    void Split(const char* separator, ClsList<ClsString>& out) const;
    // vsscanf on the text, numbers read in the "C" locale.
    int Scan(const char* format, ...) const __attribute__((format(scanf, 2, 3)));
    // 1 - edit distance / longer length; 1.0 for two empty strings.
    double Similarity(const ClsString& other) const;

    // Code point at byte pos, pos moved past it; 0 at the end (pos + 1), and for a byte 0xF8-0xFF or a
    // sequence cut short by the end (pos unchanged).
    unsigned long NextCodePoint(unsigned long& pos) const;
    unsigned long CodePointAt(unsigned long pos) const;

    ClsString& operator+=(const ClsString& text) { return Append(text); }
    ClsString& operator+=(const char* text) { return Append(text); }
    ClsString& Append(const ClsString& text)
    {
        AppendBytes(text, text.Length());
        return *this;
    }
    ClsString& Append(const char* text)   // inline so that the length of a literal is known when compiling
    {
        AppendBytes(text, text ? strlen(text) : 0);
        return *this;
    }
    // Appends the UTF-8 form of cp; nothing for 0, a surrogate or a value above U+10FFFF.
    void AddCodePoint(unsigned long cp);

    // printf-style, numbers in the "C" locale; the arguments may point into this string.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    // Replaces every occurrence of find, left to right; nothing for an empty find.
    void Replace(const char* find, const char* with);
    // Removes leading and trailing spaces and tabs of the text, or of every line when eachLine is set.
    void Trim(bool eachLine);

private:
    const char* LowerCopy() const { return m_pLower ? m_pLower : BuildLower(); }
    const char* BuildLower() const;
    void Take(char* buffer, unsigned long length);
    // Inline for the common case of a short piece that fits the present buffer.
    void AppendBytes(const char* text, unsigned long n)
    {
        unsigned long length = m_nLength;
        if (m_pLower || length == 0 || n == 0 || nextPowerOf2(length + 1) != nextPowerOf2(length + n + 1)) {
            AppendGrowing(text, n);
            return;
        }
        memcpy(m_pData + length, text, n);
        m_pData[length + n] = 0;
        m_nLength = length + n;
    }
    void AppendGrowing(const char* text, unsigned long n);
    void DropLower() const;

    mutable unsigned long m_nLength = 0;
    char* m_pData = nullptr;
    mutable char* m_pLower = nullptr;
};

ClsString operator+(const ClsString& a, const ClsString& b);
ClsString operator+(const ClsString& a, const char* b);
ClsString operator+(const char* a, const ClsString& b);

// reallocPower2 (power2.h) for a buffer of size bytes that was not sized by the power-of-two rule: keeps mem
// when size is nextPowerOf2(count) * elementSize, otherwise reallocates to that (null when it fails).
char* reallocPower2_from_outside(char* mem, unsigned long size, unsigned long count, unsigned long elementSize);

// Decodes one UTF-8 sequence at p into cp and moves p past it. At the terminator, at a byte 0xF8-0xFF or
// at a sequence cut short by the terminator: cp = 0, p unchanged, false. Continuation bytes are not checked.
bool toCodePoint(const char*& p, unsigned long& cp);
// Writes the UTF-8 form of cp at p (one to four bytes) and moves p past it; for 0, a surrogate or a value
// above U+10FFFF writes a terminator, leaves p and returns false.
bool fromCodePoint(unsigned long cp, char*& p);

// Byte edit distance (insert, delete, substitute each 1); 0 when memory runs out.
unsigned long levenshteinDistance(const char* a, const char* b);
// New malloc'ed text with every occurrence of find replaced by with; null when find does not occur or is "".
char* str_replace(const char* text, const char* find, const char* with);
// In-place case conversion of UTF-8 text that never changes its byte length; returns text.
char* strlower(char* text);
char* strupper(char* text);

// Map hash of a text key: djb2 over the bytes taken as signed values, 5381 for the empty string. It decides
// the order in which string-keyed maps, and so printed JSON objects, list their members.
unsigned long HashKey(const ClsString& key);
