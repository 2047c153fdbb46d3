// HTTP head parser and printer (see httpParser.h). The parser walks one zero-terminated copy of the head
// with a position; every step skips to the next expected token, and once a step has failed every later
// step fails too, so the parse functions read as the plain sequence of what a head holds.
#include "httpParser.h"

#include "log.h"
#include "numeric.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// Caps an error message, which may quote input of any length.
constexpr unsigned long s_max_error = 1024;
constexpr unsigned long s_output_step = 65535;
constexpr int s_status_digits = 3;
} // namespace

// ---- Parser: scanning primitives ----

void ClsHttpParser::Start(ClsString& text)
{
    // m_pInput points into m_strInput, so the string must stay unchanged until Finish.
    m_strInput = std::move(text);
    m_pInput = m_strInput;
    m_nLength = strlen(m_pInput);   // an embedded zero byte ends the head
    m_nPos = 0;
    m_bError = false;
    m_strError.Free();
    m_nLine = 1;
}

// Ends every parse, failed or not: it releases the copy and points m_pInput at an empty text, so
// nothing refers to freed memory. The result tells of failure, not the message, which
// ParseStatusLine can leave empty.
bool ClsHttpParser::Finish(ClsString& error)
{
    error = m_strError;
    m_strInput.Free();
    m_pInput = "";
    m_nLength = 0;
    m_nPos = 0;
    return !m_bError;
}

// A token is a pair of offsets into the current input, the end not included, so it must be read
// before Finish. An empty or reversed range gives an empty string.
ClsString ClsHttpParser::GetToken(const Token& token) const
{
    if (token.end <= token.start || token.end > m_nLength)
        return ClsString();
    return ClsString(m_pInput + token.start, token.end - token.start);
}

// Skips blanks and tabs but no line ends, so it cannot slip from an empty value into the next
// header.
bool ClsHttpParser::ParseWhitespace()
{
    unsigned long start = m_nPos;
    while (m_nPos < m_nLength && (m_pInput[m_nPos] == ' ' || m_pInput[m_nPos] == '\t'))
        ++m_nPos;
    return m_nPos != start;
}

// Only looks and does not move. The length test comes first so that memcmp stays inside the input.
bool ClsHttpParser::NextEqual(const char* text) const
{
    unsigned long length = strlen(text);
    return m_nPos + length <= m_nLength && memcmp(m_pInput + m_nPos, text, length) == 0;
}

bool ClsHttpParser::Equal(const Token& a, const Token& b) const { return GetToken(a) == GetToken(b); }

void ClsHttpParser::GeneralError(const char* text)
{
    m_bError = true;
    m_strError = ClsString(text, std::min<unsigned long>(strlen(text), s_max_error));
}

void ClsHttpParser::ParsingError()
{
    m_bError = true;
    m_strError.Format("Error: invalid http (line %d)", m_nLine);
}

void ClsHttpParser::Fail(const char* what, const char* text)
{
    ClsString message;
    if (text != nullptr)
        message.Format("Error on line %d, %s '%s'", m_nLine, what, text);
    else
        message.Format("Error on line %d, %s", m_nLine, what);
    GeneralError(message);
}

// The token becomes the text before the match, and the position stops on the match without passing
// it. With toEnd, input without a match is taken whole; otherwise a miss changes neither position
// nor token.
bool ClsHttpParser::Seek(std::initializer_list<const char*> texts, bool toEnd, Token& token)
{
    // One walk that stops at the first text found: searching each text through the whole rest would
    // make a head of many short lines cost the square of its length.
    const char* earliest = nullptr;
    for (const char* at = m_pInput + m_nPos; *at != 0 && earliest == nullptr; ++at) {
        for (const char* text : texts) {
            // Comparing the first character saves most strncmp calls, and strncmp stops at the
            // zero byte, so a match cannot run past the end.
            if (*at == *text && strncmp(at, text, strlen(text)) == 0) {
                earliest = at;
                break;
            }
        }
    }
    if (earliest == nullptr && !toEnd)
        return false;
    token.start = m_nPos;
    m_nPos = earliest != nullptr ? static_cast<unsigned long>(earliest - m_pInput) : m_nLength;
    token.end = m_nPos;
    return true;
}

// Leaves the position on the found text; the caller passes it with Discard.
bool ClsHttpParser::DiscardUntil(const char* text, bool toEnd, Token& token)
{
    if (m_bError)
        return false;
    if (Seek({text}, toEnd, token))
        return true;
    Fail("Could not find", text);
    return false;
}

// Does not tell which text was found; callers ask NextEqual.
bool ClsHttpParser::DiscardUntil2(bool toEnd, Token& token, std::initializer_list<const char*> texts)
{
    if (m_bError)
        return false;
    if (Seek(texts, toEnd, token))
        return true;
    Fail("Could not find expected token", nullptr);
    return false;
}

// Moves on by the length of the text without comparing it, so the caller must know what stands
// there. It fails when the input is too short, as after a search that ran to the end.
bool ClsHttpParser::Discard(const char* text)
{
    if (m_bError)
        return false;
    unsigned long length = strlen(text);
    if (m_nPos + length > m_nLength) {
        GeneralError("End of statement reached");
        return false;
    }
    m_nPos += length;
    return true;
}

// ---- Parser: heads ----

bool ClsHttpParser::ParseRequest(ClsString text, ClsHttpRequest& request, ClsString& error)
{
    error.Free();
    // An empty text counts as success and leaves the request as it was.
    if (text.IsEmpty()) {
        m_bError = false;
        return true;
    }
    Start(text);
    // The headers are read only after a good first line, but Finish runs either way. What is
    // parsed is added to lists the request may already hold, so a reused object keeps its old
    // entries.
    if (ParseRequestLine(request))
        ParseHeaders(request);
    return Finish(error);
}

bool ClsHttpParser::ParseResponse(ClsString text, ClsHttpResponse& response, ClsString& error)
{
    error.Free();
    if (text.IsEmpty()) {
        m_bError = false;
        return true;
    }
    Start(text);
    if (ParseStatusLine(response))
        ParseHeaders(response);
    return Finish(error);
}

// Takes the line apart from left to right. "GET /a%20b?x=1#f HTTP/1.1" gives method GET, path "/a
// b", parameter x with value 1, fragment f and version HTTP/1.1.
bool ClsHttpParser::ParseRequestLine(ClsHttpRequest& request)
{
    Token token;
    ParseWhitespace();
    if (!DiscardUntil(" ", false, token))
        return false;
    request.method = GetToken(token);

    // The target: origin form (/path?query#fragment) or absolute form (scheme://host:port/path...).
    ParseWhitespace();
    // What stops this search decides the form: "/" at once means a path with no host, "://" means
    // the token is a scheme, and a plain ":" means it is a host with a port, as in
    // "example.com:443".
    if (!DiscardUntil2(false, token, {"://", ":", "/", "?", "#", " "}))
        return false;
    bool hasHost = false;
    if (NextEqual("://")) {
        request.scheme = GetToken(token);
        // The second search replaces the token, which then holds the host instead of the scheme.
        if (!Discard("://") || !DiscardUntil2(false, token, {":", "/", "?", "#", " "}))
            return false;
        hasHost = true;
    } else if (NextEqual(":")) {
        hasHost = true;
    }
    if (hasHost)
        request.host = GetToken(token);
    if (NextEqual(":")) {
        if (!Discard(":") || !DiscardUntil2(false, token, {"/", "?", "#", " "}))
            return false;
        request.port = GetToken(token);
    }
    if (NextEqual("/")) {
        if (!DiscardUntil2(false, token, {"?", "#", " "}))
            return false;
        // The path is decoded after it has been cut out, so an encoded question mark stays part of
        // it. The token begins at the slash, which is therefore kept.
        request.path = decodeURIComponent(GetToken(token));
    }
    if (NextEqual("?") && (!Discard("?") || !ParseQuery(request)))
        return false;
    if (NextEqual("#")) {
        if (!Discard("#") || !DiscardUntil(" ", false, token))
            return false;
        request.fragment = GetToken(token);
    }
    if (!Discard(" "))
        return false;

    ParseWhitespace();
    // The line end may be missing, so a head that consists of the first line alone is accepted.
    if (!DiscardUntil("\r\n", true, token))
        return false;
    request.version = GetToken(token);
    return !NextEqual("\r\n") || Discard("\r\n");
}

// Reads name=value pairs until a "#" or a blank, which it leaves for ParseRequestLine. Values are
// decoded and names kept as sent; the printer matches this by encoding values only.
bool ClsHttpParser::ParseQuery(ClsHttpRequest& request)
{
    for (;;) {
        Token name;
        Token value;
        if (!DiscardUntil("=", false, name) || !Discard("=") || !DiscardUntil2(false, value, {"&", "#", " "}))
            return false;
        request.parameters.AddTail(ClsHttpParameter(GetToken(name), decodeURIComponent(GetToken(value))));
        if (!NextEqual("&"))
            return true;
        Discard("&");
    }
}

bool ClsHttpParser::ParseStatusLine(ClsHttpResponse& response)
{
    Token token;
    ParseWhitespace();
    if (!DiscardUntil(" ", false, token) || !Discard(" "))
        return false;
    response.version = GetToken(token);

    ParseWhitespace();
    // Exactly three digits and then the blank before the reason. Read leniently, "0204" would be a bodiless
    // 204 whose declared body stays on the connection as the next response, "2" or "99999" no status at
    // all, and a line end right behind the code, skipped as the blank, would make the next line (a framing
    // header) the reason. A code run on into other text ("200X") is no code either.
    int status = 0;
    int digits = 0;
    // Reads up to four digits, one more than allowed, so that "0204" is seen as too long and
    // refused below. The limit also keeps status from overflowing on a long run of digits.
    while (m_nPos < m_nLength && m_pInput[m_nPos] >= '0' && m_pInput[m_nPos] <= '9' && digits <= s_status_digits) {
        status = status * 10 + (m_pInput[m_nPos++] - '0');
        ++digits;
    }
    if (digits != s_status_digits || (m_nPos < m_nLength && m_pInput[m_nPos] != ' ')) {
        m_bError = true;
        return false;
    }
    response.status = status;
    // The end of the input in place of the blank fails here.
    if (!Discard(" "))
        return false;

    ParseWhitespace();
    // The reason may be empty, and it may be the last thing in the input.
    if (!DiscardUntil("\r\n", true, token))
        return false;
    response.reason = GetToken(token);
    return !NextEqual("\r\n") || Discard("\r\n");
}

// Runs to the end of the input, so the head must come without its closing empty line: that line
// has no colon, and ParseHeader would fail on it.
bool ClsHttpParser::ParseHeaders(ClsHttpData& data)
{
    while (m_nPos < m_nLength) {
        ClsHttpHeader header;
        bool ok = ParseHeader(header);
        if (!ok)
            return false;
        data.headers.AddTail(std::move(header));
    }
    return true;
}

// Reads the same text twice, once whole and once in pieces. "Set-Cookie: id=a%20b; Path=/" keeps
// the value "id=a%20b; Path=/" and also gives the parameters id with "a b" and Path with "/".
bool ClsHttpParser::ParseHeader(ClsHttpHeader& header)
{
    Token token;
    ParseWhitespace();
    if (!DiscardUntil(":", false, token) || !Discard(":"))
        return false;
    header.name = GetToken(token);

    ParseWhitespace();
    unsigned long valueStart = m_nPos;
    if (!DiscardUntil("\r\n", true, token))
        return false;
    // The value is kept as it was sent: header values are no URI components, and a credential such as a
    // sign-in's password must reach its check byte for byte. Only the sub-values below are decoded.
    header.value = GetToken(token);

    // The sub-values are split on the encoded text, so an encoded separator stays inside its value.
    m_nPos = valueStart;
    return ParseSubValues(header);
}

// Each pass reads up to the next separator. An equals sign makes the piece a name for the pass
// after it; a semicolon, a comma or the line end makes it a value.
bool ClsHttpParser::ParseSubValues(ClsHttpHeader& header)
{
    ClsString name;
    for (;;) {
        Token token;
        ParseWhitespace();
        if (!DiscardUntil2(true, token, {"=", ",", ";", "\r\n"}))
            return false;
        if (NextEqual("=")) {
            name = GetToken(token);
            Discard("=");
            continue;
        }
        ClsString value = decodeURIComponent(GetToken(token));
        // Empty pieces are dropped, so a trailing semicolon adds no parameter.
        if (!value.IsEmpty())
            header.parameters.AddTail(ClsHttpParameter(name, value));
        if (NextEqual(";") || NextEqual(",")) {
            // Without this, the bare Secure in "Path=/; Secure" would be stored under the name
            // Path.
            name.Free();
            // Serves the comma as well, since Discard goes by length alone.
            Discard(";");
            continue;
        }
        return !NextEqual("\r\n") || Discard("\r\n");
    }
}

// Like ParseQuery, but for a text that holds nothing else: a value ends at "&" or at the end, and
// blanks or "#" belong to it. Pairs read before a failure stay in the list.
bool ClsHttpParser::ParseParameters(ClsString text, ClsList<ClsHttpParameter>& parameters, ClsString& error)
{
    error.Free();
    if (text.IsEmpty()) {
        m_bError = false;
        return true;
    }
    Start(text);
    ParseWhitespace();
    for (;;) {
        Token name;
        Token value;
        // Failures leave the loop rather than the function, so that Finish still releases the
        // input.
        if (!DiscardUntil("=", false, name) || !Discard("=") || !DiscardUntil("&", true, value))
            break;
        parameters.AddTail(ClsHttpParameter(GetToken(name), decodeURIComponent(GetToken(value))));
        if (!NextEqual("&"))
            break;
        Discard("&");
    }
    if (!m_bError) {
        ParseWhitespace();
        if (m_nPos < m_nLength)
            Fail("Unexpected character(s) at end-of-file", m_pInput + m_nPos);
    }
    return Finish(error);
}

// ---- Printer ----

bool IsHttpFieldText(const ClsString& text, bool blanks)
{
    for (const char* p = text; *p != 0; ++p) {
        auto byte = static_cast<unsigned char>(*p);
        // Bytes from 0x80 up pass, so UTF-8 text is accepted; a tab or a blank passes only where
        // blanks is set.
        if (byte < 0x20 || byte == 0x7f) {
            if (byte != '\t' || !blanks)
                return false;
        } else if (byte == ' ' && !blanks) {
            return false;
        }
    }
    return true;
}

namespace {
// Wants a colon with a name before it and no blank in that name. "Host : a" is refused, and so is
// a line that starts with a blank to continue the one before.
bool IsHeaderLineStrict(const char* line, unsigned long length)
{
    const char* colon = static_cast<const char*>(memchr(line, ':', length));
    if (colon == nullptr || colon == line)
        return false;
    for (const char* p = line; p < colon; ++p) {
        // As a signed char, a byte from 0x80 up would be negative and count as a control byte.
        auto byte = static_cast<unsigned char>(*p);
        if (byte <= ' ' || byte == 0x7f)
            return false;
    }
    return true;
}

// No control byte but tab: a bare CR or LF inside a line ends it early for some readers.
bool IsLineText(const char* line, unsigned long length)
{
    for (unsigned long i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(line[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

// Gives the index of the next character that is no blank, or length when there is none.
unsigned long SkipLineBlanks(const char* line, unsigned long length, unsigned long at)
{
    while (at < length && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return at;
}
} // namespace

// Takes the line without its line end. "1A;x=1" gives 1 * 16 + 10 = 26. size may already hold part
// of the number when the result is false.
bool ParseHttpChunkLine(const char* line, unsigned long length, unsigned long& size)
{
    if (!IsLineText(line, length))
        return false;
    unsigned long at = SkipLineBlanks(line, length, 0);
    // At least one digit is needed; an empty line must not pass as size 0, which ends a chunked
    // body.
    if (at == length || ClsHexDigitValue(line[at]) < 0)
        return false;
    size = 0;
    for (; at < length && ClsHexDigitValue(line[at]) >= 0; ++at) {
        // The next shift would push set bits out at the top and turn a huge size into a small one.
        // Leading zeros do not trigger it.
        if (size > (ULONG_MAX >> 4))
            return false;
        size = (size << 4) | static_cast<unsigned long>(ClsHexDigitValue(line[at]));
    }
    at = SkipLineBlanks(line, length, at);
    // Extensions are not read, only checked above for bytes that would split the line.
    return at == length || line[at] == ';';
}

bool IsHttpTrailerLineStrict(const char* line, unsigned long length)
{
    return IsLineText(line, length) && IsHeaderLineStrict(line, length);
}

// Takes the head without the line end of its last header: one that ends in CR LF leaves an empty
// last line, which has no colon and is refused.
bool IsHttpHeadStrict(const char* head, unsigned long length)
{
    // The parser stops at the first zero byte, so headers behind one would go unread.
    if (memchr(head, 0, length) != nullptr)
        return false;
    for (unsigned long start = 0, line = 0;; ++line) {
        unsigned long end = start;
        while (end < length && head[end] != '\r' && head[end] != '\n')
            ++end;
        // Only CR followed by LF ends a line; either one alone is refused. The length is tested
        // before the byte after the CR is read.
        if (end < length && (head[end] != '\r' || end + 1 == length || head[end + 1] != '\n'))
            return false;
        // The start line is checked by whoever reads its version; each later line is one header.
        if (line > 0 && !IsHeaderLineStrict(head + start, end - start))
            return false;
        if (end == length)
            return true;
        start = end + 2;
    }
}

// Wants three parts with exactly one blank between them, as in "GET / HTTP/1.1". It looks only as
// far as the first CR.
bool IsHttpRequestLineStrict(const char* head, unsigned long length)
{
    const auto* end = static_cast<const char*>(memchr(head, '\r', length));
    unsigned long lineLength = end != nullptr ? static_cast<unsigned long>(end - head) : length;
    int parts = 0;
    bool inPart = false;
    for (unsigned long i = 0; i < lineLength; ++i) {
        auto byte = static_cast<unsigned char>(head[i]);
        if (byte == ' ') {
            // A blank outside a part is a leading or a doubled one.
            if (!inPart)
                return false;
            inPart = false;
        } else if (byte < ' ' || byte == 0x7f) {
            return false;
        } else if (!inPart) {
            ++parts;
            inPart = true;
        }
    }
    // A blank at the end of the line leaves inPart false.
    return parts == 3 && inPart;
}

ClsHttpPrinter::~ClsHttpPrinter() { Reset(); }

void ClsHttpPrinter::Reset()
{
    free(m_pBuffer);
    m_pBuffer = nullptr;
    m_nLength = 0;
    m_nCapacity = 0;
    m_bFailed = false;
}

// Appends to the buffer. Once memory has run out every later call does nothing, so the print
// functions check m_bFailed once at the end instead of after each piece.
void ClsHttpPrinter::Output(const char* text)
{
    unsigned long length = strlen(text);
    if (m_bFailed || length == 0)
        return;
    // One byte more for the terminating zero. m_nLength does not count it, so the next piece
    // overwrites it.
    unsigned long needed = m_nLength + length + 1;
    if (needed > m_nCapacity) {
        // Grows by a fixed step, so small pieces do not each cost a realloc; a piece larger than
        // the step gets just what it needs.
        unsigned long capacity = std::max(m_nCapacity + s_output_step, needed);
        auto* grown = static_cast<char*>(realloc(m_pBuffer, capacity));
        if (grown == nullptr) {
            Trace("realloc() failed\n");
            // The old buffer is still owned after a failed realloc, and Reset frees it.
            m_bFailed = true;
            return;
        }
        m_pBuffer = grown;
        m_nCapacity = capacity;
    }
    memcpy(m_pBuffer + m_nLength, text, length + 1);
    m_nLength += length;
}

// Hands out the printed text and empties the printer; after a failure or with nothing printed, the
// text is empty.
void ClsHttpPrinter::Take(ClsString& text)
{
    if (m_bFailed || m_pBuffer == nullptr)
        text.Free();
    else
        text = ClsString(m_pBuffer, m_nLength);
    Reset();
}

// Resets first, so nothing from an earlier print is left in front, and again on failure, so the
// caller gets an empty text rather than half a request.
bool ClsHttpPrinter::PrintRequest(const ClsHttpRequest& request, ClsString& text)
{
    Reset();
    bool ok = PrintRequest(&request) && !m_bFailed;
    if (!ok)
        Reset();
    Take(text);
    return ok;
}

bool ClsHttpPrinter::PrintResponse(const ClsHttpResponse& response, ClsString& text)
{
    Reset();
    bool ok = PrintResponse(&response) && !m_bFailed;
    if (!ok)
        Reset();
    Take(text);
    return ok;
}

namespace {
// A line break inside a name or value would start a header of its own. Value and parameters are
// both checked, although GetText prints only one of them.
bool HeadersPrintable(const ClsHttpData& data)
{
    for (auto* node = data.headers.GetHead(); node != nullptr; node = node->m_next) {
        const ClsHttpHeader& header = node->m_value;
        if (!IsHttpFieldText(header.name, false) || !IsHttpFieldText(header.value, true))
            return false;
        for (auto* sub = header.parameters.GetHead(); sub != nullptr; sub = sub->m_next) {
            if (!IsHttpFieldText(sub->m_value.name, true) || !IsHttpFieldText(sub->m_value.value, true))
                return false;
        }
    }
    return true;
}

// A blank in one of these fields would split the request line into more than three parts. The path
// is printed as it stands, so blanks in it must already be encoded. Parameter values are not
// checked because they are encoded when printed.
bool RequestPrintable(const ClsHttpRequest& request)
{
    for (const ClsString* field : {&request.method, &request.scheme, &request.host, &request.port, &request.path,
                                   &request.fragment, &request.version}) {
        if (!IsHttpFieldText(*field, false))
            return false;
    }
    for (auto* node = request.parameters.GetHead(); node != nullptr; node = node->m_next) {
        if (!IsHttpFieldText(node->m_value.name, false))
            return false;
    }
    return HeadersPrintable(request);
}
} // namespace

bool ClsHttpPrinter::PrintRequest(const ClsHttpRequest* request)
{
    if (request == nullptr) {
        Assert("FALSE", "httpParser.cpp", __LINE__);
        return false;
    }
    // Checked before the first Output, so a refused request leaves nothing in the buffer.
    if (!RequestPrintable(*request)) {
        Trace("PrintRequest() failed; a field holds a line break, a control byte or a misplaced blank\n");
        return false;
    }
    Output(request->method);
    Output(" ");
    // A scheme or a port puts the host into the target; with a host alone the target begins with
    // the path, and the host appears only in the Host header.
    if (!request->scheme.IsEmpty() || !request->port.IsEmpty()) {
        if (!request->scheme.IsEmpty()) {
            Output(request->scheme);
            Output("://");
        }
        Output(request->host);
        if (!request->port.IsEmpty()) {
            Output(":");
            Output(request->port);
        }
    }
    Output(request->path);
    for (auto* node = request->parameters.GetHead(); node != nullptr; node = node->m_next) {
        Output(node == request->parameters.GetHead() ? "?" : "&");
        Output(node->m_value.name);
        Output("=");
        Output(encodeURIComponent(node->m_value.value));
    }
    Output(" ");
    Output(request->version);
    Output("\r\n");
    ClsString ignored;
    // A Host header set by the caller wins; adding a second one would make the request invalid.
    if (!request->host.IsEmpty() && !request->getHeader("Host", ignored)) {
        Output("Host: ");
        Output(request->host);
        if (!request->port.IsEmpty()) {
            Output(":");
            Output(request->port);
        }
        Output("\r\n");
    }
    PrintHeaders(*request);
    // The empty line that ends the head.
    Output("\r\n");
    return true;
}

bool ClsHttpPrinter::PrintResponse(const ClsHttpResponse* response)
{
    if (response == nullptr) {
        Assert("FALSE", "httpParser.cpp", __LINE__);
        return false;
    }
    // The reason may hold blanks, as in "Not Found"; the version may not, since a blank ends it.
    if (!IsHttpFieldText(response->version, false) || !IsHttpFieldText(response->reason, true) ||
        !HeadersPrintable(*response)) {
        Trace("PrintResponse() failed; a field holds a line break, a control byte or a misplaced blank\n");
        return false;
    }
    char status[16];
    ClsSnprintf(status, sizeof status, "%d", response->status);
    Output(response->version);
    Output(" ");
    Output(status);
    Output(" ");
    Output(response->reason);
    Output("\r\n");
    PrintHeaders(*response);
    Output("\r\n");
    return true;
}

void ClsHttpPrinter::PrintHeaders(const ClsHttpData& data)
{
    for (auto* node = data.headers.GetHead(); node != nullptr; node = node->m_next) {
        Output(node->m_value.name);
        Output(": ");
        // A parsed header still has its plain value, so it goes out as it came in; one built from
        // parameters is joined here.
        Output(node->m_value.GetText());
        Output("\r\n");
    }
}
