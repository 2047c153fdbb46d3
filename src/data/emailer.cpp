// The mailer (see emailer.h): connect, send the oldest mail, QUIT and close, then connect again while
// mails wait.
#include "emailer.h"

#include "log.h"
#include "numeric.h"
#include "settings.h"

namespace {

ClsEmailer* s_pEmailer = nullptr;

// MAIL FROM and RCPT TO take an address in angle brackets.
ClsString Bracketed(const ClsString& address)
{
    if (address.Length() >= 2 && address[0] == '<')
        return address;
    return "<" + address + ">";
}

} // namespace

ClsEmailer::ClsEmailer() { m_smtp.SetTarget(this, nullptr); }

ClsEmailer* ClsEmailer::GetSingleton()
{
    if (s_pEmailer == nullptr)
        s_pEmailer = new ClsEmailer;
    return s_pEmailer;
}

void ClsEmailer::Free()
{
    delete s_pEmailer;
    s_pEmailer = nullptr;
}

bool ClsEmailer::SendEmail(const ClsString& sender, const ClsString& recipient, const ClsString& message)
{
    if (m_emails.AddTail(ClsMail {sender, recipient, message}) == nullptr) {
        Trace("Error: Emailer failed to add email to queue. Email lost\n");
        return false;
    }
    if (m_smtp.IsOpen())
        return true;
    if (Start())
        return true;
    // The caller learns of the failure, so the mail does not wait for a start that may never come.
    m_emails.RemoveTail();
    Trace("Error: Emailer failed to connect to server. Email not sent\n");
    return false;
}

bool ClsEmailer::Start()
{
    if (!m_smtp.IsOpen() && !m_smtp.Open(true, true, true))
        return false;
    ClsString server;
    ClsString user;
    ClsString password;
    ClsSettings* settings = ClsSettings::GetSingleton();
    settings->Get("email_server", server);
    settings->Get("email_username", user);
    settings->Get("email_password", password);
    long colon = server.Find(":", false);
    int port = 0;
    if (colon >= 0) {
        ClsSscanf(server.Mid(static_cast<unsigned long>(colon) + 1), "%d", &port);
        server = server.Left(static_cast<unsigned long>(colon));
    }
    m_smtp.SetPort(port);
    // Without a server there is nothing to connect to.
    if (server.IsEmpty() || !m_smtp.Connect(server, user, password)) {
        m_smtp.Close3();
        return false;
    }
    return true;
}

void ClsEmailer::OnConnect(void*, bool)
{
    if (m_emails.IsEmpty())
        return;
    ClsMail mail = m_emails.RemoveHead();
    if (m_smtp.SendEmail(Bracketed(mail.sender), Bracketed(mail.recipient), mail.message))
        return;
    Trace("Error: Emailer failed to send email to server. Email lost\n");
    if (!m_smtp.Close()) {
        Trace("Error: Emailer failed to close connection to server. Email lost\n");
        m_smtp.Close3();
    }
}

void ClsEmailer::OnSentEmail(void*, bool ok)
{
    if (!ok)
        Trace("Error: Emailer failed to send email to server. Email lost\n");
    if (!m_smtp.Close()) {
        Trace("Error: Emailer failed to close connection to server. Email sent\n");
        m_smtp.Close3();
    }
}

void ClsEmailer::OnClose(void*, bool ok)
{
    if (!ok)
        Trace("Error: Emailer failed to close connection to server. Email sent\n");
    m_smtp.Close3();
    // A mail whose connection cannot be started is dropped and logged rather than left waiting for a later
    // SendEmail; the next one gets its own attempt.
    while (!m_emails.IsEmpty() && !Start()) {
        m_emails.RemoveHead();
        Trace("Error: Emailer failed to connect to server. Email lost\n");
    }
}
