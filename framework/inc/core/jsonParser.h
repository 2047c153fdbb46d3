// JSON text: the parser that turns it into a ClsJson tree, the printer that writes a tree compact or
// indented by two spaces, and the escaping of string bodies that both share with ClsJson::GetString.
// The parser is a lenient recursive descent over the caller's bytes in place: text after the value is
// ignored, a comma may close an object's members, member names may stand in single quotes, and an
// integer with an exponent stays an integer ("2e3" is 2000). Member names are escaped and unescaped as
// string bodies are, so every name survives a print and a parse.
#pragma once

#include "json.h"
#include "string2.h"

#include <cstdint>

// A growing byte buffer for building JSON text; hands the text to a ClsString without copying it.
// One thread at a time; allocates as it grows. When memory runs out it takes no more bytes and hands
// over an empty text.
class ClsJsonWriter {
public:
    ClsJsonWriter() = default;
    ~ClsJsonWriter();
    ClsJsonWriter(const ClsJsonWriter&) = delete;
    ClsJsonWriter& operator=(const ClsJsonWriter&) = delete;

    void Append(char c)
    {
        if (m_length + 1 >= m_capacity && !Grow(1))
            return;
        m_data[m_length++] = c;
    }
    void Append(const char* bytes, unsigned long count);
    void AppendSpaces(unsigned long count);
    void AppendInteger(long long value);   // "%lld"
    // "%lf" (six decimals); with trim, trailing zeros and then a trailing point are cut, never the first
    // character. A real that is not finite is written as null, which is the only JSON form it has.
    void AppendReal(double value, bool trim);
    // The JSON string body of length bytes of text (no quotes); see JsonEscape.
    void AppendEscaped(const char* text, unsigned long length);
    // Moves the text into text (replacing what it held); the writer is empty afterwards.
    void TakeText(ClsString& text);
    void Clear()
    {
        m_length = 0;
        m_failed = false;
    }

private:
    bool Grow(unsigned long extra);

    char* m_data = nullptr;
    unsigned long m_length = 0;
    unsigned long m_capacity = 0;
    bool m_failed = false;
};

// One parse at a time per object; separate objects may run on separate threads. Never throws.
class ClsJsonParser {
public:
    ClsJsonParser();
    ClsJsonParser(const ClsJsonParser&) = delete;
    ClsJsonParser& operator=(const ClsJsonParser&) = delete;

    // Parses one JSON value starting at byte start of text into value and returns true, or returns false
    // with "Error: invalid Json (line %d)" in error (the line where parsing stopped). An empty text makes
    // value null. A byte-order mark at start (UTF-8, or the bytes 0xFE 0xFF) is skipped. value is filled,
    // not replaced: pass a null value ("{}" and "[]" then leave it null); on failure it keeps what was
    // assigned before. Nesting deeper than s_depth_max objects and arrays fails. Allocates.
    bool Parse(const ClsString& text, ClsJson& value, ClsString& error, unsigned long start = 0);

    static constexpr int s_depth_max = 512;

private:
    bool ParseValue(ClsJson& value);
    bool ParseObject(ClsJson& value);
    bool ParseArray(ClsJson& value);
    bool ParseString(ClsJson& value);
    bool ParseNumber(ClsJson& value);
    bool ReadName(ClsString& name);
    void SkipWhiteSpace();
    bool Fail();

    const char* m_position = nullptr; // in the caller's zero-terminated text
    bool m_failed = false;
    char m_message[1024];
    int32_t m_line = 0;
    int m_depth = 0;
};

// One print at a time per object; separate objects may run on separate threads.
class ClsJsonPrinter {
public:
    ClsJsonPrinter();
    ClsJsonPrinter(const ClsJsonPrinter&) = delete;
    ClsJsonPrinter& operator=(const ClsJsonPrinter&) = delete;

    // Writes value as JSON text into text (replacing what it held): compact without any white space, or
    // with indent every member and element on a line of its own, two spaces per level. Member names are
    // escaped as strings are; reals with six decimals, trailing zeros cut. Always true. Allocates.
    bool Print(const ClsJson& value, ClsString& text, bool indent);

private:
    friend class ClsJson;

    // The text form of ClsJson::GetString: compact, member names escaped, reals with all six decimals.
    void PrintTextForm(const ClsJson& value, ClsString& text);
    void Run(const ClsJson& value, ClsString& text);
    void PrintNode(const ClsJson& value);
    void StartEntry(bool first);
    void EndContainer();

    ClsJsonWriter m_output;
    bool m_indent = false;
    int32_t m_depth = 0;
    bool m_trimReals = true;
};

// The JSON string body of a text (no surrounding quotes): backspace, tab, line feed, form feed, carriage
// return, double quote, slash and backslash as a backslash pair, other bytes below 0x20 as \u00XX, all
// else unchanged; bytes 0xF8-0xFF, which never occur in UTF-8, are kept as they are.
ClsString JsonEscape(const ClsString& text);
// The text of a JSON string body: escape pairs decoded, \u escapes (surrogate pairs included) appended
// as UTF-8; a lone surrogate, \u0000 and an unknown escape give nothing. Bytes 0xF8-0xFF are kept as they are.
ClsString JsonUnescape(const ClsString& body);
