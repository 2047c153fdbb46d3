// The mailer against a real SMTP server (aiosmtpd with implicit TLS on loopback): one connection per
// mail, messages arriving as written, and mails that get no connection reported rather than kept.
#include "dataObject.h"
#include "emailer.h"
#include "settings.h"
#include "socket.h"
#include "smtpServer.h"
#include "support.h"
#include "testPki.h"
#include "test_database.h"

#include <chrono>
#include <fstream>
#include <string>
#include <utility>

namespace {

class EmailerTest : public ::testing::Test {
protected:
    EmailerTest()
    {
        ClsDataObjectBase::setServer(true);
        {
            std::ofstream secrets(folder.File("secrets"));
            secrets << "email_password=s3cret\n";
        }
        ClsSettings* settings = ClsSettings::GetSingleton();
        EXPECT_TRUE(settings->LoadSecrets(folder.File("secrets").c_str()));
        EXPECT_TRUE(settings->Set("email_username", "mailer"));
        UseServer(true);
    }
    ~EmailerTest() override
    {
        ClsEmailer::Free();
        ClsSettings::Free();
        ClsDataObjectBase::setServer(false);
    }

    void UseServer(bool on)
    {
        EXPECT_TRUE(ClsSettings::GetSingleton()->Set("email_server",
                                                     on ? ("localhost:" + std::to_string(smtp.Port())).c_str() : ""));
    }

    static bool Send(const char* subject, const char* body = "Hello")
    {
        ClsString message;
        message.Format("From: choir@velmora.app\nTo: ann@example.org\nSubject: %s\nMIME-Version: 1.0\n"
                       "Content-Type: text/plain; charset=utf-8\n\n%s\n",
                       static_cast<const char*>(ClsEmailer::HeaderValue(subject)), body);
        return ClsEmailer::GetSingleton()->SendEmail("choir@velmora.app", "ann@example.org", message);
    }

    // Polls the sockets until the nth message has arrived whole (false after 20 s).
    bool WaitFor(int n)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (smtp.Message(n, "type").empty() && std::chrono::steady_clock::now() < end)
            ClsSocket::Poll(10);
        return !smtp.Message(n, "type").empty();
    }

    TestDatabase db;
    TempFolder folder;
    TrustTestCa trust;
    SmtpServer smtp {SmtpServer::eMode::eTls, "mailer", "s3cret"};
};

TEST_F(EmailerTest, TwoMailsGoOutOnTwoConnectionsAsWritten)
{
    EXPECT_TRUE(Send("First"));
    EXPECT_TRUE(Send("Grüße aus dem Chor\nBcc: eve@example.org", "Line one\n.Line starting with a dot\n..two dots\n.\nlast"));
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(smtp.Message(1, "subject"), "First");
    EXPECT_EQ(smtp.Message(2, "subject"), "Grüße aus dem Chor Bcc: eve@example.org");
    EXPECT_EQ(smtp.Message(1, "login"), "mailer");
    EXPECT_EQ(smtp.Message(2, "login"), "mailer");
    EXPECT_EQ(smtp.Message(2, "from"), "choir@velmora.app");
    EXPECT_EQ(smtp.Message(2, "to"), "ann@example.org");
    EXPECT_EQ(smtp.Message(2, "eml").find("\nBcc:"), std::string::npos);
    // Each mail had a connection of its own.
    EXPECT_NE(smtp.Message(1, "peer"), smtp.Message(2, "peer"));
    // Lines end in CR LF and a leading dot survives the transfer.
    EXPECT_NE(smtp.Message(2, "eml").find("\r\n\r\nLine one\r\n.Line starting with a dot\r\n..two dots\r\n.\r\nlast\r\n"),
              std::string::npos)
        << smtp.Message(2, "eml");
}

TEST_F(EmailerTest, AMailWithoutAConnectionIsReportedAndNotKept)
{
    LogCapture log;
    UseServer(false);
    EXPECT_FALSE(Send("Refused"));
    EXPECT_TRUE(log.Contains("Error: Emailer failed to connect to server. Email not sent\n"));

    // A mail queued behind one in progress whose connection then cannot start is dropped and logged; the
    // mailer is idle again afterwards.
    UseServer(true);
    EXPECT_TRUE(Send("Sent"));
    EXPECT_TRUE(Send("Dropped"));
    UseServer(false);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!log.Contains("Error: Emailer failed to connect to server. Email lost\n") &&
           std::chrono::steady_clock::now() < end)
        ClsSocket::Poll(10);
    EXPECT_TRUE(log.Contains("Error: Emailer failed to connect to server. Email lost\n"));

    // Neither the refused nor the dropped mail went out later.
    UseServer(true);
    EXPECT_TRUE(Send("Next"));
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(smtp.Message(1, "subject"), "Sent");
    EXPECT_EQ(smtp.Message(2, "subject"), "Next");
}

TEST(EmailerHeaderValue, KeepsEveryValueOnItsOwnLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Password reset", "Password reset"},
        {"", ""},
        {"Hi\r\nBcc: eve@example.org", "Hi  Bcc: eve@example.org"},
        {"Grüße", "=?utf-8?B?R3LDvMOfZQ==?="},
        // 44 ASCII bytes then a two-byte letter: the letter starts the second word.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaé",
         "=?utf-8?B?YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWE=?= =?utf-8?B?w6k=?="},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(std::string(static_cast<const char*>(ClsEmailer::HeaderValue(value))), expected) << value;
}

} // namespace
