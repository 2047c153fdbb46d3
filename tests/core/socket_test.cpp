// Sockets and buffered transfers against real loopback peers: the scripted Python server (plain and TLS
// with the test PKI) and the framework's own listeners. Time-outs move the test clock; readiness is waited
// for with short real polls.
#include "childProcess.h"
#include "loopbackServer.h"
#include "socketData.h"
#include "startUp.h"
#include "support.h"
#include "testPki.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Completion {
    bool ok;
    std::string data;
};

// A transfer socket that records every result. Buffers it did not lend are malloc'ed ones: it frees them.
class Peer : public ClsSocketData {
public:
    std::vector<int> connects, secures, closes, sends, receives;
    std::vector<Completion> sent, received;
    std::function<void(Peer&, const Completion&)> onReceived;   // runs after a receive is recorded
    std::function<void(Peer&)> onConnected, onSecured;          // run after a successful connect or handshake
    unsigned char* lent = nullptr;

    bool ReceiveInto(std::vector<unsigned char>& space)
    {
        lent = space.data();
        return ReceiveData(space.data(), space.size());
    }

protected:
    void OnConnect(int code) override
    {
        connects.push_back(code);
        if (code == 0 && onConnected)
            onConnected(*this);
    }
    void OnSecure(int code) override
    {
        secures.push_back(code);
        if (code == 0 && onSecured)
            onSecured(*this);
    }
    void OnListen(int) override {}
    void OnSend(int code) override
    {
        sends.push_back(code);
        ClsSocketData::OnSend(code);
    }
    void OnReceive(int code) override
    {
        receives.push_back(code);
        ClsSocketData::OnReceive(code);
    }
    void OnClose(int code) override
    {
        closes.push_back(code);
        ClsSocketData::OnClose(code);
    }
    void OnSentData(bool ok, unsigned long length, unsigned char* buffer) override
    {
        sent.push_back({ok, std::string()});
        sent.back().data.assign(reinterpret_cast<char*>(buffer), buffer != nullptr ? length : 0);
    }
    void OnReceivedData(bool ok, unsigned long length, unsigned char* buffer) override
    {
        Completion completion {ok, std::string(reinterpret_cast<char*>(buffer), buffer != nullptr ? length : 0)};
        if (buffer != lent)
            free(buffer);
        received.push_back(completion);
        if (onReceived)
            onReceived(*this, completion);
    }
};

const unsigned char* Bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// A peer connected (TLS or not) to the loopback server at host; fails the test when it does not connect.
void ConnectTo(Peer& peer, const LoopbackServer& server, bool secure, const char* host = "localhost",
               bool nonBlocking = true)
{
    ASSERT_TRUE(peer.Open(secure, nonBlocking, true));
    peer.Connect(host, server.Port(), 60000);
    ASSERT_TRUE(PollUntil([&] { return !peer.connects.empty(); }));
    ASSERT_EQ(peer.connects, std::vector<int> {0});
}

// A loopback port that nobody listens on: bound once, noted, let go.
int UnusedPort()
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

class SocketTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ClsFrameworkStartUp(); }
    void TearDown() override { EXPECT_EQ(ClsSocket::GetSSLCount(), 0) << "a TLS socket was left open"; }

    TrustTestCa m_trust;
};
} // namespace

// ---- Certificate checks ----

struct VerifyCase {
    const char* name;
    const TestCertificate& (TestPki::*certificate)() const;
    const char* host;
    bool connects;
};

void PrintTo(const VerifyCase& test, std::ostream* out) { *out << test.name; }

class SocketVerifyTest : public SocketTest, public testing::WithParamInterface<VerifyCase> {};

TEST_P(SocketVerifyTest, ConnectsOnlyToATrustedCurrentCertificateForTheHost)
{
    const VerifyCase& test = GetParam();
    LoopbackServer server({"send:hello", "close"}, &(TestPki::Get().*test.certificate)());
    Peer peer;
    ASSERT_TRUE(peer.Open(true, true, true));
    LogCapture log;
    peer.Connect(test.host, server.Port(), 60000);
    ASSERT_TRUE(PollUntil([&] { return !peer.connects.empty(); }));
    if (!test.connects) {
        EXPECT_LT(peer.connects[0], -2) << log.Text();
        EXPECT_TRUE(log.Contains("SSL_connect() failed; SSL error = ")) << log.Text();
        EXPECT_FALSE(peer.IsConnected());
        peer.Close(60000);
        EXPECT_TRUE(peer.closes.empty()) << "closing a socket that never connected calls nothing";
        return;
    }
    EXPECT_EQ(peer.connects[0], 0) << log.Text();
    ASSERT_TRUE(peer.ReceiveDataUntilClose());
    ASSERT_TRUE(PollUntil([&] { return !peer.received.empty(); }));
    EXPECT_TRUE(peer.received[0].ok);
    EXPECT_EQ(peer.received[0].data, "hello");
    EXPECT_EQ(peer.closes, std::vector<int> {0});
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, SocketVerifyTest,
    testing::Values(VerifyCase {"GoodByName", &TestPki::Localhost, "localhost", true},
                    VerifyCase {"GoodByAddress", &TestPki::Localhost, "127.0.0.1", true},
                    VerifyCase {"WrongNameByName", &TestPki::WrongName, "localhost", false},
                    VerifyCase {"WrongNameByAddress", &TestPki::WrongName, "127.0.0.1", false},
                    VerifyCase {"UntrustedByName", &TestPki::SelfSigned, "localhost", false},
                    VerifyCase {"UntrustedByAddress", &TestPki::SelfSigned, "127.0.0.1", false},
                    VerifyCase {"ExpiredByName", &TestPki::Expired, "localhost", false},
                    VerifyCase {"ExpiredByAddress", &TestPki::Expired, "127.0.0.1", false},
                    VerifyCase {"SubjectNameOnlyByName", &TestPki::CommonNameOnly, "localhost", false}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

TEST_F(SocketTest, RefusesTheTestServerWithoutItsCaInTheTrustStore)
{
    LoopbackServer server({"send:hello", "close"}, &TestPki::Get().Localhost());
    // Trust the system store only: it does not hold the test CA.
    unsetenv("SSL_CERT_FILE");
    Peer peer;
    ASSERT_TRUE(peer.Open(true, true, true));
    peer.Connect("localhost", server.Port(), 60000);
    ASSERT_TRUE(PollUntil([&] { return !peer.connects.empty(); }));
    EXPECT_LT(peer.connects[0], -2);
}

// Secure() after a proxy tunnel: the plain connection is to the TLS server itself, as a tunnel would be.
TEST_F(SocketTest, SecureAfterATunnelVerifiesTheTargetHost)
{
    struct Case {
        const char* host;
        bool ok;
    };
    for (Case test : {Case {"localhost", true}, Case {"127.0.0.1", true}, Case {"wrong.example", false}}) {
        SCOPED_TRACE(test.host);
        LoopbackServer server({"send:tunnelled", "close"}, &TestPki::Get().Localhost());
        Peer peer;
        ConnectTo(peer, server, false);
        // A handshake that fails at once makes Secure return false as well.
        EXPECT_TRUE(peer.Secure(test.host, 60000) || !test.ok);
        ASSERT_TRUE(PollUntil([&] { return !peer.secures.empty(); }));
        if (!test.ok) {
            EXPECT_LT(peer.secures[0], -2);
            peer.Close3();
            continue;
        }
        ASSERT_EQ(peer.secures, std::vector<int> {0});
        ASSERT_TRUE(peer.ReceiveDataUntilClose());
        ASSERT_TRUE(PollUntil([&] { return !peer.received.empty(); }));
        EXPECT_EQ(peer.received[0].data, "tunnelled");
    }
    Peer peer;
    LogCapture log;
    EXPECT_FALSE(peer.Secure("", 60000));
    EXPECT_EQ(peer.secures, std::vector<int> {-EINVAL}) << "TLS without a host to verify is refused";
}

TEST_F(SocketTest, SecureRefusesPlainBytesThatArrivedBeforeTheHandshake)
{
    // A proxy's answer, alone or followed in the same segment by bytes that would pose as the server's.
    struct Case {
        const char* name;
        std::string answer;
        bool secures;
    };
    const std::string established = "HTTP/1.1 200 Connection established\\r\\n\\r\\n";
    const Case cases[] = {
        {"answer alone", established, true},
        {"answer and forged response", established + "HTTP/1.1 200 OK\\r\\n\\r\\nforged", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackServer server({"send:" + test.answer, "starttls", "send:real", "close"}, &TestPki::Get().Localhost());
        Peer peer;
        ConnectTo(peer, server, false);
        ASSERT_TRUE(peer.ReceiveDataUntilDelimiter(Bytes("\r\n\r\n"), 4));
        ASSERT_TRUE(PollUntil([&] { return !peer.received.empty(); }));
        LogCapture log;
        EXPECT_EQ(peer.Secure("localhost", 60000), test.secures);
        ASSERT_TRUE(PollUntil([&] { return !peer.secures.empty(); }));
        if (!test.secures) {
            EXPECT_EQ(peer.secures, std::vector<int> {-EPROTO});
            EXPECT_TRUE(log.Contains("Secure() failed; 25 plain bytes arrived before TLS")) << log.Text();
            EXPECT_FALSE(peer.IsSecure());
            peer.Close3();
            continue;
        }
        ASSERT_EQ(peer.secures, std::vector<int> {0});
        ASSERT_TRUE(peer.ReceiveDataUntilClose());
        ASSERT_TRUE(PollUntil([&] { return peer.received.size() == 2; }));
        EXPECT_EQ(peer.received[1].data, "real");
    }
}

TEST_F(SocketTest, ABlockingConnectOrSecureReturnsWhetherItSucceeded)
{
    const TestPki& pki = TestPki::Get();
    struct Case {
        const char* name;
        const TestCertificate* served;   // null: plain
        bool tunnelled;                  // connect in the clear, then Secure
        bool ok;
    };
    const Case cases[] = {
        {"plain", nullptr, false, true},
        {"TLS", &pki.Localhost(), false, true},
        {"TLS, certificate for another name", &pki.WrongName(), false, false},
        {"Secure", &pki.Localhost(), true, true},
        {"Secure, certificate for another name", &pki.WrongName(), true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackServer server({"send:x", "close"}, test.served);
        Peer peer;
        ASSERT_TRUE(peer.Open(test.served != nullptr && !test.tunnelled, false, true));
        LogCapture log;
        bool connected = peer.Connect("localhost", server.Port(), 60000);
        bool result = connected;
        if (test.tunnelled) {
            EXPECT_TRUE(connected);
            result = peer.Secure("localhost", 60000);
        }
        EXPECT_EQ(result, test.ok);
        const std::vector<int>& codes = test.tunnelled ? peer.secures : peer.connects;
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0] == 0, test.ok) << codes[0];
        peer.Close3();
    }
    Peer refused;
    ASSERT_TRUE(refused.Open(false, false, true));
    EXPECT_FALSE(refused.Connect("127.0.0.1", UnusedPort(), 60000));
    EXPECT_EQ(refused.connects, std::vector<int> {-ECONNREFUSED});
}

// ---- Ends of stream ----

TEST_F(SocketTest, EndsOfStreamCompleteReceivesUntilCloseAndFailReceivesOfKnownLength)
{
    struct Case {
        const char* name;
        bool secure;
        const char* ending;   // server step after sending the data
        bool untilClose;      // else a receive of 10 bytes
        bool completes;       // a receive of known length is dropped by a close, without a completion
        bool ok;
        std::string data;
    };
    const Case cases[] = {
        {"plain close", false, "close", true, true, true, "body"},
        {"plain close, nothing sent", false, "close", true, true, true, ""},
        {"plain close, length 10", false, "close", false, false, false, "body"},
        {"TLS close-notify", true, "close", true, true, true, "body"},
        // Without close-notify a TLS stream may have been cut by anyone on the path: what arrived is not whole.
        {"TLS dropped without close-notify", true, "cut", true, true, false, "body"},
        {"TLS dropped, length 10", true, "cut", false, true, false, "body"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> steps;
        if (!test.data.empty())
            steps.push_back("send:" + test.data);
        steps.push_back(test.ending);
        LoopbackServer server(steps, test.secure ? &TestPki::Get().Localhost() : nullptr);
        Peer peer;
        ConnectTo(peer, server, test.secure);
        std::vector<unsigned char> space(10);
        ASSERT_TRUE(test.untilClose ? peer.ReceiveDataUntilClose() : peer.ReceiveInto(space));
        ASSERT_TRUE(PollUntil([&] { return !peer.received.empty() || !peer.closes.empty(); }));
        ASSERT_EQ(peer.received.size(), test.completes ? 1u : 0u);
        if (test.completes) {
            EXPECT_EQ(peer.received[0].ok, test.ok);
            EXPECT_EQ(peer.received[0].data, test.data);
        }
        // A plain end of stream or a close-notify is not a receive of 0 bytes: it closes the socket.
        if (!test.secure || std::string(test.ending) == "close") {
            ASSERT_TRUE(PollUntil([&] { return !peer.closes.empty(); }));
            EXPECT_EQ(peer.closes, std::vector<int> {0});
            EXPECT_EQ(std::count(peer.receives.begin(), peer.receives.end(), 0), 0);
        } else {
            EXPECT_EQ(peer.receives.back(), 0) << "a dropped TLS connection ends the receive with 0";
            peer.Close(60000);
            ASSERT_TRUE(PollUntil([&] { return !peer.closes.empty(); }));
        }
        EXPECT_FALSE(peer.IsOpen());
        EXPECT_EQ(peer.received.size(), test.completes ? 1u : 0u);
    }
}

// A fast peer keeps the descriptor readable: a receive must still give the pass back after a bounded amount,
// so the loop that polls goes on drawing and answering during a long download. Over TLS, where every byte is
// decrypted too, the amount is smaller.
TEST_F(SocketTest, AReceiveTakesABoundedAmountPerPollPass)
{
    constexpr unsigned long size = 4u << 20;
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "TLS" : "plain");
        LoopbackServer server({"sendn:" + std::to_string(size), "stall"}, secure ? &TestPki::Get().Localhost() : nullptr);
        Peer peer;
        ConnectTo(peer, server, secure);
        std::vector<unsigned char> space(size);
        ASSERT_TRUE(peer.ReceiveInto(space));
        long long most = 0;
        ASSERT_TRUE(PollUntil([&] {
            size_t before = peer.receives.size();
            ClsSocket::Poll(10);
            long long pass = 0;
            for (size_t i = before; i < peer.receives.size(); ++i)
                pass += std::max(peer.receives[i], 0);
            most = std::max(most, pass);
            return !peer.received.empty();
        }));
        EXPECT_TRUE(peer.received[0].ok);
        EXPECT_EQ(peer.received[0].data.size(), size);
        EXPECT_LE(most, static_cast<long long>(secure ? ClsSocket::s_tls_pass_budget : ClsSocket::s_pass_budget));
        peer.Close3();
    }
}

// OpenSSL reads ahead of the record it decrypts: a record it holds has left the descriptor, which turns
// readable no more for it. It still counts as unread input, and the next receive takes it at once.
TEST_F(SocketTest, ATlsRecordReadAheadReachesTheNextReceive)
{
    LoopbackServer server({"send:one\\n", "send:two\\n", "stall"}, &TestPki::Get().Localhost());
    Peer peer;
    ConnectTo(peer, server, true);
    ASSERT_TRUE(peer.ReceiveDataUntilDelimiter(Bytes("\n"), 1));
    ASSERT_TRUE(PollUntil([&] { return peer.received.size() == 1; }));
    EXPECT_EQ(peer.received[0].data, "one");
    EXPECT_TRUE(PollUntil([&] { return peer.HasUnreadInput(); }));
    ASSERT_TRUE(peer.ReceiveDataUntilDelimiter(Bytes("\n"), 1));
    ASSERT_TRUE(PollUntil([&] { return peer.received.size() == 2; }));
    EXPECT_EQ(peer.received[1].data, "two");
    peer.Close3();
}

TEST_F(SocketTest, BytesInTheClearAfterTheTlsCloseAreNeverDelivered)
{
    // The server ends TLS with close-notify, then goes on writing on the bare connection.
    LoopbackServer server({"send:body", "unwrap", "send:INJECTED", "close"}, &TestPki::Get().Localhost());
    Peer peer;
    ConnectTo(peer, server, true);
    ASSERT_TRUE(peer.ReceiveDataUntilClose());
    ASSERT_TRUE(PollUntil([&] { return !peer.closes.empty(); }));
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_TRUE(peer.received[0].ok);
    EXPECT_EQ(peer.received[0].data, "body");
    EXPECT_EQ(peer.closes, std::vector<int> {0});
}

TEST_F(SocketTest, APeerThatNeverStopsSendingCannotHoldACloseOpen)
{
    // (Over TLS, OpenSSL fails the shutdown as soon as application data follows the close-notify.)
    auto server = std::make_unique<LoopbackServer>(std::vector<std::string> {"flood"});
    // The socket lives on a thread of its own, so that a close that never gives its thread back fails the
    // test instead of hanging it.
    std::promise<std::vector<int>> closes;
    std::future<std::vector<int>> done = closes.get_future();
    std::thread worker([&] {
        Peer peer;
        ConnectTo(peer, *server, false);
        TestClock clock;
        peer.Close(1000);
        // Every pass finds bytes waiting; the close is timed from its start all the same.
        for (int pass = 0; pass < 10 && peer.closes.empty(); ++pass) {
            clock.Advance(300);
            ClsSocket::Poll(10);
        }
        closes.set_value(peer.closes);
        peer.Close3();
    });
    bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the close kept its thread";
    if (!returned)
        server.reset();   // the flood ends with the server, and the close with it
    worker.join();
    if (returned) {
        EXPECT_EQ(done.get(), std::vector<int> {-2});
    }
}

// ---- Resets ----

TEST_F(SocketTest, PeerResetDuringASendIsReportedAndTheProcessGoesOn)
{
    // A reset while the peer has unread data (ECONNRESET), and a peer that has closed, whose system resets
    // the data that follows (EPIPE, which would raise SIGPIPE).
    const std::vector<std::string> endings[] = {{"recv:1", "reset"}, {"cut"}};
    for (bool secure : {false, true}) {
        for (const std::vector<std::string>& ending : endings) {
            SCOPED_TRACE(std::string(secure ? "TLS " : "plain ") + ending.back());
            LoopbackServer server(ending, secure ? &TestPki::Get().Localhost() : nullptr);
            Peer peer;
            ConnectTo(peer, server, secure);
            std::vector<unsigned char> data(16 << 20, 'x');
            LogCapture log;
            ASSERT_TRUE(peer.SendData(data.data(), data.size()));
            ASSERT_TRUE(PollUntil([&] { return !peer.sent.empty(); }));
            EXPECT_FALSE(peer.sent[0].ok);
            EXPECT_LT(peer.sends.back(), -2);
            EXPECT_TRUE(log.Contains(secure ? "SSL_write() failed" : "send() failed; error = ")) << log.Text();
            peer.Close(60000);
            ASSERT_TRUE(PollUntil([&] { return !peer.IsOpen(); }));
            EXPECT_EQ(peer.closes.size(), 1u);
        }
    }
}

// ---- System errors ----

namespace {
// Makes every send of the calling thread fail with error, as a firewall rule refusing the packets would;
// the rule goes with the thread.
bool RefuseSendsOnThisThread(int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sendto, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
} // namespace

TEST_F(SocketTest, SystemErrorsNumberedOneAndTwoNeverReadAsWaitingOrTimeOut)
{
    LoopbackServer server({"stall"});
    for (int error : {EPERM, ENOENT}) {
        SCOPED_TRACE(error);
        std::vector<int> sends;
        std::vector<Completion> sent;
        // The socket is made, used and closed on the thread whose sends are refused.
        std::thread worker([&] {
            ASSERT_TRUE(RefuseSendsOnThisThread(error));
            Peer peer;
            ConnectTo(peer, server, false, "127.0.0.1", false);
            unsigned char text[] = {'x'};
            LogCapture log;
            peer.SendData(text, sizeof text);
            EXPECT_TRUE(log.Contains("send() failed; error = " + std::to_string(error))) << log.Text();
            sends = peer.sends;
            sent = peer.sent;
            peer.Close3();
        });
        worker.join();
        EXPECT_EQ(sends, std::vector<int> {error == EPERM ? -EACCES : -EIO});
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(sent[0].ok);
    }
}

// ---- Receives up to a delimiter ----

TEST_F(SocketTest, BytesBehindADelimiterAreDeliveredByTheNextReceiveBeforeAnyRead)
{
    // Head and body in one segment, then the server stalls: the body can only come from the carry-over.
    LoopbackServer server({"send:HTTP/1.1 200 OK\\r\\nContent-Length: 5\\r\\n\\r\\nhelloabc\\r\\n", "stall"});
    Peer peer;
    ConnectTo(peer, server, false);
    std::vector<unsigned char> body(5);
    peer.onReceived = [&](Peer& self, const Completion&) {
        if (self.received.size() == 1) {
            EXPECT_TRUE(self.ReceiveInto(body));
        } else if (self.received.size() == 2) {
            EXPECT_TRUE(self.ReceiveDataUntilDelimiter(Bytes("\r\n"), 2));
        }
    };
    ASSERT_TRUE(peer.ReceiveDataUntilDelimiter(Bytes("\r\n\r\n"), 4));
    ASSERT_TRUE(PollUntil([&] { return peer.received.size() == 3; }));
    EXPECT_EQ(peer.received[0].data, "HTTP/1.1 200 OK\r\nContent-Length: 5");
    EXPECT_EQ(peer.received[1].data, "hello");
    EXPECT_EQ(peer.received[2].data, "abc");
    for (const Completion& completion : peer.received)
        EXPECT_TRUE(completion.ok);
    peer.Close3();
}

TEST_F(SocketTest, BytesCarriedOverDoNotOutliveTheirConnection)
{
    LoopbackServer server({"send:head\\r\\n\\r\\nstale", "stall", "|", "send:fresh", "stall"});
    Peer peer;
    ConnectTo(peer, server, false);
    ASSERT_TRUE(peer.ReceiveDataUntilDelimiter(Bytes("\r\n\r\n"), 4));
    ASSERT_TRUE(PollUntil([&] { return !peer.received.empty(); }));
    EXPECT_EQ(peer.received[0].data, "head");
    peer.Close3();
    peer.connects.clear();
    ConnectTo(peer, server, false);
    std::vector<unsigned char> space(5);
    ASSERT_TRUE(peer.ReceiveInto(space));
    ASSERT_TRUE(PollUntil([&] { return peer.received.size() == 2; }));
    EXPECT_EQ(peer.received[1].data, "fresh");
    peer.Close3();
}

TEST_F(SocketTest, FindsADelimiterSplitBetweenReads)
{
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "TLS" : "plain");
        LoopbackServer server({"drip:ab\\r\\r\\n\\r\\r\\n", "stall"}, secure ? &TestPki::Get().Localhost() : nullptr);
        Peer peer;
        ConnectTo(peer, server, secure);
        peer.onReceived = [](Peer& self, const Completion&) {
            if (self.received.size() == 1)
                self.ReceiveDataUntilDelimiter(Bytes("\r\n"), 2);
        };
        ASSERT_TRUE(peer.ReceiveDataUntilDelimiter(Bytes("\r\n"), 2));
        ASSERT_TRUE(PollUntil([&] { return peer.received.size() == 2; }));
        EXPECT_EQ(peer.received[0].data, "ab\r");
        EXPECT_EQ(peer.received[1].data, "\r");
        peer.Close3();
    }
}

TEST_F(SocketTest, APeerThatNeverSendsTheDelimiterHitsTheCap)
{
    LoopbackServer server({"sendn:3000000", "stall"});
    Peer peer;
    ConnectTo(peer, server, false);
    LogCapture log;
    ASSERT_TRUE(peer.ReceiveDataUntilDelimiter(Bytes("\r\n\r\n"), 4));
    ASSERT_TRUE(PollUntil([&] { return !peer.received.empty(); }));
    EXPECT_FALSE(peer.received[0].ok);
    EXPECT_EQ(peer.received[0].data.size(), ClsSocketData::s_delimited_limit);
    EXPECT_TRUE(log.Contains("ReceiveDataUntilDelimiter() failed; no delimiter within 1048576 bytes"));
    EXPECT_FALSE(peer.IsReceiving());
    peer.Close3();
}

TEST(SocketDataTest, TransfersOfNoBytesNeedNoSocket)
{
    Peer peer;
    unsigned char byte = 'x';
    EXPECT_TRUE(peer.SendData(nullptr, 0));
    EXPECT_TRUE(peer.sent.empty()) << "nothing to report";
    EXPECT_TRUE(peer.SendData(&byte, 0));
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_TRUE(peer.sent[0].ok);
    EXPECT_FALSE(peer.SendData(nullptr, 5));
    EXPECT_FALSE(peer.ReceiveData(nullptr, 5));
    EXPECT_FALSE(peer.ReceiveDataUntilDelimiter(Bytes(""), 0));
    EXPECT_TRUE(peer.sends.empty());
    EXPECT_FALSE(peer.IsSending());
    EXPECT_FALSE(peer.IsReceiving());
}

TEST(SocketDataTest, FindDelimiterReportsTheFirstOccurrence)
{
    struct Case {
        std::string data;
        std::string delimiter;
        bool found;
        unsigned long start;
    };
    const Case cases[] = {
        {"abc\r\n", "\r\n", true, 3},
        {"abc\r\r\n", "\r\n", true, 4},   // the byte that broke a partial match can start the delimiter
        {"\r\n\r\r\n\r\n", "\r\n\r\n", true, 3},
        {"\r\n\r\n", "\r\n\r\n", true, 0},
        {"abc\r", "\r\n", false, 0},
        {"", "\r\n", false, 0},
        {"abc", "", false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.data));
        unsigned long start = 0;
        unsigned long next = 0;
        EXPECT_EQ(ClsSocketData::FindDelimiter(Bytes(test.data.c_str()), test.data.size(),
                                               Bytes(test.delimiter.c_str()), test.delimiter.size(), start, next),
                  test.found);
        if (test.found) {
            EXPECT_EQ(start, test.start);
            EXPECT_EQ(next, test.start + test.delimiter.size());
        }
    }
}

// ---- Time-outs ----

TEST_F(SocketTest, AStepThatWaitsLongerThanItsTimeOutReportsMinusTwo)
{
    // The server neither reads, nor sends, nor closes.
    for (const char* step : {"receive", "send", "close"}) {
        SCOPED_TRACE(step);
        const std::string kind = step;
        LoopbackServer server({"stall"});
        Peer peer;
        ConnectTo(peer, server, false);
        TestClock clock;
        std::vector<unsigned char> data(kind == "send" ? 64 << 20 : 10, 'x');
        std::vector<int>& codes = kind == "send" ? peer.sends : kind == "receive" ? peer.receives : peer.closes;
        if (kind == "send") {
            // The send fills the socket buffers and then waits.
            ASSERT_TRUE(peer.SendData(data.data(), data.size()));
            ASSERT_TRUE(PollUntil([&] { return !codes.empty() && codes.back() == -1; }));
            for (int pass = 0; pass < 50; ++pass)
                ClsSocket::Poll(20);
            EXPECT_TRUE(peer.IsSending());
            EXPECT_FALSE(peer.SendData(data.data(), 1)) << "one send at a time";
            EXPECT_TRUE(peer.ReceiveDataUntilClose()) << "a receive may run beside the send";
        } else if (kind == "receive") {
            ASSERT_TRUE(peer.ReceiveInto(data));
            EXPECT_EQ(codes, std::vector<int> {-1});
        } else {
            // The close has sent its end of stream and waits for the server's.
            ASSERT_TRUE(peer.Close(60000));
            EXPECT_TRUE(codes.empty());
        }
        size_t before = codes.size();
        clock.Advance(60000);
        ClsSocket::Poll(0);
        EXPECT_EQ(codes.size(), before) << "exactly the time-out has not yet passed";
        clock.Advance(1);
        ClsSocket::Poll(0);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), -2);
        if (kind == "close") {
            EXPECT_FALSE(peer.IsOpen());
            continue;
        }
        std::vector<Completion>& done = kind == "send" ? peer.sent : peer.received;
        ASSERT_EQ(done.size(), 1u);
        EXPECT_FALSE(done[0].ok);
        peer.Close3();
    }
}

TEST_F(SocketTest, AWaitingReceiveKeepsItsTimeOutWhileSendsRun)
{
    LoopbackServer server({"drain"});
    Peer peer;
    ConnectTo(peer, server, false);
    TestClock clock;
    std::vector<unsigned char> space(10);
    ASSERT_TRUE(peer.ReceiveInto(space));
    clock.Advance(30000);
    unsigned char text[] = {'x'};
    ASSERT_TRUE(peer.SendData(text, sizeof text));
    ASSERT_EQ(peer.sent.size(), 1u);
    clock.Advance(30001);
    ClsSocket::Poll(0);
    EXPECT_EQ(peer.receives, (std::vector<int> {-1, -2}));
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_FALSE(peer.received[0].ok);
    peer.Close3();
}

TEST_F(SocketTest, TimeOutsBeyondTheClockRangeMeanNone)
{
    LoopbackServer server({"stall"});
    Peer peer;
    ConnectTo(peer, server, false);
    TestClock clock;
    char space[10];
    for (unsigned long timeout : {1UL << 63, ULONG_MAX}) {
        ASSERT_TRUE(peer.Receive(space, sizeof space, timeout));
        clock.Advance(100LL * 365 * 24 * 3600 * 1000);   // a century
        ClsSocket::Poll(0);
    }
    EXPECT_EQ(peer.receives, (std::vector<int> {-1, -1}));
    peer.Close3();
}

TEST_F(SocketTest, ATlsSendThatTimesOutClosesTheConnection)
{
    // A partial record stays inside OpenSSL: nothing may follow it on the connection.
    LoopbackServer server({"stall"}, &TestPki::Get().Localhost());
    Peer peer;
    ConnectTo(peer, server, true);
    TestClock clock;
    std::vector<unsigned char> data(64 << 20, 'x');
    ASSERT_TRUE(peer.SendData(data.data(), data.size()));
    ASSERT_TRUE(PollUntil([&] { return !peer.sends.empty() && peer.sends.back() == -1; }));
    clock.Advance(30000);
    ASSERT_TRUE(peer.ReceiveDataUntilClose());   // its own time-out is still far off
    clock.Advance(30001);
    ClsSocket::Poll(0);
    EXPECT_FALSE(peer.IsOpen());
    EXPECT_EQ(peer.sends.back(), -2);
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_FALSE(peer.sent[0].ok);
    ASSERT_EQ(peer.received.size(), 1u) << "the receive beside the send is not left waiting";
    EXPECT_FALSE(peer.received[0].ok);
    EXPECT_EQ(peer.receives.back(), -ECONNABORTED);
}

TEST_F(SocketTest, ABlockingReceiveEndsWithTheTimeOutOfTheClock)
{
    LoopbackServer server({"stall"});
    Peer peer;
    ConnectTo(peer, server, false, "localhost", false);
    TestClock clock;
    std::thread advance([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        clock.Advance(60001);
    });
    std::vector<unsigned char> space(10);
    EXPECT_TRUE(peer.ReceiveInto(space));   // returns only once the receive has ended
    advance.join();
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_FALSE(peer.received[0].ok);
    EXPECT_EQ(peer.receives, std::vector<int> {-2});
    peer.Close3();
}

// ---- Blocking sockets ----

TEST_F(SocketTest, ABlockingTlsExchangeCompletesWithinTheCalls)
{
    LoopbackServer server({"until:ping", "send:pong", "close"}, &TestPki::Get().Localhost());
    Peer peer;
    ASSERT_TRUE(peer.Open(true, false, true));
    EXPECT_TRUE(peer.Connect("localhost", server.Port(), 60000));
    EXPECT_EQ(peer.connects, std::vector<int> {0});
    unsigned char ping[] = {'p', 'i', 'n', 'g'};
    EXPECT_TRUE(peer.SendData(ping, sizeof ping));
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_TRUE(peer.sent[0].ok);
    EXPECT_TRUE(peer.ReceiveDataUntilClose());
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].data, "pong");
    EXPECT_EQ(peer.closes, std::vector<int> {0});
    EXPECT_EQ(server.Received(), "ping");
}

// A chain of transfers started from OnConnect (or OnSecure after a tunnel) and from completion callbacks.
// On a blocking socket these callbacks run inside the socket's own wait for readiness: the transfers they
// start must run to their end within the outer call (their buffers stay theirs meanwhile), exactly as they
// do when Poll runs a non-blocking socket.
TEST_F(SocketTest, TransfersStartedFromCallbacksRunToTheirEnd)
{
    enum class Tls { none, atConnect, afterConnect, fromOnConnect };   // the last two: Secure on a plain connection
    struct Case {
        const char* name;
        Tls tls;
        bool nonBlocking;
    };
    const Case cases[] = {
        {"plain, blocking", Tls::none, false},
        {"TLS, blocking", Tls::atConnect, false},
        {"Secure after Connect, blocking", Tls::afterConnect, false},
        {"Secure from OnConnect, blocking", Tls::fromOnConnect, false},
        {"plain, non-blocking", Tls::none, true},
        {"TLS, non-blocking", Tls::atConnect, true},
        {"Secure after Connect, non-blocking", Tls::afterConnect, true},
        {"Secure from OnConnect, non-blocking", Tls::fromOnConnect, true},
    };
    static const unsigned char newline[] = {'\n'};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        bool tunnelled = test.tls == Tls::afterConnect || test.tls == Tls::fromOnConnect;
        // Each line comes late, so every receive has to wait for it.
        std::vector<std::string> steps {"sleep:50", "send:one\n", "sleep:50", "send:two\n", "until:three\n",
                                        "send:end\n", "stall"};
        if (tunnelled)
            steps.insert(steps.begin(), "starttls");
        LoopbackServer server(steps, test.tls != Tls::none ? &TestPki::Get().Localhost() : nullptr);
        Peer peer;
        unsigned char three[] = {'t', 'h', 'r', 'e', 'e', '\n'};
        auto first = [](Peer& self) { EXPECT_TRUE(self.ReceiveDataUntilDelimiter(newline, 1)); };
        (tunnelled ? peer.onSecured : peer.onConnected) = first;
        if (test.tls == Tls::fromOnConnect) {
            // Started inside a blocking socket's wait, the handshake reports its end through OnSecure.
            peer.onConnected = [](Peer& self) { EXPECT_TRUE(self.Secure("localhost", 60000)); };
        }
        peer.onReceived = [&](Peer& self, const Completion& completion) {
            if (completion.ok && completion.data == "one") {
                EXPECT_TRUE(self.ReceiveDataUntilDelimiter(newline, 1));
            } else if (completion.ok && completion.data == "two") {
                EXPECT_TRUE(self.SendData(three, sizeof three));
                EXPECT_TRUE(self.ReceiveDataUntilDelimiter(newline, 1));
            }
        };
        ASSERT_TRUE(peer.Open(test.tls == Tls::atConnect, test.nonBlocking, true));
        EXPECT_TRUE(peer.Connect("localhost", server.Port(), 60000));
        if (test.tls == Tls::afterConnect) {
            ASSERT_TRUE(PollUntil([&] { return !peer.connects.empty(); }));
            EXPECT_TRUE(peer.Secure("localhost", 60000));
        }
        // A blocking socket has run the whole chain by the time Connect or Secure returns.
        if (test.nonBlocking) {
            ASSERT_TRUE(PollUntil([&] { return peer.received.size() == 3; }));
        }
        ASSERT_EQ(peer.received.size(), 3u);
        EXPECT_TRUE(peer.received[0].ok && peer.received[1].ok && peer.received[2].ok);
        EXPECT_EQ(peer.received[0].data + "," + peer.received[1].data + "," + peer.received[2].data,
                  "one,two,end");
        ASSERT_EQ(peer.sent.size(), 1u);
        EXPECT_TRUE(peer.sent[0].ok);
        EXPECT_EQ(server.Received(), "three\n");
        EXPECT_EQ(peer.secures, tunnelled ? std::vector<int> {0} : std::vector<int> {});
        EXPECT_TRUE(peer.closes.empty());
        peer.Close3();
    }
}

// ---- Descriptors and connect failures ----

TEST_F(SocketTest, WorksWithADescriptorAbove1024)
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200) {
        if (limit.rlim_max < 1200)
            GTEST_SKIP() << "the descriptor limit is below 1200";
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2048);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    LoopbackServer server({"echo"});
    // Fill every free descriptor below 1100, so that the socket's is the lowest free one above.
    std::vector<int> fillers;
    while (fillers.empty() || (fillers.back() >= 0 && fillers.back() < 1100))
        fillers.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fillers.back(), 1100);
    close(fillers.back());
    fillers.pop_back();
    {
        Peer peer;
        ConnectTo(peer, server, false);
        unsigned char text[] = {'e', 'c', 'h', 'o'};
        std::vector<unsigned char> back(4);
        ASSERT_TRUE(peer.SendData(text, sizeof text));
        ASSERT_TRUE(peer.ReceiveInto(back));
        ASSERT_TRUE(PollUntil([&] { return !peer.received.empty(); }));
        EXPECT_EQ(peer.received[0].data, "echo");
        unsigned long pending = 1;
        EXPECT_TRUE(peer.IOCtl(FIONREAD, pending));
        EXPECT_EQ(pending, 0u);
        peer.Close3();
    }
    for (int fd : fillers)
        close(fd);
}

TEST_F(SocketTest, AFailedConnectIsReportedAsAFailure)
{
    int closed_port = UnusedPort();

    struct Case {
        const char* host;
        int port;
        int code;
    };
    for (Case test : {Case {"127.0.0.1", closed_port, -ECONNREFUSED}, Case {"no-such-host.invalid", 80, -EHOSTUNREACH}}) {
        for (bool nonBlocking : {true, false}) {
            SCOPED_TRACE(std::string(test.host) + (nonBlocking ? " non-blocking" : " blocking"));
            LogCapture log;
            Peer peer;
            ASSERT_TRUE(peer.Open(false, nonBlocking, true));
            peer.Connect(test.host, test.port, 60000);
            ASSERT_TRUE(PollUntil([&] { return !peer.connects.empty(); }));
            EXPECT_EQ(peer.connects, std::vector<int> {test.code}) << log.Text();
            EXPECT_FALSE(peer.IsConnected());
        }
    }
}

// ---- Listening, accepting, closing ----

namespace {
// A server-side peer whose certificate files come from folder: the default file names with their leading
// "." replaced by the folder. Records every server name whose files it is asked for.
class ServerPeer : public Peer {
public:
    std::string folder;
    std::vector<std::string>* names = nullptr;

protected:
    ClsString getCertificateChainFilename(ClsString serverName) override
    {
        if (names != nullptr)
            names->emplace_back(serverName);
        return InFolder(ClsSocket::getCertificateChainFilename(serverName));
    }
    ClsString getPrivateKeyFilename(ClsString serverName) override
    {
        return InFolder(ClsSocket::getPrivateKeyFilename(serverName));
    }

private:
    ClsString InFolder(const ClsString& name) const
    {
        return ClsString((folder + static_cast<const char*>(name.Mid(1))).c_str());
    }
};

// Accepts each waiting connection into a new ServerPeer with the same folder.
class Listener : public ServerPeer {
public:
    std::vector<std::string> requested;
    std::vector<std::unique_ptr<ServerPeer>> accepted;
    std::function<void(Peer&)> onAccepted;

    Listener() { names = &requested; }

protected:
    void OnListen(int code) override
    {
        ASSERT_EQ(code, 0);
        accepted.push_back(std::make_unique<ServerPeer>());
        accepted.back()->folder = folder;
        accepted.back()->names = &requested;
        ASSERT_TRUE(Accept(*accepted.back()));
        if (onAccepted)
            onAccepted(*accepted.back());
    }
};
} // namespace

// A stream port has one listener: a second server started on it fails rather than sharing its connections.
TEST_F(SocketTest, SecondStreamListenerOnATakenPortFails)
{
    Listener first;
    ASSERT_TRUE(first.Open(false, true, true));
    first.SetListenAddress(INADDR_LOOPBACK);
    ASSERT_TRUE(first.Listen(0, false));
    Listener second;
    ASSERT_TRUE(second.Open(false, true, true));
    second.SetListenAddress(INADDR_LOOPBACK);
    EXPECT_FALSE(second.Listen(first.GetPort(), false));
}

TEST_F(SocketTest, ListenerAcceptsAndBothSidesCloseOnce)
{
    EXPECT_TRUE(ClsSocket::Poll(0)) << "a pass over no sockets";
    Listener listener;
    ASSERT_TRUE(listener.Open(false, true, true));
    ASSERT_TRUE(listener.Listen(0, false));
    ASSERT_GT(listener.GetPort(), 0);
    listener.onAccepted = [](Peer& server) { server.ReceiveDataUntilClose(); };

    Peer client;
    ASSERT_TRUE(client.Open(false, true, true));
    client.Connect("127.0.0.1", listener.GetPort(), 60000);
    ASSERT_TRUE(PollUntil([&] { return !client.connects.empty() && !listener.accepted.empty(); }));
    EXPECT_EQ(client.connects, std::vector<int> {0});
    EXPECT_FALSE(client.Connect("127.0.0.1", listener.GetPort(), 60000)) << "already connected";
    EXPECT_EQ(client.connects.size(), 1u);
    Peer& server = *listener.accepted[0];
    EXPECT_EQ(server.connects, std::vector<int> {0});
    EXPECT_EQ(std::string(server.GetAddress(ClsSocket::eDirectionPeer)), "127.0.0.1");

    unsigned char text[] = {'b', 'y', 'e'};
    ASSERT_TRUE(client.SendData(text, sizeof text));
    ASSERT_TRUE(PollUntil([&] { return !client.sent.empty(); }));
    client.Close(60000);
    ASSERT_TRUE(PollUntil([&] { return !server.received.empty(); }));
    EXPECT_EQ(server.received[0].data, "bye");
    server.Close(60000);
    ASSERT_TRUE(PollUntil([&] { return !client.closes.empty() && !server.closes.empty(); }));
    for (int pass = 0; pass < 5; ++pass)
        ClsSocket::Poll(10);
    EXPECT_EQ(client.closes, std::vector<int> {0});
    EXPECT_EQ(server.closes, std::vector<int> {0});
    listener.Close(60000);
    EXPECT_TRUE(listener.closes.empty()) << "a listener is not connected: it closes silently";
}

namespace {
// A blocking TLS client made with OpenSSL directly, so that it can send any server name, on a thread of
// its own while the test polls the listener. Returns the common name of the certificate it was served.
std::string ServedCommonName(int port, const char* serverName)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string name;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL_set_fd(ssl, fd);
        SSL_set_tlsext_host_name(ssl, serverName);
        if (SSL_connect(ssl) == 1) {
            X509* certificate = SSL_get1_peer_certificate(ssl);
            char text[256] = "";
            X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, text, sizeof text);
            name = text;
            X509_free(certificate);
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    close(fd);
    return name;
}
} // namespace

TEST_F(SocketTest, ServerChoosesCertificatesByPlainServerNamesOnly)
{
    // certs/ holds the default and other.example; x.* beside the folder would be reached by "../x".
    const TestPki& pki = TestPki::Get();
    TempFolder root;
    std::filesystem::create_directory(root.Path() / "certs");
    auto copy = [&](const std::string& from, const std::string& to) {
        std::filesystem::copy_file(from, root.Path() / to);
    };
    copy(pki.Localhost().certificate, "certs/fullchain.pem");
    copy(pki.Localhost().key, "certs/privkey.pem");
    copy(pki.Other().certificate, "certs/other.example.fullchain.pem");
    copy(pki.Other().key, "certs/other.example.privkey.pem");
    copy(pki.WrongName().certificate, "x.fullchain.pem");
    copy(pki.WrongName().key, "x.privkey.pem");
    // A label of 63 characters is the longest a host name may hold.
    const std::string longest = std::string(63, 'l') + ".example";
    copy(pki.Other().certificate, "certs/" + longest + ".fullchain.pem");
    copy(pki.Other().key, "certs/" + longest + ".privkey.pem");

    Listener listener;
    listener.folder = (root.Path() / "certs").string();
    ASSERT_TRUE(listener.Open(true, true, true));
    ASSERT_TRUE(listener.Listen(0, false));
    listener.onAccepted = [](Peer& server) { server.ReceiveDataUntilClose(); };

    struct Case {
        const char* serverName;
        const char* served;
    };
    LogCapture log;
    for (Case test : {Case {"../x", "localhost"}, Case {"other.example", "other.example"},
                      Case {"..", "localhost"}, Case {"localhost", "localhost"}, Case {"other.example", "other.example"},
                      Case {longest.c_str(), "other.example"}}) {
        SCOPED_TRACE(test.serverName);
        std::string served;
        std::thread client([&] { served = ServedCommonName(listener.GetPort(), test.serverName); });
        size_t before = listener.accepted.size();
        ASSERT_TRUE(PollUntil([&] {
            return listener.accepted.size() > before && !listener.accepted.back()->closes.empty();
        }));
        client.join();
        EXPECT_EQ(served, test.served);
    }
    // Only plain names ever became file names; other.example's context was made once and reused.
    EXPECT_EQ(listener.requested, (std::vector<std::string> {"", "other.example", "localhost", longest}));
    EXPECT_TRUE(log.Contains("GetSSLContext() failed; server name refused"));
    listener.accepted.clear();
    listener.Close3();
}

namespace {
// Opens listener over TLS on a free loopback port, serving the localhost certificate and key from root.
void ListenServingLocalhost(TempFolder& root, Listener& listener)
{
    const TestPki& pki = TestPki::Get();
    std::filesystem::copy_file(pki.Localhost().certificate, root.Path() / "fullchain.pem");
    std::filesystem::copy_file(pki.Localhost().key, root.Path() / "privkey.pem");
    listener.folder = root.Path().string();
    ASSERT_TRUE(listener.Open(true, true, true));
    ASSERT_TRUE(listener.Listen(0, false));
}
} // namespace

TEST_F(SocketTest, ServerSeesTheNameAClientSendsAndNoneForAnAddress)
{
    TempFolder root;
    Listener listener;
    ASSERT_NO_FATAL_FAILURE(ListenServingLocalhost(root, listener));
    std::vector<std::string> names;
    listener.onAccepted = [&](Peer& server) {
        server.onReceived = [&](Peer& self, const Completion&) {
            if (self.received.size() != 1)
                return;
            names.emplace_back(self.GetSSLServerName());
            static unsigned char reply[] = {'o', 'k'};
            self.SendData(reply, sizeof reply);
            self.ReceiveDataUntilClose();   // answers the client's close
        };
        server.ReceiveDataUntilDelimiter(Bytes("\n"), 1);
    };
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        Peer client;
        ASSERT_TRUE(client.Open(true, true, true));
        client.Connect(host, listener.GetPort(), 60000);
        ASSERT_TRUE(PollUntil([&] { return !client.connects.empty(); }));
        ASSERT_EQ(client.connects, std::vector<int> {0});
        unsigned char line[] = {'h', 'i', '\n'};
        client.SendData(line, sizeof line);
        std::vector<unsigned char> reply(2);
        client.ReceiveInto(reply);
        ASSERT_TRUE(PollUntil([&] { return !client.received.empty(); }));
        EXPECT_EQ(client.received[0].data, "ok");
        client.Close(60000);
        ASSERT_TRUE(PollUntil([&] { return !client.IsOpen(); }));
    }
    EXPECT_EQ(names, (std::vector<std::string> {"localhost", ""}));
    listener.accepted.clear();
    listener.Close3();
}

TEST_F(SocketTest, AnAcceptedTlsSocketSendsAndReceivesAtOnceThroughItsHandshake)
{
    // The server greets and listens at once, before the handshake: both steps wait for the client's
    // handshake messages, and neither may push the other out.
    TempFolder root;
    Listener listener;
    ASSERT_NO_FATAL_FAILURE(ListenServingLocalhost(root, listener));
    static unsigned char greeting[] = {'h', 'e', 'l', 'l', 'o', '\n'};
    listener.onAccepted = [](Peer& server) {
        server.ReceiveDataUntilDelimiter(Bytes("\n"), 1);
        server.SendData(greeting, sizeof greeting);
    };
    Peer client;
    ASSERT_TRUE(client.Open(true, true, true));
    client.Connect("localhost", listener.GetPort(), 60000);
    ASSERT_TRUE(PollUntil([&] { return !client.connects.empty(); }));
    ASSERT_EQ(client.connects, std::vector<int> {0});
    unsigned char line[] = {'h', 'i', '\n'};
    client.SendData(line, sizeof line);
    client.ReceiveDataUntilDelimiter(Bytes("\n"), 1);
    ASSERT_TRUE(PollUntil([&] {
        return !client.received.empty() && !listener.accepted.empty() && !listener.accepted[0]->received.empty();
    }));
    EXPECT_EQ(client.received[0].data, "hello");
    EXPECT_EQ(listener.accepted[0]->received[0].data, "hi");
    EXPECT_EQ(listener.accepted[0]->sent.size(), 1u);
    client.Close3();
    listener.accepted.clear();
    listener.Close3();
}

// ---- Deleting sockets from callbacks ----

TEST_F(SocketTest, ACallbackMayDeleteItsOwnSocketAndOthersDuringPoll)
{
    LoopbackServer server({"sleep:200", "send:data", "stall"});
    // first deletes itself and third, which waits later in the same pass; second deletes itself; fourth
    // must still complete.
    Peer* first = new Peer;
    Peer* second = new Peer;
    Peer* third = new Peer;
    Peer fourth;
    for (Peer* peer : {first, second, third, &fourth})
        ConnectTo(*peer, server, false);
    int deleted = 0;
    first->onReceived = [&deleted, third](Peer& self, const Completion&) {
        deleted += 2;
        delete third;
        delete &self;
    };
    second->onReceived = [&deleted](Peer& self, const Completion&) {
        ++deleted;
        delete &self;
    };
    for (Peer* peer : {first, second, third, &fourth})
        ASSERT_TRUE(peer->ReceiveDataUntilDelimiter(Bytes("t"), 1));
    // Let the data reach all four before the next pass, so that they are ready in the same one.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(PollUntil([&] { return deleted == 3 && !fourth.received.empty(); }));
    EXPECT_EQ(fourth.received[0].data, "da");
    fourth.Close3();
}

// ---- Datagrams ----

TEST_F(SocketTest, DatagramsTravelBetweenTwoSockets)
{
    Peer receiver;
    ASSERT_TRUE(receiver.Open(false, true, false));
    ASSERT_TRUE(receiver.Listen(0, true));
    Peer sender;
    ASSERT_TRUE(sender.Open(false, true, false));
    char text[] = "datagram";
    ASSERT_TRUE(sender.SendTo(text, 8, INADDR_LOOPBACK, receiver.GetPort(), 60000));
    EXPECT_EQ(sender.sends, std::vector<int> {8});
    char space[64];
    ASSERT_TRUE(receiver.ReceiveFrom(space, sizeof space, 0, 60000));
    ASSERT_TRUE(PollUntil([&] { return !receiver.receives.empty() && receiver.receives.back() > 0; }));
    EXPECT_EQ(receiver.receives.back(), 8);
    EXPECT_EQ(std::string(space, 8), "datagram");
    EXPECT_EQ(std::string(receiver.GetAddress(ClsSocket::eDirectionPeer)), "127.0.0.1");
    LogCapture log;
    EXPECT_FALSE(sender.Open(false, true, true)) << "already open";
    Peer secure_datagram;
    EXPECT_TRUE(secure_datagram.Open(true, true, false));
    EXPECT_TRUE(log.Contains("Assert Failed (!bSecure)"));
    EXPECT_FALSE(secure_datagram.IsSecure());
}
