// Scripted loopback server (see loopbackServer.h).
#include "loopbackServer.h"

#include "socket.h"

#include <chrono>
#include <cstdlib>

LoopbackServer::LoopbackServer(const std::vector<std::string>& steps, const TestCertificate* tls)
{
    std::vector<std::string> argv {"/usr/bin/python3", VELMORA_SOURCE_DIR "/tests/support/loopback_server.py",
                                   "--log", m_folder.File("received")};
    if (tls != nullptr)
        argv.insert(argv.end(), {"--tls", tls->certificate, tls->key});
    argv.insert(argv.end(), steps.begin(), steps.end());
    m_process = std::make_unique<ChildProcess>(argv);
    std::string line;
    if (m_process->ReadLine(line, 10000) && line.rfind("PORT ", 0) == 0)
        m_port = std::atoi(line.c_str() + 5);
    EXPECT_GT(m_port, 0) << "the loopback server did not start";
}

bool PollUntil(const std::function<bool()>& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ClsSocket::Poll(10);
    }
    return true;
}
