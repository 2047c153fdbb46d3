// ClsRestListener: a small HTTP(S) server around the REST handlers. It accepts connections, makes the
// session that the request's SESSIONID cookie names the current one (a blank session when there is none or
// it has expired), routes "/sessions/", "/currencies/", "/countries/", "/settings/", "/resets/", "/reports/",
// "/tablePermissions/" and "/orders/" to their handlers with the path reduced to what follows the resource's
// own path, the payment service's events ("/stripeEvents") to their endpoint, and sends the answer. One
// request at a time: everything runs on the thread that polls the sockets (the current session has no
// lock). Server mode only.
// Each route has a body limit; a larger body is refused with 413 before any of it is read. A request that
// may change something (any method but GET, HEAD and OPTIONS) is refused when it comes from a page of
// another site: an Origin other than the main host's gives 403, and a body (or a Content-Type) that is not
// JSON gives 415, since a page can post such bodies without asking the server first. A request without
// Origin, body and Content-Type (the application's sign-in) passes.
#pragma once

#include "list.h"
#include "socketHttp.h"

class ClsRestListener : public ClsSocketHttpTarget {
public:
    ClsRestListener() = default;
    ~ClsRestListener() override;
    ClsRestListener(const ClsRestListener&) = delete;
    ClsRestListener& operator=(const ClsRestListener&) = delete;

    // Listens on port (0: one the system picks) on every local address, with TLS when chain and key (PEM
    // files of the server's certificate chain and private key) are given.
    bool Start(int port, const ClsString& chain, const ClsString& key);
    // A TLS listener answers plain HTTP on its port too, each connection as its first byte tells
    // (ClsSocket::SetPlainAccepted). Call after Start.
    void SetPlainAccepted(bool plain);
    int GetPort() const;

    // Answers one request (its path the whole request path) as a connection would; the current session is
    // set from the request first. A derived listener may answer more resources and fall back to this one.
    virtual void Answer(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response, ClsString& responseBody);

    void OnListen(void* context, int code) override;
    void OnReceivedRequest(void* context, bool ok, ClsHttpRequest* request, unsigned char* body,
                           unsigned long length, bool& freeBody) override;
    unsigned long RequestBodyLimit(void* context, const ClsHttpRequest& request, unsigned long limit) override;
    void OnClose(void* context, int code) override;

protected:
    // A listening or accepted socket that serves the listener's certificate whatever name is asked for.
    class ClsConnection : public ClsSocketHttp {
    public:
        explicit ClsConnection(const ClsRestListener& owner) : m_owner(owner) {}

    protected:
        ClsString getCertificateChainFilename(ClsString) override { return m_owner.m_chain; }
        ClsString getPrivateKeyFilename(ClsString) override { return m_owner.m_key; }

    private:
        const ClsRestListener& m_owner;
    };

    // The socket for the listener and for each accepted connection; a derived listener may hand out its own.
    virtual ClsConnection* MakeConnection() { return new ClsConnection(*this); }
    void Drop(ClsConnection* connection);

private:

    ClsConnection* m_pListener = nullptr;
    ClsList<ClsConnection*> m_connections;
    ClsString m_chain;
    ClsString m_key;
};
