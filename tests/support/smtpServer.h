// A real SMTP server beside a test: Debian's aiosmtpd (tests/support/smtp_server.py) on 127.0.0.1 with the
// test PKI's localhost certificate, AUTH LOGIN for one user, and every accepted message written to files
// that Python's email package has decoded (see the script's head).
#pragma once

#include "childProcess.h"
#include "support.h"

#include <memory>
#include <string>

class SmtpServer {
public:
    enum class eMode { eTls, eStartTls, ePlain };

    // eTls: TLS from the first byte. eStartTls: plain, offering STARTTLS and AUTH only after it. ePlain:
    // plain, no STARTTLS, AUTH offered in the clear. Fails the calling test when the server does not start.
    SmtpServer(eMode mode, const std::string& user, const std::string& password);

    int Port() const { return m_port; }
    // A field of the nth accepted message (from 1): "eml", "from", "to", "peer" (the client's port), "login", "subject", "filename",
    // "type", "attachment"; "" when there is no such message.
    std::string Message(int n, const std::string& field) const;

private:
    TempFolder m_folder;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};
