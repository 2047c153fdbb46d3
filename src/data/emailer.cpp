// The mailer (see emailer.h): connect, send the oldest mail, QUIT and close, then connect again while
// mails wait.
#include "emailer.h"

#include "crypto.h"
#include "log.h"
#include "numeric.h"
#include "settings.h"

#include <cstdlib>

namespace {

// Delivers queued mails over SMTP, one connection for each. SendEmail queues a mail and starts a
// connection unless one is open; OnConnect takes the oldest mail and sends it, OnSentEmail closes,
// and OnClose starts again while mails wait. The queue and the one socket are the state these
// steps share. The static helpers only build text and touch neither.
ClsEmailer* s_pEmailer = nullptr;

// MAIL FROM and RCPT TO take an address in angle brackets.
ClsString Bracketed(const ClsString& address)
{
    // The length is tested first so that an empty address is never indexed.
    if (address.Length() >= 2 && address[0] == '<')
        return address;
    return "<" + address + ">";
}

} // namespace

ClsString ClsEmailer::HeaderValue(const ClsString& text)
{
    const unsigned long length = text.Length();
    const char* bytes = text;
    ClsString flat;
    bool plain = true;
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Each line break byte becomes its own blank, so CR LF gives two.
        flat += (c == '\r' || c == '\n') ? ClsString(" ") : text.Mid(i, 1);
        // Line breaks do not count against plain, since they are blanks in flat by now; other
        // control characters except the tab do.
        plain = plain && (c == '\r' || c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F));
    }
    if (plain)
        return flat;
    // 45 bytes make 60 Base64 characters, 72 with the word's frame.
    constexpr unsigned long s_chunk = 45;
    const char* data = flat;
    const unsigned long size = flat.Length();
    ClsString words;
    for (unsigned long start = 0; start < size;) {
        // 100 bytes make words of 45, 45 and 10 bytes when no cut falls inside a character. If
        // byte 45 continues a character begun at byte 44, the first word ends before byte 44. A
        // word keeps at least one byte, so the loop moves on.
        unsigned long end = start + s_chunk < size ? start + s_chunk : size;
        // Never split a UTF-8 sequence: back off over continuation bytes.
        while (end < size && end > start + 1 && (static_cast<unsigned char>(data[end]) & 0xC0) == 0x80)
            --end;
        char* encoded = base64(data + start, static_cast<int>(end - start), nullptr);
        // A failed encoding gives an empty value rather than half a header.
        if (encoded == nullptr)
            return ClsString();
        // Mail readers drop the blank between neighbouring encoded words, so the text joins up
        // again.
        words += (words.IsEmpty() ? "=?utf-8?B?" : " =?utf-8?B?") + ClsString(encoded) + "?=";
        free(encoded);
        start = end;
    }
    return words;
}

ClsString ClsEmailer::HtmlText(const ClsString& text)
{
    ClsString escaped;
    // One pass over the source, so the ampersands written here are not escaped again: "a<b"
    // becomes "a&lt;b".
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: {
            const char one[2] = {*c, '\0'};
            escaped += one;
        }
        }
    }
    return escaped;
}

ClsString ClsEmailer::HtmlMessage(const ClsString& sender, const ClsString& recipient, const ClsString& subject,
                                  const ClsString& body)
{
    ClsString message;
    // The temporaries behind these pointers live until the whole statement ends, so Format can
    // still read them. The body goes in unescaped: callers pass text through HtmlText first.
    message.Format("From: %s\nTo: %s\nDate: %s\nSubject: %s\nMIME-Version: 1.0\n"
                   "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n%s\n",
                   static_cast<const char*>(sender), static_cast<const char*>(recipient),
                   static_cast<const char*>(ClsDateTime::GetLocalDateTime().InternetFormat()),
                   static_cast<const char*>(HeaderValue(subject)), static_cast<const char*>(body));
    return message;
}

// The socket reports to this object; the context is null, so the callbacks ignore it.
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
    // An open connection is busy with an earlier mail, and its OnClose picks this one up.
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
    // "host:587" splits into the server "host" and port 587; without a colon the port stays 0,
    // which leaves the default.
    long colon = server.Find(":", false);
    int port = 0;
    if (colon >= 0) {
        ClsSscanf(server.Mid(static_cast<unsigned long>(colon) + 1), "%d", &port);
        server = server.Left(static_cast<unsigned long>(colon));
    }
    m_smtp.SetPort(port);
    // Without a server there is nothing to connect to.
    if (server.IsEmpty() || !m_smtp.Connect(server, user, password)) {
        // A socket left open here would make the next SendEmail believe a connection is under way.
        m_smtp.Close3();
        return false;
    }
    return true;
}

void ClsEmailer::OnConnect(void*, bool)
{
    if (m_emails.IsEmpty())
        return;
    // The mail leaves the queue before it is sent, so a failure loses it and it is not tried
    // again.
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
    // Closes whether or not the mail went out, as the next mail needs a connection of its own.
    if (!m_smtp.Close()) {
        Trace("Error: Emailer failed to close connection to server. Email sent\n");
        m_smtp.Close3();
    }
}

void ClsEmailer::OnClose(void*, bool ok)
{
    if (!ok)
        Trace("Error: Emailer failed to close connection to server. Email sent\n");
    // Must come before the loop, because Start opens the socket only when it is not open.
    m_smtp.Close3();
    // A mail whose connection cannot be started is dropped and logged rather than left waiting for a later
    // SendEmail; the next one gets its own attempt.
    while (!m_emails.IsEmpty() && !Start()) {
        // Each failed start costs the oldest mail, so the loop ends at the latest with an empty
        // queue.
        m_emails.RemoveHead();
        Trace("Error: Emailer failed to connect to server. Email lost\n");
    }
}
