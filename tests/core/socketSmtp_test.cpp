// The SMTP client against Debian's aiosmtpd (TLS from the first byte, STARTTLS, AUTH LOGIN) and against the
// scripted loopback server where exact bytes, replies or a server's misbehaviour matter.
#include "loopbackServer.h"
#include "smtpServer.h"
#include "socketSmtp.h"
#include "startUp.h"
#include "support.h"
#include "testPki.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records every callback as "connect 1", "sent 0", "close 1"...
class Recorder : public ClsSocketSmtpTarget {
public:
    // Entries are never removed, so indexes and counts cover the client's whole life: a login, two
    // messages and a close make four entries.
    std::vector<std::string> events;

    void OnConnect(void* context, bool ok) override { Record(context, "connect", ok); }
    void OnSentEmail(void* context, bool ok) override { Record(context, "sent", ok); }
    void OnClose(void* context, bool ok) override { Record(context, "close", ok); }

private:
    void Record(void* context, const char* what, bool ok)
    {
        // Client passes its own recorder as the context in SetTarget, so a callback carrying
        // another context fails here.
        EXPECT_EQ(context, this);
        events.push_back(std::string(what) + (ok ? " 1" : " 0"));
    }
};

// A client with a recorder, opened and connected to port on localhost.
struct Client {
    // Declared before smtp and so destroyed after it: a callback made while smtp is being torn
    // down would still find a live recorder.
    Recorder target;
    ClsSocketSmtp smtp;

    // Connect is expected to return true even in tests whose login fails; the outcome comes as a
    // "connect" event. In blocking mode that event is already recorded when the constructor
    // returns, while a non-blocking client has to be polled with WaitFor before its events are
    // checked.
    Client(bool tls, bool nonBlocking, int port, const char* user = "user", const char* password = "secret")
    {
        smtp.SetTarget(&target, &target);
        smtp.SetPort(port);
        EXPECT_TRUE(smtp.Open(tls, nonBlocking, true));
        EXPECT_TRUE(smtp.Connect("localhost", user, password));
    }
    // Polls until the number of events reaches count.
    bool WaitFor(size_t count)
    {
        // The count is the total since construction, not the number of new events. Comparing with
        // >= keeps a surplus event from causing a timeout; the check on the events then reports
        // it.
        return PollUntil([&] { return target.events.size() >= count; });
    }
};

// A bare braced list has no type that EXPECT_EQ could compare, and its commas would split the
// macro's arguments; the call around it solves both.
std::vector<std::string> Events(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// The scripted server's side of a TLS login as user "user" with password "secret".
const std::vector<std::string> s_login = {
    "send:220 localhost ready\\r\\n", "until:EHLO localhost\\r\\n", "send:250-localhost\\r\\n250 AUTH LOGIN\\r\\n",
    "until:AUTH LOGIN\\r\\n",         "send:334 VXNlcm5hbWU6\\r\\n", "until:dXNlcg==\\r\\n",
    "send:334 UGFzc3dvcmQ6\\r\\n",    "until:c2VjcmV0\\r\\n",       "send:235 2.7.0 Accepted\\r\\n"};

// Puts the login in front of the given steps, so that they start right after the 235 reply, when
// the client is ready to send. The vector is taken by value and can be changed without touching
// the caller's.
std::vector<std::string> Script(std::vector<std::string> steps)
{
    steps.insert(steps.begin(), s_login.begin(), s_login.end());
    return steps;
}

class SmtpTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ClsFrameworkStartUp(); }
    // Runs after the test body has returned, when its local clients are already destroyed, so a
    // TLS socket still counted here has outlived its owner.
    void TearDown() override { EXPECT_EQ(ClsSocket::GetSSLCount(), 0) << "a TLS socket was left open"; }

    // As a fixture member it is built before the test body and destroyed after TearDown, so it is
    // in place for each connection a test makes.
    TrustTestCa m_trust;
};
} // namespace

// ---- Against aiosmtpd ----

class SmtpSessionTest : public SmtpTest, public testing::WithParamInterface<SmtpServer::eMode> {};

// Runs once for each mode. With eTls the client opens in TLS; with eStartTls it opens in the clear
// and has to upgrade before it logs in. From there on both runs expect the same results.
TEST_P(SmtpSessionTest, LogsInSendsTwoMessagesAndQuits)
{
    SmtpServer server(GetParam(), "user", "secret");
    Client client(GetParam() == SmtpServer::eMode::eTls, true, server.Port());
    ASSERT_TRUE(client.WaitFor(1));
    ASSERT_EQ(client.target.events, Events({"connect 1"}));
    EXPECT_EQ(client.smtp.GetState(), ClsSocketSmtp::eReady);

    // The first text uses bare LF and the second CRLF, and neither ends with a line break. Both
    // must be stored with CRLF throughout and one closing CRLF. The lines "." and "..two dots"
    // check that the dot added for the transfer is taken off again.
    const char* const texts[] = {"Subject: one\n\nfirst line\n.\n..two dots\nlast", "Subject: two\r\n\r\nbody"};
    const char* const stored[] = {"Subject: one\r\n\r\nfirst line\r\n.\r\n..two dots\r\nlast\r\n",
                                  "Subject: two\r\n\r\nbody\r\n"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client.smtp.SendEmail("<from@example.org>", "<to@example.org>", texts[i]));
        // The connect event is number 1, so message 0 is awaited as event 2 and message 1 as event
        // 3; the close below is event 4.
        ASSERT_TRUE(client.WaitFor(2 + i));
        EXPECT_EQ(client.target.events.back(), "sent 1");
        EXPECT_EQ(server.Message(i + 1, "eml"), stored[i]) << "a line \".\" travels dot-stuffed and arrives whole";
        EXPECT_EQ(server.Message(i + 1, "login"), "user");
        EXPECT_EQ(server.Message(i + 1, "from"), "from@example.org");
        EXPECT_EQ(server.Message(i + 1, "to"), "to@example.org");
    }
    EXPECT_TRUE(client.smtp.Close());
    ASSERT_TRUE(client.WaitFor(4));
    EXPECT_EQ(client.target.events.back(), "close 1");
    EXPECT_EQ(client.smtp.GetState(), ClsSocketSmtp::eIdle);
    // Polled, not checked once, because a non-blocking client may report the close before its
    // socket is down.
    EXPECT_TRUE(PollUntil([&] { return !client.smtp.IsOpen(); }));
}

// ePlain is left out because the client refuses to log in without TLS; that refusal has a test of
// its own.
INSTANTIATE_TEST_SUITE_P(TlsFromTheStartAndStartTls, SmtpSessionTest,
                         testing::Values(SmtpServer::eMode::eTls, SmtpServer::eMode::eStartTls));

// A failed login leaves the state at the phase that failed and keeps the replies, so a caller can
// learn the reason from the last one, here code 535. The ASSERT on the list guards the read
// through GetTail().
TEST_F(SmtpTest, AWrongPasswordEndsTheLoginWithAFailure)
{
    SmtpServer server(SmtpServer::eMode::eStartTls, "user", "secret");
    Client client(false, false, server.Port(), "user", "wrong");
    EXPECT_EQ(client.target.events, Events({"connect 0"}));
    EXPECT_EQ(client.smtp.GetState(), ClsSocketSmtp::ePassword);
    ASSERT_FALSE(client.smtp.GetReplies().IsEmpty());
    EXPECT_EQ(client.smtp.GetReplies().GetTail()->m_value.code, 535);
}

TEST_F(SmtpTest, APlainServerWithoutStartTlsNeverSeesTheCredentials)
{
    // aiosmtpd offers AUTH LOGIN in the clear here; the client must not take it.
    SmtpServer server(SmtpServer::eMode::ePlain, "user", "secret");
    Client client(false, false, server.Port());
    EXPECT_EQ(client.target.events, Events({"connect 0"}));
    // A refused login also shuts out sending: SendEmail returns false outright.
    EXPECT_FALSE(client.smtp.SendEmail("<a@example.org>", "<b@example.org>", "text"));

    // The same offer from the scripted server, whose record of received bytes can prove what was
    // not sent.
    LoopbackServer scripted({"send:220 localhost\\r\\n", "until:\\r\\n", "send:250-localhost\\r\\n250 AUTH LOGIN\\r\\n",
                             "until:QUIT\\r\\n", "send:221 Bye\\r\\n", "close"});
    Client plain(false, false, scripted.Port());
    EXPECT_EQ(plain.target.events, Events({"connect 0"}));
    EXPECT_EQ(plain.smtp.GetState(), ClsSocketSmtp::eEhlo);
    // The session can still be ended politely after a failed login: QUIT goes out and its 221
    // reply turns into "close 1". The server's record therefore holds EHLO and QUIT but no AUTH
    // line.
    EXPECT_TRUE(plain.smtp.Close());
    EXPECT_EQ(plain.target.events, Events({"connect 0", "close 1"}));
    EXPECT_EQ(scripted.Received(), "EHLO localhost\r\nQUIT\r\n");
}

// ---- Against the scripted server ----

TEST_F(SmtpTest, SendsEveryCommandAsWrittenAndTheMessageDotStuffedWithCrLf)
{
    // Each "until" step holds back the next reply until the client has sent those bytes. The body
    // ends at CRLF, dot, CRLF, so an unstuffed "." line in the middle of the text would end the
    // message early.
    LoopbackServer server(Script({"until:MAIL FROM:<a@x.org>\\r\\n", "send:250 OK\\r\\n",
                                  "until:RCPT TO:<b@y.org>\\r\\n", "send:250 OK\\r\\n", "until:DATA\\r\\n",
                                  "send:354 Go on\\r\\n", "until:\\r\\n.\\r\\n", "send:250 Queued\\r\\n",
                                  "until:QUIT\\r\\n", "send:221 Bye\\r\\n", "close"}),
                          &TestPki::Get().Localhost());
    Client client(true, false, server.Port());
    EXPECT_EQ(client.target.events, Events({"connect 1"}));
    // A line break inside an address would start a command of its own in the dialogue. Both calls
    // are refused before anything is sent: they leave no bytes in the server's record and no "sent
    // 0" among the events.
    EXPECT_FALSE(client.smtp.SendEmail("<a@x.org>\r\nRCPT TO:<evil@z.org>", "<b@y.org>", "text"));
    EXPECT_FALSE(client.smtp.SendEmail("<a@x.org>", "<b@y.org>\n", "text"));
    // Mixes LF, a lone CR and CRLF, each of which counts as one line break. The lines ".first",
    // "a", ".", "b" and ".." travel as "..first", "a", "..", "b" and "...", followed by the
    // closing ".".
    EXPECT_TRUE(client.smtp.SendEmail("<a@x.org>", "<b@y.org>", ".first\na\n.\rb\r\n.."));
    EXPECT_TRUE(client.smtp.Close());
    EXPECT_EQ(client.target.events, Events({"connect 1", "sent 1", "close 1"}));
    EXPECT_EQ(server.Received(), "EHLO localhost\r\nAUTH LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\n"
                                 "MAIL FROM:<a@x.org>\r\nRCPT TO:<b@y.org>\r\nDATA\r\n"
                                 "..first\r\na\r\n..\r\nb\r\n...\r\n.\r\nQUIT\r\n");
}

TEST_F(SmtpTest, SendEmailBeforeTheLoginEndsSendsNothing)
{
    LoopbackServer server(
        {"send:220 localhost\\r\\n", "until:\\r\\n", "until:QUIT\\r\\n", "send:221 Bye\\r\\n", "close"},
        &TestPki::Get().Localhost());
    // Non-blocking, so the constructor returns while the login is still under way and the first
    // SendEmail meets an unfinished session. The server then never answers the EHLO, which holds
    // the client in eEhlo for the second attempt.
    Client client(true, true, server.Port());
    EXPECT_FALSE(client.smtp.SendEmail("<a@x.org>", "<b@y.org>", "text"));
    ASSERT_TRUE(PollUntil([&] { return client.smtp.GetState() == ClsSocketSmtp::eEhlo; }));
    EXPECT_FALSE(client.smtp.SendEmail("<a@x.org>", "<b@y.org>", "text"));
    EXPECT_EQ(client.smtp.GetState(), ClsSocketSmtp::eEhlo);
    EXPECT_TRUE(client.smtp.Close());
    ASSERT_TRUE(client.WaitFor(1));
    // The EHLO's reply is still awaited, so the QUIT's cannot be read: the connection just ends.
    EXPECT_EQ(client.target.events, Events({"close 0"}));
    EXPECT_TRUE(PollUntil([&] { return !client.smtp.IsOpen(); }));
    EXPECT_EQ(server.Received(), "EHLO localhost\r\nQUIT\r\n");
}

TEST_F(SmtpTest, AMultiLineEhloIsReadToItsLastLineAnd535FailsTheLogin)
{
    // The last EHLO line arrives a byte at a time: AUTH LOGIN must wait for all of it.
    LoopbackServer server({"send:220-localhost greets\\r\\n220 ready\\r\\n", "until:EHLO localhost\\r\\n",
                           "send:250-localhost\\r\\n250-SIZE 1000\\r\\n", "drip:250 AUTH LOGIN\\r\\n",
                           "until:AUTH LOGIN\\r\\n", "send:334 VXNlcm5hbWU6\\r\\n", "until:\\r\\n",
                           "send:334 UGFzc3dvcmQ6\\r\\n", "until:\\r\\n", "send:535 5.7.8 Invalid\\r\\n", "drain"},
                          &TestPki::Get().Localhost());
    Client client(true, true, server.Port());
    ASSERT_TRUE(client.WaitFor(1));
    EXPECT_EQ(client.target.events, Events({"connect 0"}));
    EXPECT_EQ(client.smtp.GetState(), ClsSocketSmtp::ePassword);
    std::vector<std::string> replies;
    // The list holds one entry per line, not per reply, so the two-line greeting gives two entries
    // with code 220. The text starts after the code and its separator: "250-SIZE 1000" becomes 250
    // and "SIZE 1000".
    for (auto* node = client.smtp.GetReplies().GetHead(); node != nullptr; node = node->m_next)
        replies.push_back(std::to_string(node->m_value.code) + " " + static_cast<const char*>(node->m_value.text));
    EXPECT_EQ(replies, std::vector<std::string>({"220 localhost greets", "220 ready", "250 localhost", "250 SIZE 1000",
                                                 "250 AUTH LOGIN", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6",
                                                 "535 5.7.8 Invalid"}));
    EXPECT_EQ(server.Received(), "EHLO localhost\r\nAUTH LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\n");
    client.smtp.Close3();
}

TEST_F(SmtpTest, RepliesWithoutACodeOrWithAnErrorCodeFailThePhase)
{
    // In order: no code at all, only two digits, a code followed by neither space nor hyphen, a
    // well-formed error code, an empty line, and a reply that goes on without a last line.
    struct Case {
        const char* reply;
        const char* event;
    } cases[] = {{"send:hello\\r\\n", "connect 0"},
                 {"send:22\\r\\n", "connect 0"},
                 {"send:220x\\r\\n", "connect 0"},
                 {"send:421 busy\\r\\n", "connect 0"},
                 {"send:\\r\\n", "connect 0"},
                 // A reply that never ends must not grow the reply list until memory runs out.
                 {"repeat:220-more\\r\\n", "connect 0"}};
    for (const Case& test : cases) {
        LoopbackServer server({test.reply, "drain"}, &TestPki::Get().Localhost());
        // Blocking mode makes the endless reply a real check: the constructor returns only when
        // the login is decided, so a client that kept reading would hang here.
        Client client(true, false, server.Port());
        EXPECT_EQ(client.target.events, Events({test.event})) << test.reply;
        // Still eGreeting, which shows that the client did not go on to EHLO after a bad greeting.
        EXPECT_EQ(client.smtp.GetState(), ClsSocketSmtp::eGreeting) << test.reply;
        client.smtp.Close3();
    }
}

TEST_F(SmtpTest, AServerThatClosesMidDialogueGivesTheFailureOfThePhase)
{
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        // When set, the client first completes the login and sends a message, so the break must
        // surface as "sent 0" in second place, after "connect 1". Otherwise the break hits the
        // login and its failure is the first event.
        bool send;
        const char* event;
    } cases[] = {
        {"close after EHLO", {"send:220 hi\\r\\n", "until:\\r\\n", "close"}, false, "connect 0"},
        {"cut after EHLO", {"send:220 hi\\r\\n", "until:\\r\\n", "cut"}, false, "connect 0"},
        {"close before the greeting", {"close"}, false, "connect 0"},
        {"close after MAIL FROM", Script({"until:\\r\\n", "close"}), true, "sent 0"},
        {"cut after DATA", Script({"until:\\r\\n", "send:250 OK\\r\\n", "until:\\r\\n", "send:250 OK\\r\\n",
                                   "until:\\r\\n", "send:354 Go\\r\\n", "cut"}),
         true, "sent 0"},
    };
    for (const Case& test : cases) {
        LoopbackServer server(test.steps, &TestPki::Get().Localhost());
        Client client(true, true, server.Port());
        if (test.send) {
            ASSERT_TRUE(client.WaitFor(1)) << test.name;
            ASSERT_EQ(client.target.events, Events({"connect 1"})) << test.name;
            ASSERT_TRUE(client.smtp.SendEmail("<a@x.org>", "<b@y.org>", "text")) << test.name;
        }
        ASSERT_TRUE(client.WaitFor(test.send ? 2 : 1)) << test.name << ": no callback";
        EXPECT_EQ(client.target.events.back(), test.event) << test.name;
        // Called after the last event has been checked, so a close event added here cannot disturb
        // the comparison.
        client.smtp.Close();
        client.smtp.Close3();
    }
}

TEST_F(SmtpTest, StartTlsRefusesBytesPipelinedBehindItsReply)
{
    // The line after "220 Go ahead" arrives in the clear, ahead of the handshake. If it stayed in
    // the buffer, the client would later take it for a reply received under TLS.
    LoopbackServer server({"send:220 localhost\\r\\n", "until:EHLO localhost\\r\\n",
                           "send:250-localhost\\r\\n250 STARTTLS\\r\\n", "until:STARTTLS\\r\\n",
                           "send:220 Go ahead\\r\\n250 AUTH LOGIN\\r\\n", "starttls", "drain"},
                          &TestPki::Get().Localhost());
    LogCapture log;
    Client client(false, false, server.Port());
    EXPECT_EQ(client.target.events, Events({"connect 0"}));
    // Unlike a login refused by a reply, which leaves the state at its phase, this failure closes
    // the connection and returns the client to eIdle.
    EXPECT_EQ(client.smtp.GetState(), ClsSocketSmtp::eIdle);
    EXPECT_FALSE(client.smtp.IsOpen());
    EXPECT_TRUE(log.Contains("plain bytes arrived before TLS"));
    EXPECT_EQ(server.Received(), "EHLO localhost\r\nSTARTTLS\r\n");
}

TEST_F(SmtpTest, AStartTlsHandshakeWithAnUntrustedServerFailsTheLogin)
{
    LoopbackServer server({"send:220 localhost\\r\\n", "until:EHLO localhost\\r\\n",
                           "send:250-localhost\\r\\n250 STARTTLS\\r\\n", "until:STARTTLS\\r\\n",
                           "send:220 Go ahead\\r\\n", "starttls", "drain"},
                          &TestPki::Get().WrongName());
    Client client(false, false, server.Port());
    EXPECT_EQ(client.target.events, Events({"connect 0"}));
    EXPECT_EQ(client.smtp.GetState(), ClsSocketSmtp::eIdle);
    // No second EHLO and no AUTH follow STARTTLS, so the credentials stay with the client when the
    // handshake fails.
    EXPECT_EQ(server.Received(), "EHLO localhost\r\nSTARTTLS\r\n");
}

TEST_F(SmtpTest, ATargetMayDeleteTheClientFromItsCallback)
{
    class Deleter : public ClsSocketSmtpTarget {
    public:
        ClsSocketSmtp* smtp = nullptr;
        int calls = 0;
        void OnConnect(void*, bool ok) override
        {
            EXPECT_TRUE(ok);
            ++calls;
            // The pointer is cleared before the delete runs, so a callback made during destruction
            // would find null, and deleting null does nothing. After this line the client's own
            // code may no longer touch its members.
            delete std::exchange(smtp, nullptr);
        }
    };
    // In blocking mode the delete happens inside Connect, which must still return true without
    // using the destroyed object. In non-blocking mode it happens during a later poll.
    for (bool nonBlocking : {false, true}) {
        LoopbackServer server(Script({"drain"}), &TestPki::Get().Localhost());
        Deleter target;
        target.smtp = new ClsSocketSmtp;
        target.smtp->SetTarget(&target, nullptr);
        target.smtp->SetPort(server.Port());
        ASSERT_TRUE(target.smtp->Open(true, nonBlocking, true));
        EXPECT_TRUE(target.smtp->Connect("localhost", "user", "secret"));
        // Exactly one call is expected. The TLS count checked in TearDown then shows that the
        // delete also released the socket.
        EXPECT_TRUE(PollUntil([&] { return target.calls == 1; })) << nonBlocking;
        EXPECT_EQ(target.smtp, nullptr);
    }
}
