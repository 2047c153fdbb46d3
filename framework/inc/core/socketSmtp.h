// ClsSocketSmtp: submits e-mail to a mail server. One state machine driven by the server's reply lines:
// greeting, EHLO, AUTH LOGIN (user, password), then any number of messages (MAIL FROM, RCPT TO, DATA, the
// dot-stuffed text), then QUIT. Credentials only ever cross an encrypted connection: a socket opened with TLS
// speaks TLS from the first byte, a plain one must be turned to TLS with STARTTLS before AUTH, or it stops.
#pragma once

#include "list.h"
#include "socketData.h"
#include "string2.h"

// Receives the outcome of each phase with the context given to SetTarget. Called on the thread that drives
// the socket (inside the call itself on a blocking socket); a call may close or delete the client.
class ClsSocketSmtpTarget {
public:
    virtual ~ClsSocketSmtpTarget() = default;
    // The login ended: true once the server accepted the password (the client is then ready).
    virtual void OnConnect(void* /*context*/, bool /*ok*/) {}
    // The message given to SendEmail was accepted (true) or not.
    virtual void OnSentEmail(void* /*context*/, bool /*ok*/) {}
    // The dialogue ended after QUIT, or the connection was lost while nothing else was running (false).
    virtual void OnClose(void* /*context*/, bool /*ok*/) {}
};

// One server reply line: its code and the text after the code and its separator.
struct ClsSocketSmtpReply {
    int code = 0;
    ClsString text;
};

// Same thread rules as ClsSocket. The caller opens the socket first with Open(bSecure, bNonBlocking, true).
// On a blocking socket Connect, SendEmail and Close run their whole phase before they return.
class ClsSocketSmtp : public ClsSocketData {
public:
    // The states' numbers are part of the interface (GetState); 12 and 13 exist only on a plain connection.
    enum eState {
        eIdle = 0,
        eGreeting = 1,       // waiting for the greeting
        eEhlo = 2,           // EHLO sent
        eAuthLogin = 3,      // AUTH LOGIN sent
        eUser = 4,           // user name sent
        ePassword = 5,       // password sent
        eReady = 6,
        eMailFrom = 7,       // MAIL FROM sent
        eRcptTo = 8,         // RCPT TO sent
        eData = 9,           // DATA sent
        eMessage = 10,       // message text sent
        eQuit = 11,          // QUIT sent
        eStartTls = 12,      // STARTTLS sent
        eHandshake = 13,     // the TLS handshake after STARTTLS runs
    };

    // The name the client gives itself in EHLO.
    static constexpr const char* s_ehlo_domain = "localhost";
    static constexpr unsigned long s_timeout = 60000;   // connect and close time-out
    static constexpr unsigned long s_max_reply = 65536;  // most bytes of one reply's lines together

    ClsSocketSmtp() = default;
    ~ClsSocketSmtp() override = default;

    void SetTarget(ClsSocketSmtpTarget* target, void* context);
    // The server port; 0 (the default) takes 465 on a socket opened with TLS and 587 on a plain one.
    void SetPort(int port) { m_nPort = port; }

    // Stores the texts and connects to host; the login that follows ends in the target's OnConnect. False
    // (nothing done) unless the client is idle; otherwise true, also when the connect fails (the target has
    // then heard OnConnect(false)).
    bool Connect(const ClsString& host, const ClsString& user, const ClsString& password);
    // Sends one message to one recipient; ends in the target's OnSentEmail. The addresses go into MAIL FROM
    // and RCPT TO as given (include the angle brackets); line ends of the message are sent as CR LF and lines
    // starting with "." get one more. False, sending nothing, unless the client is ready, or when an address
    // holds CR or LF.
    bool SendEmail(const ClsString& from, const ClsString& to, const ClsString& message);
    // Sends QUIT; ends in the target's OnClose. False when idle or already quitting.
    bool Close();

    int GetState() const { return m_nState; }
    // Every reply line received during the client's life, oldest first.
    const ClsList<ClsSocketSmtpReply>& GetReplies() const { return m_replies; }

    // Base64 of the text's bytes.
    static ClsString base64(const ClsString& text);
    // A CR or LF anywhere in the text: it must not go into a command line or a header field.
    static bool HasLineBreak(const ClsString& text);

protected:
    void OnConnect(int code) override;
    void OnSecure(int code) override;
    void OnListen(int) override {}
    // Reports a connection the server closed through the running phase (see Fail).
    void OnClose(int code) override;
    // Command lines are members: nothing to release. A failed send is reported by the reply's receive.
    void OnSentData(bool, unsigned long, unsigned char*) override {}
    void OnReceivedData(bool ok, unsigned long length, unsigned char* buffer) override;
    // Quits a non-blocking client and tells the target OnClose(code != 0). Nothing calls it.
    virtual void OnShutdown(int code);

private:
    // The command line is text + CR LF, kept as a member until the next command (the transfer sends from
    // its bytes). False when the send cannot start.
    bool SendCommand(const ClsString& text);
    // Reads one reply line (without its CR LF) into OnReceivedData.
    bool ReceiveSingleReply();
    // Reads the first line of a new reply.
    bool ReceiveReply();
    void ReadGreeting();
    // Turns the connection to TLS after the server's "go ahead", then greets again.
    void StartTls();
    // Moves to state, sends the command and reads its reply; a step that cannot start fails the phase.
    void Next(int state, const ClsString& command);
    // The step after a complete reply of code 200 to 399 in the present state.
    void Advance();
    // Tells the target that the phase of state failed (states 6 and 11: OnClose(false)); a failed QUIT
    // also ends the connection.
    void Fail(int state);

    ClsString m_strHost;
    ClsString m_strUser;
    ClsString m_strPassword;
    ClsString m_strFrom;
    ClsString m_strTo;
    ClsString m_strMessage;
    ClsString m_strCommand;
    ClsList<ClsSocketSmtpReply> m_replies;
    int m_nState = eIdle;
    ClsSocketSmtpTarget* m_pTarget = nullptr;
    void* m_pContext = nullptr;
    int m_nPort = 0;
    bool m_bStartTlsOffered = false;   // the last EHLO reply listed STARTTLS
    unsigned long m_nReplyBytes = 0;   // bytes of the reply being read so far
};
