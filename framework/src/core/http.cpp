// HTTP messages, cookies and percent-encoding (see http.h).
#include "http.h"

#include "crypto.h"
#include "date.h"

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Gives the first parameter of that name, or null; later ones of the same name are not reached.
ClsList<ClsHttpParameter>::Node* FindParameter(const ClsList<ClsHttpParameter>& list, const ClsString& name)
{
    ClsList<ClsHttpParameter>::Node* node = list.GetHead();
    while (node != nullptr && node->m_value.name != name)
        node = node->m_next;
    return node;
}

} // namespace

// A plain value wins over the parameters. Without one they are joined: id=7 followed by a nameless
// Secure gives "id=7; Secure".
ClsString ClsHttpHeader::GetText() const
{
    if (!value.IsEmpty())
        return value;
    ClsString text;
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        if (node != parameters.GetHead())
            text += "; ";
        if (!node->m_value.name.IsEmpty()) {
            text += node->m_value.name;
            text += "=";
        }
        text += node->m_value.value;
    }
    return text;
}

ClsList<ClsHttpHeader>::Node* ClsHttpData::FindExact(const ClsString& name) const
{
    ClsList<ClsHttpHeader>::Node* node = headers.GetHead();
    while (node != nullptr && node->m_value.name != name)
        node = node->m_next;
    return node;
}

// Takes the first header whose name matches without regard to case; value is left untouched when
// there is none.
bool ClsHttpData::getHeader(const ClsString& name, ClsString& value) const
{
    for (auto* node = headers.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.name.Compare(name, true) == 0) {
            value = node->m_value.value;
            return true;
        }
    }
    return false;
}

// A header of the right name that lacks the parameter does not end the search, so a cookie is also
// found in a second Cookie header.
bool ClsHttpData::getHeader(const ClsString& name, const ClsString& parameter, ClsString& value) const
{
    if (parameter.IsEmpty())
        return getHeader(name, value);
    for (auto* node = headers.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.name != name)
            continue;
        if (auto* found = FindParameter(node->m_value.parameters, parameter)) {
            value = found->m_value.value;
            return true;
        }
    }
    return false;
}

bool ClsHttpData::setHeader(const ClsString& name, const ClsString& value)
{
    auto* node = FindExact(name);
    if (node == nullptr)
        return addHeader(name, value);
    node->m_value.value = value;
    // The old parameters belong to the replaced value and would still answer the lookup by
    // parameter.
    node->m_value.parameters.RemoveAll();
    return true;
}

bool ClsHttpData::setHeader(const ClsString& name, const ClsString& parameter, const ClsString& value)
{
    if (parameter.IsEmpty())
        return setHeader(name, value);
    auto* node = FindExact(name);
    if (node == nullptr)
        return addHeader(name, parameter, value);
    ClsHttpHeader& header = node->m_value;
    // GetText prefers the plain value, so one left here would be printed in place of the changed
    // parameter. A parsed header has both.
    header.value.Free();
    if (auto* found = FindParameter(header.parameters, parameter))
        found->m_value.value = value;
    else
        header.parameters.AddTail(ClsHttpParameter(parameter, value));
    return true;
}

bool ClsHttpData::addHeader(const ClsString& name, const ClsString& value)
{
    headers.AddTail(ClsHttpHeader(name, value));
    return true;
}

bool ClsHttpData::addHeader(const ClsString& name, const ClsString& parameter, const ClsString& value)
{
    if (parameter.IsEmpty())
        return addHeader(name, value);
    // The value stays empty so that GetText builds the text from the parameters.
    ClsHttpHeader header(name, ClsString());
    header.parameters.AddTail(ClsHttpParameter(parameter, value));
    headers.AddTail(std::move(header));
    return true;
}

bool ClsHttpData::removeHeader(const ClsString& name) { return headers.Remove(FindExact(name)); }

bool ClsHttpData::getCookie(const ClsString& name, ClsString& value) const
{
    return getHeader("Cookie", name, value);
}

bool ClsHttpRequest::getParameter(const ClsString& name, ClsString& value) const
{
    auto* node = FindParameter(parameters, name);
    if (node == nullptr)
        return false;
    value = node->m_value.value;
    return true;
}

void ClsHttpRequest::addParameter(const ClsString& name, const ClsString& value)
{
    parameters.AddTail(ClsHttpParameter(name, value));
}

void ClsHttpRequest::setCookie(const ClsString& name, const ClsString& value) { setHeader("Cookie", name, value); }

// Tells whether the head itself says where the body ends. A Content-Length is enough by being
// there; its number is not read.
bool ClsHttpResponse::HasFramedBody() const
{
    ClsString value;
    if (getHeader("Content-Length", value))
        return true;
    return getHeader("Transfer-Encoding", value) && value.Find("chunked", true) >= 0;
}

void ClsHttpResponse::setCookie(const ClsString& name, const ClsString& value, const ClsString& domain,
                                const ClsDateTime& expires)
{
    // Each call adds a header of its own, since one Set-Cookie carries one cookie. The cookie's
    // pair must come first, as readers take the first pair for the cookie and the rest for its
    // attributes.
    ClsHttpHeader header("Set-Cookie", ClsString());
    header.parameters.AddTail(ClsHttpParameter(name, value));
    if (!domain.IsEmpty())
        header.parameters.AddTail(ClsHttpParameter("Domain", domain));
    header.parameters.AddTail(ClsHttpParameter("Path", "/"));
    header.parameters.AddTail(ClsHttpParameter("Expires", expires.InternetFormat()));
    header.parameters.AddTail(ClsHttpParameter("SameSite", "Lax"));
    // An empty name makes GetText print the bare word without an equals sign.
    header.parameters.AddTail(ClsHttpParameter(ClsString(), "Secure"));
    header.parameters.AddTail(ClsHttpParameter(ClsString(), "HttpOnly"));
    headers.AddTail(std::move(header));
}

ClsString encodeURIComponent(const ClsString& text)
{
    // The URL encoder keeps letters, digits and "-._~"; a URI component also keeps these five.
    ClsString encoded;
    encoded.Attach(url_encode(text, "!'()*"));
    return encoded;
}

ClsString decodeURIComponent(const ClsString& text)
{
    ClsString decoded;
    // Decoding never lengthens the text, as three characters become one, so the input's length is
    // enough.
    char* out = decoded.Alloc(text.Length());
    if (out == nullptr)
        return decoded;
    for (const char* p = text; *p != 0; ++p) {
        // "%41" becomes 4 * 16 + 1 = 65, the letter A. A percent sign without two hex digits is
        // copied as it stands, so "100%" survives; at the end of the text the zero byte fails the
        // digit test before anything behind it is read.
        if (p[0] == '%' && IsHexDigit(p[1]) && IsHexDigit(p[2])) {
            *out++ = static_cast<char>((fromHex(p[1]) << 4) | fromHex(p[2]));
            // With the loop's own step this passes all three characters.
            p += 2;
            continue;
        }
        *out++ = *p;
    }
    *out = 0;
    return decoded;
}

char toHex(char value) { return to_hex(value); }

// Expects a hex digit and does not check; decodeURIComponent tests with IsHexDigit first.
char fromHex(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<char>(digit - '0');
    char lower = (digit >= 'A' && digit <= 'Z') ? static_cast<char>(digit - 'A' + 'a') : digit;
    // 'a' is 97, so 97 - 87 gives 10, and 'f' gives 15.
    return static_cast<char>(lower - 87);
}
