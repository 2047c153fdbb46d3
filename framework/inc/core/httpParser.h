// The text form of HTTP/1.x message heads. ClsHttpParser reads a head (everything before the blank line,
// without the final "\r\n\r\n") into a request or response, and form-encoded text into parameters; it is a
// forgiving scanner that moves from one expected token to the next, so odd heads mostly parse into odd
// values rather than fail. ClsHttpPrinter writes heads and refuses any field that would break the framing.
#pragma once

#include "http.h"

#include <initializer_list>

// One parse at a time per parser object; any thread may use its own parser. Allocates, never blocks.
class ClsHttpParser {
public:
    // Each empties error first. An empty text succeeds without touching the target; headers and parameters
    // are appended to what the target already holds. On failure error holds the reason (empty for a status
    // line without a status code) and the target may hold the parts parsed before the failure.
    bool ParseRequest(ClsString text, ClsHttpRequest& request, ClsString& error);
    bool ParseResponse(ClsString text, ClsHttpResponse& response, ClsString& error);
    // name=value pairs joined by "&"; values are percent-decoded, names kept as they are.
    bool ParseParameters(ClsString text, ClsList<ClsHttpParameter>& parameters, ClsString& error);

    // A span [start, end) of the input.
    struct Token {
        unsigned long start = 0;
        unsigned long end = 0;
    };
    ClsString GetToken(const Token& token) const;

    // Skips blanks and tabs; true when it skipped any.
    bool ParseWhitespace();
    // Whether the input continues with text at the current position.
    bool NextEqual(const char* text) const;
    bool Equal(const Token& a, const Token& b) const;
    void GeneralError(const char* text);
    void ParsingError();

private:
    void Start(ClsString& text);
    bool Finish(ClsString& error);
    // Moves to the next occurrence of text; token is what lay before it. Without an occurrence: to the end
    // when toEnd, else a failure.
    bool DiscardUntil(const char* text, bool toEnd, Token& token);
    // The same for the earliest occurrence of any of texts.
    bool DiscardUntil2(bool toEnd, Token& token, std::initializer_list<const char*> texts);
    // Skips as many bytes as text has, without comparing them; fails at the end of the input.
    bool Discard(const char* text);
    // The scan behind both: false (nothing moved) when no text occurs and toEnd is false.
    bool Seek(std::initializer_list<const char*> texts, bool toEnd, Token& token);
    // "Error on line %d, %s '%s'", or without the quoted text when text is null.
    void Fail(const char* what, const char* text);

    bool ParseRequestLine(ClsHttpRequest& request);
    bool ParseQuery(ClsHttpRequest& request);
    bool ParseStatusLine(ClsHttpResponse& response);
    bool ParseHeaders(ClsHttpData& data);
    bool ParseHeader(ClsHttpHeader& header);
    bool ParseSubValues(ClsHttpHeader& header);

    ClsString m_strInput;
    const char* m_pInput = "";
    unsigned long m_nLength = 0;
    unsigned long m_nPos = 0;
    bool m_bError = false;
    ClsString m_strError;
    int m_nLine = 1;
};

// Prints message heads. A printer object is reused freely; one print at a time. Allocates, never blocks.
class ClsHttpPrinter {
public:
    ClsHttpPrinter() = default;
    ~ClsHttpPrinter();
    ClsHttpPrinter(const ClsHttpPrinter&) = delete;
    ClsHttpPrinter& operator=(const ClsHttpPrinter&) = delete;

    // The whole head, ending in the blank line. False, with text empty, when a field holds a line break or
    // another control byte, or when a field of the request or status line holds a blank: such a field
    // would let its content write further header lines or requests.
    bool PrintRequest(const ClsHttpRequest& request, ClsString& text);
    bool PrintResponse(const ClsHttpResponse& response, ClsString& text);
    // Print into the buffer; a null message asserts and prints nothing.
    bool PrintRequest(const ClsHttpRequest* request);
    bool PrintResponse(const ClsHttpResponse* response);
    // Appends text to the buffer.
    void Output(const char* text);

private:
    void PrintHeaders(const ClsHttpData& data);
    void Take(ClsString& text);
    void Reset();

    char* m_pBuffer = nullptr;   // malloc'ed
    unsigned long m_nLength = 0;
    unsigned long m_nCapacity = 0;
    bool m_bFailed = false;      // the buffer could not grow
};

// True when text is fit for one field of a head line: no control byte (CR and LF included), and no
// blank either when blanks is false.
bool IsHttpFieldText(const ClsString& text, bool blanks);
// True when a head as received (without its final "\r\n\r\n") has lines that every reader splits alike:
// no zero byte; every line ended by "\r\n" alone, so no bare CR or LF anywhere; no line after the first
// beginning with a blank or tab (an obsolete folded line); and every header line a name of visible
// characters directly followed by ":". The parser above reads lines more loosely, and a front end reading
// the same bytes differently would frame the message differently. Allocates nothing.
bool IsHttpHeadStrict(const char* head, unsigned long length);
// True when a request head's first line is "method SP target SP version": three parts of visible bytes
// (bytes above 0x7f pass) split by single spaces, nothing before, between or after them. The parser above
// skips blanks and lets a part run on over the line end, so a line without its version would take the next
// header line into its target. Allocates nothing.
bool IsHttpRequestLineStrict(const char* head, unsigned long length);
// A chunk-size line as received (without its "\r\n"): hexadecimal digits, optionally blanks and chunk
// extensions after them; size receives the number. False for anything else, and for a control byte (tab
// aside) anywhere in the line: a reader that ends lines at a bare LF or CR would read the chunks otherwise.
// Allocates nothing.
bool ParseHttpChunkLine(const char* line, unsigned long length, unsigned long& size);
// True when a trailer line as received (without its "\r\n", and not the empty line that ends the trailer)
// is one header line as IsHttpHeadStrict wants it, with no control byte but tab in its value either.
bool IsHttpTrailerLineStrict(const char* line, unsigned long length);
