// ClsSocketHttp (see socketHttp.h). Each direction runs in two phases, head then body; the receive side
// reads the body by length, as a loop of chunk-size line / chunk / trailer lines, or until close, and then
// reports once. Every call out to the target is the last thing its frame does with the connection unless
// a watch shows the connection alive and the generation shows it was not reopened meanwhile.
#include "socketHttp.h"

#include "date.h"
#include "httpParser.h"
#include "log.h"
#include "numeric.h"

#include <climits>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/mman.h>
#include <utility>

ClsString g_strProxy;
int g_nProxyPort = 0;
ClsString g_strNoProxy;

HttpVersion ClsSocketHttp::s_max_version {1, 1};

namespace {
const unsigned char s_head_end[] = {'\r', '\n', '\r', '\n'};
const unsigned char s_line_end[] = {'\r', '\n'};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A Content-Length: decimal digits between optional blanks, without overflow.
bool ParseLength(const ClsString& text, unsigned long& value)
{
    const char* p = SkipBlanks(text);
    if (!IsDigit(*p))
        return false;
    value = 0;
    for (; IsDigit(*p); ++p) {
        unsigned long digit = static_cast<unsigned long>(*p - '0');
        if (value > (ULONG_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return *SkipBlanks(p) == 0;
}

// Exactly "HTTP/1.0" or "HTTP/1.1": anything behind the number (a bare LF and a header, say) would be a line
// that this reader swallows and another one reads.
bool ReadVersion(const ClsString& text, HttpVersion& version)
{
    for (HttpVersion known : {HttpVersion {1, 0}, HttpVersion {1, 1}}) {
        if (text == known.ToString()) {
            version = known;
            return true;
        }
    }
    return false;
}

// Statuses whose response ends at its head, whatever length it declares.
bool IsBodiless(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// A framing header whose text holds a "%" would frame the body differently for a reader that
// percent-decodes header values: the connection refuses it rather than guess.
bool FramingIsPlain(const char* head)
{
    for (const char* line = strstr(head, "\r\n"); line != nullptr;) {
        line += 2;
        const char* end = strstr(line, "\r\n");
        size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
        const char* name = SkipBlanks(line);
        const char* colon = static_cast<const char*>(memchr(line, ':', length));
        if (colon != nullptr && memchr(colon, '%', length - static_cast<size_t>(colon - line)) != nullptr) {
            size_t nameLength = static_cast<size_t>(colon - name);
            for (const char* framing : {"content-length", "transfer-encoding"}) {
                if (nameLength == strlen(framing) && strncasecmp(name, framing, nameLength) == 0)
                    return false;
            }
        }
        line = end;
    }
    return true;
}

// The parser stops at a zero byte, reads a folded line as a header of its own, keeps a bare LF or CR inside
// a value and takes a line without ":" into the next header's name. Such a head could hide or invent a
// framing header that a proxy in front reads otherwise, so the connection acts only on strict heads.
bool HeadIsWhole(const ClsString& head) { return IsHttpHeadStrict(head, head.Length()) && FramingIsPlain(head); }

// Some clients send an empty line before a request (older ones end a body with one): one is passed over,
// CRLF or a bare LF. Two, or anything else in front, stay in the head and fail it.
ClsString AfterOneEmptyLine(const ClsString& head)
{
    const char* text = head;
    unsigned long skip = strncmp(text, "\r\n", 2) == 0 ? 2 : text[0] == '\n' ? 1 : 0;
    return skip == 0 ? head : ClsString(text + skip, head.Length() - skip);
}

// Splits "name:port" (a port of 1 to 65535); anything else is all name.
void SplitHost(const ClsString& host, ClsString& name, int& port)
{
    name = host;
    port = 0;
    const char* colon = strrchr(host, ':');
    if (colon == nullptr || colon[1] == 0)
        return;
    long value = 0;
    for (const char* p = colon + 1; *p != 0; ++p) {
        if (!IsDigit(*p) || (value = value * 10 + (*p - '0')) > 65535)
            return;
    }
    if (value == 0)
        return;
    name = ClsString(host, static_cast<unsigned long>(colon - static_cast<const char*>(host)));
    port = static_cast<int>(value);
}

ClsString Environment(const char* lower, const char* upper)
{
    const char* value = getenv(lower);
    if ((value == nullptr || *value == 0) && upper != nullptr)
        value = getenv(upper);
    return ClsString(value);
}

// [scheme://][user[:password]@]host[:port][/...]; false for a value without a host or with a bad port.
bool ParseProxy(const ClsString& url, ClsString& host, int& port)
{
    const char* start = url;
    if (const char* scheme = strstr(start, "://"))
        start = scheme + 3;
    unsigned long length = strcspn(start, "/?#");
    ClsString authority(start, length);
    if (const char* at = strrchr(authority, '@'))
        authority = ClsString(at + 1);
    authority.Trim(false);
    const char* colon = strrchr(authority, ':');
    ClsString name;
    if (colon == nullptr) {
        name = authority;
        port = 0;
    } else {
        SplitHost(authority, name, port);
        if (port == 0)
            return false;
    }
    if (name.IsEmpty() || !IsHttpFieldText(name, false))
        return false;
    host = name;
    return true;
}

bool HasSuffixIgnoringCase(const ClsString& text, const ClsString& suffix)
{
    unsigned long length = text.Length();
    unsigned long suffixLength = suffix.Length();
    return suffixLength <= length && text.Right(suffixLength).Compare(suffix, true) == 0;
}
} // namespace

// ---- Versions and the system proxy ----

HttpVersion HttpVersion::FromString(const ClsString& text)
{
    HttpVersion version;
    if (!ReadVersion(text, version)) {
        Assert("false", "socketHttp.cpp", __LINE__);
        return HttpVersion {};
    }
    return version;
}

ClsString HttpVersion::ToString() const
{
    ClsString text;
    if (major == 1 || minor != 0)
        text.Format("HTTP/%hd.%hd", major, minor);
    else
        text.Format("HTTP/%hd", major);
    return text;
}

void ClsLoadSystemProxy()
{
    g_strProxy.Free();
    g_nProxyPort = 0;
    g_strNoProxy.Free();
    // The upper-case HTTP_PROXY is not read: programs run as CGI scripts get it from a request header.
    ClsString url = Environment("https_proxy", "HTTPS_PROXY");
    if (url.IsEmpty())
        url = Environment("http_proxy", nullptr);
    if (url.IsEmpty())
        return;
    ClsString host;
    int port = 0;
    if (!ParseProxy(url, host, port)) {
        Trace("Proxy setting '%s' ignored; it names no usable host and port\n", static_cast<const char*>(url));
        return;
    }
    g_strProxy = host;
    g_nProxyPort = port;
    g_strNoProxy = Environment("no_proxy", "NO_PROXY");
}

bool ClsIsProxyBypassed(const ClsString& host)
{
    if (g_strProxy.IsEmpty())
        return true;
    ClsList<ClsString> entries;
    g_strNoProxy.Split(",", entries);
    for (auto* node = entries.GetHead(); node != nullptr; node = node->m_next) {
        ClsString entry = node->m_value;
        entry.Trim(false);
        if (entry == "*")
            return true;
        int port = 0;
        SplitHost(ClsString(entry), entry, port);
        const char* name = entry;
        while (*name == '*' || *name == '.')
            ++name;
        ClsString domain(name);
        if (domain.IsEmpty())
            continue;
        ClsString dotted(".");
        dotted += domain;
        if (host.Compare(domain, true) == 0 || HasSuffixIgnoringCase(host, dotted))
            return true;
    }
    return false;
}

// ---- Target defaults ----

void ClsSocketHttpTarget::OnConnect(void*, int) {}
void ClsSocketHttpTarget::OnListen(void*, int) {}
void ClsSocketHttpTarget::OnSentRequest(void*, bool, ClsHttpRequest*, unsigned char*, unsigned long, bool&) {}
void ClsSocketHttpTarget::OnReceivedRequest(void*, bool, ClsHttpRequest*, unsigned char*, unsigned long, bool&) {}
unsigned long ClsSocketHttpTarget::RequestBodyLimit(void*, const ClsHttpRequest&, unsigned long limit)
{
    return limit;
}
void ClsSocketHttpTarget::OnSentResponse(void*, bool, ClsHttpResponse*, unsigned char*, unsigned long, bool&) {}
void ClsSocketHttpTarget::OnReceivedResponse(void*, bool, ClsHttpResponse*, unsigned char*, unsigned long, bool&) {}
void ClsSocketHttpTarget::OnClose(void*, int) {}

// ---- Set-up ----

unsigned char* ClsSocketHttp::AllocateBody(unsigned long length)
{
    auto* body = static_cast<unsigned char*>(malloc(length));
    if (body == nullptr || length < s_huge_body)
        return body;
    // The huge pages the body covers whole (malloc's block starts anywhere).
    const uintptr_t page = s_huge_page;
    uintptr_t start = (reinterpret_cast<uintptr_t>(body) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(body) + length) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    return body;
}

ClsSocketHttp::~ClsSocketHttp()
{
    ResetConnection();
    free(m_pResultBody);
}

void ClsSocketHttp::SetTarget(ClsSocketHttpTarget* target, void* context)
{
    m_pTarget = target;
    m_pContext = context;
}

void ClsSocketHttp::ResetConnection()
{
    free(std::exchange(m_pSendBody, nullptr));
    free(std::exchange(m_pReceiveBody, nullptr));
    m_nSendLength = 0;
    m_nReceiveLength = 0;
    m_nSendPhase = 0;
    m_nReceivePhase = 0;
    m_bSinking = false;
    m_nBodyLeft = 0;
    m_nPiece = 0;
    m_nPieceSize = 0;
    m_nSunk = 0;
    m_bTunnelling = false;
    m_nChunk = 0;
    m_bSkipNextSend = false;
    m_strSendHead.Free();
    m_strContinue.Free();
    m_bListening = false;
    m_bTlsRequested = false;
    m_bHeadOnly = false;
    m_bClose = false;
    m_bKeepAlive = false;
    m_bChunked = false;
    m_bToClose = false;
    m_nInterim = 0;
    m_nTrailer = 0;
    m_bRefused = false;
    m_bRefusing = false;
    m_bAnswering = false;
}

bool ClsSocketHttp::Open(bool bSecure, bool bNonBlocking)
{
    if (IsOpen())
        return false;
    ResetConnection();
    ++m_nGeneration;
    m_bServer = false;
    m_bViaProxy = false;
    m_version = s_max_version;
    m_bTlsRequested = bSecure;
    return ClsSocket::Open(bSecure && g_strProxy.IsEmpty(), bNonBlocking, true);
}

bool ClsSocketHttp::Connect(const ClsString& host, bool keepAlive)
{
    if (!IsOpen() || IsConnected())
        return false;
    m_strHost = host;
    SplitHost(host, m_strHostName, m_nHostPort);
    m_bServer = false;
    m_bKeepAlive = keepAlive;
    m_bClose = !keepAlive;
    m_bViaProxy = !ClsIsProxyBypassed(m_strHostName);
    // Open chose TLS knowing only whether a proxy is set; no_proxy may exempt this host.
    bool tlsNow = m_bTlsRequested && !m_bViaProxy;
    if (tlsNow != IsSecure()) {
        bool nonBlocking = IsNonBlocking();
        Close3();
        if (!ClsSocket::Open(tlsNow, nonBlocking, true))
            return false;
    }
    int port = m_bViaProxy ? (g_nProxyPort != 0 ? g_nProxyPort : 80)
                           : (m_nHostPort != 0 ? m_nHostPort : (m_bTlsRequested ? 443 : 80));
    m_nConnectResult = 1;
    m_bTunnelDue = false;
    // A connect that fails at once reports before it returns, and the target may delete the connection.
    ClsWatch watch(this);
    bool started = ClsSocket::Connect(m_bViaProxy ? g_strProxy : m_strHostName, port, s_step_timeout);
    if (!watch.IsAlive() || IsNonBlocking())
        return started;
    if (std::exchange(m_bTunnelDue, false))
        StartTunnel();
    return m_nConnectResult == 0;
}

bool ClsSocketHttp::IsReusable() const
{
    return !m_bServer && IsConnected() && !m_bClose && !IsSending() && !IsReceiving() && !HasUnreadInput();
}

bool ClsSocketHttp::Listen() { return Listen(m_bTlsRequested ? 443 : 80); }

bool ClsSocketHttp::Listen(int port)
{
    m_bServer = true;
    m_bListening = true;
    return ClsSocket::Listen(port, false);
}

bool ClsSocketHttp::Accept(ClsSocketHttp& other)
{
    if (!other.IsOpen()) {
        other.ResetConnection();
        ++other.m_nGeneration;
        other.m_bServer = true;
        other.m_bViaProxy = false;
        other.m_version = s_max_version;
        other.m_bTlsRequested = IsSecure();
    }
    return ClsSocket::Accept(other);
}

// ---- Connecting and the proxy tunnel ----

bool ClsSocketHttp::NotifyConnect(int code)
{
    m_nConnectResult = code;
    ClsWatch watch(this);
    if (m_pTarget != nullptr)
        m_pTarget->OnConnect(m_pContext, code);
    return watch.IsAlive();
}

void ClsSocketHttp::OnConnect(int code)
{
    if (code == 0 && m_bViaProxy && m_bTlsRequested) {
        // A blocking socket reports the connect from inside its wait for readiness, where a step started
        // now would be left to that wait rather than finish within its call: Connect runs the tunnel, whose
        // blocking steps read their results on return, once the socket's connect has returned.
        if (IsNonBlocking())
            StartTunnel();
        else
            m_bTunnelDue = true;
        return;
    }
    unsigned generation = m_nGeneration;
    if (!NotifyConnect(code) || generation != m_nGeneration)
        return;
    if (code == 0 && m_bServer && IsNonBlocking() && !m_bClose && !IsReceiving())
        ReceiveHead();
}

void ClsSocketHttp::StartTunnel()
{
    char port[16];
    ClsSnprintf(port, sizeof port, "%d", m_nHostPort != 0 ? m_nHostPort : 443);
    ClsHttpRequest request;
    request.method = "CONNECT";
    request.host = m_strHostName;
    request.port = port;
    request.version = m_version.ToString();
    ClsString authority = m_strHostName;
    authority += ":";
    authority += port;
    request.setHeader("Host", authority);
    ClsHttpPrinter printer;
    ClsString head;
    if (!printer.PrintRequest(request, head)) {
        NotifyConnect(-1);
        return;
    }
    m_bTunnelling = true;
    m_request = std::move(request);
    m_nSendPhase = 0;
    if (!SendHead(head)) {
        m_bTunnelling = false;
        NotifyConnect(-1);
    }
}

void ClsSocketHttp::TunnelAnswered(bool ok)
{
    int status = m_response.status;
    m_bTunnelling = false;
    m_nReceivePhase = 0;
    m_request = ClsHttpRequest();
    m_response = ClsHttpResponse();
    m_version = s_max_version;   // the proxy's version says nothing about the server's
    if (!ok || status < 200 || status > 299) {
        Trace("CONNECT %s failed; proxy status %d\n", static_cast<const char*>(m_strHostName), ok ? status : 0);
        NotifyConnect(-1);
        return;
    }
    ClsSocket::Secure(m_strHostName, s_step_timeout);
}

void ClsSocketHttp::OnSecure(int code) { NotifyConnect(code); }

void ClsSocketHttp::OnListen(int code)
{
    if (m_pTarget != nullptr)
        m_pTarget->OnListen(m_pContext, code);
}

// ---- Sending ----

bool ClsSocketHttp::SendHead(const ClsString& head)
{
    m_strSendHead = head;
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(static_cast<const char*>(m_strSendHead)));
    return SendData(bytes, m_strSendHead.Length());
}

bool ClsSocketHttp::SendMessage(const ClsString& head, unsigned char* body, unsigned long length)
{
    m_pSendBody = body;
    m_nSendLength = length;
    m_nSendPhase = 0;
    return SendHead(head);
}

bool ClsSocketHttp::SendRequest(ClsHttpRequest& request, unsigned char* body, unsigned long length)
{
    if (IsSending())
        return false;
    request.version = m_version.ToString();
    request.setHeader("Host", m_strHost);
    if (length > 0 || m_bKeepAlive) {
        ClsString text;
        text.Format("%lu", length);
        request.setHeader("Content-Length", text);
    }
    if (m_bClose)
        request.setHeader("Connection", "close");
    else if (m_bKeepAlive)
        request.setHeader("Connection", "keep-alive");
    if (m_bViaProxy && !m_bTlsRequested) {
        request.scheme = "http";
        request.host = m_strHost;
    }
    ClsHttpPrinter printer;
    ClsString head;
    if (!printer.PrintRequest(request, head))
        return false;
    m_request = request;
    m_bSendOk = false;
    // The target may delete this connection while the head goes out: nothing of it is read afterwards
    // unless the watch says it is still alive.
    const bool nonBlocking = IsNonBlocking();
    ClsWatch watch(this);
    SendMessage(head, body, length);
    return nonBlocking || (watch.IsAlive() && m_bSendOk);
}

bool ClsSocketHttp::SendResponse(ClsHttpResponse& response, unsigned char* body, unsigned long length)
{
    if (IsSending())
        return false;
    response.version = m_version.ToString();
    ClsList<ClsHttpHeader> own = std::move(response.headers);
    response.headers.RemoveAll();
    response.addHeader("Date", ClsDateTime::GetSystemDateTime().Format("%a, %d %b %Y %H:%M:%S GMT"));
    response.addHeader("Server", "HttpServer");
    // Every response says where it ends, an empty one too, unless its status ends it at its head (and then
    // no body goes out, whatever the caller gave).
    if (IsBodiless(response.status)) {
        m_bHeadOnly = true;
    } else {
        ClsString text;
        text.Format("%lu", length);
        response.addHeader("Content-Length", text);
    }
    if (m_bClose) {
        response.addHeader("Connection", "close");
    } else if (m_bKeepAlive) {
        ClsString seconds;
        seconds.Format("%ld", static_cast<long>(s_step_timeout / 1000));
        response.addHeader("Connection", "keep-alive");
        response.addHeader("Keep-Alive", "timeout", seconds);
    }
    for (auto* node = own.GetHead(); node != nullptr; node = node->m_next)
        response.headers.AddTail(node->m_value);
    ClsHttpPrinter printer;
    ClsString head;
    if (!printer.PrintResponse(response, head))
        return false;
    m_response = response;
    SendMessage(head, body, length);
    return true;
}

void ClsSocketHttp::SendContinue()
{
    ClsHttpResponse interim;
    interim.version = m_version.ToString();
    interim.status = 100;
    interim.reason = "Continue";
    ClsHttpPrinter printer;
    if (IsSending() || !printer.PrintResponse(interim, m_strContinue))
        return;
    // The completion may come before SendData returns.
    m_bSkipNextSend = true;
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(static_cast<const char*>(m_strContinue)));
    if (!SendData(bytes, m_strContinue.Length())) {
        m_bSkipNextSend = false;
        m_strContinue.Free();
    }
}

void ClsSocketHttp::OnSentData(bool ok, unsigned long /*length*/, unsigned char* /*buffer*/)
{
    if (m_bSkipNextSend) {
        m_bSkipNextSend = false;
        m_strContinue.Free();
        return;
    }
    if (m_nSendPhase == 1) {
        SentBody(ok);
        return;
    }
    if (m_nSendPhase != 0) {
        Assert("false", "socketHttp.cpp", __LINE__);
        return;
    }
    m_nSendPhase = 1;
    m_strSendHead.Free();
    if (ok && m_nSendLength > 0) {
        if (!m_bHeadOnly) {
            if (SendData(m_pSendBody, m_nSendLength))
                return;
            ok = false;
        }
        m_bHeadOnly = false;
    }
    SentBody(ok);
}

void ClsSocketHttp::SentBody(bool ok)
{
    unsigned char* body = std::exchange(m_pSendBody, nullptr);
    unsigned long length = std::exchange(m_nSendLength, 0);
    m_nSendPhase = 0;
    m_bSendOk = ok;
    m_bAnswering = false;
    bool freeBody = true;
    ClsWatch watch(this);
    unsigned generation = m_nGeneration;
    // The refusal of a malformed request is the connection's own answer.
    if (m_pTarget != nullptr && !std::exchange(m_bRefusing, false)) {
        if (m_bServer)
            m_pTarget->OnSentResponse(m_pContext, ok, &m_response, body, length, freeBody);
        else if (!m_bTunnelling)
            m_pTarget->OnSentRequest(m_pContext, ok, &m_request, body, length, freeBody);
    }
    if (freeBody)
        free(body);
    if (!watch.IsAlive() || generation != m_nGeneration)
        return;
    if (m_bServer) {
        // After a failed send the client cannot tell where the answer ended.
        if (m_bClose || !ok)
            Close(s_close_timeout);
        else
            ReceiveNextRequest();
    } else if (m_bTunnelling) {
        // The proxy's answer is read in either mode: the tunnel is part of connecting.
        if (!ok || !ReceiveHead()) {
            m_bTunnelling = false;
            NotifyConnect(-1);
        }
    } else if (ok && IsNonBlocking() && !IsReceiving()) {
        ReceiveResponse(nullptr, nullptr, nullptr);
    }
}

// ---- Receiving ----

bool ClsSocketHttp::ReceiveHead()
{
    m_nReceivePhase = 0;
    return ReceiveDataUntilDelimiter(s_head_end, sizeof s_head_end);
}

void ClsSocketHttp::ReceiveNextRequest()
{
    if (!m_bClose && !m_bAnswering && m_nReceivePhase == 0 && !IsReceiving() && IsConnected())
        ReceiveHead();
}

bool ClsSocketHttp::ReceiveLine() { return ReceiveDataUntilDelimiter(s_line_end, sizeof s_line_end); }

bool ClsSocketHttp::ReceiveRequest()
{
    if (IsReceiving())
        return false;
    return ReceiveHead();
}

bool ClsSocketHttp::ReceiveResponse(ClsHttpResponse* response, unsigned char** body, unsigned long* length)
{
    if (IsReceiving())
        return false;
    if (IsNonBlocking())
        return ReceiveHead();
    free(std::exchange(m_pResultBody, nullptr));
    m_nResultLength = 0;
    m_bResultReady = false;
    m_bResultOk = false;
    m_response = ClsHttpResponse();
    // A blocking receive runs to its end (or to a failed step) inside this call.
    bool started = ReceiveHead();
    bool ok = started && m_bResultReady && m_bResultOk;
    // As in the non-blocking case a failed response ends the connection, and so does one after which the
    // connection cannot carry another request; a blocking one has no close report.
    if (!ok || m_bClose || HasUnreadInput())
        Close3();
    if (response != nullptr)
        *response = m_response;
    if (body != nullptr)
        *body = std::exchange(m_pResultBody, nullptr);
    else
        free(std::exchange(m_pResultBody, nullptr));
    if (length != nullptr)
        *length = m_nResultLength;
    m_nResultLength = 0;
    m_bResultReady = false;
    m_response = ClsHttpResponse();
    return ok;
}

void ClsSocketHttp::OnReceivedData(bool ok, unsigned long length, unsigned char* buffer)
{
    if (m_nReceivePhase == 0) {
        ClsString head(reinterpret_cast<const char*>(buffer), length);
        free(buffer);
        ReceivedHead(ok, head);   // an empty head is malformed: a server answers it 400
        return;
    }
    if (m_nReceivePhase != 1) {
        Assert("false", "socketHttp.cpp", __LINE__);
        return;
    }
    if (m_bSinking && (m_bChunked ? m_nChunk >= 0 : !m_bToClose)) {
        ReceivedPiece(ok);
        return;
    }
    if (m_bChunked) {
        if (m_nChunk >= 0) {
            ReceivedChunk(ok);
            return;
        }
        ReceivedChunkLine(ok, reinterpret_cast<const char*>(buffer), length);
        free(buffer);
        return;
    }
    // A body by length arrives in the connection's own buffer, one until close in a new one.
    if (buffer != m_pReceiveBody) {
        free(m_pReceiveBody);
        m_pReceiveBody = buffer;
    }
    m_nReceiveLength = length;
    Report(ok);
}

void ClsSocketHttp::ReceivedHead(bool ok, const ClsString& head)
{
    m_nReceivePhase = 1;
    if (!ok) {
        Report(false);
        return;
    }
    ClsHttpParser parser;
    ClsString error;
    HttpVersion version;
    bool parsed;
    if (m_bServer) {
        m_request = ClsHttpRequest();
        ClsString requestHead = AfterOneEmptyLine(head);
        parsed = IsHttpRequestLineStrict(requestHead, requestHead.Length()) && HeadIsWhole(requestHead) &&
                 parser.ParseRequest(requestHead, m_request, error) && ReadVersion(m_request.version, version);
    } else {
        m_response = ClsHttpResponse();
        parsed = HeadIsWhole(head) && parser.ParseResponse(head, m_response, error) &&
                 ReadVersion(m_response.version, version);
    }
    if (!parsed) {
        Trace("HTTP head refused; it is malformed\n");
        m_version = s_max_version;
        Refuse();
        return;
    }
    m_version = std::min(version, s_max_version);
    // Interim answers (100 Continue, 103 Early Hints...) may come before the final one, asked for or not;
    // they are passed over, up to a limit. 101 would switch protocols, which no request here asks for: it
    // stands.
    if (!m_bServer && m_response.status >= 100 && m_response.status < 200 && m_response.status != 101) {
        if (++m_nInterim > s_interim_limit) {
            Trace("HTTP response refused; more than %d interim answers\n", s_interim_limit);
            Report(false);
        } else if (!ReceiveHead()) {
            Report(false);
        }
        return;
    }
    if (m_bTunnelling) {
        TunnelAnswered(true);
        return;
    }
    if (m_bServer) {
        m_bHeadOnly = m_request.method == "HEAD";
        if (m_bHeadOnly)
            m_request.method = "GET";
    }
    if (!ReadFraming(m_bServer ? static_cast<const ClsHttpData&>(m_request) : m_response)) {
        if (m_bTooLarge)
            RefuseTooLarge();
        else
            Refuse();
        return;
    }
    if (m_bSinking && !m_pSink->OnBodyStart(m_response)) {
        Report(false);
        return;
    }
    StartBody();
}

bool ClsSocketHttp::ReadFraming(const ClsHttpData& data)
{
    free(std::exchange(m_pReceiveBody, nullptr));
    m_nReceiveLength = 0;
    m_bChunked = false;
    m_bToClose = false;
    m_nChunk = 0;
    m_nTrailer = 0;
    m_bTooLarge = false;
    m_bSinking = false;
    m_nSunk = 0;
    m_nPieceSize = 0;
    m_nMessageLimit = m_nBodyLimit;
    if (m_bServer && m_pTarget != nullptr)
        m_nMessageLimit = std::min(m_nBodyLimit, m_pTarget->RequestBodyLimit(m_pContext, m_request, m_nBodyLimit));
    unsigned long length = 0;
    bool hasLength = false;
    bool expectContinue = false;
    bool keepAlive = false;
    // The transfer codings of every Transfer-Encoding line in order: only a last "chunked", applied once,
    // frames the body.
    bool coded = false;
    int chunkedCount = 0;
    bool chunkedLast = false;
    for (auto* node = data.headers.GetHead(); node != nullptr; node = node->m_next) {
        const ClsHttpHeader& header = node->m_value;
        if (header.name.Compare("content-length", true) == 0) {
            unsigned long value = 0;
            if (!ParseLength(header.value, value) || (hasLength && value != length)) {
                Trace("Content-Length '%s' refused\n", static_cast<const char*>(header.value));
                return false;
            }
            length = value;
            hasLength = true;
        } else if (header.name.Compare("connection", true) == 0) {
            if (header.value.Compare("close", true) == 0)
                m_bClose = true;
            else if (header.value.Compare("keep-alive", true) == 0)
                m_bKeepAlive = keepAlive = true;
        } else if (header.name.Compare("transfer-encoding", true) == 0) {
            ClsList<ClsString> pieces;
            header.value.Split(",", pieces);
            coded = true;
            for (auto* piece = pieces.GetHead(); piece != nullptr; piece = piece->m_next) {
                piece->m_value.Trim(false);
                if (piece->m_value.IsEmpty())
                    continue;
                chunkedLast = piece->m_value.Compare("chunked", true) == 0;
                chunkedCount += chunkedLast ? 1 : 0;
            }
        } else if (header.name.Compare("expect", true) == 0 && header.value.Compare("100-continue", true) == 0) {
            // An HTTP/1.0 client would read an interim answer as the response: its expectation is ignored.
            expectContinue = m_bServer && !(m_version <= HttpVersion {1, 0});
        }
    }
    const bool old = m_version <= HttpVersion {1, 0};
    // An HTTP/1.0 peer keeps nothing alive unless it says so.
    if (old && !keepAlive)
        m_bClose = true;
    if (coded) {
        if (old && chunkedCount > 0) {
            Trace("Chunked transfer refused with %s\n", static_cast<const char*>(m_version.ToString()));
            return false;
        }
        if (chunkedLast && chunkedCount == 1) {
            m_bChunked = true;
        } else if (m_bServer) {
            // A request body this server cannot frame would be read as the next request.
            Trace("Transfer-Encoding refused; it does not end in a single chunked\n");
            return false;
        } else {
            // A response in codings the client does not decode runs to the close and is handed on as it came.
            m_bToClose = true;
        }
    }
    // A length beside the codings may be how a front end framed the message: whatever follows them could
    // be another message to it, so the connection ends after this one.
    if (coded && hasLength)
        m_bClose = true;
    if (!m_bServer && (m_request.method == "HEAD" || IsBodiless(m_response.status))) {
        // The response ends at its head whatever it declares.
        m_bChunked = false;
        m_bToClose = false;
        length = 0;
        // After a switch of protocols nothing here can read the stream.
        if (m_response.status == 101)
            m_bClose = true;
    } else if (!m_bServer && !m_bChunked && !hasLength) {
        m_bToClose = true;
    }
    if (m_bChunked || m_bToClose)
        length = 0;
    if (m_bToClose)
        m_bClose = true;
    if (length > m_nMessageLimit) {
        Trace("Content-Length %lu refused; the limit is %lu\n", length, m_nMessageLimit);
        m_bTooLarge = m_bServer;   // a server answers it; a client's response simply fails
        return false;
    }
    // Only a body that will be read is asked for.
    if (expectContinue)
        SendContinue();
    m_bSinking = !m_bServer && m_pSink != nullptr;
    if (length > 0) {
        // With a sink one piece is held at a time.
        m_nPieceSize = m_bSinking ? std::min(length, s_sink_step) : length;
        m_pReceiveBody = AllocateBody(m_nPieceSize);
        if (m_pReceiveBody == nullptr) {
            Trace("malloc() failed\n");
            return false;
        }
        m_nReceiveLength = length;
    }
    return true;
}

void ClsSocketHttp::RefuseTooLarge()
{
    // Nothing more is read: the rest of the body would be taken for the next request.
    m_nReceivePhase = 0;
    m_nChunk = 0;
    m_nReceiveLength = 0;
    free(std::exchange(m_pReceiveBody, nullptr));
    m_bClose = true;
    m_request = ClsHttpRequest();
    const char reason[] = "Payload Too Large";
    ClsHttpResponse response;
    response.status = 413;
    response.reason = reason;
    auto* body = static_cast<unsigned char*>(malloc(sizeof reason - 1));
    if (body != nullptr)
        memcpy(body, reason, sizeof reason - 1);
    if (body == nullptr || !SendResponse(response, body, sizeof reason - 1)) {
        free(body);
        Close(s_close_timeout);
    }
}

void ClsSocketHttp::StartBody()
{
    bool started = true;
    if (m_nReceiveLength > 0 && m_bSinking) {
        m_nBodyLeft = std::exchange(m_nReceiveLength, 0);
        started = ReceivePiece();
    } else if (m_nReceiveLength > 0) {
        started = ReceiveData(m_pReceiveBody, m_nReceiveLength);
    } else if (m_bChunked) {
        m_nChunk = s_chunk_size_line;
        started = ReceiveLine();
    } else if (m_bToClose) {
        started = ReceiveDataUntilClose(m_nBodyLimit);
    } else {
        Report(true);
        return;
    }
    if (!started)
        Report(false);
}

void ClsSocketHttp::ReceivedChunkLine(bool ok, const char* line, unsigned long length)
{
    if (!ok) {
        Report(false);
        return;
    }
    // A line that a front end could end elsewhere (a bare CR or LF, any control byte) would let the two
    // read different bodies, or take the next request's head for trailer lines: the message fails, and a
    // server answers 400 and closes.
    if (m_nChunk == s_chunk_trailer) {
        // Trailer lines are dropped, up to a limit; the empty line ends the body.
        m_nTrailer += length + sizeof s_line_end;
        if (length == 0) {
            Report(true);
        } else if (!IsHttpTrailerLineStrict(line, length)) {
            Trace("HTTP trailer line refused; it is malformed\n");
            Refuse();
        } else if (m_nTrailer > s_trailer_limit) {
            Trace("HTTP trailer refused; more than %lu bytes\n", s_trailer_limit);
            Report(false);
        } else if (!ReceiveLine()) {
            Report(false);
        }
        return;
    }
    unsigned long size = 0;
    if (!ParseHttpChunkLine(line, length, size)) {
        Trace("Chunk size line refused; it is malformed\n");
        Refuse();
        return;
    }
    if (size == 0) {
        m_nChunk = s_chunk_trailer;
        if (!ReceiveLine())
            Report(false);
        return;
    }
    // The chunks received so far never pass the limit, which is at most LONG_MAX: nothing below overflows.
    if (size > m_nMessageLimit - (m_bSinking ? m_nSunk : m_nReceiveLength)) {
        Trace("Chunk of %lu bytes refused; the body limit is %lu\n", size, m_nMessageLimit);
        if (m_bServer)
            RefuseTooLarge();
        else
            Report(false);
        return;
    }
    if (m_bSinking) {
        m_nChunk = static_cast<long>(size);
        if (!ReceivePiece())
            Report(false);
        return;
    }
    // The chunk's line end lands behind the body and is overwritten by the next chunk.
    auto* grown = static_cast<unsigned char*>(realloc(m_pReceiveBody, m_nReceiveLength + size + 2));
    if (grown == nullptr) {
        Trace("realloc() failed\n");
        Report(false);
        return;
    }
    m_pReceiveBody = grown;
    m_nChunk = static_cast<long>(size);
    if (!ReceiveData(m_pReceiveBody + m_nReceiveLength, size + 2))
        Report(false);
}

void ClsSocketHttp::ReceivedChunk(bool ok)
{
    unsigned long size = static_cast<unsigned long>(m_nChunk);
    if (!ok) {
        Report(false);
        return;
    }
    if (memcmp(m_pReceiveBody + m_nReceiveLength + size, s_line_end, sizeof s_line_end) != 0) {
        Trace("Chunk of %lu bytes refused; no line end follows it\n", size);
        Refuse();
        return;
    }
    m_nReceiveLength += size;
    m_nChunk = s_chunk_size_line;
    if (!ReceiveLine())
        Report(false);
}

bool ClsSocketHttp::ReceivePiece()
{
    // The piece that ends a chunk takes the chunk's line end along; it is checked before the piece goes on.
    const unsigned long left = m_bChunked ? static_cast<unsigned long>(m_nChunk) : m_nBodyLeft;
    m_nPiece = std::min(left, s_sink_step);
    const unsigned long size = m_nPiece + (m_bChunked && m_nPiece == left ? sizeof s_line_end : 0);
    if (size > m_nPieceSize) {
        auto* grown = static_cast<unsigned char*>(realloc(m_pReceiveBody, size));
        if (grown == nullptr) {
            Trace("realloc() failed\n");
            return false;
        }
        m_pReceiveBody = grown;
        m_nPieceSize = size;
    }
    return ReceiveData(m_pReceiveBody, size);
}

void ClsSocketHttp::ReceivedPiece(bool ok)
{
    if (!ok) {
        Report(false);
        return;
    }
    if (m_bChunked) {
        const bool last = m_nPiece == static_cast<unsigned long>(m_nChunk);
        if (last && memcmp(m_pReceiveBody + m_nPiece, s_line_end, sizeof s_line_end) != 0) {
            Trace("Chunk refused; no line end follows it\n");
            Refuse();
            return;
        }
        if (!Sink(m_pReceiveBody, m_nPiece)) {
            Report(false);
            return;
        }
        m_nChunk -= static_cast<long>(m_nPiece);
        if (last) {
            m_nChunk = s_chunk_size_line;
            if (!ReceiveLine())
                Report(false);
            return;
        }
    } else {
        if (!Sink(m_pReceiveBody, m_nPiece)) {
            Report(false);
            return;
        }
        m_nBodyLeft -= m_nPiece;
        if (m_nBodyLeft == 0) {
            Report(true);
            return;
        }
    }
    if (!ReceivePiece())
        Report(false);
}

bool ClsSocketHttp::Sink(const unsigned char* data, unsigned long length)
{
    m_nSunk += length;
    // A sink cleared meanwhile (its request given up) gets nothing more.
    return m_pSink == nullptr || m_pSink->OnBodyData(data, length);
}

void ClsSocketHttp::Refuse()
{
    m_bRefused = m_bServer;
    Report(false);
}

void ClsSocketHttp::SendRefusal()
{
    ClsHttpResponse response;
    response.status = 400;
    response.reason = "Bad Request";
    m_bClose = true;
    m_bRefusing = true;
    if (!SendResponse(response, nullptr, 0)) {
        m_bRefusing = false;
        Close(s_close_timeout);
    }
}

void ClsSocketHttp::Report(bool ok)
{
    m_nReceivePhase = 0;
    m_nChunk = 0;
    m_nInterim = 0;
    const bool refused = std::exchange(m_bRefused, false);
    if (m_bTunnelling) {
        TunnelAnswered(false);
        return;
    }
    unsigned char* body = std::exchange(m_pReceiveBody, nullptr);
    unsigned long length = std::exchange(m_nReceiveLength, 0);
    m_nPieceSize = 0;
    if (std::exchange(m_bSinking, false)) {
        // The pieces went to the sink as they came; a body that ran to the close goes over now, whole.
        if (ok && length > 0)
            ok = Sink(body, length);
        free(std::exchange(body, nullptr));
        length = std::exchange(m_nSunk, 0);
    }
    if (!ok) {
        // What arrived of a failed body is not handed on: its length would not say what it holds.
        free(std::exchange(body, nullptr));
        length = 0;
    }
    if (!IsNonBlocking()) {
        free(m_pResultBody);
        m_pResultBody = body;
        m_nResultLength = length;
        m_bResultOk = ok;
        m_bResultReady = true;
        return;
    }
    ClsSocketHttpTarget* target = m_pTarget;
    void* context = m_pContext;
    unsigned generation = m_nGeneration;
    bool freeBody = true;
    ClsWatch watch(this);
    if (m_bServer) {
        // The next request is read once this one's answer has gone out: a request read meanwhile could
        // not be answered in turn.
        m_bAnswering = ok;
        if (target != nullptr)
            target->OnReceivedRequest(context, ok, &m_request, body, length, freeBody);
    } else {
        // A close that completes at once is reported to the target after the response. After a failure
        // the stream's position is unknown, so the connection carries nothing more; nor does it after
        // a response with bytes behind it, which no request asked for.
        m_bReporting = true;
        if (ok && !m_bClose && HasUnreadInput()) {
            Trace("HTTP connection not reused; bytes follow the response\n");
            m_bClose = true;
        }
        if (m_bClose || !ok)
            Close(s_close_timeout);
        if (target != nullptr)
            target->OnReceivedResponse(context, ok, &m_response, body, length, freeBody);
    }
    if (freeBody)
        free(body);
    if (!watch.IsAlive())
        return;
    m_bReporting = false;
    bool closed = std::exchange(m_bCloseDeferred, false);
    if (generation != m_nGeneration)
        return;
    if (m_bServer) {
        m_request = ClsHttpRequest();
        if (refused)
            SendRefusal();
        else if (!ok)
            Close(s_close_timeout);
        else if (!m_bAnswering)
            ReceiveNextRequest();
        return;
    }
    m_response = ClsHttpResponse();
    if (closed && m_pTarget != nullptr)
        m_pTarget->OnClose(m_pContext, m_nDeferredClose);
}

// ---- Closing ----

void ClsSocketHttp::OnClose(int code)
{
    ClsWatch watch(this);
    unsigned generation = m_nGeneration;
    // Completes a body read until close, which reports the response first.
    ClsSocketData::OnClose(code);
    if (!watch.IsAlive() || generation != m_nGeneration)
        return;
    bool tunnelling = m_bTunnelling;
    ResetConnection();
    // A proxy that goes before answering the CONNECT ends the connecting.
    if (tunnelling && (!NotifyConnect(-1) || generation != m_nGeneration))
        return;
    if (!IsNonBlocking() || m_pTarget == nullptr)
        return;
    if (m_bReporting) {
        m_bCloseDeferred = true;
        m_nDeferredClose = code;
        return;
    }
    m_pTarget->OnClose(m_pContext, code);
}
