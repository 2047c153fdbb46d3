// Scripted loopback server (see loopbackServer.h).
#include "loopbackServer.h"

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
