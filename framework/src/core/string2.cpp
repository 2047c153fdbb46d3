// ClsString and the text functions beside it (see string2.h). Buffers come from the C heap so that
// Attach and Detach can pass them to and from C code; their capacity follows nextPowerOf2(length + 1),
// and every change of the text drops the lower-case copy.
#include "string2.h"

#include "list.h"
#include "log.h"
#include "numeric.h"
#include "string2_case.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Stores text as one owned, null-terminated heap buffer with a byte length and an optional
// lower-case copy, and does UTF-8 decoding, case mapping, searching and edit distance on such
// text. Changes that replace the buffer end in Take, which frees the old block, while appending
// and trimming work on the present one. Case mapping keeps the byte length of a text, so offsets
// found in the lower-case copy hold for the original too. Positions and lengths count bytes, not
// letters. An empty string may have no buffer at all, and readers then get this constant instead
// of null.
const char* const s_empty = "";

// Fresh buffer for a text of n bytes with the power-of-two capacity; null when memory runs out or
// no such capacity exists (nextPowerOf2 gives 0), so callers never write past a zero-sized block.
char* NewBuffer(unsigned long n)
{
    // The extra byte is for the terminator: a text of 5 bytes needs 6 and gets a block of 8.
    unsigned long capacity = nextPowerOf2(n + 1);
    return capacity != 0 ? static_cast<char*>(malloc(capacity)) : nullptr;
}

// Copies exactly n bytes, embedded zeros included, and adds the terminator itself, so text need
// not be terminated. The caller owns the result.
char* Duplicate(const char* text, unsigned long n)
{
    char* buffer = NewBuffer(n);
    if (buffer) {
        memcpy(buffer, text, n);
        buffer[n] = 0;
    }
    return buffer;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Number of bytes of a well-formed multi-byte UTF-8 sequence at p (2-4), or 0 when p does not begin one:
// a continuation or invalid lead byte, a continuation missing (the terminator included) or an overlong form.
unsigned SequenceLength(const unsigned char* p, unsigned long& cp)
{
    unsigned char lead = p[0];
    unsigned length;
    unsigned long min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        // The lead byte gives the length and the top bits of cp; min is the smallest value that
        // needs this length. The bytes C3 A9 start with 3 and end as (3 << 6) | 0x29 = 0xE9.
        length = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    for (unsigned i = 1; i < length; i++) {
        // The terminator fails this test as well, so the loop never reads beyond the end of the
        // text.
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms: E0 80 80 decodes to 0, below the 0x800 a three-byte sequence must
    // reach.
    return cp >= min ? length : 0;
}

// Writes cp as a UTF-8 sequence of exactly length bytes (the case tables only pair letters of equal length).
void WriteSequence(unsigned long cp, unsigned char* p, unsigned length)
{
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Fills from the last byte backwards, six bits at a time, which leaves the lead byte's bits in
    // cp. For 0xE9 in two bytes this writes A9, then C0 | 3 = C3.
    for (unsigned i = length - 1; i > 0; i--) {
        p[i] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    p[0] = static_cast<unsigned char>(lead[length] | cp);
}

// Letters whose UTF-8 sequence is malformed are passed over byte by byte, so nothing but whole letters changes.
char* ConvertCase(char* text, const ClsCaseTable& table)
{
    if (!text)
        return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(text);
    // The deltas lie in pages of 128 entries, so the page for code points 0 to 127 can be indexed
    // by the byte itself, without a ClsCaseMap call for each ASCII letter.
    const int* ascii = table.deltas + table.pages[0] * 128;
    while (*p) {
        if (*p < 0x80) {
            *p = static_cast<unsigned char>(*p + ascii[*p]);
            p++;
            continue;
        }
        unsigned long cp;
        unsigned length = SequenceLength(p, cp);
        if (length == 0) {
            p++;
            continue;
        }
        unsigned long mapped = ClsCaseMap(table, cp);
        if (mapped != cp)
            WriteSequence(mapped, p, length);
        p += length;
    }
    return text;
}

} // namespace

// ---- construction, assignment, buffers ----

ClsString::ClsString(const char* text)
{
    Copy(text);
}

ClsString::ClsString(const char* text, unsigned long n)
{
    Copy(text, n);
}

ClsString::ClsString(const ClsString& other)
{
    Copy(other);
}

ClsString::ClsString(ClsString&& other) noexcept
    : m_nLength(other.m_nLength), m_pData(other.m_pData), m_pLower(other.m_pLower)
{
    // The source must let go of both blocks, or its destructor would free what this string now
    // owns.
    other.m_nLength = 0;
    other.m_pData = nullptr;
    other.m_pLower = nullptr;
}

ClsString::~ClsString()
{
    Free();
}

ClsString& ClsString::operator=(const char* text)
{
    Copy(text);
    return *this;
}

ClsString& ClsString::operator=(const ClsString& other)
{
    Copy(other);
    return *this;
}

ClsString& ClsString::operator=(ClsString&& other) noexcept
{
    // Swaps the contents instead of freeing: the old text lives on in other until that string is
    // changed or destroyed. Moving a string onto itself changes nothing.
    unsigned long length = m_nLength;
    char* data = m_pData;
    char* lower = m_pLower;
    m_nLength = other.m_nLength;
    m_pData = other.m_pData;
    m_pLower = other.m_pLower;
    other.m_nLength = length;
    other.m_pData = data;
    other.m_pLower = lower;
    return *this;
}

void ClsString::Copy(const char* text)
{
    if (!text || !*text)
        Free();
    else
        Copy(text, strlen(text));
}

// A null text leaves the string as it was, unlike the overload without a length, which empties it.
// If memory runs out, the string ends up empty.
void ClsString::Copy(const char* text, unsigned long n)
{
    if (!text)
        return;
    // A fresh buffer: text may point into this string's own.
    Take(Duplicate(text, n), n);
}

void ClsString::Copy(const ClsString& other)
{
    if (&other == this)
        return;
    if (other.IsEmpty())
        Free();
    else
        Copy(other.m_pData, other.Length());
}

void ClsString::Free()
{
    Take(nullptr, 0);
}

// Takes ownership of buffer, which must come from the C heap and must not be the block already
// held, since that one is freed first. A null buffer always gives length 0, so a failed allocation
// can be passed straight in.
void ClsString::Take(char* buffer, unsigned long length)
{
    DropLower();
    free(m_pData);
    m_pData = buffer;
    m_nLength = buffer ? length : 0;
}

// Must run after every change of the text, since a stale copy would make searches that ignore case
// look at the old text. It is const because the copy is only a cache.
void ClsString::DropLower() const
{
    if (m_pLower) {
        free(m_pLower);
        m_pLower = nullptr;
    }
}

// Takes over a C-heap block, which the caller must not use or free afterwards, as it may be moved
// or released here.
void ClsString::Attach(char* text)
{
    if (!text) {
        Free();
        return;
    }
    unsigned long length = strlen(text);
    // The true size of the block is unknown, so only the bytes in use are claimed. A text of 5
    // bytes claims 6 and is reallocated to 8, the capacity that appending later assumes.
    char* buffer = reallocPower2_from_outside(text, length + 1, length + 1, 1);
    // A failed realloc leaves the old block allocated, so it is released here and Take empties the
    // string.
    if (!buffer)
        free(text);
    Take(buffer, length);
}

char* ClsString::Detach()
{
    char* data = m_pData;
    // Cleared first so that Free resets the length and the lower-case copy without releasing the
    // block, which now belongs to the caller and is to be released with free().
    m_pData = nullptr;
    Free();
    return data;
}

// Drops the old text and hands out a buffer for the caller to fill with up to n bytes. The length
// is recorded as 0, which tells Length to measure the text later; the zero at n ends a text that
// fills the buffer completely.
char* ClsString::Alloc(unsigned long n)
{
    char* buffer = NewBuffer(n);
    Take(buffer, 0);
    if (buffer) {
        buffer[0] = 0;
        buffer[n] = 0;
    }
    return buffer;
}

// ---- reading ----

unsigned long ClsString::Length() const
{
    // A length of 0 with a buffer present means not measured yet, as after Alloc. Once a non-zero
    // length is stored it is not measured again, so later writes through the raw buffer must not
    // change the length.
    if (m_nLength == 0 && m_pData)
        m_nLength = strlen(m_pData);
    return m_nLength;
}

ClsString::operator char const*() const
{
    return m_pData ? m_pData : s_empty;
}

// Makes the lower-case copy and keeps it in m_pLower until DropLower. When memory runs out it
// returns the text as it stands, so the result is never null but may then still hold capitals.
const char* ClsString::BuildLower() const
{
    if (IsEmpty())
        return s_empty;
    m_pLower = Duplicate(m_pData, Length());
    if (!m_pLower)
        return m_pData;
    return strlower(m_pLower);
}

bool ClsString::operator==(const ClsString& other) const
{
    unsigned long length = Length();
    // Comparing lengths first lets memcmp cover embedded zeros, which the strcmp of the overload
    // below would stop at.
    return length == other.Length() && memcmp(static_cast<const char*>(*this), static_cast<const char*>(other), length) == 0;
}

bool ClsString::operator==(const char* text) const
{
    return strcmp(*this, text ? text : s_empty) == 0;
}

bool ClsString::operator<(const ClsString& other) const
{
    // The empty string orders first even against non-ASCII text, whose first byte is negative.
    if (IsEmpty() || other.IsEmpty())
        return IsEmpty() && !other.IsEmpty();
    // Bytes compare as signed values, so non-ASCII text sorts before ASCII: the lead byte C3 is
    // -61 and comes before "a" at 97. Compare uses strcmp, which orders such bytes the other way
    // round, so the two must not be mixed for one sorted sequence.
    const signed char* a = reinterpret_cast<const signed char*>(static_cast<const char*>(*this));
    const signed char* b = reinterpret_cast<const signed char*>(static_cast<const char*>(other));
    while (*a == *b && *a) {
        a++;
        b++;
    }
    return *a < *b;
}

int ClsString::Compare(const char* text, bool ignoreCase) const
{
    // Only this string is lowered, so with ignoreCase the caller passes text already in lower
    // case: "ABC" equals "abc" but not "ABC".
    return strcmp(ignoreCase ? LowerCopy() : static_cast<const char*>(*this), text ? text : s_empty);
}

long ClsString::Find(const ClsString& text, bool ignoreCase) const
{
    if (IsEmpty())
        return -1;
    // Here both sides are lowered. The length of the original needle still fits its lower-case
    // copy, as case mapping never changes the number of bytes.
    const char* needle = ignoreCase ? text.LowerCopy() : static_cast<const char*>(text);
    const char* haystack = ignoreCase ? LowerCopy() : m_pData;
    const void* found = memmem(haystack, Length(), needle, text.Length());
    return found ? static_cast<const char*>(found) - haystack : -1;
}

long ClsString::Find(const char* text, bool ignoreCase) const
{
    if (IsEmpty())
        return -1;
    if (!text)
        text = s_empty;
    // Unlike the overload above, text is used as given and must already be in lower case when
    // ignoreCase is set.
    const char* haystack = ignoreCase ? LowerCopy() : m_pData;
    const void* found = memmem(haystack, Length(), text, strlen(text));
    return found ? static_cast<const char*>(found) - haystack : -1;
}

long ClsString::Find(unsigned long start, const char* text) const
{
    unsigned long length = Length();
    if (start >= length)
        return -1;
    if (!text)
        text = s_empty;
    const void* found = memmem(m_pData + start, length - start, text, strlen(text));
    // The position counts from the beginning of the string, not from start: in "a,b,c" a search
    // for "," from 2 gives 3.
    return found ? static_cast<const char*>(found) - m_pData : -1;
}

ClsString ClsString::Left(unsigned long n) const
{
    return n >= Length() ? *this : ClsString(m_pData, n);
}

ClsString ClsString::Right(unsigned long n) const
{
    unsigned long length = Length();
    // Asking for more than there is gives an empty string, whereas Left returns the whole text in
    // that case.
    return n > length ? ClsString() : ClsString(m_pData + length - n, n);
}

ClsString ClsString::Mid(unsigned long start) const
{
    unsigned long length = Length();
    return start >= length ? ClsString() : ClsString(m_pData + start, length - start);
}

ClsString ClsString::Mid(unsigned long start, unsigned long count) const
{
    unsigned long length = Length();
    // Written as a subtraction because start + count could overflow. With 5 bytes, Mid(3, 4) finds
    // 4 > 2 and is cut to the 2 bytes that remain.
    if (start > length || count > length - start) {
        Assert("count >= 0 && (start + count) <= Length()", "string2", 968);
        if (start >= length)
            return ClsString();
        count = length - start;
    }
    return ClsString(m_pData + start, count);
}

ClsString ClsString::Lower() const
{
    // Uses the cached copy when there is one but does not create it, so a single call leaves no
    // second buffer behind.
    if (m_pLower)
        return ClsString(m_pLower, Length());
    ClsString result(*this);
    // Writing straight into the buffer is fine here: result is a fresh copy with no lower-case
    // copy to go stale, and its length stays the same. An empty string passes null, which strlower
    // accepts.
    strlower(result.m_pData);
    return result;
}

ClsString ClsString::Upper() const
{
    ClsString result(*this);
    strupper(result.m_pData);
    return result;
}

unsigned long ClsString::Count(const char* separator) const
{
    if (IsEmpty() || !separator || !*separator)
        return 0;
    unsigned long step = strlen(separator);
    // Counts the parts, not the separators, to match what Split adds: "a,b,c" gives 3 and "a,"
    // gives 2, the last part being empty.
    unsigned long count = 1;
    for (const char* p = strstr(m_pData, separator); p; p = strstr(p + step, separator))
        count++;
    return count;
}

// Appends to out without clearing it. Neighbouring separators give empty parts, while an empty
// string or separator adds nothing.
void ClsString::Split(const char* separator, ClsList<ClsString>& out) const
{
    if (IsEmpty() || !separator || !*separator)
        return;
    unsigned long step = strlen(separator);
    unsigned long from = 0;
    for (long at = Find(0, separator); at >= 0; at = Find(from, separator)) {
        out.AddTail(Mid(from, static_cast<unsigned long>(at) - from));
        from = static_cast<unsigned long>(at) + step;
    }
    out.AddTail(Mid(from));
}

int ClsString::Scan(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    int result = ClsVsscanf(*this, format, args);
    va_end(args);
    return result;
}

double ClsString::Similarity(const ClsString& other) const
{
    unsigned long longer = Length() > other.Length() ? Length() : other.Length();
    if (longer == 0)
        return 1.0;
    // The share of bytes that need no edit: "kitten" and "sitting" are 3 edits apart and the
    // longer has 7 bytes, so the result is 1 - 3/7, about 0.57.
    return 1.0 - static_cast<double>(levenshteinDistance(*this, other)) / static_cast<double>(longer);
}

// Reads the code point at byte offset pos and moves pos behind it. It returns 0 at the end and
// also where a sequence cannot be decoded; in the latter case pos stays put, so a loop must stop
// on 0 rather than wait for pos to reach the end.
unsigned long ClsString::NextCodePoint(unsigned long& pos) const
{
    if (IsEmpty() || pos > Length())
        return 0;
    if (pos == Length()) {
        // Stepping one past the end lets a caller tell the end of the text from a sequence that
        // could not be decoded.
        pos++;
        return 0;
    }
    const char* p = m_pData + pos;
    unsigned long cp;
    if (toCodePoint(p, cp))
        pos = static_cast<unsigned long>(p - m_pData);
    return cp;
}

unsigned long ClsString::CodePointAt(unsigned long pos) const
{
    if (pos >= Length())
        return 0;
    const char* p = m_pData + pos;
    unsigned long cp;
    toCodePoint(p, cp);
    return cp;
}

// ---- changing ----

void ClsString::AppendGrowing(const char* text, unsigned long n)
{
    DropLower();
    if (n == 0)
        return;
    unsigned long length = Length();
    char* buffer = m_pData;
    // The capacity is not stored but worked out from the length. Growing from 5 to 6 bytes stays
    // within 8, so the block is kept; growing from 5 to 9 needs 10 and moves to 16.
    if (!buffer || nextPowerOf2(length + 1) != nextPowerOf2(length + n + 1)) {
        // The text may lie inside this string's buffer, which realloc can move.
        uintptr_t address = reinterpret_cast<uintptr_t>(text);
        uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
        // The end is included because text may point at the terminator.
        bool inside = buffer && address >= begin && address <= begin + length;
        buffer = reallocPower2(buffer, length + 1, length + n + 1, 1);
        if (!buffer) {
            // Without memory for the longer text the whole string is emptied, not left at its old
            // content.
            Free();
            return;
        }
        m_pData = buffer;
        if (inside)
            text = buffer + (address - begin);
    }
    memcpy(buffer + length, text, n);
    buffer[length + n] = 0;
    m_nLength = length + n;
}

void ClsString::AddCodePoint(unsigned long cp)
{
    char bytes[4];
    char* end = bytes;
    // A code point that cannot be encoded adds nothing. The bytes carry no terminator, hence the
    // explicit length.
    if (fromCodePoint(cp, end))
        AppendBytes(bytes, static_cast<unsigned long>(end - bytes));
}

void ClsString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void ClsString::FormatV(const char* format, va_list args)
{
    // Formats into a fresh buffer, so arguments may point into this string.
    const unsigned long first = 1024;
    char* buffer = static_cast<char*>(malloc(first));
    if (!buffer) {
        Free();
        return;
    }
    va_list copy;
    // Formatting uses up a va_list, and a long result needs a second pass, so each pass works on
    // its own copy.
    va_copy(copy, args);
    int result = ClsVsnprintf(buffer, first, format, copy);
    va_end(copy);
    if (result < 0) {
        free(buffer);
        Free();
        return;
    }
    unsigned long length = static_cast<unsigned long>(result);
    // The result excludes the terminator: 1023 bytes still fit the first buffer, while 1024 need a
    // second pass into a block of the right size.
    if (length >= first) {
        free(buffer);
        buffer = NewBuffer(length);
        if (buffer) {
            va_copy(copy, args);
            ClsVsnprintf(buffer, length + 1, format, copy);
            va_end(copy);
        }
    } else {
        // Shrinks the first buffer to the capacity that belongs to its length, so a short text
        // does not hold on to 1024 bytes.
        char* fitted = reallocPower2_from_outside(buffer, first, length + 1, 1);
        if (!fitted)
            free(buffer);
        buffer = fitted;
    }
    Take(buffer, length);
}

void ClsString::Replace(const char* find, const char* with)
{
    if (IsEmpty())
        return;
    char* replaced = str_replace(m_pData, find, with);
    // Null means that nothing was replaced, and the text stays as it is. Since the result is
    // complete before Attach frees the old buffer, find and with may point into this string.
    if (replaced)
        Attach(replaced);
}

void ClsString::Trim(bool eachLine)
{
    if (IsEmpty())
        return;
    // Blanks are held back (by position) until something other than a blank follows on the same stretch;
    // only spaces, tabs and line breaks are looked at, so every other byte is kept as it stands.
    char* out = m_pData;
    // Start of a run of blanks that may turn out to be trailing. For "  a b  " the first two are
    // skipped, the middle one is held and copied once "b" follows, and the last two are never
    // copied, leaving "a b".
    const char* held = nullptr;
    bool leading = true;
    for (const char* in = m_pData; *in; in++) {
        char c = *in;
        if (IsBlank(c)) {
            if (!leading && !held)
                held = in;
            continue;
        }
        if (eachLine && (c == '\r' || c == '\n')) {
            // Blanks held before a line break are trailing ones of that line and are dropped;
            // those after it count as leading again. Without eachLine a line break is an ordinary
            // character and keeps the blanks before it.
            held = nullptr;
            leading = true;
            *out++ = c;
            continue;
        }
        // The output never gets ahead of the held run, so these bytes have not been overwritten
        // yet.
        for (; held && held < in; held++)
            *out++ = *held;
        held = nullptr;
        leading = false;
        *out++ = c;
    }
    *out = 0;
    DropLower();
    m_nLength = static_cast<unsigned long>(out - m_pData);
}

ClsString operator+(const ClsString& a, const ClsString& b)
{
    ClsString result(a);
    result += b;
    return result;
}

ClsString operator+(const ClsString& a, const char* b)
{
    ClsString result(a);
    result += b;
    return result;
}

ClsString operator+(const char* a, const ClsString& b)
{
    ClsString result(a);
    result += b;
    return result;
}

// ---- free functions ----

char* reallocPower2_from_outside(char* mem, unsigned long size, unsigned long count, unsigned long elementSize)
{
    // size is in bytes but count is in elements, so only the product can be compared with size. A
    // null mem makes realloc act as malloc.
    unsigned long wanted = nextPowerOf2(count) * elementSize;
    if (mem && size == wanted)
        return mem;
    return static_cast<char*>(realloc(mem, wanted));
}

// Decodes more loosely than SequenceLength: continuation bytes are not checked beyond the
// terminator, nor are overlong forms refused. On failure p stays where it was and cp is 0.
bool toCodePoint(const char*& p, unsigned long& cp)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
    unsigned char lead = bytes[0];
    unsigned length;
    cp = 0;
    if (lead == 0 || lead >= 0xF8)
        return false;
    if (lead < 0x80) {
        cp = lead;
        p++;
        return true;
    }
    unsigned long value;
    if (lead < 0xE0)
        length = 2, value = lead & 0x1F;
    else if (lead < 0xF0)
        length = 3, value = lead & 0x0F;
    else
        length = 4, value = lead & 0x07;
    for (unsigned i = 1; i < length; i++) {
        if (bytes[i] == 0)
            return false;
        // Each further byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    cp = value;
    p += length;
    return true;
}

// Needs room for up to 4 bytes at p and writes no terminator on success. Zero, surrogates and
// values above 0x10FFFF are refused; then p does not move and a zero is stored there.
bool fromCodePoint(unsigned long cp, char*& p)
{
    unsigned length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        *p = 0;
        return false;
    }
    if (length == 1)
        *p = static_cast<char>(cp);
    else
        WriteSequence(cp, reinterpret_cast<unsigned char*>(p), length);
    p += length;
    return true;
}

unsigned long levenshteinDistance(const char* a, const char* b)
{
    // Two rows of the (|a| + 1) x (|b| + 1) table are enough for the distance.
    unsigned long la = strlen(a), lb = strlen(b);
    // One block holds both rows, so a single free releases them however often they were swapped.
    uint32_t* row = static_cast<uint32_t*>(malloc((lb + 1) * 2 * sizeof(uint32_t)));
    if (!row)
        return 0;
    uint32_t* previous = row;
    uint32_t* current = row + lb + 1;
    for (unsigned long j = 0; j <= lb; j++)
        previous[j] = static_cast<uint32_t>(j);
    for (unsigned long i = 1; i <= la; i++) {
        current[0] = static_cast<uint32_t>(i);
        for (unsigned long j = 1; j <= lb; j++) {
            // Equal bytes cost nothing, so the diagonal value carries over; otherwise the cheapest
            // of replacing, deleting and inserting gains one edit.
            if (a[i - 1] == b[j - 1]) {
                current[j] = previous[j - 1];
                continue;
            }
            uint32_t least = previous[j - 1];
            if (previous[j] < least)
                least = previous[j];
            if (current[j - 1] < least)
                least = current[j - 1];
            current[j] = least + 1;
        }
        uint32_t* swap = previous;
        previous = current;
        current = swap;
    }
    // After the last swap the finished row is previous. With an empty a the loop does not run, and
    // the first row gives the length of b.
    unsigned long distance = previous[lb];
    free(row);
    return distance;
}

// Returns a new block that the caller frees, or null when there is nothing to replace or no
// memory. text itself is not changed.
char* str_replace(const char* text, const char* find, const char* with)
{
    if (!text || !find || !*find)
        return nullptr;
    if (!with)
        with = s_empty;
    unsigned long findLength = strlen(find), withLength = strlen(with);
    unsigned long count = 0;
    // Matches do not overlap: "aa" occurs once in "aaa". The copying loop below steps the same
    // way, and must, because the size of the result rests on this count.
    for (const char* p = strstr(text, find); p; p = strstr(p + findLength, find))
        count++;
    if (count == 0)
        return nullptr;
    // For "a-b-c" with "-" replaced by "--" this gives 5 - 2 + 4 = 7.
    unsigned long length = strlen(text) - findLength * count + withLength * count;
    char* result = static_cast<char*>(malloc(length + 1));
    if (!result)
        return nullptr;
    char* out = result;
    for (const char* p = strstr(text, find); p; p = strstr(text, find)) {
        memcpy(out, text, static_cast<size_t>(p - text));
        out += p - text;
        memcpy(out, with, withLength);
        out += withLength;
        // The search goes on behind the match in the source, so inserted text is never searched
        // again, even if it contains find.
        text = p + findLength;
    }
    strcpy(out, text);
    return result;
}

char* strlower(char* text)
{
    return ConvertCase(text, ClsLowerCaseTable);
}

char* strupper(char* text)
{
    return ConvertCase(text, ClsUpperCaseTable);
}

unsigned long HashKey(const ClsString& key)
{
    unsigned long hash = 5381;
    // The cast to signed char fixes the sign of bytes from 0x80 up, so the hash does not depend on
    // whether plain char is signed. An empty key gives 5381, and "a" gives 5381 * 33 + 97 =
    // 177670.
    for (const char* p = key; *p; p++)
        hash = hash * 33 + static_cast<unsigned long>(static_cast<long>(static_cast<signed char>(*p)));
    return hash;
}
