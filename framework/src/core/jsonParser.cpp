// JSON parser, printer and string-body escaping (see jsonParser.h).
// The parser walks the caller's zero-terminated bytes in place; the terminator is the only end mark it
// needs, so no scan ever checks a length. String bodies without escapes are copied once, straight from
// the text. Numbers never overflow: integers saturate at the 64-bit limits and reals are read exactly
// (Clinger's fast path, else the C library's conversion in the "C" locale).
#include "jsonParser.h"

#include "jsonNode.h"

#include "numeric.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct ByteTables {
    // Bytes that end a run of plain bytes in a string being parsed: the terminator, the quote, the
    // backslash and the line feed (counted).
    bool parseStop[256];
    // Bytes that end a run of bytes copied unchanged by the escaping: those written as escapes.
    bool escapeStop[256];
};

constexpr ByteTables MakeByteTables()
{
    ByteTables tables {};
    for (int c = 0; c < 256; ++c) {
        tables.parseStop[c] = c == 0 || c == '"' || c == '\\' || c == '\n';
        tables.escapeStop[c] = c < 0x20 || c == '"' || c == '\\' || c == '/';
    }
    return tables;
}

constexpr ByteTables s_bytes = MakeByteTables();

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bytes of the UTF-8 sequence that a lead byte starts (continuation bytes are not validated); a byte
// 0xF8-0xFF starts no sequence and stands alone, kept as it is.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    return 1;
}

// Steps over up to count characters, never past end.
const char* SkipCharacters(const char* p, const char* end, int count)
{
    for (; count > 0 && p < end; --count) {
        int length = SequenceLength(static_cast<unsigned char>(*p));
        if (length > end - p)
            return end;
        p += length;
    }
    return p;
}

// The four characters after "\u": the hexadecimal digits they begin with, or -1 when they begin with
// none. p is moved past the four characters.
long ReadHex4(const char*& p, const char* end)
{
    long value = -1;
    for (int i = 0; i < 4 && p + i < end; ++i) {
        int digit = ClsHexDigitValue(p[i]);
        if (digit < 0)
            break;
        value = (value < 0 ? 0 : value * 16) + digit;
    }
    p = SkipCharacters(p, end, 4);
    return value;
}

// Writes the UTF-8 form of a code point up to U+10FFFF at out and moves out past it.
void PutUtf8(char*& out, unsigned long cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// "\u" and what follows it (p stands after the u): the code point in UTF-8, a high surrogate joined
// with a "\u" low surrogate right after it; nothing for 0, a lone surrogate or no hexadecimal digit.
const char* PutUnicodeEscape(char*& out, const char* p, const char* end)
{
    long cp = ReadHex4(p, end);
    if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
        const char* next = p + 2;
        long low = ReadHex4(next, end);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            PutUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
            return next;
        }
    }
    if (cp > 0 && (cp < 0xD800 || cp > 0xDFFF))
        PutUtf8(out, static_cast<unsigned long>(cp));
    return p;
}

// Decodes the string body p to end into text. The result is never longer than the body (an escape is
// at least as long as what it stands for), so it is written straight into a buffer of the body's size.
void Unescape(const char* p, const char* end, ClsString& text)
{
    char* start = text.Alloc(end - p);
    if (!start)
        return;
    char* out = start;
    while (p < end) {
        char c = *p++;
        if (c != '\\') {
            *out++ = c;
            continue;
        }
        if (p == end)
            break;
        c = *p++;
        switch (c) {
        case '"':
        case '/':
        case '\\':
            *out++ = c;
            break;
        case 'b':
            *out++ = '\b';
            break;
        case 'f':
            *out++ = '\f';
            break;
        case 'n':
            *out++ = '\n';
            break;
        case 'r':
            *out++ = '\r';
            break;
        case 't':
            *out++ = '\t';
            break;
        case 'u':
            p = PutUnicodeEscape(out, p, end);
            break;
        default:
            // An unknown escape drops the backslash with the whole character after it.
            p = SkipCharacters(p - 1, end, 1);
            break;
        }
    }
    *out = 0;
    if (out == start)
        text.Free();
}

// 10^0 to 10^22: exactly representable doubles.
constexpr double s_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a number already checked against the grammar, from its first byte (sign or digit) to
// end. Exact when the significant digits fit 53 bits and the scale is a power of ten up to 10^22;
// otherwise the C library's correctly rounded conversion.
double ReadReal(const char* start, const char* end)
{
    const char* p = start;
    bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t mantissa = 0;
    int digits = 0;
    long scale = 0;
    bool inFraction = false;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            inFraction = true;
            continue;
        }
        if (mantissa == 0 && *p == '0') {
            if (inFraction)
                --scale;
            continue;
        }
        if (++digits > 19)
            return ClsStrtod(start, nullptr);
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        if (inFraction)
            --scale;
    }
    if (p < end) {
        ++p;
        bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        long exponent = 0;
        for (; p < end && exponent < 100000; ++p)
            exponent = exponent * 10 + (*p - '0');
        scale += negativeExponent ? -exponent : exponent;
    }
    if (mantissa > (uint64_t(1) << 53) || scale < -22 || scale > 22)
        return ClsStrtod(start, nullptr);
    double value = static_cast<double>(mantissa);
    value = scale < 0 ? value / s_powers_of_ten[-scale] : value * s_powers_of_ten[scale];
    return negative ? -value : value;
}

// "%lf" of a real whose six-decimal rounding is certain from value × 10^6 computed in doubles: below
// 2^40 the product is off by less than 2^-13, so when it lies more than 2^-12 from a halfway point its
// nearest integer is the one printf would round the exact value to. False for every other real.
bool FormatSixDecimals(double value, char* text, int& length)
{
    double scaled = value * 1e6;
    if (!(std::fabs(scaled) < 1099511627776.0))
        return false;
    double rounded = std::nearbyint(scaled);
    if (0.5 - std::fabs(scaled - rounded) <= 1.0 / 4096)
        return false;
    unsigned long long units = static_cast<unsigned long long>(std::fabs(rounded));
    char digits[32];
    char* p = digits + sizeof digits;
    for (int i = 0; i < 6; ++i, units /= 10)
        *--p = static_cast<char>('0' + units % 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units);
    if (std::signbit(value))
        *--p = '-';
    length = static_cast<int>(digits + sizeof digits - p);
    memcpy(text, p, length);
    return true;
}

} // namespace

// ---- ClsJsonWriter ----

ClsJsonWriter::~ClsJsonWriter()
{
    free(m_data);
}

bool ClsJsonWriter::Grow(unsigned long extra)
{
    if (m_failed)
        return false;
    unsigned long capacity = m_capacity ? m_capacity : 256;
    while (capacity < m_length + extra + 1)
        capacity *= 2;
    char* data = static_cast<char*>(realloc(m_data, capacity));
    if (!data) {
        m_failed = true;
        return false;
    }
    m_data = data;
    m_capacity = capacity;
    return true;
}

void ClsJsonWriter::Append(const char* bytes, unsigned long count)
{
    if (m_length + count >= m_capacity && !Grow(count))
        return;
    memcpy(m_data + m_length, bytes, count);
    m_length += count;
}

void ClsJsonWriter::AppendSpaces(unsigned long count)
{
    if (m_length + count >= m_capacity && !Grow(count))
        return;
    memset(m_data + m_length, ' ', count);
    m_length += count;
}

void ClsJsonWriter::AppendInteger(long long value)
{
    char digits[24];
    char* p = digits + sizeof digits;
    // Work on the magnitude as unsigned so that the smallest 64-bit value has one too.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    Append(p, digits + sizeof digits - p);
}

void ClsJsonWriter::AppendReal(double value, bool trim)
{
    if (!std::isfinite(value)) {
        Append("null", 4);
        return;
    }
    // "%lf" of the largest double has 309 integer digits.
    char text[400];
    int length = 0;
    if (!FormatSixDecimals(value, text, length))
        length = ClsSnprintf(text, sizeof text, "%lf", value);
    if (trim) {
        while (length > 1 && text[length - 1] == '0')
            --length;
        if (length > 1 && text[length - 1] == '.')
            --length;
    }
    Append(text, length);
}

void ClsJsonWriter::AppendEscaped(const char* text, unsigned long length)
{
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        const char* run = p;
        while (p < end && !s_bytes.escapeStop[static_cast<unsigned char>(*p)])
            ++p;
        Append(run, p - run);
        if (p == end)
            return;
        unsigned char c = static_cast<unsigned char>(*p++);
        static constexpr char s_hex[] = "0123456789ABCDEF";
        char escaped[6] = {'\\', static_cast<char>(c), 0, 0, 0, 0};
        int count = 2;
        switch (c) {
        case '\b':
            escaped[1] = 'b';
            break;
        case '\t':
            escaped[1] = 't';
            break;
        case '\n':
            escaped[1] = 'n';
            break;
        case '\f':
            escaped[1] = 'f';
            break;
        case '\r':
            escaped[1] = 'r';
            break;
        case '"':
        case '/':
        case '\\':
            break;
        default:
            // Any other byte below 0x20: \u and four upper-case hexadecimal digits.
            escaped[1] = 'u';
            escaped[2] = '0';
            escaped[3] = '0';
            escaped[4] = s_hex[c >> 4];
            escaped[5] = s_hex[c & 0x0F];
            count = 6;
            break;
        }
        Append(escaped, count);
    }
}

void ClsJsonWriter::TakeText(ClsString& text)
{
    if (m_length == 0 || m_failed) {
        text.Free();
        Clear();
        return;
    }
    m_data[m_length] = 0;
    text.Attach(m_data);
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
}

ClsString JsonEscape(const ClsString& text)
{
    ClsJsonWriter out;
    out.AppendEscaped(text, text.Length());
    ClsString result;
    out.TakeText(result);
    return result;
}

ClsString JsonUnescape(const ClsString& body)
{
    ClsString result;
    const char* p = body;
    Unescape(p, p + body.Length(), result);
    return result;
}

// ---- ClsJsonParser ----

ClsJsonParser::ClsJsonParser()
{
    m_message[0] = 0;
}

bool ClsJsonParser::Parse(const ClsString& text, ClsJson& value, ClsString& error, unsigned long start)
{
    m_failed = false;
    m_message[0] = 0;
    error.Free();
    if (text.IsEmpty()) {
        value.SetNull();
        return true;
    }
    unsigned long length = text.Length();
    m_position = static_cast<const char*>(text) + (start < length ? start : length);
    m_line = 1;
    m_depth = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m_position);
    if (bytes[0] == 0xFE && bytes[1] == 0xFF)
        m_position += 2;
    else if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        m_position += 3;
    if (ParseValue(value))
        return true;
    error = m_message;
    return false;
}

bool ClsJsonParser::Fail()
{
    if (!m_failed) {
        ClsSnprintf(m_message, sizeof m_message, "Error: invalid Json (line %d)", m_line);
        m_failed = true;
    }
    return false;
}

void ClsJsonParser::SkipWhiteSpace()
{
    for (;; ++m_position) {
        char c = *m_position;
        if (c == '\n')
            ++m_line;
        else if (c != ' ' && c != '\t' && c != '\r')
            return;
    }
}

bool ClsJsonParser::ParseValue(ClsJson& value)
{
    if (m_failed)
        return false;
    SkipWhiteSpace();
    bool parsed;
    switch (*m_position) {
    case '"':
        parsed = ParseString(value);
        break;
    case '[':
        parsed = ParseArray(value);
        break;
    case '{':
        parsed = ParseObject(value);
        break;
    case 't':
    case 'f':
    case 'n':
        if (strncmp(m_position, "true", 4) == 0) {
            ClsJsonNode::SetScalar(value, ClsJson::eBool, true);
            m_position += 4;
        } else if (strncmp(m_position, "false", 5) == 0) {
            ClsJsonNode::SetScalar(value, ClsJson::eBool, false);
            m_position += 5;
        } else if (strncmp(m_position, "null", 4) == 0) {
            value.SetNull();
            m_position += 4;
        } else {
            return Fail();
        }
        parsed = true;
        break;
    default:
        parsed = ParseNumber(value);
        break;
    }
    if (!parsed)
        return Fail();
    SkipWhiteSpace();
    return true;
}

// A member name in double or single quotes, decoded as a string body is: the printer escapes names, so
// a name holding a quote or a backslash reads back as it was written.
bool ClsJsonParser::ReadName(ClsString& name)
{
    char quote = *m_position;
    if (quote != '"' && quote != '\'')
        return Fail();
    const char* start = m_position + 1;
    const char* p = start;
    bool plain = true;
    for (; *p != quote; ++p) {
        if (*p == 0 || (*p == '\\' && p[1] == 0)) {
            m_position = *p == 0 ? p : p + 1;
            return Fail();
        }
        if (*p == '\\') {
            plain = false;
            ++p;
        }
    }
    if (plain)
        name.Copy(start, p - start);
    else
        Unescape(start, p, name);
    m_position = p + 1;
    return true;
}

// A value that is no object or array yet is made here, by the parser's own growth (jsonNode.h); one that
// already is one is filled as any caller would fill it, since references into it may exist.
bool ClsJsonParser::ParseObject(ClsJson& value)
{
    ++m_position;
    if (++m_depth > s_depth_max)
        return Fail();
    const bool fresh = value.GetType() != ClsJson::eObject;
    ClsString name;
    for (;;) {
        SkipWhiteSpace();
        if (*m_position == '}')
            break;
        if (!ReadName(name))
            return false;
        SkipWhiteSpace();
        if (*m_position != ':')
            return Fail();
        ++m_position;
        ClsJson* member = fresh ? ClsJsonNode::FreshMember(value, name, name.Length()) : &value[name];
        if (member == nullptr || !ParseValue(*member))
            return Fail();
        if (*m_position != ',')
            break;
        ++m_position;
    }
    if (fresh)
        ClsJsonNode::FitMembers(value);
    if (*m_position != '}')
        return Fail();
    ++m_position;
    --m_depth;
    return true;
}

bool ClsJsonParser::ParseArray(ClsJson& value)
{
    ++m_position;
    if (++m_depth > s_depth_max)
        return Fail();
    const bool fresh = value.GetType() != ClsJson::eArray;
    SkipWhiteSpace();
    if (*m_position != ']') {
        for (unsigned long index = 0;; ++index) {
            ClsJson* element = fresh ? ClsJsonNode::AppendElement(value) : &value[index];
            if (element == nullptr || !ParseValue(*element))
                return Fail();
            if (*m_position != ',')
                break;
            ++m_position;
        }
    }
    if (fresh)
        ClsJsonNode::FitElements(value);
    if (*m_position != ']')
        return Fail();
    ++m_position;
    --m_depth;
    return true;
}

bool ClsJsonParser::ParseString(ClsJson& value)
{
    const char* start = ++m_position;
    const char* p = start;
    bool plain = true;
    for (;;) {
        while (!s_bytes.parseStop[static_cast<unsigned char>(*p)])
            ++p;
        char c = *p;
        if (c == '"')
            break;
        if (c == 0) {
            m_position = p;
            return Fail();
        }
        if (c == '\n') {
            ++m_line;
            ++p;
            continue;
        }
        plain = false;
        if (c == '\\') {
            // A backslash pairs with the byte after it, whatever that is, except the terminator.
            if (p[1] == 0) {
                m_position = p + 1;
                return Fail();
            }
            if (p[1] == '\n')
                ++m_line;
            p += 2;
        } else {
            ++p;
        }
    }
    if (plain) {
        ClsJsonNode::SetText(value, start, static_cast<unsigned long>(p - start));
    } else {
        ClsString text;
        Unescape(start, p, text);
        ClsJsonNode::SetText(value, text, text.Length());
    }
    m_position = p + 1;
    return true;
}

bool ClsJsonParser::ParseNumber(ClsJson& value)
{
    const char* start = m_position;
    const char* p = start;
    bool negative = *p == '-';
    if (negative)
        ++p;
    if (!IsDigit(*p)) {
        m_position = p;
        return false;
    }
    // The magnitude saturates one above the largest positive value, which is the smallest negative one.
    constexpr uint64_t limit = uint64_t(1) << 63;
    uint64_t magnitude = 0;
    for (; IsDigit(*p); ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    bool fraction = false;
    bool exponent = false;
    if (*p == '.') {
        fraction = true;
        if (!IsDigit(*++p)) {
            m_position = p;
            return false;
        }
        while (IsDigit(*p))
            ++p;
    }
    if (*p == 'e' || *p == 'E') {
        exponent = true;
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!IsDigit(*p)) {
            m_position = p;
            return false;
        }
        while (IsDigit(*p))
            ++p;
    }
    m_position = p;
    if (fraction) {
        ClsJsonNode::SetScalar(value, ClsJson::eReal, ReadReal(start, p));
        return true;
    }
    long long integer;
    if (exponent)
        integer = ClsJson::RealToInteger(ReadReal(start, p));
    else if (negative)
        integer = magnitude == limit ? INT64_MIN : -static_cast<long long>(magnitude);
    else
        integer = magnitude == limit ? INT64_MAX : static_cast<long long>(magnitude);
    ClsJsonNode::SetScalar(value, ClsJson::eInteger, integer);
    return true;
}

// ---- ClsJsonPrinter ----

ClsJsonPrinter::ClsJsonPrinter() = default;

bool ClsJsonPrinter::Print(const ClsJson& value, ClsString& text, bool indent)
{
    m_indent = indent;
    m_trimReals = true;
    Run(value, text);
    return true;
}

void ClsJsonPrinter::PrintTextForm(const ClsJson& value, ClsString& text)
{
    m_indent = false;
    m_trimReals = false;
    Run(value, text);
}

void ClsJsonPrinter::Run(const ClsJson& value, ClsString& text)
{
    m_depth = 0;
    m_output.Clear();
    PrintNode(value);
    m_output.TakeText(text);
}

// Before a member or element: the separator from the one before, then the indentation.
void ClsJsonPrinter::StartEntry(bool first)
{
    if (!first)
        m_output.Append(',');
    if (m_indent) {
        m_output.Append('\n');
        m_output.AppendSpaces(2 * static_cast<unsigned long>(m_depth));
    }
}

// After the last member or element: back one level; only the outermost bracket gets a line of its own.
void ClsJsonPrinter::EndContainer()
{
    --m_depth;
    if (m_indent && m_depth == 0)
        m_output.Append('\n');
}

void ClsJsonPrinter::PrintNode(const ClsJson& value)
{
    switch (value.GetType()) {
    case ClsJson::eString: {
        unsigned long length = 0;
        const char* text = ClsJsonNode::TextOf(value, length);
        m_output.Append('"');
        m_output.AppendEscaped(text, length);
        m_output.Append('"');
        return;
    }
    case ClsJson::eInteger:
        m_output.AppendInteger(ClsJsonNode::Scalar<long long>(value));
        return;
    case ClsJson::eReal:
        m_output.AppendReal(ClsJsonNode::Scalar<double>(value), m_trimReals);
        return;
    case ClsJson::eBool:
        if (ClsJsonNode::Scalar<bool>(value))
            m_output.Append("true", 4);
        else
            m_output.Append("false", 5);
        return;
    case ClsJson::eObject: {
        m_output.Append('{');
        ++m_depth;
        bool first = true;
        ClsJsonNode::ForEachMember(value, [&](const char* name, unsigned long length, const ClsJson& member) {
            StartEntry(first);
            first = false;
            m_output.Append('"');
            m_output.AppendEscaped(name, length);
            m_output.Append("\":", 2);
            PrintNode(member);
        });
        EndContainer();
        m_output.Append('}');
        return;
    }
    case ClsJson::eArray: {
        m_output.Append('[');
        ++m_depth;
        unsigned long count = ClsJsonNode::Count(value);
        for (unsigned long i = 0; i < count; ++i) {
            StartEntry(i == 0);
            PrintNode(ClsJsonNode::Element(value, i));
        }
        EndContainer();
        m_output.Append(']');
        return;
    }
    default:
        m_output.Append("null", 4);
        return;
    }
}
