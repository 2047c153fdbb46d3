// ClsSocket: the framework's one transport, an IPv4 TCP (or UDP) socket with optional TLS through OpenSSL.
// Every operation is a chain of steps. On a non-blocking socket a step that cannot finish parks itself on
// its side (sending or receiving) with the readiness it waits for, and ClsSocket::Poll runs it when the
// descriptor is ready or the step's own time-out has passed; a blocking socket runs the same steps but waits
// for readiness itself, bounded by the same time-out, so no call can hang for ever. An operation started
// from a callback that a blocking socket makes inside that wait (OnConnect, OnSecure, a send or receive
// result) does not wait a second time: it reports -1 as on a non-blocking socket, and the wait already
// running carries it to its end before the outer call returns. Results reach derived classes through the
// On... operations.
#pragma once

#include "list.h"
#include "map.h"
#include "string2.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// Not thread-safe: every socket is created, used, polled and destroyed on one thread (the application loop).
// Nothing throws. Operations that touch the network may allocate; Connect resolves the host name and may block
// for as long as the resolver takes. A callback may close or delete its own socket.
class ClsSocket {
public:
    enum eDirection { eDirectionSendTo, eDirectionPeer };

    // Time-out of each step of a blocking operation given a time-out of 0.
    static constexpr unsigned long s_blocking_timeout = 60000;
    // The most bytes a non-blocking socket receives, and sends, between two Poll passes: a peer that keeps
    // the descriptor ready cannot hold a pass, so the loop that polls goes on drawing and answering. A step
    // over the budget waits for the next pass, which runs it whatever the descriptor's readiness.
    static constexpr unsigned long s_pass_budget = 262144;
    // The budget of a socket while it speaks TLS: each byte it receives is decrypted as well as copied, so
    // it gives the pass back after fewer bytes. (OpenSSL decrypts whole records and reads ahead of them, so
    // a pass may leave up to one record's rest decrypted, and more bytes read, for the next.)
    static constexpr unsigned long s_tls_pass_budget = 65536;

    ClsSocket();
    virtual ~ClsSocket();
    ClsSocket(const ClsSocket&) = delete;
    ClsSocket& operator=(const ClsSocket&) = delete;

    // Creates the descriptor (false when one exists). bSecure asks for TLS on a TCP socket.
    bool Open(bool bSecure, bool bNonBlocking, bool bTcp);
    // Chooses between parking steps for Poll (true) and waiting in the call (false). True.
    bool SetAsynchronous(bool bNonBlocking);
    // Resolves host and connects to port, then runs the TLS handshake on a secure socket, which verifies the
    // server's certificate chain and that it names host. Ends in OnConnect. false when already connected or
    // when the connect fails at once (OnConnect has then been called, except for "already connected"); a
    // blocking socket has finished the whole connect on return and answers whether it is connected, unless
    // the call came from inside its own wait (then it answers as a non-blocking one).
    // A time-out of 2^63 ms or more counts as none, here and in every other operation.
    bool Connect(const ClsString& host, int port, unsigned long timeout);
    // Starts TLS on a plain connected socket (after a proxy tunnel), verifying that the server's certificate
    // names host (server name indication included). Ends in OnSecure; a socket not yet connected only notes
    // that TLS is wanted and gets OnSecure(0) at once. Plain bytes received and not yet delivered (see
    // GetUndeliveredCount) make it fail with -EPROTO: they did not come from the verified server. A blocking
    // socket has finished the handshake on return and answers whether it succeeded, unless the call came
    // from inside its own wait (then it answers as a non-blocking one and OnSecure tells the outcome).
    bool Secure(const ClsString& host, unsigned long timeout);
    // Binds to any address (or the one SetListenAddress gave) on port (0 = one the system chooses; GetPort()
    // tells which). A stream socket listens and announces each waiting connection with OnListen(0);
    // broadcast only binds a datagram socket for broadcasts. A secure socket loads the default server
    // certificate first.
    bool Listen(int port, bool broadcast);
    // The IPv4 address (host order) the next Listen binds to instead of any, e.g. INADDR_LOOPBACK.
    void SetListenAddress(unsigned long address) { m_nListenAddress = address; }
    // Accepts a waiting connection into other, which must be closed; other gets OnConnect(0). A secure
    // listener makes other a TLS server whose handshake runs within its first read or write.
    bool Accept(ClsSocket& other);
    // A secure listener that serves plain peers too, as a host answering both schemes on one port: each
    // connection it accepts stays TLS only when the first byte its peer sends begins a TLS handshake, and
    // is plain otherwise. The decision waits for that byte in the connection's first receive; a connection
    // that sends before it has received stays TLS.
    void SetPlainAccepted(bool plain) { m_bPlainAccepted = plain; }
    // One send or receive step of at most length/size bytes; the data must stay valid until OnSend/OnReceive
    // reports a result other than -1. A send and a receive may wait at the same time, each with its own
    // time-out; a step whose side is held by a connect, handshake, listen or close fails with -EBUSY.
    // A TLS send that times out leaves part of a record inside OpenSSL, so it closes the connection
    // (OnSend(-2), then OnReceive(-ECONNABORTED) for a receive that was waiting).
    bool Send(const void* data, int length, unsigned long timeout);
    bool SendTo(const void* data, int length, unsigned long address, int port, unsigned long timeout);
    bool Receive(void* buffer, int size, unsigned long timeout);
    // address does not restrict which datagrams arrive; the sender's address and port are kept as the peer.
    bool ReceiveFrom(void* buffer, int size, unsigned long address, unsigned long timeout);
    // Graceful close (TLS close-notify, half-close, the peer's end of stream) ending in exactly one OnClose;
    // a socket that is not connected is closed at once without a callback. The time-out bounds the whole
    // close: bytes the peer goes on sending are read and dropped a bounded amount per step. A TLS close ends
    // a waiting receive (OnClose is its last report), and nothing read or written outside TLS on a TLS
    // connection ever reaches the caller or the peer.
    bool Close(unsigned long timeout);
    // Immediate close without a callback, from any state. False only when the socket stays open. Bytes a
    // derived class holds undelivered are dropped (DropUndelivered), as on Open and Accept.
    bool Close3(bool timedOut = false);

    // One pass over every non-blocking socket: waits at most timeout milliseconds for readiness, then runs
    // each parked continuation whose descriptor is ready or whose step has timed out, and each step left
    // due by the last pass (then without waiting). False when the wait fails or when called from inside a
    // pass.
    static bool Poll(int timeout);
    // Whether the last pass left a step that reached its socket's budget: the next pass runs it at once,
    // so whoever polls should not wait long before that pass.
    static bool IsWorkDue();
    // Whether any socket is open. The thread that polls.
    static bool AnyOpen() { return !s_Sockets.IsEmpty(); }

    bool IOCtl(unsigned long command, unsigned long& argument);
    static int GetLastSocketError();
    // The send-to address or the peer address as dotted text.
    ClsString GetAddress(eDirection direction) const;
    // The server name the peer asked for during the TLS handshake, or empty.
    ClsString GetSSLServerName() const;

    // Whether bytes have arrived that no receive has taken: held by a derived class (GetUndeliveredCount),
    // inside TLS, or in the system's buffer. Never blocks.
    bool HasUnreadInput() const;

    bool IsOpen() const { return m_socket != -1; }
    bool IsConnected() const { return m_bConnected; }
    bool IsSecure() const { return m_bSecure; }
    bool IsNonBlocking() const { return m_bNonBlocking; }
    int GetPort() const { return m_nPeerPort; }

    // The number of sockets that use TLS; the contexts are freed when it returns to 0.
    static int GetSSLCount() { return s_SSLCount; }

protected:
    // Results: 0 or a byte count for success, -1 waiting (OnSend, OnReceive) or a connect time-out (OnConnect,
    // OnSecure), -2 a send, receive or close time-out, otherwise minus the system's or OpenSSL's error code
    // (EPERM and ENOENT, numbered 1 and 2, are reported as EACCES and EIO so they never read as -1 or -2).
    virtual void OnConnect(int code) = 0;
    virtual void OnSecure(int code) = 0;
    virtual void OnListen(int code) = 0;
    virtual void OnSend(int code) = 0;
    virtual void OnReceive(int code) = 0;
    virtual void OnClose(int code) = 0;
    // Server certificate chain and private key files for a server name ("" = the default certificate).
    // Only plain host names reach these. The listener's are asked for the default certificate, an accepted
    // socket's for the name its client asks for (so a listener may go while its connections handshake).
    virtual ClsString getCertificateChainFilename(ClsString serverName);
    virtual ClsString getPrivateKeyFilename(ClsString serverName);
    // Bytes a derived class has read from this connection and not yet delivered (0 here), and their
    // dropping when the connection ends or a new one begins.
    virtual unsigned long GetUndeliveredCount() const { return 0; }
    virtual void DropUndelivered() {}

    // Traces "<name>() failed; error = %d" with errno (ssl false) or "<name>() failed; SSL error = %lu:%s"
    // with the oldest OpenSSL error, and returns the code to report (0, traced as "<name>() failed", when
    // there is none; EPERM and ENOENT become EACCES and EIO).
    static int Error(const char* name, bool ssl);

    // Held by a frame that calls out to an observer and touches its socket afterwards: IsAlive() turns false
    // when the socket is destroyed meanwhile. The socket's life record outlives it while watches hold it.
    struct ClsLife {
        bool alive = true;
        int watches = 0;
    };
    class ClsWatch {
    public:
        explicit ClsWatch(ClsSocket* socket) : m_pLife(socket->m_pLife) { ++m_pLife->watches; }
        ~ClsWatch()
        {
            if (--m_pLife->watches == 0 && !m_pLife->alive)
                delete m_pLife;
        }
        ClsWatch(const ClsWatch&) = delete;
        ClsWatch& operator=(const ClsWatch&) = delete;
        bool IsAlive() const { return m_pLife->alive; }

    private:
        ClsLife* m_pLife;
    };

private:
    using Continuation = bool (ClsSocket::*)(bool timedOut);
    enum class eTls { eDone, eWantRead, eWantWrite, eClosed, eFailed };

    // The step waiting on one side of the socket: what it waits for and its own time-out. The sending side
    // holds Connect, Secure and Send steps, the receiving side Listen, Receive and Close steps; a TLS step of
    // either side may wait for either readiness (a handshake inside a receive writes, one inside a send reads).
    struct ClsParked {
        Continuation step = nullptr;
        bool write = false;          // waits until the descriptor is writable, else readable
        long long start = 0;         // when the operation (or its last step) began
        unsigned long timeout = 0;   // 0 = none
        bool deferred = false;       // started inside this blocking socket's wait, which runs it
        bool due = false;            // over the pass budget: the next pass runs it without readiness
    };

    bool Connect2(bool timedOut);
    bool Connect3(bool timedOut);
    bool Secure2(bool timedOut);
    bool Listen2(bool timedOut);
    bool Send2(bool timedOut);
    bool Receive2(bool timedOut);
    bool Close2(bool timedOut);
    // The TLS handshake step shared by Connect3 and Secure2, reporting through report.
    bool Handshake(bool timedOut, Continuation step, void (ClsSocket::*report)(int));
    // Ends a timed-out TLS send by closing the connection (see Send).
    void AbortTlsSend();

    // Starts the clock of side's operation and notes whether a blocking wait is already running.
    void Begin(ClsParked& side, unsigned long timeout);
    // Parks step on side for readiness of the descriptor. True when the caller reports "waiting" (-1) and
    // returns: a non-blocking socket waits for Poll, a step deferred to the running blocking wait for that
    // wait. Otherwise a blocking socket runs the step itself once the descriptor is ready (false: the caller
    // returns without touching the socket, which may be gone).
    bool Park(ClsParked& side, Continuation step, bool write);
    // What a non-blocking socket may still transfer in this pass (unlimited for a blocking one), and its
    // spending; a step with nothing left parks as due for the next pass.
    unsigned long BudgetLeft();
    void Spend(int count);
    void WaitBlocking();
    // Runs the parked steps whose readiness is in revents or whose time-out has passed at now (expired: all
    // of them, as timed out); false when the socket was destroyed by a callback.
    bool RunReady(ClsList<ClsSocket*>::Node* node, short revents, long long now, bool blocking, bool expired);
    short WantedEvents() const;
    // The time-out of side: its own, or for a blocking wait s_blocking_timeout when it has none.
    static unsigned long Limit(const ClsParked& side, bool blocking);
    static bool IsTimedOut(const ClsParked& side, long long now, unsigned long limit);

    static bool StartSSL();
    static void EndSSL();
    // Client context (made on first use), TLS object, and the host checks; 0 or the failure's code.
    int MakeClientTls();
    // The outcome of a TLS call or of a plain send (write) or receive; code receives a failure's code.
    eTls TlsResult(int result, const char* name, int& code);
    static eTls PlainResult(int result, bool write, const char* name, int& code);
    bool GetSSLContext(SSL* ssl);
    // An accepted connection of a listener that takes plain peers too: false while its peer's first byte has
    // not arrived; then true, the connection plain (its TLS object gone) unless that byte begins a TLS record.
    bool DecideTlsOrPlain();
    static int SSLServerNameCallback(SSL* ssl, int* alert, void* socket);
    static bool IsPlainHostName(const char* name);
    void Register();
    void Unregister();
    void ClearSend();
    void ClearReceive();

    int m_socket = -1;
    SSL* m_pSSL = nullptr;
    bool m_bSecure = false;
    bool m_bNonBlocking = false;
    bool m_bConnected = false;
    bool m_bClosing = false;
    bool m_bTlsEnded = false;   // the TLS session of this connection is over: its plain tail is dropped
    bool m_bPlainAccepted = false;   // a listener: its connections may be plain (SetPlainAccepted)
    bool m_bTlsUndecided = false;    // an accepted connection: TLS or plain waits for the peer's first byte
    ClsParked m_send;
    ClsParked m_receive;
    const void* m_pSendData = nullptr;
    void* m_pReceiveBuffer = nullptr;
    int m_nSendLength = 0;
    int m_nReceiveSize = 0;
    unsigned long m_nSendToAddress = 0;
    unsigned long m_nPeerAddress = 0;
    unsigned long m_nListenAddress = 0;   // INADDR_ANY
    unsigned short m_nSendToPort = 0;
    unsigned short m_nPeerPort = 0;
    ClsString m_strHost;

    unsigned long long m_nBudgetPass = 0;                 // the pass m_nBudgetSpent belongs to
    unsigned long m_nBudgetSpent = 0;                     // bytes transferred in that pass
    bool m_bWaiting = false;                              // a blocking step waits for readiness in WaitBlocking
    ClsList<ClsSocket*>::Node* m_pNode = nullptr;         // this socket's entry in s_Sockets
    ClsLife* m_pLife;

    static ClsList<ClsSocket*> s_Sockets;
    static int s_SSLCount;
    static SSL_CTX* s_SSLContextClient;
    static ClsMap<ClsString, SSL_CTX*> s_SSLContextServer;
    static bool s_bPolling;   // a Poll pass runs: closed sockets leave null entries for it to remove
    static unsigned long long s_nPass;   // counts Poll passes; the budgets start afresh with each
};
