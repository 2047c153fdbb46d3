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

class LoopbackServer {
public:
    // steps: the script's step words ("|" starts the script of the next connection). tls: serve this
    // certificate over TLS; null serves plain TCP. Fails the calling test when the server does not start.
    explicit LoopbackServer(const std::vector<std::string>& steps, const TestCertificate* tls = nullptr);

    int Port() const { return m_port; }
    // Everything the server has received so far, over all connections.
    std::string Received() const { return ReadFileText(m_folder.File("received")); }

private:
    TempFolder m_folder;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

// Runs ClsSocket::Poll passes until done() holds; false after 10 s of real time.
bool PollUntil(const std::function<bool()>& done);
