// HTTP head parser and printer: request and status lines (origin and absolute form), header values with
// their sub-values, form parameters, the parser's error texts, and printed heads including refused fields.
#include "httpParser.h"
#include "support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens a parameter list into name and value pairs in list order, so one comparison checks the
// count, the order, the names and the values together. Duplicate names stay as separate pairs.
Pairs ToPairs(const ClsList<ClsHttpParameter>& list)
{
    Pairs pairs;
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next)
        pairs.emplace_back(std::string(node->m_value.name), std::string(node->m_value.value));
    return pairs;
}

// One header in comparable form: the value as a whole and the sub-values split from it. The
// defaulted comparison covers the three fields, so a test that lists a header has to state its
// split as well as its text.
struct HeaderView {
    std::string name;
    std::string value;
    Pairs subValues;
    bool operator==(const HeaderView&) const = default;
};

std::vector<HeaderView> Headers(const ClsHttpData& data)
{
    std::vector<HeaderView> headers;
    // The plain value field is read here, not GetText(), so a parsed header shows the text the
    // parser stored rather than one put together from the sub-values.
    for (auto* node = data.headers.GetHead(); node != nullptr; node = node->m_next)
        headers.push_back({std::string(node->m_value.name), std::string(node->m_value.value),
                           ToPairs(node->m_value.parameters)});
    return headers;
}

// Returns whatever the printer left in text, also when it refuses the request; the refusal test
// relies on this to see that nothing was printed. The result flag is optional, so tests that
// compare the full text can leave it out.
std::string Print(const ClsHttpRequest& request, bool* ok = nullptr)
{
    ClsHttpPrinter printer;
    ClsString text;
    bool printed = printer.PrintRequest(request, text);
    if (ok != nullptr)
        *ok = printed;
    return std::string(text);
}

} // namespace

// The heads given to the parser end after the last header, without the closing blank line: CR LF
// stands between lines and not behind the last one.
TEST(HttpParserTest, ResponseHeadsGiveStatusLineAndHeaders)
{
    ClsHttpParser parser;
    ClsHttpResponse response;
    ClsString error;
    ASSERT_TRUE(parser.ParseResponse("HTTP/1.1 200 OK\r\nContent-Length: 5", response, error)) << error;
    EXPECT_STREQ(response.version, "HTTP/1.1");
    EXPECT_EQ(response.status, 200);
    EXPECT_STREQ(response.reason, "OK");
    // A value without separators still yields one sub-value, with an empty name: "5" becomes {"",
    // "5"}.
    EXPECT_EQ(Headers(response), (std::vector<HeaderView> {{"Content-Length", "5", {{"", "5"}}}}));

    ClsHttpResponse typed;
    // The reason phrase keeps its own blank, so just the first two blanks divide the status line.
    // Content-Type is divided at ';' and X-List at ','. An encoded comma does not divide: a%2Cb
    // stays one piece and then decodes to "a,b". An empty value gives no sub-values at all, not
    // one empty sub-value.
    ASSERT_TRUE(parser.ParseResponse("HTTP/1.0 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
                                     "X-List: a%2Cb, c\r\nX-Empty:",
                                     typed, error));
    EXPECT_EQ(typed.status, 404);
    EXPECT_STREQ(typed.reason, "Not Found");
    EXPECT_EQ(Headers(typed), (std::vector<HeaderView> {
                                  {"Content-Type", "text/html; charset=utf-8", {{"", "text/html"}, {"charset", "utf-8"}}},
                                  // Kept as sent as a whole; the sub-values are split on the encoded
                                  // text, then decoded.
                                  {"X-List", "a%2Cb, c", {{"", "a,b"}, {"", "c"}}},
                                  {"X-Empty", "", {}},
                              }));
}

TEST(HttpParserTest, RequestLinesInOriginAndAbsoluteForm)
{
    ClsHttpParser parser;
    ClsString error;
    ClsHttpRequest origin;
    // The '?' divides the target into path and parameters. The Host header does not fill the host
    // field: scheme and host stay empty, since they come from the request line alone.
    ASSERT_TRUE(parser.ParseRequest("GET /songs/?id=12&simple=true HTTP/1.1\r\nHost: h", origin, error)) << error;
    EXPECT_STREQ(origin.method, "GET");
    EXPECT_STREQ(origin.path, "/songs/");
    EXPECT_EQ(ToPairs(origin.parameters), (Pairs {{"id", "12"}, {"simple", "true"}}));
    EXPECT_STREQ(origin.version, "HTTP/1.1");
    EXPECT_TRUE(origin.scheme.IsEmpty());
    EXPECT_TRUE(origin.host.IsEmpty());
    EXPECT_EQ(Headers(origin), (std::vector<HeaderView> {{"Host", "h", {{"", "h"}}}}));

    ClsHttpRequest absolute;
    // Path and parameter values are decoded after the target has been divided: /a%20b gives "/a b"
    // and %41 gives "A". The fragment is cut off at '#' and does not end up in the value of x.
    ASSERT_TRUE(parser.ParseRequest("GET http://h:8080/a%20b?x=%41#top HTTP/1.1", absolute, error)) << error;
    EXPECT_STREQ(absolute.scheme, "http");
    EXPECT_STREQ(absolute.host, "h");
    EXPECT_STREQ(absolute.port, "8080");
    EXPECT_STREQ(absolute.path, "/a b");
    EXPECT_EQ(ToPairs(absolute.parameters), (Pairs {{"x", "A"}}));
    EXPECT_STREQ(absolute.fragment, "top");
    EXPECT_STREQ(absolute.version, "HTTP/1.1");

    ClsHttpRequest authority;
    // With CONNECT the target is a bare host and port, without scheme or slash, so h:443 must be
    // divided at the colon and the path must stay empty.
    ASSERT_TRUE(parser.ParseRequest("CONNECT h:443 HTTP/1.1\r\nHost: h:443", authority, error)) << error;
    EXPECT_STREQ(authority.host, "h");
    EXPECT_STREQ(authority.port, "443");
    EXPECT_TRUE(authority.path.IsEmpty());
}

TEST(HttpParserTest, MalformedHeadsFailWithTheirErrorTexts)
{
    // The request flag selects the parse method. An empty error means that the parse fails without
    // a message. The status code has to be exactly three digits followed by a blank: 20, 0204 and
    // 2x0 fail, and so does a tab after 200. In the case with 200 directly before CR LF, the next
    // blank belongs to the Content-Length line and must not be taken for the missing one.
    struct Case {
        const char* head;
        bool request;
        const char* error;
    } cases[] = {
        // The blank after the status code is missing: the end of the input comes too early.
        {"HTTP/1.1 204", false, "End of statement reached"},
        {"HTTP/1.1 200X OK", false, ""},
        {"HTTP/1.1 200\tOK", false, ""},
        {"HTTP/1.1 200 OK\r\nBroken", false, "Error on line 1, Could not find ':'"},
        {"HTTP/1.1 OK", false, ""},
        {"HTTP/1.1 2000000000000 OK", false, ""},
        {"HTTP/1.1 2 OK", false, ""},
        {"HTTP/1.1 20 OK", false, ""},
        {"HTTP/1.1 0204 No Content", false, ""},
        {"HTTP/1.1 99999 Big", false, ""},
        {"HTTP/1.1 2x0 OK", false, ""},
        {"HTTP/1.1 200\r\nContent-Length: 2", false, ""},
        {"GARBAGE", false, "Error on line 1, Could not find ' '"},
        {"GET", true, "Error on line 1, Could not find ' '"},
        {"GET noslash", true, "Error on line 1, Could not find expected token"},
        {"GET /x?novalue HTTP/1.1", true, "Error on line 1, Could not find '='"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        ClsHttpParser parser;
        // Starting from a stale text shows that the parser overwrites the error even where it has
        // no message to give.
        ClsString error("stale");
        ClsHttpRequest request;
        ClsHttpResponse response;
        bool ok = c.request ? parser.ParseRequest(c.head, request, error) : parser.ParseResponse(c.head, response, error);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(error, c.error);
    }
}

// The search for ':' runs on over the CR LF, so the name swallows the line break. The same line at
// the very end of a head has no later colon to find and fails, as the case table above shows.
TEST(HttpParserTest, LineWithoutColonBeforeAnotherHeaderBecomesPartOfItsName)
{
    ClsHttpParser parser;
    ClsHttpResponse response;
    ClsString error;
    ASSERT_TRUE(parser.ParseResponse("HTTP/1.1 200 OK\r\nBroken\r\nX: y", response, error));
    EXPECT_EQ(Headers(response), (std::vector<HeaderView> {{"Broken\r\nX", "y", {{"", "y"}}}}));
}

TEST(HttpParserTest, EmptyTextSucceedsAndHeadersAppendToTheTarget)
{
    ClsHttpParser parser;
    ClsString error;
    ClsHttpResponse response;
    response.addHeader("Kept", "1");
    // Empty text counts as success and leaves the status at 0, so a caller can't tell from the
    // result alone that a status line was read.
    EXPECT_TRUE(parser.ParseResponse("", response, error));
    EXPECT_EQ(response.status, 0);
    // The parser does not clear the target first. Kept was added before both calls and stays in
    // front of A, so a response used for a second parse would gather the headers of both heads.
    ASSERT_TRUE(parser.ParseResponse("HTTP/1.1 200 OK\r\nA: 2", response, error));
    EXPECT_EQ(Headers(response).size(), 2u);
    EXPECT_EQ(Headers(response)[0].name, "Kept");
}

// The largest head a connection reads (1 MiB) as short header lines: each line's search for its separators
// must stop at that line, or the parse takes minutes and a peer can hold a thread with one head.
TEST(HttpParserTest, HeadOfAMebibyteOfShortLinesParsesWhole)
{
    std::string head = "HTTP/1.1 200 OK";
    size_t lines = 0;
    // Each round adds 5 bytes. From the 15 bytes of the status line the loop ends after 209711
    // rounds with 1048570 bytes, just below 1 MiB, and the round count doubles as the expected
    // number of headers.
    for (; head.size() < 1048576 - 10; ++lines)
        head += "\r\na:b";
    ClsHttpParser parser;
    ClsString error;
    ClsHttpResponse response;
    ASSERT_TRUE(parser.ParseResponse(ClsString(head.c_str()), response, error)) << error;
    EXPECT_EQ(Headers(response).size(), lines);
    EXPECT_EQ(Headers(response).back(), (HeaderView {"a", "b", {{"", "b"}}}));
}

TEST(HttpParserTest, FormParametersDecodeValuesButNotNames)
{
    ClsHttpParser parser;
    ClsString error;
    ClsList<ClsHttpParameter> parameters;
    // Leading blanks are skipped, "e=" gives an empty value instead of an error, and '+' stays a
    // plus sign. The name a%20b stays encoded, so a look-up by name has to use the encoded form.
    ASSERT_TRUE(parser.ParseParameters("  a%20b=c%20d&e=&f=%41+", parameters, error)) << error;
    EXPECT_EQ(ToPairs(parameters), (Pairs {{"a%20b", "c d"}, {"e", ""}, {"f", "A+"}}));

    ClsList<ClsHttpParameter> broken;
    // A piece without '=' fails the whole parse, with the same text that a query in a request line
    // gives.
    EXPECT_FALSE(parser.ParseParameters("a=1&b", broken, error));
    EXPECT_STREQ(error, "Error on line 1, Could not find '='");
}

// Headers print in the order they were set, so Cookie comes before Host in the first request. The
// head ends with an empty line.
TEST(HttpPrinterTest, RequestHeadsInOriginAndAbsoluteForm)
{
    ClsHttpRequest request;
    request.method = "GET";
    request.path = "/songFiles";
    request.addParameter("id", "12");
    request.version = "HTTP/1.1";
    request.setCookie("SESSIONID", "abc");
    request.setHeader("Host", "h");
    EXPECT_EQ(Print(request), "GET /songFiles?id=12 HTTP/1.1\r\nCookie: SESSIONID=abc\r\nHost: h\r\n\r\n");

    // With scheme and host set, the target prints in absolute form and the printer writes a Host
    // header from host and port ahead of the stored headers. The first request leaves those fields
    // empty and prints just the Host header it was given. Parameter values are encoded, so the '&'
    // in "x y&z" becomes %26 and can't divide the query.
    ClsHttpRequest absolute;
    absolute.method = "GET";
    absolute.scheme = "http";
    absolute.host = "h";
    absolute.port = "8080";
    absolute.path = "/a";
    absolute.addParameter("q", "x y&z");
    absolute.addParameter("n", "1");
    absolute.version = "HTTP/1.1";
    absolute.addHeader("Empty", "");
    EXPECT_EQ(Print(absolute), "GET http://h:8080/a?q=x%20y%26z&n=1 HTTP/1.1\r\nHost: h:8080\r\nEmpty: \r\n\r\n");
}

TEST(HttpPrinterTest, ResponseHeadsPrintStatusLineAndSubValues)
{
    ClsHttpResponse response;
    response.version = "HTTP/1.1";
    response.status = 200;
    response.reason = "OK";
    // A named sub-value leaves no plain value to print, so the header text is put together as
    // name=value.
    response.addHeader("Keep-Alive", "timeout", "60");
    ClsHttpPrinter printer;
    ClsString text;
    ASSERT_TRUE(printer.PrintResponse(response, text));
    EXPECT_STREQ(text, "HTTP/1.1 200 OK\r\nKeep-Alive: timeout=60\r\n\r\n");
}

TEST(HttpPrinterTest, FieldsThatWouldBreakTheHeadAreRefused)
{
    // Each spoil function changes one field of a request that is otherwise printable. The lambdas
    // capture nothing, which is what lets them convert to the plain function pointer.
    struct Case {
        const char* what;
        void (*spoil)(ClsHttpRequest&);
    } cases[] = {
        {"header value with CR LF", [](ClsHttpRequest& r) { r.addHeader("X", "a\r\nInjected: 1"); }},
        {"header value with LF", [](ClsHttpRequest& r) { r.addHeader("X", "a\nb"); }},
        {"sub-value with CR", [](ClsHttpRequest& r) { r.setCookie("SESSIONID", "a\rb"); }},
        {"header name with blank", [](ClsHttpRequest& r) { r.addHeader("X Y", "1"); }},
        {"path with CR LF", [](ClsHttpRequest& r) { r.path = "/a\r\nHost: evil"; }},
        {"path with blank", [](ClsHttpRequest& r) { r.path = "/a HTTP/1.0\r\n"; }},
        {"host with LF", [](ClsHttpRequest& r) { r.host = "h\nX: 1"; }},
        {"parameter name with LF", [](ClsHttpRequest& r) { r.addParameter("a\nb", "1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsHttpRequest request;
        // These three fields alone make a printable request, as the last request in this test
        // shows, so a refusal below can come from nothing but the spoiled field.
        request.method = "GET";
        request.path = "/";
        request.version = "HTTP/1.1";
        c.spoil(request);
        LogCapture log;
        // Starting at true makes sure the false below was written by the printer's result. The
        // empty text shows that a refused head is not left half printed.
        bool ok = true;
        EXPECT_EQ(Print(request, &ok), "");
        EXPECT_FALSE(ok);
    }
    // The counterpart to the refusals: a tab is allowed inside a header value, and CR LF is
    // allowed in a parameter value because it leaves as %0D%0A. A parameter name holding LF is
    // refused in the table above.
    ClsHttpRequest fine;
    fine.method = "GET";
    fine.path = "/";
    fine.version = "HTTP/1.1";
    fine.addHeader("User-Agent", "Velmora 1.0\t(Linux)");
    fine.addParameter("q", "line\r\nbreak");   // values are percent-encoded
    EXPECT_EQ(Print(fine), "GET /?q=line%0D%0Abreak HTTP/1.1\r\nUser-Agent: Velmora 1.0\t(Linux)\r\n\r\n");
}

TEST(HttpPrinterTest, PrintedRequestParsesBackToTheSameMessage)
{
    ClsHttpRequest request;
    request.method = "POST";
    request.path = "/upload/";
    request.addParameter("name", "été & more");
    request.version = "HTTP/1.1";
    request.addHeader("Host", "h");
    request.setCookie("SESSIONID", "s1");
    ClsString text(Print(request).c_str());
    ClsHttpParser parser;
    ClsHttpRequest parsed;
    ClsString error;
    // The printer ends a head with CR LF twice, and the parser is given heads without that ending,
    // so the last four characters are cut off.
    ASSERT_TRUE(parser.ParseRequest(text.Left(text.Length() - 4), parsed, error)) << error;
    EXPECT_STREQ(parsed.method, "POST");
    EXPECT_STREQ(parsed.path, "/upload/");
    EXPECT_EQ(ToPairs(parsed.parameters), (Pairs {{"name", "été & more"}}));
    // The cookie was stored as a sub-value, but the parsed header also holds the full text
    // "SESSIONID=s1" as its value. Host comes first because it was added first.
    EXPECT_EQ(Headers(parsed), (std::vector<HeaderView> {{"Host", "h", {{"", "h"}}},
                                                          {"Cookie", "SESSIONID=s1", {{"SESSIONID", "s1"}}}}));
}
