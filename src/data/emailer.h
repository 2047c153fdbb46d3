// ClsEmailer: the server's one mailer. Callers hand it complete messages (headers, blank line, body); it
// queues them and delivers them one at a time, each over an SMTP connection of its own with TLS to the
// server of the setting "email_server" (a host, optionally "host:port"; port 465 otherwise), logged in with
// "email_username" and "email_password". The caller learns only whether the mail was queued and a
// connection could be started. A mail that gets no connection is never kept waiting: the caller gets
// false, or a mail queued behind another is dropped and logged. Later failures go to the log, which never
// names an address or the content.
// Server mode only. Application loop thread only (the thread that polls the sockets); no lock.
#pragma once

#include "list.h"
#include "socketSmtp.h"
#include "string2.h"

class ClsEmailer : public ClsSocketSmtpTarget {
public:
    // Created on first use.
    static ClsEmailer* GetSingleton();
    // Closes the connection and drops the queued mails; the next GetSingleton makes a new mailer.
    static void Free();

    // Queues the mail; true when a connection is open already or a new one could be started. When none
    // can be started the mail is taken off the queue again and the answer is false.
    bool SendEmail(const ClsString& sender, const ClsString& recipient, const ClsString& message);
    // Opens the connection for the oldest queued mail; false, logging nothing, when it cannot be started.
    bool Start();
    // A value as it may stand in a header line the caller writes: each line break becomes a blank, so the
    // value can never begin a header of its own, and a value with bytes outside printable ASCII goes as
    // UTF-8 encoded words ("=?utf-8?B?...?=", none longer than 75 characters or splitting a character).
    static ClsString HeaderValue(const ClsString& text);
    // Text as it may stand in an HTML body or attribute: the characters that would open markup or end an
    // attribute are written as references.
    static ClsString HtmlText(const ClsString& text);
    // A complete HTML mail: the From, To, Date (local time, internet format), Subject (through
    // HeaderValue) and MIME header lines, a blank line and the body. Sender and recipient go in as they
    // are: only plain addresses (PlainEmailAddress) belong there.
    static ClsString HtmlMessage(const ClsString& sender, const ClsString& recipient, const ClsString& subject,
                                 const ClsString& body);

    void OnConnect(void* context, bool ok) override;
    void OnSentEmail(void* context, bool ok) override;
    void OnClose(void* context, bool ok) override;

private:
    ClsEmailer();

    struct ClsMail {
        ClsString sender;
        ClsString recipient;
        ClsString message;
    };

    ClsList<ClsMail> m_emails;
    ClsSocketSmtp m_smtp;
};
