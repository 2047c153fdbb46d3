// HTTP/1.x messages in memory: an ordered header list whose headers hold either a plain value or named
// sub-values ("name=value; ..."), the request and status lines, query parameters, cookies, and the
// percent-encoding of query values and header sub-values. Query values are held decoded and encoded only on
// printing; a header's plain value is held as it was sent.
// Plain values: any thread may use its own messages; nothing here locks or blocks, every change may allocate.
#pragma once

#include "list.h"
#include "string2.h"

class ClsDateTime;

// A query parameter, a form field, or one sub-value of a header.
class ClsHttpParameter {
public:
    ClsHttpParameter() = default;
    ClsHttpParameter(const ClsString& parameterName, const ClsString& parameterValue)
        : name(parameterName), value(parameterValue)
    {
    }

    ClsString name;
    ClsString value;
};

class ClsHttpHeader {
public:
    ClsHttpHeader() = default;
    ClsHttpHeader(const ClsString& headerName, const ClsString& headerValue) : name(headerName), value(headerValue) {}

    // The text after "name: ": the plain value when it is not empty, else the sub-values joined by "; ",
    // each as name=value (an unnamed one as its value alone).
    ClsString GetText() const;

    ClsString name;
    ClsString value;
    ClsList<ClsHttpParameter> parameters;
};

// The header list both messages share. Names may repeat; the list keeps insertion order. Only getHeader
// with a name alone ignores case; every other look-up compares names exactly.
class ClsHttpData {
public:
    // Value of the first header whose name equals name ignoring case; false (value untouched) when none.
    bool getHeader(const ClsString& name, ClsString& value) const;
    // With an empty parameter as above; otherwise the first sub-value named exactly parameter among the
    // headers named exactly name, in list order.
    bool getHeader(const ClsString& name, const ClsString& parameter, ClsString& value) const;
    // The first header named name takes value and loses its sub-values; without one a header is appended.
    bool setHeader(const ClsString& name, const ClsString& value);
    // With an empty parameter as above. Otherwise the first header named name loses its plain value and its
    // sub-value parameter is set (appended when absent); without such a header one is appended.
    bool setHeader(const ClsString& name, const ClsString& parameter, const ClsString& value);
    bool addHeader(const ClsString& name, const ClsString& value);
    // With an empty parameter a plain header; otherwise a header with an empty value and the one sub-value.
    bool addHeader(const ClsString& name, const ClsString& parameter, const ClsString& value);
    // Removes the first header named exactly name; false when there is none.
    bool removeHeader(const ClsString& name);
    // The sub-value name of the "Cookie" header.
    bool getCookie(const ClsString& name, ClsString& value) const;

    ClsList<ClsHttpHeader> headers;

private:
    ClsList<ClsHttpHeader>::Node* FindExact(const ClsString& name) const;
};

class ClsHttpRequest : public ClsHttpData {
public:
    // First query parameter named exactly name; false (value untouched) when none.
    bool getParameter(const ClsString& name, ClsString& value) const;
    // Appends a query parameter; the value is kept as given.
    void addParameter(const ClsString& name, const ClsString& value);
    // Sets one cookie; all cookies of a request share one "Cookie" header.
    void setCookie(const ClsString& name, const ClsString& value);

    ClsString method;
    ClsString scheme;
    ClsString host;
    ClsString port;
    ClsString path;                          // begins with "/"
    ClsList<ClsHttpParameter> parameters;    // values decoded
    ClsString fragment;
    ClsString version;                       // such as "HTTP/1.1"
};

class ClsHttpResponse : public ClsHttpData {
public:
    // Appends a "Set-Cookie" header: name=value, Domain (only when domain is not empty), Path=/, Expires
    // (expires in the Internet date form), SameSite=Lax (a page of another site never sends it along with
    // a request that changes something), Secure and HttpOnly.
    void setCookie(const ClsString& name, const ClsString& value, const ClsString& domain, const ClsDateTime& expires);
    // Whether the message itself says where its body ends (Content-Length, or chunked framing). A body
    // that merely ran until the connection closed may have been cut anywhere, so only a framed body, as
    // the connection checks it, is known to be whole.
    bool HasFramedBody() const;

    ClsString version;
    int status = 0;
    ClsString reason;
};

// Copies A-Z, a-z, 0-9 and ! ' ( ) * - . _ ~; every other byte (each byte of a non-ASCII character too)
// becomes "%" and two upper-case hexadecimal digits.
ClsString encodeURIComponent(const ClsString& text);
// "%" and two hexadecimal digits (either case) become that byte; everything else, a "%" without two
// digits after it and "+" included, is copied as it stands.
ClsString decodeURIComponent(const ClsString& text);
// The upper-case hexadecimal digit of the low four bits.
char toHex(char value);
// The value of a hexadecimal digit: a decimal digit minus "0", anything else its lower case minus 87.
// Callers check the digit first.
char fromHex(char digit);
