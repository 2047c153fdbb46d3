// The aiosmtpd server of the mail tests (see smtpServer.h).
#include "smtpServer.h"

#include "testPki.h"

#include <cstdlib>
#include <vector>

// Runs the Python mail server as a child process and talks to it in two ways: the server prints
// its port on standard output, and leaves each message as files in m_folder, which Message reads
// back.
SmtpServer::SmtpServer(eMode mode, const std::string& user, const std::string& password)
{
    // Indexed by eMode's value, so the order must stay that of the enumerators.
    const char* modes[] = {"--tls", "--starttls", "--plain"};
    const TestCertificate& certificate = TestPki::Get().Localhost();
    std::vector<std::string> argv {"/usr/bin/python3",
                                   VELMORA_SOURCE_DIR "/tests/support/smtp_server.py",
                                   "--out",
                                   m_folder.Path().string(),
                                   "--user",
                                   user,
                                   "--password",
                                   password,
                                   modes[static_cast<int>(mode)],
                                   certificate.certificate,
                                   certificate.key};
    m_process = std::make_unique<ChildProcess>(argv);
    std::string line;
    // "PORT 2525" gives 2525; without such a line m_port stays 0 and the check below fails.
    if (m_process->ReadLine(line, 10000) && line.rfind("PORT ", 0) == 0)
        m_port = std::atoi(line.c_str() + 5);
    EXPECT_GT(m_port, 0) << "the SMTP server did not start";
}

std::string SmtpServer::Message(int n, const std::string& field) const
{
    return ReadFileText(m_folder.File(std::to_string(n) + "." + field));
}
