// A scripted loopback server (tests/support/loopback_server.py) running beside a test: plain or TLS on
// 127.0.0.1 at a port of the system's choice, each connection following a list of steps that can send,
// drip, receive, stall, reset and close at chosen points. See the script's head for the steps.
#pragma once

#include "childProcess.h"
#include "support.h"
#include "testPki.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One answer of a fake web service (the script's "route" step): requests whose request line begins with
// request ("POST /v1/payment_intents") get status and body, typed type, delayMs milliseconds after the
// request arrived; with times above 0 only that many, after which the next route that matches answers.
struct LoopbackRoute {
    std::string request;
    int status = 200;
    std::string body;
    int times = 0;
    std::string type = "application/json";
    int delayMs = 0;
};

class LoopbackServer {
public:
    // steps: the script's step words ("|" starts the script of the next connection). tls: serve this
    // certificate over TLS; null serves plain TCP. Fails the calling test when the server does not start.
    explicit LoopbackServer(const std::vector<std::string>& steps, const TestCertificate* tls = nullptr);

    // A fake web service answering every request on every connection by the first matching route; a
    // request no route takes gets 404. (The certificate comes first, so a list of step words never reads
    // as a list of routes.)
    LoopbackServer(const TestCertificate* tls, const std::vector<LoopbackRoute>& routes);

    int Port() const { return m_port; }
    // Everything the server has received so far, over all connections.
    std::string Received() const { return ReadFileText(m_folder.File("received")); }

    // The connections the server has accepted so far.
    int Accepted() const;
    // The request lines received so far ("POST /v1/customers HTTP/1.1"), in arrival order.
    std::vector<std::string> RequestLines() const;
    // The body of the nth request received (from 0); "" when there is no such request or body.
    std::string RequestBody(size_t n) const;

private:
    void Start(const std::vector<std::string>& steps, const TestCertificate* tls);

    TempFolder m_folder;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

// Runs ClsSocket::Poll passes until done() holds; false after 10 s of real time.
bool PollUntil(const std::function<bool()>& done);
