// ClsSocketHttp: one HTTP/1.0 or 1.1 connection over ClsSocketData, as client or server, plain or TLS,
// optionally through the system proxy (absolute-form requests for plain HTTP, a CONNECT tunnel for TLS).
// A message is a head read up to "\r\n\r\n", then a body by Content-Length, in chunks, or until the peer
// closes. Non-blocking connections report each step to a ClsSocketHttpTarget; blocking ones return the
// response from ReceiveResponse.
#pragma once

#include "http.h"
#include "socketData.h"

#include <climits>
#include <compare>

// A protocol version; compares by major, then minor.
struct HttpVersion {
    short major = 0;
    short minor = 0;

    // Reads "HTTP/<major>.<minor>"; other text asserts and gives 0.0.
    static HttpVersion FromString(const ClsString& text);
    // "HTTP/1.x", or "HTTP/<major>" for a major version other than 1 with minor 0.
    ClsString ToString() const;
    auto operator<=>(const HttpVersion&) const = default;
};

// The system HTTP proxy: host (empty = none) and port (0 = 80), and the hosts reached without it (the
// no_proxy list). Filled once at start-up by ClsLoadSystemProxy and read at every Connect.
extern ClsString g_strProxy;
extern int g_nProxyPort;
extern ClsString g_strNoProxy;

// Fills the proxy globals from the environment: https_proxy (or HTTPS_PROXY), else http_proxy, as
// [scheme://][user[:password]@]host[:port][/...] (the user part is ignored: no proxy authentication), and
// no_proxy (or NO_PROXY). Clears them when no proxy is set. Main thread, before any connection opens.
void ClsLoadSystemProxy();
// True when host is to be reached without the proxy: no proxy is set, or no_proxy is "*" or holds host,
// or a domain host lies in (".example.com" and "example.com" both cover example.com and its subdomains).
bool ClsIsProxyBypassed(const ClsString& host);

// Observer of non-blocking connections. Every operation receives the context given to SetTarget and does
// nothing unless overridden. A body comes with freeBody, true on entry: left true, the connection frees the
// body after the call; set to false, the receiver owns it and frees it with free(). Callbacks may close,
// reopen or delete the connection.
class ClsSocketHttpTarget {
public:
    virtual ~ClsSocketHttpTarget() = default;
    // 0 when connected (through a proxy tunnel: when TLS to the target host is up); otherwise negative, -1
    // for a time-out or a proxy that refused the tunnel.
    virtual void OnConnect(void* context, int code);
    virtual void OnListen(void* context, int code);
    virtual void OnSentRequest(void* context, bool ok, ClsHttpRequest* request, unsigned char* body,
                               unsigned long length, bool& freeBody);
    virtual void OnReceivedRequest(void* context, bool ok, ClsHttpRequest* request, unsigned char* body,
                                   unsigned long length, bool& freeBody);
    // Server side, once a request's head has arrived and before any of its body is read: the largest body
    // this request may bring (never more than the connection's own limit). A larger declared length, or
    // chunks that grow past it, are answered "413 Payload Too Large" by the connection itself, which then
    // closes; the target hears of no such request. Must not close or delete the connection. By default
    // the connection's limit.
    virtual unsigned long RequestBodyLimit(void* context, const ClsHttpRequest& request, unsigned long limit);
    virtual void OnSentResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                                unsigned long length, bool& freeBody);
    // ok false: the exchange failed (refused send, time-out, malformed head, a body length or chunk size
    // that is unreadable or over the limit, too many interim answers or trailer bytes, the peer closed
    // early, or went without TLS close-notify before a body that runs to the close was whole); response
    // may be partly filled. A response ends at its head for HEAD, 1xx, 204 and 304; otherwise by its
    // length, its chunks, or (without either, or in a transfer coding not decoded here, delivered as it
    // came) at the close.
    virtual void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                                    unsigned long length, bool& freeBody);
    virtual void OnClose(void* context, int code);
};

// Takes a response's body piece by piece as it arrives, in place of one buffer that holds it whole (a large
// file goes to disk as it comes). Called from inside the connection's receive, on its thread; must not
// close, reopen or delete the connection.
class ClsHttpBodySink {
public:
    virtual ~ClsHttpBodySink() = default;
    // A final response's head has arrived; its body follows (none for HEAD, 1xx, 204 and 304). What an
    // earlier response handed over counts no more: the body starts afresh. False fails the response.
    virtual bool OnBodyStart(const ClsHttpResponse& response) = 0;
    // The next bytes of the body, in order. False fails the response.
    virtual bool OnBodyData(const unsigned char* data, unsigned long length) = 0;
};
// Same thread rules as ClsSocket: one thread (the application loop) creates, uses, polls and destroys a
// connection. Blocking connections wait inside the calls, each socket step bounded by the socket time-out.
class ClsSocketHttp : public ClsSocketData {
public:
    // The largest body accepted from a peer unless SetBodyLimit says otherwise.
    static constexpr unsigned long s_default_body_limit = 1UL << 30;
    static constexpr unsigned long s_close_timeout = 60000;
    // Interim (1xx) answers accepted before a final one, and bytes of trailer lines after the last chunk.
    static constexpr int s_interim_limit = 16;
    static constexpr unsigned long s_trailer_limit = 65536;
    // The most body bytes a connection with a sink holds before handing them over.
    static constexpr unsigned long s_sink_step = 262144;

    // Bodies from this size on lie on huge pages where the system has them to spare.
    static constexpr unsigned long s_huge_page = 2UL << 20;
    static constexpr unsigned long s_huge_body = 2 * s_huge_page;

    ClsSocketHttp() = default;
    ~ClsSocketHttp() override;

    // Memory for a received body of length bytes, from malloc (whoever takes the body frees it with free());
    // null without memory. A body is filled once, straight from the socket, and each fresh page costs a
    // page fault, which in 4 KiB pages costs more than the copy (65,536 faults for 256 MiB): from
    // s_huge_body on the body asks for 2 MiB pages over the ones it covers whole (advice only: without huge
    // pages to spare it keeps small ones).
    static unsigned char* AllocateBody(unsigned long length);

    void SetTarget(ClsSocketHttpTarget* target, void* context);
    // Bodies (by length, summed chunks or read until close) larger than this fail the message; at most
    // LONG_MAX.
    void SetBodyLimit(unsigned long limit) { m_nBodyLimit = limit < LONG_MAX ? limit : LONG_MAX; }
    // Client side: the bodies of the responses received from now on go to sink piece by piece, at most
    // s_sink_step bytes held at a time (a body that runs to the close arrives whole and goes over in one
    // piece), and their report carries no body, only the number of bytes handed over. Null, the default:
    // bodies come whole in the report. A sink is used only while it is set: clear it before it goes.
    void SetBodySink(ClsHttpBodySink* sink) { m_pSink = sink; }
    static void SetMaxVersion(HttpVersion version) { s_max_version = version; }
    static HttpVersion GetMaxVersion() { return s_max_version; }

    // Opens a TCP socket; TLS is requested with bSecure (through a proxy it starts after the tunnel).
    bool Open(bool bSecure, bool bNonBlocking);
    // Client side: connects to host ("name" or "name:port"; the port defaults to 443 with TLS, else 80),
    // through the proxy unless no_proxy exempts the host. keepAlive false sends "Connection: close" and
    // reads bodies without length until the server closes. Ends in the target's OnConnect (non-blocking)
    // or before the call returns (blocking: the result tells whether the connection is up).
    bool Connect(const ClsString& host, bool keepAlive);
    // Completes request in place (version, Host, Content-Length, Connection; absolute form through a proxy
    // without TLS), prints and sends it, then body. body must come from malloc: once the call returns true
    // the connection owns it and frees it after the send or on close. False, leaving body with the caller,
    // while a send runs or when a field of the request would break the head (a line break in a value).
    bool SendRequest(ClsHttpRequest& request, unsigned char* body, unsigned long length);
    // Reads the response. Non-blocking: starts and returns true; the target's OnReceivedResponse follows.
    // Blocking: returns once the whole response has arrived or the exchange failed; response, body and
    // length receive what arrived (the caller frees *body), and the result says whether the response was
    // received whole. False while a receive runs. A failed response closes the connection (the stream's
    // position is lost), non-blocking before the target hears of it; so does a response after which the
    // connection is not reusable (the close asked for or implied, or bytes behind the response).
    bool ReceiveResponse(ClsHttpResponse* response, unsigned char** body, unsigned long* length);

    // Whether the next request may go on this client connection: connected, kept alive, no message under
    // way, and no bytes waiting that no request asked for (they would be read as its answer). A connection
    // that is not reusable after a response is closed, or closing, already. Never blocks.
    bool IsReusable() const;

    // Server side: listens on port (443 with TLS, else 80, when none is given; 0 = one the system picks).
    bool Listen();
    bool Listen(int port);
    // other (set up with its target, closed) becomes a server-side connection for the waiting client and
    // starts reading its first request when non-blocking.
    bool Accept(ClsSocketHttp& other);
    // Reads the next request. A head that could be framed two ways (a folded line, a bare CR or LF, a
    // version other than exactly HTTP/1.0 or HTTP/1.1, a transfer coding other than one final "chunked",
    // a malformed length), and a chunked body whose size, extension or trailer lines hold a control byte
    // or do not parse, are reported as failed and answered by the connection itself with 400 and the
    // close. An HTTP/1.0 request without "Connection: keep-alive" gets its response and the close. A
    // non-blocking connection reads the request after that once the answer to this one has gone out
    // (SendResponse's completion), so pipelined requests are answered whole and in order.
    bool ReceiveRequest();
    // Sends response (Date, Server, Content-Length, Connection and Keep-Alive first, then its own headers)
    // and body, owned as with SendRequest. Content-Length is always sent, 0 for no body, except for 1xx, 204
    // and 304, which carry no body whatever is given. A HEAD request gets the head alone.
    bool SendResponse(ClsHttpResponse& response, unsigned char* body, unsigned long length);

protected:
    void OnConnect(int code) override;
    void OnSecure(int code) override;
    void OnListen(int code) override;
    void OnClose(int code) override;
    void OnSentData(bool ok, unsigned long length, unsigned char* buffer) override;
    void OnReceivedData(bool ok, unsigned long length, unsigned char* buffer) override;

private:
    static constexpr long s_chunk_size_line = -1;   // pending chunk: a size line is expected
    static constexpr long s_chunk_trailer = -2;     // pending chunk: trailer lines until an empty one

    void ResetConnection();
    // Tells the target the outcome of connecting; false when the connection was deleted meanwhile.
    bool NotifyConnect(int code);
    void StartTunnel();
    void TunnelAnswered(bool ok);
    bool SendHead(const ClsString& head);
    // Sends head and, once it is out, the length bytes of body; the send report then hands body over.
    bool SendMessage(const ClsString& head, unsigned char* body, unsigned long length);
    void SendContinue();
    void SentBody(bool ok);
    bool ReceiveHead();
    // Server: reads the next request unless the last one's answer is still due or the connection ends.
    void ReceiveNextRequest();
    bool ReceiveLine();
    void ReceivedHead(bool ok, const ClsString& head);
    // Takes the body-related headers of the message just parsed; false when the message must fail
    // (m_bTooLarge tells a body over the limit).
    bool ReadFraming(const ClsHttpData& data);
    // Server side: a request whose body is over its limit gets 413 and the connection closes after it.
    void RefuseTooLarge();
    void StartBody();
    // A chunk-size or trailer line as received, without its "\r\n".
    void ReceivedChunkLine(bool ok, const char* line, unsigned long length);
    void ReceivedChunk(bool ok);
    // With a sink: receives the next piece of the body by length, or of the chunk (with the chunk's line
    // end when the piece ends it), into the piece buffer; false when the receive cannot start.
    bool ReceivePiece();
    // A piece has arrived: handed to the sink, then the next piece, the next chunk line or the report.
    void ReceivedPiece(bool ok);
    // Hands bytes to the sink, counting them; false when the sink refuses them.
    bool Sink(const unsigned char* data, unsigned long length);
    // Fails the message whose head could not be read or framed; a server answers it with 400 and closes.
    void Refuse();
    void SendRefusal();
    // Ends the message being received: to the target, or kept for ReceiveResponse when blocking.
    void Report(bool ok);

    ClsSocketHttpTarget* m_pTarget = nullptr;
    void* m_pContext = nullptr;
    int m_nSendPhase = 0;           // 0 head, 1 body
    int m_nReceivePhase = 0;        // 0 head, 1 body
    bool m_bTunnelling = false;     // a proxy CONNECT is under way
    bool m_bTunnelDue = false;      // a blocking connect reached the proxy: the CONNECT follows
    ClsString m_strHost;            // the target host as given to Connect
    ClsString m_strHostName;        // and its name without a port
    int m_nHostPort = 0;            // its port, 0 when none was given
    HttpVersion m_version;          // negotiated
    ClsHttpRequest m_request;       // client: last sent; server: last received
    ClsHttpResponse m_response;     // client: being received; server: last sent
    ClsString m_strSendHead;        // the printed head while it is being sent
    ClsString m_strContinue;        // the printed interim "100 Continue" head while it is being sent
    unsigned char* m_pSendBody = nullptr;      // malloc'ed, owned
    unsigned char* m_pReceiveBody = nullptr;   // malloc'ed, owned
    unsigned long m_nSendLength = 0;
    unsigned long m_nReceiveLength = 0;
    unsigned long m_nBodyLimit = s_default_body_limit;
    unsigned long m_nMessageLimit = s_default_body_limit;   // the limit of the message being received
    bool m_bTooLarge = false;       // server: the request being received was refused for its size
    ClsHttpBodySink* m_pSink = nullptr;   // not owned
    bool m_bSinking = false;        // the body being received goes to the sink
    unsigned long m_nBodyLeft = 0;  // sinking a body by length: bytes still to come
    unsigned long m_nPiece = 0;     // sinking: the body bytes of the piece being received
    unsigned long m_nPieceSize = 0; // sinking: the piece buffer's size
    unsigned long m_nSunk = 0;      // sinking: bytes handed to the sink
    bool m_bServer = false;
    bool m_bListening = false;
    bool m_bTlsRequested = false;
    bool m_bViaProxy = false;
    bool m_bHeadOnly = false;
    bool m_bClose = false;
    bool m_bKeepAlive = false;
    bool m_bChunked = false;
    bool m_bToClose = false;        // the body runs to the close
    long m_nChunk = 0;              // pending chunk length, or one of the two states above
    int m_nInterim = 0;             // interim answers before the response being received
    unsigned long m_nTrailer = 0;   // trailer bytes received after its last chunk
    bool m_bRefused = false;        // the request being reported failed at its head: 400 follows
    bool m_bRefusing = false;       // that 400 is being sent
    bool m_bAnswering = false;      // server: a request was handed on and its answer has not gone out
    bool m_bSkipNextSend = false;   // the interim head's completion is not a message step
    bool m_bSendOk = false;         // the last message went out whole
    int m_nConnectResult = 0;       // the last code given to the target's OnConnect (1 while connecting)
    unsigned m_nGeneration = 0;     // counts Open calls: a reopened connection drops an old run's steps
    bool m_bReporting = false;      // a response is being reported: the target hears a close after it
    bool m_bCloseDeferred = false;
    int m_nDeferredClose = 0;
    // The outcome of a blocking receive, collected by ReceiveResponse.
    bool m_bResultReady = false;
    bool m_bResultOk = false;
    unsigned char* m_pResultBody = nullptr;
    unsigned long m_nResultLength = 0;

    static HttpVersion s_max_version;
};
