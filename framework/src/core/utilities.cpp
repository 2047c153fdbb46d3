// Framework utilities (see utilities.h).
#include "utilities.h"

#include "log.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Gives one piece more than the separators found: "a,,b" with "," becomes "a", "" and "b". A null
// or empty separator yields the whole text. The text must not be an element of pieces, which is
// emptied first.
void SplitPieces(const ClsString& text, const char* separator, ClsList<ClsString>& pieces, bool trim)
{
    pieces.RemoveAll();
    auto append = [&](ClsString piece) {
        if (trim)
            piece.Trim(false);
        pieces.AddTail(std::move(piece));
    };
    unsigned long start = 0;
    if (separator != nullptr && separator[0] != 0) {
        for (long found = text.Find(0, separator); found >= 0; found = text.Find(start, separator)) {
            auto at = static_cast<unsigned long>(found);
            append(text.Mid(start, at - start));
            start = at + 1;
        }
    }
    append(text.Mid(start));
}
} // namespace

// Returns a pointer into path, which must not be null. The first character is not tested, so "/"
// stays "/", while "dir/" gives an empty name.
char* basename(char* path)
{
    char* name = path;
    for (char* at = path + (path[0] != 0 ? 1 : 0); *at != 0; ++at) {
        if (*at == '/' || *at == '\\')
            name = at + 1;
    }
    return name;
}

void split(const ClsString& text, const char* separator, ClsList<ClsString>& pieces)
{
    SplitPieces(text, separator, pieces, false);
}

void splitAndTrim(const ClsString& text, const char* separator, ClsList<ClsString>& pieces)
{
    SplitPieces(text, separator, pieces, true);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0, and values beyond int are
// clamped first because casting them is undefined.
int Round(double value)
{
    double rounded = std::trunc(value > 0 ? value + 0.5 : value - 0.5);
    if (std::isnan(rounded))
        return 0;
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(rounded);
}

int Modulo(int a, int b)
{
    if (b == 0) {
        Assert("b != 0", "utilities.cpp", __LINE__);
        return 0;
    }
    // INT_MIN % -1 overflows, hence the special case. For a positive b the result lies in 0 to b -
    // 1: -7 and 3 give -1, then 2.
    int result = b == -1 ? 0 : a % b;
    return result < 0 ? result + b : result;
}

// Any other character gives 0, just as '0' does, so callers must validate beforehand.
int hexToInt(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return 0;
}

char intToHex(int value)
{
    if (value >= 0 && value <= 9)
        return static_cast<char>('0' + value);
    if (value >= 10 && value <= 15)
        return static_cast<char>('A' + value - 10);
    return 0;
}

// The caller frees the result, which is null when malloc fails. Each full line holds width + 1
// characters: "abcdefg" with width 2 becomes "abc", "def" and "g", needing 7 + 2 + 1 bytes.
char* split_into_lines(const char* text, unsigned long width)
{
    size_t length = strlen(text);
    // The largest width wraps to 0 here, which would divide by zero below; length + 1 keeps the
    // text on one line.
    size_t line = width + 1 != 0 ? width + 1 : length + 1;
    auto* lines = static_cast<char*>(malloc(length + length / line + 1));
    if (lines == nullptr)
        return nullptr;
    char* out = lines;
    for (size_t at = 0; at < length; at += line) {
        size_t count = length - at < line ? length - at : line;
        memcpy(out, text + at, count);
        out += count;
        if (count == line)
            *out++ = '\n';
    }
    *out = 0;
    return lines;
}
