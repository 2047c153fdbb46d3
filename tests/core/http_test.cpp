// HTTP messages: header look-up rules, sub-values and cookies, query parameters, percent-encoding.
#include "date.h"
#include "http.h"
#include "support.h"

#include <string>
#include <vector>

namespace {

// "name: text" for every header, in list order.
std::vector<std::string> HeaderLines(const ClsHttpData& data)
{
    std::vector<std::string> lines;
    for (auto* node = data.headers.GetHead(); node != nullptr; node = node->m_next)
        lines.push_back(std::string(node->m_value.name) + ": " + std::string(node->m_value.GetText()));
    return lines;
}

} // namespace

TEST(HttpMessageTest, SessionCookieSharesOneCookieHeaderAndIsReplacedInPlace)
{
    ClsHttpRequest request;
    request.setCookie("SESSIONID", "abc");
    EXPECT_EQ(HeaderLines(request), std::vector<std::string>({"Cookie: SESSIONID=abc"}));

    // The new value takes the place of the old one, so SESSIONID stays in front of theme. Both
    // cookies share one header, joined by "; ".
    request.setCookie("SESSIONID", "xyz");
    request.setCookie("theme", "dark");
    EXPECT_EQ(HeaderLines(request), std::vector<std::string>({"Cookie: SESSIONID=xyz; theme=dark"}));
    ClsString value;
    EXPECT_TRUE(request.getCookie("SESSIONID", value));
    EXPECT_STREQ(value, "xyz");
    // Cookie names compare by exact case, unlike the names in the plain header look-up.
    EXPECT_FALSE(request.getCookie("sessionid", value));
}

TEST(HttpMessageTest, EmptySubValueNameSetsThePlainValueAndDropsSubValues)
{
    ClsHttpRequest request;
    request.addHeader("Host", "part", "p");
    // An empty sub-value name addresses the plain value. The sub-value "part" has to go, or the
    // header would hold two competing texts.
    request.setHeader("Host", "", "h");
    // This one is an ASSERT because the next lines dereference the head of the list, which would
    // be null if the list were empty.
    ASSERT_EQ(request.headers.GetCount(), 1u);
    EXPECT_STREQ(request.headers.GetHead()->m_value.value, "h");
    EXPECT_TRUE(request.headers.GetHead()->m_value.parameters.IsEmpty());

    // And the other way: a sub-value empties the plain value of the same header.
    request.setHeader("Host", "port", "8080");
    EXPECT_EQ(HeaderLines(request), std::vector<std::string>({"Host: port=8080"}));
}

// Reading a whole header ignores case, while setting and removing compare names exactly. Code that
// replaces a header therefore has to use the stored spelling, or it ends up with two headers, as
// happens below.
TEST(HttpMessageTest, OnlyPlainGetHeaderIgnoresCase)
{
    ClsHttpResponse response;
    response.addHeader("Content-Length", "5");
    ClsString value = "untouched";
    EXPECT_TRUE(response.getHeader("content-length", value));
    EXPECT_STREQ(value, "5");
    EXPECT_FALSE(response.removeHeader("content-length"));
    EXPECT_TRUE(response.setHeader("content-length", "6"));   // no exact match: appends a second header
    EXPECT_EQ(HeaderLines(response), std::vector<std::string>({"Content-Length: 5", "content-length: 6"}));
    EXPECT_TRUE(response.removeHeader("Content-Length"));
    EXPECT_EQ(HeaderLines(response), std::vector<std::string>({"content-length: 6"}));
    // A failed look-up leaves the output argument alone, so a caller may put a default into it
    // beforehand.
    value = "untouched";
    EXPECT_FALSE(response.getHeader("Missing", value));
    EXPECT_STREQ(value, "untouched");
}

// The search doesn't stop at the first header of the right name: the first Cookie header holds
// just "a", so "b" is found in the next one. Of the two that hold it, the earlier wins, which
// gives "2" and not "3". The header name is matched by exact case.
TEST(HttpMessageTest, SubValueLookUpSearchesEveryHeaderOfThatExactName)
{
    ClsHttpData data;
    data.addHeader("Cookie", "a", "1");
    data.addHeader("cookie", "b", "lower");
    data.addHeader("Cookie", "b", "2");
    data.addHeader("Cookie", "b", "3");
    ClsString value;
    EXPECT_TRUE(data.getHeader("Cookie", "b", value));
    EXPECT_STREQ(value, "2");
    EXPECT_TRUE(data.getHeader("cookie", "b", value));
    EXPECT_STREQ(value, "lower");
    EXPECT_FALSE(data.getHeader("Cookie", "c", value));
    EXPECT_FALSE(data.getHeader("COOKIE", "a", value));
    // An unnamed sub-value prints as its value alone.
    data.addHeader("Accept", "", "x");
    // Setting q drops the plain value x, which is why x is missing from the expected line. The
    // unnamed sub-value is then put in front by hand, through the tail of the list, since Accept
    // was added last.
    data.setHeader("Accept", "q", "1");
    data.headers.GetTail()->m_value.parameters.AddHead(ClsHttpParameter("", "text/html"));
    EXPECT_EQ(HeaderLines(data).back(), "Accept: text/html; q=1");
}

// Adding a parameter never replaces one: both id entries stay, and the look-up returns the first,
// "12". Values are held unencoded, as encoding belongs to printing, and names compare by exact
// case.
TEST(HttpMessageTest, QueryParametersKeepTheirOrderAndRawValues)
{
    ClsHttpRequest request;
    request.addParameter("id", "12");
    request.addParameter("q", "a b&c");
    request.addParameter("id", "13");
    ClsString value;
    EXPECT_TRUE(request.getParameter("id", value));
    EXPECT_STREQ(value, "12");
    EXPECT_TRUE(request.getParameter("q", value));
    EXPECT_STREQ(value, "a b&c");
    EXPECT_FALSE(request.getParameter("ID", value));

    // The copy has to own its lists. If it shared nodes with the source, the additions would show
    // up in the request below.
    ClsHttpRequest copy(request);
    copy.addParameter("more", "1");
    copy.addHeader("X", "y");
    EXPECT_EQ(request.parameters.GetCount(), 3u);
    EXPECT_TRUE(request.headers.IsEmpty());
}

// Unlike request cookies, each call adds a header of its own, even for a name already set. An
// empty domain leaves out the Domain attribute altogether instead of printing it empty.
TEST(HttpMessageTest, ResponseCookieCarriesItsAttributesInOrder)
{
    ClsDateTime expires(2024, 3, 1, 12, 0, 0);
    // The expected date comes from the same formatting method, so this test pins the place of the
    // date among the attributes and not its format.
    std::string date(expires.InternetFormat());
    ClsHttpResponse response;
    response.setCookie("SESSIONID", "abc", "example.org", expires);
    response.setCookie("SESSIONID", "def", "", expires);
    EXPECT_EQ(HeaderLines(response),
              std::vector<std::string>({
                  "Set-Cookie: SESSIONID=abc; Domain=example.org; Path=/; Expires=" + date +
                      "; SameSite=Lax; Secure; HttpOnly",
                  "Set-Cookie: SESSIONID=def; Path=/; Expires=" + date + "; SameSite=Lax; Secure; HttpOnly",
              }));
}

TEST(UrlEncodingTest, EncodesAndDecodesComponents)
{
    // The table is run in both directions. A blank becomes %20 and not '+', hex digits are written
    // in upper case, and encoding works byte by byte, so the two bytes of \xC3\xA9 give two
    // escapes.
    struct Case {
        const char* plain;
        const char* encoded;
    } const cases[] = {
        {"a b&c=d/\xC3\xA9", "a%20b%26c%3Dd%2F%C3%A9"},
        {"AZaz09!'()*-._~", "AZaz09!'()*-._~"},
        {"+?#%", "%2B%3F%23%25"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(encodeURIComponent(c.plain), c.encoded) << c.plain;
        EXPECT_STREQ(decodeURIComponent(c.encoded), c.plain) << c.encoded;
    }
}

TEST(UrlEncodingTest, DecodingKeepsWhatIsNoEscape)
{
    // An escape needs '%' and two hex digits, in either case; anything else is copied as it
    // stands. In "%%41" the first '%' is followed by "%4", which is no hex pair, so it stays and
    // reading resumes at "%41", giving "%A". The '+' is not turned into a blank.
    struct Case {
        const char* input;
        const char* decoded;
    } const cases[] = {
        {"100%", "100%"},
        {"a%4", "a%4"},
        {"%zz%4g", "%zz%4g"},
        {"a+b", "a+b"},
        {"%c3%A9", "\xC3\xA9"},
        {"%%41", "%A"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(decodeURIComponent(c.input), c.decoded) << c.input;
}

TEST(UrlEncodingTest, HexDigits)
{
    EXPECT_EQ(toHex(0), '0');
    EXPECT_EQ(toHex(10), 'A');
    // Just the low four bits count: 0x3F has 15 in them and gives 'F', so a caller need not mask
    // the upper half first.
    EXPECT_EQ(toHex(static_cast<char>(0x3F)), 'F');
    EXPECT_EQ(fromHex('7'), 7);
    EXPECT_EQ(fromHex('b'), 11);
    EXPECT_EQ(fromHex('F'), 15);
}
