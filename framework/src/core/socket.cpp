// ClsSocket: steps of each operation, the Poll pass, the blocking wait and the OpenSSL contexts.
// Descriptors are always non-blocking at the system level; the socket's own mode decides whether a step
// that would block parks for Poll or is waited for here. Every step that calls an observer does so last and
// touches the socket no more, because the observer may close or delete it.
#include "socket.h"

#include "clock.h"
#include "log.h"
#include "numeric.h"
#include "socketPoller.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

ClsList<ClsSocket*> ClsSocket::s_Sockets;
int ClsSocket::s_SSLCount = 0;
SSL_CTX* ClsSocket::s_SSLContextClient = nullptr;
ClsMap<ClsString, SSL_CTX*> ClsSocket::s_SSLContextServer(8);
bool ClsSocket::s_bPolling = false;
unsigned long long ClsSocket::s_nPass = 0;

namespace {
// A blocking wait re-reads the framework clock at least this often, so a replaced clock can end it.
constexpr int s_blocking_slice = 100;
// The most bytes one step of a close reads and drops, so a peer that never stops sending gives the pass
// back and the close's time-out can end the close. (OpenSSL itself fails a TLS shutdown that receives
// application data.)
constexpr int s_drain_step = 65536;

// -1 and -2 are the waiting and time-out results: the two system errors with those numbers are reported
// as their nearest neighbours, so that a failure can never read as either.
int Reportable(int error)
{
    if (error == EPERM)
        return EACCES;
    return error == ENOENT ? EIO : error;
}

// A failed connect or handshake must never be reported as 0, which means success.
int NonZero(int code) { return code != 0 ? code : ECONNABORTED; }

// OpenSSL reads the thread's error queue and errno after a call: both must start clean.
void ResetErrors()
{
    ERR_clear_error();
    errno = 0;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }
} // namespace

ClsSocket::ClsSocket() : m_pLife(new ClsLife) {}

ClsSocket::~ClsSocket()
{
    Close3();
    m_pLife->alive = false;
    if (m_pLife->watches == 0)
        delete m_pLife;
}

bool ClsSocket::Open(bool bSecure, bool bNonBlocking, bool bTcp)
{
    if (m_socket != -1)
        return false;
    if (bSecure && !bTcp) {
        Assert("!bSecure", "socket.cpp", __LINE__);
        bSecure = false;
    }
    int fd = socket(AF_INET, (bTcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Error("socket", false);
        return false;
    }
    m_socket = fd;
    if (bSecure && StartSSL())
        m_bSecure = true;
    Register();
    DropUndelivered();
    return SetAsynchronous(bNonBlocking);
}

bool ClsSocket::SetAsynchronous(bool bNonBlocking)
{
    m_bNonBlocking = bNonBlocking;
    return true;
}

bool ClsSocket::Connect(const ClsString& host, int port, unsigned long timeout)
{
    if (m_bConnected)
        return false;
    m_strHost = host;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    char service[16];
    ClsSnprintf(service, sizeof service, "%d", port);
    addrinfo* addresses = nullptr;
    int result = getaddrinfo(host, service, &hints, &addresses);
    if (result != 0 || addresses == nullptr) {
        int code = result == EAI_SYSTEM && errno != 0 ? Reportable(errno) : EHOSTUNREACH;
        Trace("getaddrinfo() failed; error = %d (%s)\n", result, gai_strerror(result));
        if (addresses != nullptr)
            freeaddrinfo(addresses);
        OnConnect(-code);
        return false;
    }
    Begin(m_send, timeout);
    result = connect(m_socket, addresses->ai_addr, addresses->ai_addrlen);
    int error = errno;
    freeaddrinfo(addresses);
    bool waits = !m_bNonBlocking && !m_send.deferred;
    ClsWatch watch(this);
    if (result == 0) {
        if (!Connect2(false))
            return false;
    } else if (WouldBlock(error)) {
        Park(m_send, &ClsSocket::Connect2, true);
    } else {
        errno = error;
        OnConnect(-NonZero(Error("connect", false)));
        return false;
    }
    // A blocking socket has run the whole connect, handshake included, by now.
    return !waits || (watch.IsAlive() && m_bConnected);
}

bool ClsSocket::Connect2(bool timedOut)
{
    if (timedOut) {
        OnConnect(-1);
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        errno = error != 0 ? error : errno;
        OnConnect(-NonZero(Error("connect", false)));
        return false;
    }
    if (!m_bSecure) {
        m_bConnected = true;
        OnConnect(0);
        return true;
    }
    if (int code = MakeClientTls()) {
        OnConnect(-code);
        return false;
    }
    return Connect3(false);
}

bool ClsSocket::Connect3(bool timedOut) { return Handshake(timedOut, &ClsSocket::Connect3, &ClsSocket::OnConnect); }

bool ClsSocket::Secure(const ClsString& host, unsigned long timeout)
{
    if (m_bSecure)
        return true;
    if (host.IsEmpty()) {
        Trace("Secure() failed; no host to verify\n");
        OnSecure(-EINVAL);
        return false;
    }
    if (m_bConnected && m_send.step != nullptr) {
        Trace("Secure() failed; a send is waiting\n");
        OnSecure(-EBUSY);
        return false;
    }
    // Bytes that arrived in the clear before the handshake (behind a proxy's answer, say) would read as if
    // the verified server had sent them.
    if (m_bConnected && GetUndeliveredCount() != 0) {
        Trace("Secure() failed; %lu plain bytes arrived before TLS\n", GetUndeliveredCount());
        OnSecure(-EPROTO);
        return false;
    }
    StartSSL();
    m_bSecure = true;
    m_strHost = host;
    if (!m_bConnected) {
        OnSecure(0);
        return true;
    }
    Begin(m_send, timeout);
    if (int code = MakeClientTls()) {
        OnSecure(-code);
        return false;
    }
    bool waits = !m_bNonBlocking && !m_send.deferred;
    ClsWatch watch(this);
    if (!Secure2(false))
        return false;
    return !waits || (watch.IsAlive() && m_pSSL != nullptr && SSL_is_init_finished(m_pSSL) == 1);
}

bool ClsSocket::Secure2(bool timedOut) { return Handshake(timedOut, &ClsSocket::Secure2, &ClsSocket::OnSecure); }

bool ClsSocket::Handshake(bool timedOut, Continuation step, void (ClsSocket::*report)(int))
{
    if (timedOut) {
        (this->*report)(-1);
        return false;
    }
    ResetErrors();
    int code = 0;
    eTls outcome = TlsResult(SSL_connect(m_pSSL), "SSL_connect", code);
    switch (outcome) {
    case eTls::eDone:
        m_bConnected = true;
        (this->*report)(0);
        return true;
    case eTls::eWantRead:
    case eTls::eWantWrite:
        Park(m_send, step, outcome == eTls::eWantWrite);
        return true;
    default:
        (this->*report)(-NonZero(code));
        return false;
    }
}

int ClsSocket::MakeClientTls()
{
    if (s_SSLContextClient == nullptr) {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        if (context == nullptr)
            return NonZero(Error("SSL_CTX_new", true));
        // The system trust store (or the one SSL_CERT_FILE / SSL_CERT_DIR name) decides whom to trust.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(context);
        SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // Without read-ahead OpenSSL reads each record with two system calls, its header and then its
        // body; with it, one read takes whatever has arrived, up to a whole record and more. What it holds
        // ahead is unread input (HasUnreadInput), and every wait for readiness follows a read that found
        // too little, so nothing held is ever waited for.
        SSL_CTX_set_read_ahead(context, 1);
        s_SSLContextClient = context;
    }
    if (m_pSSL == nullptr && (m_pSSL = SSL_new(s_SSLContextClient)) == nullptr)
        return NonZero(Error("SSL_new", true));
    if (SSL_set_fd(m_pSSL, m_socket) != 1)
        return NonZero(Error("SSL_set_fd", true));
    SSL_set_connect_state(m_pSSL);
    ClsString host = std::move(m_strHost);
    m_strHost.Free();
    if (host.IsEmpty())
        return 0;
    // An address is checked against the certificate's IP entries and sent without server name indication;
    // a name is sent as the server name and checked against the certificate's DNS names only, never against
    // its subject's common name.
    in_addr address4 {};
    in6_addr address6 {};
    if (inet_pton(AF_INET, host, &address4) == 1 || inet_pton(AF_INET6, host, &address6) == 1) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSSL), host) != 1)
            return NonZero(Error("X509_VERIFY_PARAM_set1_ip_asc", true));
        return 0;
    }
    if (SSL_set_tlsext_host_name(m_pSSL, static_cast<const char*>(host)) != 1)
        return NonZero(Error("SSL_set_tlsext_host_name", true));
    if (SSL_set1_host(m_pSSL, host) != 1)
        return NonZero(Error("SSL_set1_host", true));
    SSL_set_hostflags(m_pSSL, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    return 0;
}

bool ClsSocket::Listen(int port, bool broadcast)
{
    if (m_bSecure && !GetSSLContext(nullptr))
        return false;
    int on = 1;
    if (setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        Error("setsockopt[SO_REUSEADDR]", false);
        return false;
    }
    // Datagram listeners share their port (every program on the machine hears a broadcast); a stream port has
    // one owner, so a second server started on it fails instead of silently taking some of its connections.
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (getsockopt(m_socket, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0) {
        Error("getsockopt[SO_TYPE]", false);
        return false;
    }
    if (type == SOCK_DGRAM && setsockopt(m_socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
        Error("setsockopt[SO_REUSEPORT]", false);
        return false;
    }
    if (broadcast && setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        Error("setsockopt[SO_BROADCAST]", false);
        return false;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(static_cast<uint32_t>(m_nListenAddress));
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Error("bind", false);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_nPeerAddress = INADDR_ANY;
    m_nPeerPort = ntohs(address.sin_port);
    if (broadcast)
        return true;
    if (listen(m_socket, 128) != 0) {
        Error("listen", false);
        return false;
    }
    // A listener is served by Poll in either mode: waiting for connections in the call would never end.
    Begin(m_receive, 0);
    m_receive.step = &ClsSocket::Listen2;
    m_receive.write = false;
    return true;
}

bool ClsSocket::Listen2(bool timedOut)
{
    Begin(m_receive, 0);
    m_receive.step = &ClsSocket::Listen2;
    m_receive.write = false;
    OnListen(timedOut ? 1 : 0);
    return true;
}

bool ClsSocket::Accept(ClsSocket& other)
{
    if (other.m_socket != -1) {
        Trace(" = error, socket already open\n");
        return false;
    }
    sockaddr_in address {};
    socklen_t length = sizeof address;
    int fd = accept4(m_socket, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        Trace("\n");
        Error("accept", false);
        return false;
    }
    other.m_socket = fd;
    other.m_nPeerAddress = ntohl(address.sin_addr.s_addr);
    other.m_nPeerPort = ntohs(address.sin_port);
    other.m_bNonBlocking = m_bNonBlocking;
    other.Register();
    other.DropUndelivered();
    if (m_bSecure) {
        StartSSL();
        other.m_bSecure = true;
        ClsMap<ClsString, SSL_CTX*>::Node* context = s_SSLContextServer.Lookup(ClsString(""));
        if (context == nullptr) {
            Error("s_SSLContextServer.Lookup(\"\")", true);
            other.Close3();
            return false;
        }
        other.m_pSSL = SSL_new(context->m_value);
        if (other.m_pSSL == nullptr || SSL_set_fd(other.m_pSSL, fd) != 1) {
            Error(other.m_pSSL == nullptr ? "SSL_new" : "SSL_set_fd", true);
            other.Close3();
            return false;
        }
        // The server-name callback finds the accepted socket (not the listener, which may go first) here.
        SSL_set_app_data(other.m_pSSL, &other);
        SSL_set_accept_state(other.m_pSSL);
        other.m_bTlsUndecided = m_bPlainAccepted;
    }
    other.m_bConnected = true;
    other.OnConnect(0);
    return true;
}

bool ClsSocket::Send(const void* data, int length, unsigned long timeout)
{
    if (m_send.step != nullptr && m_send.step != &ClsSocket::Send2) {
        Trace("Send() failed; a connect or handshake is waiting\n");
        OnSend(-EBUSY);
        return false;
    }
    m_send.step = nullptr;
    m_pSendData = data;
    m_nSendLength = length;
    Begin(m_send, timeout);
    return Send2(false);
}

bool ClsSocket::SendTo(const void* data, int length, unsigned long address, int port, unsigned long timeout)
{
    m_nSendToAddress = address;
    m_nSendToPort = static_cast<unsigned short>(port);
    return Send(data, length, timeout);
}

bool ClsSocket::Send2(bool timedOut)
{
    m_bTlsUndecided = false;
    if (timedOut) {
        ClearSend();
        if (m_pSSL != nullptr)
            AbortTlsSend();
        else
            OnSend(-2);
        return false;
    }
    if (m_bTlsEnded) {
        ClearSend();
        Trace("Send() failed; the TLS session has ended\n");
        OnSend(-EPIPE);
        return false;
    }
    // A TLS write that waited must be repeated with the same length, so a send is not cut to the budget:
    // it only waits for the next pass once the budget is spent.
    if (BudgetLeft() == 0) {
        m_send.due = true;
        if (Park(m_send, &ClsSocket::Send2, true))
            OnSend(-1);
        return true;
    }
    int count = 0;
    int code = 0;
    eTls outcome;
    if (m_pSSL != nullptr) {
        ResetErrors();
        count = m_nSendLength > 0 ? SSL_write(m_pSSL, m_pSendData, m_nSendLength) : 0;
        outcome = m_nSendLength > 0 ? TlsResult(count, "SSL_write", code) : eTls::eDone;
    } else {
        if (m_bConnected || m_bClosing) {
            count = static_cast<int>(send(m_socket, m_pSendData, m_nSendLength, MSG_NOSIGNAL));
        } else {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(m_nSendToPort);
            address.sin_addr.s_addr = htonl(static_cast<uint32_t>(m_nSendToAddress));
            count = static_cast<int>(sendto(m_socket, m_pSendData, m_nSendLength, MSG_NOSIGNAL,
                                            reinterpret_cast<sockaddr*>(&address), sizeof address));
        }
        outcome = PlainResult(count, true, "send", code);
    }
    switch (outcome) {
    case eTls::eDone:
        Spend(count);
        ClearSend();
        OnSend(count);
        return true;
    case eTls::eWantRead:
    case eTls::eWantWrite:
        if (Park(m_send, &ClsSocket::Send2, outcome == eTls::eWantWrite))
            OnSend(-1);
        return true;
    default:
        ClearSend();
        OnSend(-code);
        return false;
    }
}

void ClsSocket::AbortTlsSend()
{
    Trace("SSL_write() timed out; the connection is closed\n");
    bool closing = m_bClosing;
    bool receiving = !closing && m_receive.step == &ClsSocket::Receive2;
    Close3();
    ClsWatch watch(this);
    OnSend(-2);
    // The steps the close took away still get their one report, unless a callback reopened the socket.
    if (!watch.IsAlive() || m_socket != -1)
        return;
    if (closing)
        OnClose(-2);
    else if (receiving)
        OnReceive(-ECONNABORTED);
}

bool ClsSocket::Receive(void* buffer, int size, unsigned long timeout)
{
    if (m_receive.step != nullptr && m_receive.step != &ClsSocket::Receive2) {
        Trace("Receive() failed; a listen or close is waiting\n");
        OnReceive(-EBUSY);
        return false;
    }
    m_receive.step = nullptr;
    m_pReceiveBuffer = buffer;
    m_nReceiveSize = size;
    // During a close the clock keeps running from the close's start.
    if (!m_bClosing)
        Begin(m_receive, timeout);
    return Receive2(false);
}

bool ClsSocket::ReceiveFrom(void* buffer, int size, unsigned long /*address*/, unsigned long timeout)
{
    return Receive(buffer, size, timeout);
}

bool ClsSocket::Receive2(bool timedOut)
{
    if (timedOut) {
        ClearReceive();
        if (m_bClosing) {
            Close3();
            OnClose(-2);
        } else {
            OnReceive(-2);
        }
        return false;
    }
    if (m_bTlsUndecided && !DecideTlsOrPlain()) {
        if (Park(m_receive, &ClsSocket::Receive2, false) && m_pReceiveBuffer != nullptr)
            OnReceive(-1);
        return true;
    }
    // Without a pending receive (the wait for the peer's end of stream during a close), and after the TLS
    // session of the connection has ended, arriving bytes are read and dropped until the end of stream,
    // until the descriptor would block or, for a peer that keeps sending, until the next pass.
    char discard[4096];
    int dropped = 0;
    for (;;) {
        bool draining = m_pReceiveBuffer == nullptr || m_bTlsEnded;
        void* buffer = draining ? discard : m_pReceiveBuffer;
        int size = draining ? static_cast<int>(sizeof discard) : m_nReceiveSize;
        // A datagram cut to the budget would lose its tail: only a connection's stream is budgeted.
        if (!draining && m_bConnected) {
            unsigned long left = BudgetLeft();
            if (left == 0) {
                m_receive.due = true;
                if (Park(m_receive, &ClsSocket::Receive2, false))
                    OnReceive(-1);
                return true;
            }
            size = static_cast<int>(std::min(static_cast<unsigned long>(size), left));
        }
        int count = 0;
        int code = 0;
        eTls outcome;
        if (m_pSSL != nullptr) {
            ResetErrors();
            count = SSL_read(m_pSSL, buffer, size);
            outcome = TlsResult(count, "SSL_read", code);
        } else if (m_bConnected || m_bClosing) {
            count = static_cast<int>(recv(m_socket, buffer, static_cast<size_t>(size), 0));
            outcome = PlainResult(count, false, "receive", code);
        } else {
            sockaddr_in address {};
            socklen_t length = sizeof address;
            count = static_cast<int>(recvfrom(m_socket, buffer, static_cast<size_t>(size), 0,
                                              reinterpret_cast<sockaddr*>(&address), &length));
            if (count >= 0) {
                m_nPeerAddress = ntohl(address.sin_addr.s_addr);
                m_nPeerPort = ntohs(address.sin_port);
            }
            outcome = PlainResult(count, false, "receive", code);
        }
        switch (outcome) {
        case eTls::eDone:
            if (!draining) {
                Spend(count);
                ClearReceive();
                OnReceive(count);
                return true;
            }
            dropped += count;
            if (dropped < s_drain_step)
                continue;
            outcome = eTls::eWantRead;
            [[fallthrough]];
        case eTls::eWantRead:
        case eTls::eWantWrite:
            // A receive still pending when the TLS session ended waits for the close to complete it.
            if (Park(m_receive, &ClsSocket::Receive2, outcome == eTls::eWantWrite) && m_pReceiveBuffer != nullptr)
                OnReceive(-1);
            return true;
        case eTls::eClosed:
            return Close2(false);
        default:
            ClearReceive();
            if (m_bClosing) {
                Close3();
                OnClose(-code);
            } else {
                OnReceive(-code);
            }
            return false;
        }
    }
}

bool ClsSocket::DecideTlsOrPlain()
{
    // A TLS record begins with its content type, and a client's first record is a handshake (22).
    constexpr unsigned char s_tls_handshake = 22;
    unsigned char first = 0;
    const ssize_t count = recv(m_socket, &first, 1, MSG_PEEK);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    m_bTlsUndecided = false;
    // The end of the stream or a failure is left to the TLS read to report.
    if (count != 1 || first == s_tls_handshake || m_pSSL == nullptr)
        return true;
    SSL_free(std::exchange(m_pSSL, nullptr));
    m_bSecure = false;
    EndSSL();
    return true;
}

bool ClsSocket::Close(unsigned long timeout)
{
    if (!m_bConnected)
        return Close3();
    m_bConnected = false;
    // The close takes the receiving side over, and ends a handshake still running: OnClose is their last
    // report. A plain connection's pending receive still gets the bytes the drain reads.
    m_receive.step = nullptr;
    if (m_pSSL != nullptr)
        ClearReceive();
    if (m_send.step == &ClsSocket::Secure2)
        m_send.step = nullptr;
    Begin(m_receive, timeout);
    return Close2(false);
}

bool ClsSocket::Close2(bool timedOut)
{
    if (timedOut) {
        Close3();
        OnClose(-2);
        return false;
    }
    while (m_pSSL != nullptr) {
        m_bClosing = true;
        ResetErrors();
        // A connection whose handshake never finished, or that failed, has no TLS session to close.
        int result = SSL_in_init(m_pSSL) ? 1 : SSL_shutdown(m_pSSL);
        if (result == 0)
            continue;
        if (result == 1) {
            SSL_free(std::exchange(m_pSSL, nullptr));
            m_bSecure = false;
            m_bClosing = false;
            m_bTlsEnded = true;
            EndSSL();
            break;
        }
        int code = 0;
        eTls outcome = TlsResult(result, "SSL_shutdown", code);
        switch (outcome) {
        case eTls::eWantRead:
        case eTls::eWantWrite:
            Park(m_receive, &ClsSocket::Close2, outcome == eTls::eWantWrite);
            return true;
        default:
            Close3();
            OnClose(-code);
            return false;
        }
    }
    if (m_bClosing) {
        Close3();
        OnClose(0);
        return true;
    }
    if (shutdown(m_socket, SHUT_WR) != 0) {
        int code = Error("shutdown", false);
        Close3();
        OnClose(-code);
        return false;
    }
    m_bClosing = true;
    return Receive2(false);
}

bool ClsSocket::Close3(bool /*timedOut*/)
{
    if (m_socket == -1)
        return true;
    m_bClosing = false;
    m_bConnected = false;
    if (close(m_socket) != 0)
        Error("close", false);
    m_socket = -1;
    m_bTlsEnded = false;
    m_bTlsUndecided = false;
    m_send = {};
    m_receive = {};
    ClearSend();
    ClearReceive();
    DropUndelivered();
    m_strHost.Free();
    Unregister();
    if (m_pSSL != nullptr)
        SSL_free(std::exchange(m_pSSL, nullptr));
    if (m_bSecure) {
        m_bSecure = false;
        EndSSL();
    }
    return true;
}

bool ClsSocket::Poll(int timeout)
{
    if (s_bPolling)
        return false;
    s_bPolling = true;
    ++s_nPass;
    std::vector<pollfd> descriptors;
    std::vector<ClsList<ClsSocket*>::Node*> nodes;
    bool due = false;
    for (ClsList<ClsSocket*>::Node* node = s_Sockets.GetHead(); node != nullptr; node = node->m_next) {
        ClsSocket* socket = node->m_value;
        if (socket == nullptr || socket->m_bWaiting)
            continue;
        if (short events = socket->WantedEvents()) {
            descriptors.push_back(pollfd {socket->m_socket, events, 0});
            nodes.push_back(node);
            due = due || (socket->m_send.step != nullptr && socket->m_send.due) ||
                  (socket->m_receive.step != nullptr && socket->m_receive.due);
        }
    }
    bool ok = true;
    if (!descriptors.empty()) {
        // A step left over from the last pass runs in this one: the pass does not wait for readiness.
        if (poll(descriptors.data(), descriptors.size(), due ? 0 : timeout) < 0) {
            // A signal (the server's SIGTERM, a debugger) interrupts the wait: nothing to report.
            if (errno != 0 && errno != EINTR)
                Trace("poll() failed; error = %d\n", errno);
            ok = false;
        } else {
            long long now = ClsClockMilliseconds();
            for (size_t i = 0; i < nodes.size(); ++i) {
                // An earlier callback may have closed (and reopened) or deleted this socket: its entry is then null.
                if (ClsSocket* socket = nodes[i]->m_value)
                    socket->RunReady(nodes[i], descriptors[i].revents, now, false, false);
            }
        }
    }
    for (ClsList<ClsSocket*>::Node* node = s_Sockets.GetHead(); node != nullptr;) {
        ClsList<ClsSocket*>::Node* next = node->m_next;
        if (node->m_value == nullptr)
            s_Sockets.Remove(node);
        node = next;
    }
    s_bPolling = false;
    return ok;
}

bool ClsSocket::IsWorkDue()
{
    for (ClsList<ClsSocket*>::Node* node = s_Sockets.GetHead(); node != nullptr; node = node->m_next) {
        const ClsSocket* socket = node->m_value;
        if (socket != nullptr && ((socket->m_send.step != nullptr && socket->m_send.due) ||
                                  (socket->m_receive.step != nullptr && socket->m_receive.due)))
            return true;
    }
    return false;
}

bool ClsSocket::RunReady(ClsList<ClsSocket*>::Node* node, short revents, long long now, bool blocking, bool expired)
{
    bool failed = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    bool readable = failed || (revents & POLLIN) != 0;
    bool writable = failed || (revents & POLLOUT) != 0;
    ClsWatch watch(this);
    for (ClsParked* side : {&m_send, &m_receive}) {
        // The readiness seen belongs to the descriptor of node; a socket closed meanwhile waits for the next pass.
        if (m_pNode != node || side->step == nullptr)
            continue;
        bool timedOut = expired || IsTimedOut(*side, now, Limit(*side, blocking));
        if (!timedOut && !side->due && !(side->write ? writable : readable))
            continue;
        side->due = false;
        Continuation step = std::exchange(side->step, nullptr);
        // A close is timed as a whole: a peer that keeps sending cannot hold it open.
        if (side != &m_receive || !m_bClosing)
            side->start = now;
        (this->*step)(timedOut);
        if (!watch.IsAlive())
            return false;
    }
    return true;
}

short ClsSocket::WantedEvents() const
{
    short events = 0;
    for (const ClsParked* side : {&m_send, &m_receive}) {
        if (side->step != nullptr)
            events |= side->write ? POLLOUT : POLLIN;
    }
    return events;
}

unsigned long ClsSocket::Limit(const ClsParked& side, bool blocking)
{
    return side.timeout != 0 ? side.timeout : blocking ? s_blocking_timeout : 0;
}

bool ClsSocket::IsTimedOut(const ClsParked& side, long long now, unsigned long limit)
{
    return side.start != 0 && limit != 0 && now > side.start && static_cast<unsigned long>(now - side.start) > limit;
}

void ClsSocket::Begin(ClsParked& side, unsigned long timeout)
{
    // A step of this operation that has to wait must not be taken for finished by the code that started
    // it: the wait that is running (further up this thread's stack) will run it.
    side.deferred = !m_bNonBlocking && m_bWaiting;
    side.due = false;
    side.start = ClsClockMilliseconds();
    // Time-outs beyond the clock's range (ULONG_MAX and the like) mean none.
    side.timeout = timeout > static_cast<unsigned long>(LLONG_MAX) ? 0 : timeout;
}

bool ClsSocket::Park(ClsParked& side, Continuation step, bool write)
{
    side.step = step;
    side.write = write;
    if (m_bNonBlocking || side.deferred)
        return true;
    if (!m_bWaiting)
        WaitBlocking();
    return false;
}

unsigned long ClsSocket::BudgetLeft()
{
    if (!m_bNonBlocking)
        return ULONG_MAX;
    if (m_nBudgetPass != s_nPass) {
        m_nBudgetPass = s_nPass;
        m_nBudgetSpent = 0;
    }
    unsigned long budget = m_pSSL != nullptr ? s_tls_pass_budget : s_pass_budget;
    return budget - std::min(m_nBudgetSpent, budget);
}

void ClsSocket::Spend(int count)
{
    // BudgetLeft ran earlier in the same step, so the count belongs to the current pass.
    if (m_bNonBlocking && count > 0)
        m_nBudgetSpent += static_cast<unsigned long>(count);
}

bool ClsSocket::HasUnreadInput() const
{
    if (m_socket == -1)
        return false;
    if (GetUndeliveredCount() != 0)
        return true;
    if (m_pSSL != nullptr && (SSL_pending(m_pSSL) > 0 || SSL_has_pending(m_pSSL) == 1))
        return true;
    int count = 0;
    return ioctl(m_socket, FIONREAD, &count) == 0 && count > 0;
}

void ClsSocket::WaitBlocking()
{
    ClsWatch watch(this);
    m_bWaiting = true;
    while (m_socket != -1 && (m_send.step != nullptr || m_receive.step != nullptr)) {
        long long now = ClsClockMilliseconds();
        bool due = false;
        for (const ClsParked* side : {&m_send, &m_receive})
            due = due || (side->step != nullptr && IsTimedOut(*side, now, Limit(*side, true)));
        pollfd descriptor {m_socket, WantedEvents(), 0};
        bool failed = false;
        if (!due) {
            int count = poll(&descriptor, 1, s_blocking_slice);
            if (count == 0 || (count < 0 && errno == EINTR))
                continue;
            if (count < 0) {
                Trace("poll() failed; error = %d\n", errno);
                failed = true;
            }
        }
        if (!RunReady(m_pNode, descriptor.revents, now, true, failed))
            return;
    }
    if (watch.IsAlive())
        m_bWaiting = false;
}

ClsSocket::eTls ClsSocket::TlsResult(int result, const char* name, int& code)
{
    switch (SSL_get_error(m_pSSL, result)) {
    case SSL_ERROR_NONE:
        return eTls::eDone;
    case SSL_ERROR_WANT_READ:
        return eTls::eWantRead;
    case SSL_ERROR_WANT_WRITE:
        return eTls::eWantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return eTls::eClosed;
    case SSL_ERROR_SYSCALL:
        code = Error(name, errno == 0 && ERR_peek_error() != 0);
        break;
    case SSL_ERROR_SSL:
        // A peer that drops the connection without close-notify ends the stream like a system-call error
        // without errno: the caller sees 0, which the transfer above takes for a cut stream.
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            errno = 0;
            code = Error(name, false);
        } else {
            code = Error(name, true);
        }
        break;
    default:
        code = Error(name, true);
        break;
    }
    ERR_clear_error();
    // After a fatal error no close-notify may be sent; Close2 then goes straight to the plain close.
    SSL_set_quiet_shutdown(m_pSSL, 1);
    return eTls::eFailed;
}

ClsSocket::eTls ClsSocket::PlainResult(int result, bool write, const char* name, int& code)
{
    if (result > 0 || (write && result == 0))
        return eTls::eDone;
    if (result == 0)
        return eTls::eClosed;
    if (WouldBlock(errno))
        return write ? eTls::eWantWrite : eTls::eWantRead;
    code = Error(name, false);
    return eTls::eFailed;
}

bool ClsSocket::StartSSL()
{
    if (s_SSLCount == 0) {
        OPENSSL_init_ssl(0, nullptr);
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    }
    ++s_SSLCount;
    return true;
}

void ClsSocket::EndSSL()
{
    if (--s_SSLCount > 0)
        return;
    s_SSLCount = 0;
    if (s_SSLContextClient != nullptr)
        SSL_CTX_free(std::exchange(s_SSLContextClient, nullptr));
    for (ClsMap<ClsString, SSL_CTX*>::Node* node = s_SSLContextServer.GetFirst(); node != nullptr;
         s_SSLContextServer.GetNext(node))
        SSL_CTX_free(node->m_value);
    s_SSLContextServer.RemoveAll();
}

void ClsSocket::Register()
{
    m_pNode = s_Sockets.AddTail(this);
    // A poller that rests while no socket is open ticks again.
    ClsSocketPoller::Wake();
}

void ClsSocket::Unregister()
{
    if (m_pNode == nullptr) {
        Assert("false", "socket.cpp", __LINE__);
        return;
    }
    if (s_bPolling)
        m_pNode->m_value = nullptr;
    else
        s_Sockets.Remove(m_pNode);
    m_pNode = nullptr;
}

void ClsSocket::ClearSend()
{
    m_pSendData = nullptr;
    m_nSendLength = 0;
}

void ClsSocket::ClearReceive()
{
    m_pReceiveBuffer = nullptr;
    m_nReceiveSize = 0;
}

bool ClsSocket::IOCtl(unsigned long command, unsigned long& argument)
{
    int value = static_cast<int>(argument);
    if (ioctl(m_socket, command, &value) != 0) {
        Error("ioctlsocket", false);
        return false;
    }
    argument = static_cast<unsigned long>(value);
    return true;
}

int ClsSocket::GetLastSocketError() { return errno; }

ClsString ClsSocket::GetAddress(eDirection direction) const
{
    in_addr address {};
    address.s_addr = htonl(static_cast<uint32_t>(direction == eDirectionSendTo ? m_nSendToAddress : m_nPeerAddress));
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return ClsString(text);
}

ClsString ClsSocket::GetSSLServerName() const
{
    const char* name = m_pSSL != nullptr ? SSL_get_servername(m_pSSL, TLSEXT_NAMETYPE_host_name) : nullptr;
    return ClsString(name);
}

ClsString ClsSocket::getCertificateChainFilename(ClsString serverName)
{
    if (serverName.IsEmpty())
        return ClsString("./fullchain.pem");
    ClsString name("./");
    name += serverName;
    name += ".fullchain.pem";
    return name;
}

ClsString ClsSocket::getPrivateKeyFilename(ClsString serverName)
{
    if (serverName.IsEmpty())
        return ClsString("./privkey.pem");
    ClsString name("./");
    name += serverName;
    name += ".privkey.pem";
    return name;
}

bool ClsSocket::IsPlainHostName(const char* name)
{
    size_t length = strlen(name);
    if (length == 0 || length > 253)
        return false;
    size_t label = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '_') {
            if (++label > 63)
                return false;
        } else {
            return false;
        }
    }
    return label != 0;
}

bool ClsSocket::GetSSLContext(SSL* ssl)
{
    const char* requested = ssl != nullptr ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
    ClsString name(requested);
    // The name comes from the peer and becomes part of two file names: only plain host names may.
    if (!name.IsEmpty() && !IsPlainHostName(name)) {
        Trace("GetSSLContext() failed; server name refused\n");
        return false;
    }
    SSL_CTX* context = nullptr;
    if (ClsMap<ClsString, SSL_CTX*>::Node* node = s_SSLContextServer.Lookup(name)) {
        context = node->m_value;
    } else {
        context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr) {
            Error("SSL_CTX_new", true);
            return false;
        }
        // As the client's: one read per record or more rather than two.
        SSL_CTX_set_read_ahead(context, 1);
        const char* failed = nullptr;
        if (SSL_CTX_use_certificate_chain_file(context, getCertificateChainFilename(name)) != 1)
            failed = "SSL_CTX_use_certificate_chain_file";
        else if (SSL_CTX_use_PrivateKey_file(context, getPrivateKeyFilename(name), SSL_FILETYPE_PEM) != 1)
            failed = "SSL_CTX_use_PrivateKey_file";
        else if (SSL_CTX_set_tlsext_servername_callback(context, SSLServerNameCallback) != 1)
            failed = "SSL_CTX_set_tlsext_servername_callback";
        else if (!s_SSLContextServer.Insert(name, context))
            failed = "s_SSLContextServer.Insert";
        if (failed != nullptr) {
            Error(failed, true);
            SSL_CTX_free(context);
            return false;
        }
    }
    if (ssl != nullptr && SSL_set_SSL_CTX(ssl, context) == nullptr) {
        Error("SSL_set_SSL_CTX", true);
        return false;
    }
    return true;
}

int ClsSocket::SSLServerNameCallback(SSL* ssl, int* /*alert*/, void* /*argument*/)
{
    auto* socket = static_cast<ClsSocket*>(SSL_get_app_data(ssl));
    return socket != nullptr && socket->GetSSLContext(ssl) ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_NOACK;
}

int ClsSocket::Error(const char* name, bool ssl)
{
    if (!ssl) {
        int error = errno;
        if (error == 0) {
            Trace("%s() failed\n", name);
            return 0;
        }
        Trace("%s() failed; error = %d\n", name, error);
        return Reportable(error);
    }
    unsigned long error = ERR_get_error();
    if (error == 0) {
        Trace("%s() failed\n", name);
        return 0;
    }
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    Trace("%s() failed; SSL error = %lu:%s\n", name, error, text);
    ERR_clear_error();
    // A system error packed by OpenSSL carries errno as its reason; other codes fit in an int as they are.
    return ERR_SYSTEM_ERROR(error) ? Reportable(static_cast<int>(ERR_GET_REASON(error)))
                                   : static_cast<int>(error & INT_MAX);
}
