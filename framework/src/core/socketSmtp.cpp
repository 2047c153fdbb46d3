// ClsSocketSmtp: the reply-driven dialogue (see socketSmtp.h). Each complete reply of code 200 to 399 moves
// the state one step and sends the next command; anything else ends the phase with a failure callback. The
// STARTTLS reply is read up to its line end and no further, so the handshake starts on exactly the bytes the
// server sends after it (bytes pipelined behind the reply make the socket refuse the handshake).
#include "socketSmtp.h"

#include "crypto.h"
#include "log.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <utility>

namespace {
const unsigned char s_reply_line_end[] = {'\r', '\n'};

enum class ePhase { eLogin, eSending, eEnd };

ePhase PhaseOf(int state)
{
    switch (state) {
    case ClsSocketSmtp::eMailFrom:
    case ClsSocketSmtp::eRcptTo:
    case ClsSocketSmtp::eData:
    case ClsSocketSmtp::eMessage:
        return ePhase::eSending;
    case ClsSocketSmtp::eIdle:
    case ClsSocketSmtp::eReady:
    case ClsSocketSmtp::eQuit:
        return ePhase::eEnd;
    default:
        return ePhase::eLogin;
    }
}

// A reply line: three digits, then a space, a "-" or nothing. separator is 0 for a bare code.
bool ParseReply(const char* line, int& code, char& separator)
{
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
    }
    separator = line[3];
    if (separator != 0 && separator != ' ' && separator != '-')
        return false;
    code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return true;
}

// An EHLO line naming the STARTTLS extension.
bool NamesStartTls(const ClsString& text)
{
    const char* at = text;
    return text.Length() >= 8 && strncasecmp(at, "starttls", 8) == 0 && (at[8] == 0 || at[8] == ' ');
}

// The message with every line end as CR LF (a lone CR or LF included) and one more "." in front of each
// line that starts with ".", so no line of the text can end the DATA early.
std::string DotStuffed(const char* message)
{
    std::string out;
    bool lineStart = true;
    for (const char* at = message; *at != 0; ++at) {
        if (lineStart && *at == '.')
            out += '.';
        lineStart = *at == '\r' || *at == '\n';
        if (!lineStart) {
            out += *at;
            continue;
        }
        out += "\r\n";
        if (at[0] == '\r' && at[1] == '\n')
            ++at;
    }
    return out;
}
} // namespace

void ClsSocketSmtp::SetTarget(ClsSocketSmtpTarget* target, void* context)
{
    m_pTarget = target;
    m_pContext = context;
}

bool ClsSocketSmtp::Connect(const ClsString& host, const ClsString& user, const ClsString& password)
{
    if (m_nState != eIdle || IsConnected())
        return false;
    m_strHost = host;
    m_strUser = user;
    m_strPassword = password;
    m_nState = eGreeting;
    int port = m_nPort != 0 ? m_nPort : (IsSecure() ? 465 : 587);
    bool blocking = !IsNonBlocking();
    ClsWatch watch(this);
    bool connected = ClsSocket::Connect(host, port, s_timeout);
    // See OnConnect: a blocking client reads the greeting once the connect has returned.
    if (blocking && connected && watch.IsAlive() && m_nState == eGreeting)
        ReadGreeting();
    return true;
}

bool ClsSocketSmtp::SendEmail(const ClsString& from, const ClsString& to, const ClsString& message)
{
    if (m_nState != eReady)
        return false;
    if (HasLineBreak(from) || HasLineBreak(to)) {
        Trace("SendEmail() refused; an address holds a line break\n");
        return false;
    }
    m_strFrom = from;
    m_strTo = to;
    m_strMessage = message;
    Next(eMailFrom, "MAIL FROM:" + m_strFrom);
    return true;
}

bool ClsSocketSmtp::Close()
{
    if (m_nState == eIdle || m_nState == eQuit)
        return false;
    Next(eQuit, "QUIT");
    return true;
}

bool ClsSocketSmtp::HasLineBreak(const ClsString& text) { return strpbrk(text, "\r\n") != nullptr; }

ClsString ClsSocketSmtp::base64(const ClsString& text)
{
    ClsString encoded;
    encoded.Attach(base64_encode(reinterpret_cast<const unsigned char*>(static_cast<const char*>(text)),
                                 static_cast<int>(text.Length())));
    return encoded;
}

void ClsSocketSmtp::OnConnect(int code)
{
    // A blocking socket reports from inside its own wait, where a transfer started now would be left to
    // that wait rather than finish within its call: Connect goes on once the call has returned, so every
    // blocking step has its result when its call returns.
    if (m_nState == eGreeting && code == 0) {
        if (IsNonBlocking())
            ReadGreeting();
        return;
    }
    // No connection came of it: the client can connect again.
    if (m_nState == eGreeting)
        m_nState = eIdle;
    if (m_pTarget != nullptr)
        m_pTarget->OnConnect(m_pContext, false);
}

void ClsSocketSmtp::ReadGreeting()
{
    if (!ReceiveReply())
        Fail(eGreeting);
}

void ClsSocketSmtp::OnSecure(int code)
{
    if (m_nState != eHandshake)
        return;
    if (code == 0) {
        // As in OnConnect: after a blocking handshake, StartTls goes on.
        if (IsNonBlocking())
            Next(eEhlo, ClsString("EHLO ") + s_ehlo_domain);
        return;
    }
    // A failed handshake leaves nothing to speak to: in the clear the password must not follow.
    Close3();
    m_nState = eIdle;
    Fail(eHandshake);
}

void ClsSocketSmtp::StartTls()
{
    m_nState = eHandshake;
    bool blocking = !IsNonBlocking();
    ClsWatch watch(this);
    bool secured = Secure(m_strHost, s_timeout);
    if (blocking && secured && watch.IsAlive() && m_nState == eHandshake)
        Next(eEhlo, ClsString("EHLO ") + s_ehlo_domain);
}

void ClsSocketSmtp::OnClose(int code)
{
    ClsWatch watch(this);
    ClsSocketData::OnClose(code);
    if (!watch.IsAlive())
        return;
    int state = std::exchange(m_nState, eIdle);
    if (state == eIdle)
        return;
    Trace("SMTP connection closed by the server in state %d\n", state);
    Fail(state);
}

void ClsSocketSmtp::OnShutdown(int code)
{
    if (!IsNonBlocking())
        return;
    ClsWatch watch(this);
    Close();
    if (watch.IsAlive() && m_pTarget != nullptr)
        m_pTarget->OnClose(m_pContext, code != 0);
}

void ClsSocketSmtp::OnReceivedData(bool ok, unsigned long length, unsigned char* buffer)
{
    ClsString line = buffer != nullptr ? ClsString(reinterpret_cast<const char*>(buffer), length) : ClsString();
    free(buffer);
    int code = 0;
    char separator = 0;
    if (!ok || !ParseReply(line, code, separator)) {
        Trace("SMTP reply unreadable in state %d\n", m_nState);
        Fail(m_nState);
        return;
    }
    m_nReplyBytes += length;
    if (separator == '-' && m_nReplyBytes > s_max_reply) {
        Trace("SMTP reply refused in state %d; it goes on past %lu bytes\n", m_nState, s_max_reply);
        Fail(m_nState);
        return;
    }
    if (separator != 0)
        m_replies.AddTail({code, line.Mid(4)});
    if (m_nState == eEhlo && code == 250 && NamesStartTls(line.Mid(4)))
        m_bStartTlsOffered = true;
    if (separator == '-') {
        if (!ReceiveSingleReply())
            Fail(m_nState);
        return;
    }
    if (code < 200 || code > 399) {
        Trace("SMTP failed in state %d: %s\n", m_nState, static_cast<const char*>(line));
        Fail(m_nState);
        return;
    }
    Advance();
}

void ClsSocketSmtp::Advance()
{
    switch (m_nState) {
    case eGreeting:
        Next(eEhlo, ClsString("EHLO ") + s_ehlo_domain);
        break;
    case eEhlo:
        if (IsSecure()) {
            Next(eAuthLogin, "AUTH LOGIN");
        } else if (m_bStartTlsOffered) {
            Next(eStartTls, "STARTTLS");
        } else {
            Trace("SMTP server offers no STARTTLS; the password is not sent in the clear\n");
            Fail(eEhlo);
        }
        break;
    case eAuthLogin:
        Next(eUser, base64(m_strUser));
        break;
    case eUser:
        Next(ePassword, base64(m_strPassword));
        break;
    case ePassword:
        m_nState = eReady;
        if (m_pTarget != nullptr)
            m_pTarget->OnConnect(m_pContext, true);
        break;
    case eMailFrom:
        Next(eRcptTo, "RCPT TO:" + m_strTo);
        break;
    case eRcptTo:
        Next(eData, "DATA");
        break;
    case eData:
        // SendCommand adds the CR LF that ends the terminating "." line.
        Next(eMessage, ClsString(DotStuffed(m_strMessage).c_str()) + "\r\n.");
        break;
    case eMessage:
        m_nState = eReady;
        if (m_pTarget != nullptr)
            m_pTarget->OnSentEmail(m_pContext, true);
        break;
    case eQuit: {
        m_nState = eIdle;
        ClsWatch watch(this);
        bool closed = ClsSocket::Close(s_timeout);
        if (watch.IsAlive() && m_pTarget != nullptr)
            m_pTarget->OnClose(m_pContext, closed);
        break;
    }
    case eStartTls:
        StartTls();
        break;
    default:
        Trace("SMTP reply in state %d ignored\n", m_nState);
        break;
    }
}

void ClsSocketSmtp::Next(int state, const ClsString& command)
{
    m_nState = state;
    if (state == eEhlo)
        m_bStartTlsOffered = false;
    if (!SendCommand(command) || !ReceiveReply())
        Fail(state);
}

bool ClsSocketSmtp::SendCommand(const ClsString& text)
{
    // The running send reads from the present command (a message the server refused before its end).
    if (IsSending())
        return false;
    m_strCommand = text + "\r\n";
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(static_cast<const char*>(m_strCommand)));
    return SendData(bytes, m_strCommand.Length());
}

bool ClsSocketSmtp::ReceiveSingleReply() { return ReceiveDataUntilDelimiter(s_reply_line_end, sizeof s_reply_line_end); }

bool ClsSocketSmtp::ReceiveReply()
{
    m_nReplyBytes = 0;
    return ReceiveSingleReply();
}

void ClsSocketSmtp::Fail(int state)
{
    ClsWatch watch(this);
    if (state == eQuit && m_nState == eQuit) {
        m_nState = eIdle;
        ClsSocket::Close(s_timeout);
    }
    if (!watch.IsAlive() || m_pTarget == nullptr)
        return;
    switch (PhaseOf(state)) {
    case ePhase::eLogin:
        m_pTarget->OnConnect(m_pContext, false);
        break;
    case ePhase::eSending:
        m_pTarget->OnSentEmail(m_pContext, false);
        break;
    case ePhase::eEnd:
        m_pTarget->OnClose(m_pContext, false);
        break;
    }
}
