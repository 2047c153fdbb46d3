// HTTP connections against real loopback peers: the scripted Python server as HTTP(S) server and as
// CONNECT proxy, and raw TCP clients for the server side. Time-outs move the test clock.
#include "loopbackServer.h"
#include "socketHttp.h"
#include "startUp.h"
#include "support.h"
#include "testPki.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Message {
    bool ok;
    int status;
    std::string body;
    std::vector<std::string> headers;   // "name: text"
    const unsigned char* buffer;
};

std::vector<std::string> HeaderLines(const ClsHttpData& data)
{
    std::vector<std::string> lines;
    for (auto* node = data.headers.GetHead(); node != nullptr; node = node->m_next)
        lines.push_back(std::string(node->m_value.name) + ": " + std::string(node->m_value.GetText()));
    return lines;
}

// Records every event of its connections; a body it keeps (keepBodies) is freed at the end.
class Recorder : public ClsSocketHttpTarget {
public:
    std::vector<int> connects, listens, closes;
    std::vector<Message> sentRequests, responses, requests, sentResponses;
    std::vector<unsigned char*> kept;
    std::string order;   // 'R' for each response, 'C' for each close
    bool keepBodies = false;
    std::function<void()> onResponse;

    ~Recorder() override
    {
        for (unsigned char* body : kept)
            free(body);
    }

    void OnConnect(void*, int code) override { connects.push_back(code); }
    void OnListen(void*, int code) override { listens.push_back(code); }
    void OnClose(void*, int code) override
    {
        closes.push_back(code);
        order += 'C';
    }
    void OnSentRequest(void*, bool ok, ClsHttpRequest* request, unsigned char* body, unsigned long length,
                       bool&) override
    {
        sentRequests.push_back(Make(ok, 0, *request, body, length));
    }
    void OnReceivedResponse(void*, bool ok, ClsHttpResponse* response, unsigned char* body, unsigned long length,
                            bool& freeBody) override
    {
        responses.push_back(Make(ok, response->status, *response, body, length));
        order += 'R';
        if (keepBodies && body != nullptr) {
            freeBody = false;
            kept.push_back(body);
        }
        if (onResponse)
            onResponse();
    }
    void OnReceivedRequest(void*, bool ok, ClsHttpRequest* request, unsigned char* body, unsigned long length,
                           bool&) override
    {
        Message message = Make(ok, 0, *request, body, length);
        message.headers.insert(message.headers.begin(), std::string(request->method) + " " +
                                                            std::string(request->path));
        requests.push_back(message);
    }
    void OnSentResponse(void*, bool ok, ClsHttpResponse* response, unsigned char* body, unsigned long length,
                        bool&) override
    {
        sentResponses.push_back(Make(ok, response->status, *response, body, length));
    }

private:
    static Message Make(bool ok, int status, const ClsHttpData& data, unsigned char* body, unsigned long length)
    {
        return {ok, status, std::string(reinterpret_cast<char*>(body), body ? length : 0), HeaderLines(data), body};
    }
};

// The flags the kernel shows for the mapping that holds address ("rd wr mr mw me ac hg" and the like, see
// /proc/self/smaps); empty when no mapping holds it.
std::vector<std::string> MappingFlags(const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0;
        unsigned long end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream words(line.substr(8));
            std::vector<std::string> flags;
            for (std::string word; words >> word;)
                flags.push_back(word);
            return flags;
        }
    }
    return {};
}

std::string HostOf(const LoopbackServer& server) { return "localhost:" + std::to_string(server.Port()); }

ClsHttpRequest Get(const char* path)
{
    ClsHttpRequest request;
    request.method = "GET";
    request.path = path;
    return request;
}

unsigned char* Body(const std::string& text)
{
    auto* body = static_cast<unsigned char*>(malloc(text.size()));
    memcpy(body, text.data(), text.size());
    return body;
}

// Collects a body handed over piece by piece; refuses the bytes beyond refuseAfter.
struct CollectingSink : ClsHttpBodySink {
    bool OnBodyStart(const ClsHttpResponse&) override
    {
        starts++;
        body.clear();
        return true;
    }
    bool OnBodyData(const unsigned char* data, unsigned long length) override
    {
        largest = std::max(largest, length);
        body.append(reinterpret_cast<const char*>(data), length);
        return body.size() <= refuseAfter;
    }
    std::string body;
    int starts = 0;
    unsigned long largest = 0;
    size_t refuseAfter = std::string::npos;
};

class SocketHttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ClsFrameworkStartUp(); }
    void SetUp() override { SetProxy("", 0, ""); }
    void TearDown() override
    {
        SetProxy("", 0, "");
        ClsSocketHttp::SetMaxVersion({1, 1});
    }

    static void SetProxy(const char* host, int port, const char* noProxy)
    {
        g_strProxy = host;
        g_nProxyPort = port;
        g_strNoProxy = noProxy;
    }

    // Opens, connects and waits for the target's OnConnect; the code it got.
    int ConnectTo(ClsSocketHttp& http, const std::string& host, bool tls, bool keepAlive)
    {
        http.SetTarget(&recorder, nullptr);
        EXPECT_TRUE(http.Open(tls, true));
        size_t before = recorder.connects.size();
        http.Connect(host.c_str(), keepAlive);
        EXPECT_TRUE(PollUntil([&] { return recorder.connects.size() > before; }));
        return recorder.connects.empty() ? 1 : recorder.connects.back();
    }

    // Sends a GET on a connected connection and waits for the response.
    Message Exchange(ClsSocketHttp& http, const char* path = "/")
    {
        ClsHttpRequest request = Get(path);
        size_t before = recorder.responses.size();
        EXPECT_TRUE(http.SendRequest(request, nullptr, 0));
        EXPECT_TRUE(PollUntil([&] { return recorder.responses.size() > before; }));
        return recorder.responses.empty() ? Message {} : recorder.responses.back();
    }

    Recorder recorder;
};

} // namespace

// ---- Requests, keep-alive and bodies ----

TEST_F(SocketHttpTest, KeepAliveGetSendsTheExactHeadAndReusesTheConnection)
{
    LoopbackServer server({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\n\\r\\n",
                           "until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 5\\r\\n\\r\\nhello",
                           "until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 3\\r\\n\\r\\nabc", "stall"});
    ClsSocketHttp http;
    ASSERT_EQ(ConnectTo(http, HostOf(server), false, true), 0);
    ClsHttpRequest request = Get("/songs/");
    request.setCookie("SESSIONID", "s3ss10n");
    ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
    ASSERT_TRUE(PollUntil([&] { return recorder.responses.size() == 1; }));
    const std::string host = HostOf(server);
    EXPECT_EQ(server.Received(), "GET /songs/ HTTP/1.1\r\nCookie: SESSIONID=s3ss10n\r\nHost: " + host +
                                     "\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
    ASSERT_EQ(recorder.sentRequests.size(), 1u);
    EXPECT_TRUE(recorder.sentRequests[0].ok);
    EXPECT_TRUE(recorder.responses[0].ok);
    EXPECT_EQ(recorder.responses[0].status, 200);
    EXPECT_EQ(recorder.responses[0].body, "");
    EXPECT_TRUE(http.IsConnected());

    // A target that keeps a body owns it; the next response comes in a buffer of its own.
    recorder.keepBodies = true;
    Message first = Exchange(http);
    Message second = Exchange(http);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.body, "hello");
    EXPECT_EQ(second.body, "abc");
    ASSERT_EQ(recorder.kept.size(), 2u);
    EXPECT_NE(recorder.kept[0], recorder.kept[1]);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(recorder.kept[0]), 5), "hello");
    EXPECT_TRUE(recorder.closes.empty());
    http.Close3();
}

// A response that is already waiting completes the exchange inside SendRequest; a target that deletes the
// connection there must find SendRequest returning without touching it again.
TEST_F(SocketHttpTest, ATargetMayDeleteTheConnectionWhenTheResponseArrivesInsideTheSend)
{
    struct Deleting : ClsSocketHttpTarget {
        ClsSocketHttp* http = nullptr;
        int responses = 0;
        void OnReceivedResponse(void*, bool, ClsHttpResponse*, unsigned char*, unsigned long, bool&) override
        {
            responses++;
            delete http;
            http = nullptr;
        }
    } target;
    LoopbackServer server({"send:HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok", "until:\\r\\n\\r\\n", "stall"});
    auto* http = new ClsSocketHttp();
    target.http = http;
    ASSERT_EQ(ConnectTo(*http, HostOf(server), false, false), 0);
    http->SetTarget(&target, nullptr);
    // Let the early answer reach the socket's buffer before the request goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ClsHttpRequest request = Get("/");
    EXPECT_TRUE(http->SendRequest(request, nullptr, 0));
    EXPECT_TRUE(PollUntil([&] { return target.responses == 1; }));
    EXPECT_EQ(target.http, nullptr);
}

TEST_F(SocketHttpTest, BodiesByLengthChunksAndCloseAndTheirFailures)
{
    struct Case {
        const char* what;
        const char* answer;   // sent after the request head arrives; then the server closes
        bool keepAlive;
        bool ok;
        const char* body;
        unsigned long limit = ClsSocketHttp::s_default_body_limit;
        const char* then = "close";   // the server's step after the answer
    } cases[] = {
        {"chunks 4 and 5", "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n4\\r\\nabcd\\r\\n5\\r\\nefghi\\r\\n0\\r\\n\\r\\n",
         true, true, "abcdefghi"},
        {"chunks with extension and trailers", "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: gzip, Chunked\\r\\n\\r\\n"
         "3;name=x\\r\\nabc\\r\\n0\\r\\nX-Checksum: 1\\r\\nX-Other: 2\\r\\n\\r\\n", true, true, "abc"},
        {"chunks win over a length", "HTTP/1.1 200 OK\\r\\nContent-Length: 99\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n"
         "2\\r\\nhi\\r\\n0\\r\\n\\r\\n", true, true, "hi"},
        {"chunks in HTTP/1.0", "HTTP/1.0 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n0\\r\\n\\r\\n", true, false, ""},
        {"chunk without its line end", "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n2\\r\\nhiXX0\\r\\n\\r\\n",
         true, false, ""},
        {"unreadable chunk size", "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\nzz\\r\\n", true, false, ""},
        {"chunk size that overflows", "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n1ffffffffffffffff\\r\\n",
         true, false, ""},
        {"chunks over the limit", "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n4\\r\\nabcd\\r\\n5\\r\\nefghi\\r\\n",
         true, false, "", 8},
        {"length abc", "HTTP/1.1 200 OK\\r\\nContent-Length: abc\\r\\n\\r\\n", true, false, ""},
        {"negative length", "HTTP/1.1 200 OK\\r\\nContent-Length: -5\\r\\n\\r\\n", true, false, ""},
        {"length that overflows", "HTTP/1.1 200 OK\\r\\nContent-Length: 99999999999999999999999\\r\\n\\r\\n", true, false, ""},
        {"length over the limit", "HTTP/1.1 200 OK\\r\\nContent-Length: 1073741825\\r\\n\\r\\n", true, false, ""},
        {"length just within a set limit", "HTTP/1.1 200 OK\\r\\nContent-Length: 4\\r\\n\\r\\nabcd", true, true, "abcd", 4},
        {"two different lengths", "HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\nContent-Length: 3\\r\\n\\r\\nabc", true, false, ""},
        {"until close", "HTTP/1.1 200 OK\\r\\n\\r\\nuntil the end", false, true, "until the end"},
        {"until close, empty", "HTTP/1.0 200 OK\\r\\n\\r\\n", false, true, ""},
        {"until close over the limit", "HTTP/1.1 200 OK\\r\\n\\r\\nmore than eight", false, false, "", 8},
        {"until close just within a set limit", "HTTP/1.1 200 OK\\r\\n\\r\\neight!!!", false, true, "eight!!!", 8},
        {"server says close", "HTTP/1.1 200 OK\\r\\nConnection: close\\r\\n\\r\\nbye", true, true, "bye"},
        {"server says close after a length", "HTTP/1.1 200 OK\\r\\nContent-Length: 3\\r\\nConnection: close\\r\\n\\r\\nbye",
         true, true, "bye"},
        {"no length on a kept-alive connection", "HTTP/1.1 204 No Content\\r\\n\\r\\n", true, true, ""},
        // Without a length or chunks the body runs to the close, kept alive or not.
        {"HTTP/1.0 without length on a kept-alive connection", "HTTP/1.0 200 OK\\r\\n\\r\\nold server", true, true,
         "old server"},
        {"HTTP/1.1 without length on a kept-alive connection", "HTTP/1.1 200 OK\\r\\n\\r\\nto the end", true, true,
         "to the end"},
        {"transfer coding the client does not decode", "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: gzip\\r\\n\\r\\nzipped",
         true, true, "zipped"},
        // A server that never gets to the final answer must not hold the loop.
        {"endless interim answers", "", true, false, "", ClsSocketHttp::s_default_body_limit,
         "repeat:HTTP/1.1 100 Continue\\r\\n\\r\\n"},
        {"endless trailer lines", "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n2\\r\\nhi\\r\\n0\\r\\n", true,
         false, "", ClsSocketHttp::s_default_body_limit, "repeat:X-Trailer: 1\\r\\n"},
        // Interim answers come before the final one, asked for or not.
        {"interim answers first", "HTTP/1.1 100 Continue\\r\\n\\r\\nHTTP/1.1 103 Early Hints\\r\\nLink: </s.css>\\r\\n\\r\\n"
         "HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok", true, true, "ok"},
        {"bad head", "garbage\\r\\n\\r\\n", true, false, ""},
        // Each hides the length from a reader that takes the line's name as it stands, while a proxy in
        // front may read it; both must see the same framing or a body becomes the next message.
        {"blank before a length's colon", "HTTP/1.1 200 OK\\r\\nContent-Length : 3\\r\\n\\r\\nabc", true, false, ""},
        {"folded line in front of a length", "HTTP/1.1 200 OK\\r\\nX: a\\r\\n b\\r\\nContent-Length: 3\\r\\n\\r\\nabc",
         true, false, ""},
        {"line without colon in front of a length", "HTTP/1.1 200 OK\\r\\nBroken\\r\\nContent-Length: 3\\r\\n\\r\\nabc",
         true, false, ""},
        // A reader that percent-decodes header values would frame these otherwise: both are refused.
        {"percent-encoded length", "HTTP/1.1 200 OK\\r\\nContent-Length: %33\\r\\n\\r\\nabc", true, false, ""},
        {"percent-encoded chunked", "HTTP/1.1 200 OK\\r\\nTransfer-Encoding: %63hunked\\r\\n\\r\\n3\\r\\nabc\\r\\n0\\r\\n\\r\\n",
         true, false, ""},
        {"zero byte in front of a length", "HTTP/1.1 200 OK\\r\\nX: a\\x00\\r\\nContent-Length: 3\\r\\n\\r\\nabc",
         true, false, ""},
        {"unknown version", "HTTP/x 200 OK\\r\\nContent-Length: 0\\r\\n\\r\\n", true, false, ""},
        // A status code is exactly three digits: read leniently, "0204" would end at its head and leave the
        // body it declares on the connection as the next response.
        {"four-digit bodiless status", "HTTP/1.1 0204 No Content\\r\\nContent-Length: 5\\r\\n\\r\\nhello", true, false, ""},
        {"one-digit status", "HTTP/1.1 2 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok", true, false, ""},
        {"four-digit interim status", "HTTP/1.1 0100 Continue\\r\\n\\r\\nHTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok",
         true, false, ""},
        // Without the blank behind the code the next line, here the framing header, would be taken for the
        // reason: the body would run to the close, chunk lines and all.
        {"status without its blank before a length", "HTTP/1.1 200\\r\\nContent-Length: 2\\r\\n\\r\\nok", true, false, ""},
        {"status without its blank before chunks",
         "HTTP/1.1 200\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n2\\r\\nhi\\r\\n0\\r\\n\\r\\n", true, false, ""},
    };
    // Each case twice: the body handed over whole, and through a sink that takes it as it arrives.
    for (int run = 0; run < 2 * static_cast<int>(std::size(cases)); ++run) {
        const Case& c = cases[run / 2];
        const bool sinking = run % 2 == 1;
        SCOPED_TRACE(std::string(c.what) + (sinking ? ", through a sink" : ""));
        LogCapture log;
        LoopbackServer server({"until:\\r\\n\\r\\n", std::string("send:") + c.answer, c.then});
        Recorder local;
        CollectingSink sink;
        ClsSocketHttp http;
        http.SetBodyLimit(c.limit);
        http.SetTarget(&local, nullptr);
        http.SetBodySink(sinking ? &sink : nullptr);
        ASSERT_TRUE(http.Open(false, true));
        http.Connect(HostOf(server).c_str(), c.keepAlive);
        ASSERT_TRUE(PollUntil([&] { return !local.connects.empty(); }));
        ClsHttpRequest request = Get("/");
        ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
        ASSERT_TRUE(PollUntil([&] { return !local.responses.empty(); }));
        EXPECT_EQ(local.responses[0].ok, c.ok);
        EXPECT_EQ(local.responses[0].body, sinking ? "" : c.body);
        if (sinking && c.ok) {
            EXPECT_EQ(sink.body, c.body);
        }
        for (int pass = 0; pass < 5; ++pass)
            ClsSocket::Poll(10);
        EXPECT_EQ(local.responses.size(), 1u);
        // A connection that closes because of the response closes before the target hears of it, but
        // the target hears of the close after the response.
        EXPECT_EQ(local.order.substr(0, 1), "R");
        EXPECT_LE(local.closes.size(), 1u);
        http.Close3();
    }
}

// A large body is filled straight from the socket, and filling fresh memory costs a page fault per page: the
// body asks for huge pages (one fault per 2 MiB rather than per 4 KiB). Every byte lands in place, over TLS
// (whose records OpenSSL reads ahead) as in the clear.
TEST_F(SocketHttpTest, ALargeBodyArrivesWholeOnMemoryAdvisedOntoHugePages)
{
    TrustTestCa trust;
    constexpr unsigned long size = 8ul << 20;
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        LoopbackServer server({"until:\\r\\n\\r\\n",
                               "send:HTTP/1.1 200 OK\\r\\nContent-Length: " + std::to_string(size) + "\\r\\n\\r\\n",
                               "sendn:" + std::to_string(size), "stall"},
                              tls ? &TestPki::Get().Localhost() : nullptr);
        Recorder local;
        std::vector<std::string> flags;
        // The middle of the body lies in the part that covers whole huge pages.
        local.onResponse = [&] { flags = MappingFlags(local.responses.back().buffer + size / 2); };
        ClsSocketHttp http;
        http.SetTarget(&local, nullptr);
        ASSERT_TRUE(http.Open(tls, true));
        http.Connect(HostOf(server).c_str(), true);
        ASSERT_TRUE(PollUntil([&] { return !local.connects.empty(); }));
        ClsHttpRequest request = Get("/large");
        ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
        ASSERT_TRUE(PollUntil([&] { return !local.responses.empty(); }));
        const Message& response = local.responses[0];
        EXPECT_TRUE(response.ok);
        ASSERT_EQ(response.body.size(), size);
        size_t wrong = 0;
        while (wrong < size && static_cast<unsigned char>(response.body[wrong]) == wrong % 251)
            ++wrong;
        EXPECT_EQ(wrong, size) << "the first wrong byte";
        EXPECT_NE(std::find(flags.begin(), flags.end(), "hg"), flags.end()) << ::testing::PrintToString(flags);
        http.Close3();
    }
}

// A body larger than a sink's step, by length or in one large chunk, reaches the sink whole and in order
// without the connection ever holding more than a step of it; the report carries its length. A sink that
// refuses a piece fails the response.
TEST_F(SocketHttpTest, ALargeBodyReachesItsSinkInBoundedPieces)
{
    const unsigned long size = 3 * ClsSocketHttp::s_sink_step + 1000;
    std::string pattern(size, 0);
    for (unsigned long i = 0; i < size; ++i)
        pattern[i] = static_cast<char>(i % 251);
    char hex[32];
    snprintf(hex, sizeof hex, "%lx", size);
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        size_t refuseAfter;
        bool ok;
    } cases[] = {
        {"by length", {"send:HTTP/1.1 200 OK\\r\\nContent-Length: " + std::to_string(size) + "\\r\\n\\r\\n",
                       "sendn:" + std::to_string(size)}, std::string::npos, true},
        {"one large chunk", {"send:HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n" + std::string(hex) +
                             "\\r\\n", "sendn:" + std::to_string(size), "send:\\r\\n0\\r\\n\\r\\n"},
         std::string::npos, true},
        {"refused after its first piece", {"send:HTTP/1.1 200 OK\\r\\nContent-Length: " + std::to_string(size) +
                                           "\\r\\n\\r\\n", "sendn:" + std::to_string(size)}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> steps = {"until:\\r\\n\\r\\n"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        steps.push_back("stall");
        LoopbackServer server(steps);
        struct Lengths : Recorder {
            std::vector<unsigned long> lengths;
            void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                                    unsigned long length, bool& freeBody) override
            {
                lengths.push_back(length);
                Recorder::OnReceivedResponse(context, ok, response, body, length, freeBody);
            }
        } local;
        CollectingSink sink;
        sink.refuseAfter = c.refuseAfter;
        ClsSocketHttp http;
        http.SetTarget(&local, nullptr);
        http.SetBodySink(&sink);
        ASSERT_TRUE(http.Open(false, true));
        http.Connect(HostOf(server).c_str(), true);
        ASSERT_TRUE(PollUntil([&] { return !local.connects.empty(); }));
        ClsHttpRequest request = Get("/");
        ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
        ASSERT_TRUE(PollUntil([&] { return !local.responses.empty(); }));
        EXPECT_EQ(local.responses[0].ok, c.ok);
        EXPECT_EQ(local.responses[0].buffer, nullptr);
        EXPECT_EQ(local.lengths[0], c.ok ? size : 0);
        EXPECT_EQ(sink.starts, 1);
        EXPECT_LE(sink.largest, ClsSocketHttp::s_sink_step);
        if (c.ok) {
            EXPECT_TRUE(sink.body == pattern);
        }
        http.Close3();
    }
}

// Over TLS only a close-notify ends a body that runs to the close: a bare TCP close may be anyone cutting
// the stream short.
TEST_F(SocketHttpTest, CloseDelimitedHttpsBodyIsWholeOnlyWithCloseNotify)
{
    TrustTestCa trust;
    for (const char* end : {"close", "cut"}) {
        const bool whole = std::string(end) == "close";
        SCOPED_TRACE(end);
        LogCapture log;
        LoopbackServer server({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\n\\r\\nsecret body", end},
                              &TestPki::Get().Localhost());
        Recorder local;
        ClsSocketHttp http;
        http.SetTarget(&local, nullptr);
        ASSERT_TRUE(http.Open(true, true));
        http.Connect(HostOf(server).c_str(), false);
        ASSERT_TRUE(PollUntil([&] { return !local.connects.empty(); }));
        ASSERT_EQ(local.connects[0], 0);
        ClsHttpRequest request = Get("/file");
        ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
        ASSERT_TRUE(PollUntil([&] { return !local.responses.empty() && !local.closes.empty(); }));
        EXPECT_EQ(local.responses[0].ok, whole);
        EXPECT_EQ(local.responses[0].body, whole ? "secret body" : "");
        EXPECT_NE(std::find(local.sentRequests[0].headers.begin(), local.sentRequests[0].headers.end(),
                            "Connection: close"),
                  local.sentRequests[0].headers.end());
        EXPECT_FALSE(http.IsOpen());
    }
}

// A kept-alive connection carries the next request only when the response ended exactly where its framing
// says: anything left behind it would be read as the next answer.
TEST_F(SocketHttpTest, AConnectionIsReusedOnlyWhenItsResponseEndedWhereItsFramingSays)
{
    TrustTestCa trust;
    struct Case {
        const char* what;
        const char* answer;
        const char* body;
        bool reused;
    } cases[] = {
        {"204 with a length", "HTTP/1.1 204 No Content\\r\\nContent-Length: 5\\r\\n\\r\\n", "", true},
        {"304 with a length", "HTTP/1.1 304 Not Modified\\r\\nContent-Length: 5\\r\\n\\r\\n", "", true},
        {"bytes behind the body", "HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok"
         "HTTP/1.1 200 OK\\r\\nContent-Length: 6\\r\\n\\r\\nforged", "ok", false},
        {"HTTP/1.0 without keep-alive", "HTTP/1.0 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok", "ok", false},
    };
    for (const Case& c : cases) {
        for (bool tls : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (tls ? " over TLS" : ""));
            LogCapture log;
            LoopbackServer server({"until:\\r\\n\\r\\n", std::string("send:") + c.answer, "until:\\r\\n\\r\\n",
                                   "send:HTTP/1.1 200 OK\\r\\nContent-Length: 6\\r\\n\\r\\nsecond", "stall"},
                                  tls ? &TestPki::Get().Localhost() : nullptr);
            Recorder local;
            ClsSocketHttp http;
            http.SetTarget(&local, nullptr);
            ASSERT_TRUE(http.Open(tls, true));
            http.Connect(HostOf(server).c_str(), true);
            ASSERT_TRUE(PollUntil([&] { return !local.connects.empty(); }));
            ClsHttpRequest request = Get("/");
            ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
            ASSERT_TRUE(PollUntil([&] { return !local.responses.empty(); }));
            EXPECT_TRUE(local.responses[0].ok);
            EXPECT_EQ(local.responses[0].body, c.body);
            EXPECT_EQ(http.IsReusable(), c.reused);
            if (c.reused) {
                ClsHttpRequest next = Get("/next");
                ASSERT_TRUE(http.SendRequest(next, nullptr, 0));
                ASSERT_TRUE(PollUntil([&] { return local.responses.size() == 2; }));
                EXPECT_TRUE(local.responses[1].ok);
                EXPECT_EQ(local.responses[1].body, "second");
            } else {
                EXPECT_FALSE(http.IsConnected());
            }
            http.Close3();
        }
    }
}

TEST_F(SocketHttpTest, RequestBodyIsSentAfterTheHeadAndFreedByTheConnection)
{
    LoopbackServer server({"until:\\r\\n\\r\\n", "recv:7", "send:HTTP/1.1 201 Created\\r\\nContent-Length: 0\\r\\n\\r\\n",
                           "stall"});
    ClsSocketHttp http;
    ASSERT_EQ(ConnectTo(http, HostOf(server), false, true), 0);
    ClsHttpRequest request = Get("/upload");
    request.method = "POST";
    ASSERT_TRUE(http.SendRequest(request, Body("payload"), 7));
    ASSERT_TRUE(PollUntil([&] { return !recorder.responses.empty(); }));
    EXPECT_EQ(recorder.responses[0].status, 201);
    EXPECT_EQ(recorder.sentRequests[0].body, "payload");
    std::string received = server.Received();
    EXPECT_NE(received.find("Content-Length: 7\r\n"), std::string::npos);
    EXPECT_EQ(received.substr(received.size() - 11), "\r\n\r\npayload");
    http.Close3();
}

TEST_F(SocketHttpTest, HeaderValueWithLineBreakIsRefusedAndNothingIsSent)
{
    LoopbackServer server({"drain"});
    ClsSocketHttp http;
    ASSERT_EQ(ConnectTo(http, HostOf(server), false, true), 0);
    LogCapture log;
    ClsHttpRequest request = Get("/");
    request.addHeader("X-Name", "a\r\nX-Injected: 1");
    unsigned char* body = Body("kept");
    EXPECT_FALSE(http.SendRequest(request, body, 4));
    free(body);   // a refused request leaves its body with the caller
    EXPECT_FALSE(http.IsSending());
    EXPECT_TRUE(recorder.sentRequests.empty());
    for (int pass = 0; pass < 10; ++pass)
        ClsSocket::Poll(5);
    EXPECT_EQ(server.Received(), "");
    http.Close3();
}

TEST_F(SocketHttpTest, HeadResponseHasNoBodyDespiteItsLength)
{
    LoopbackServer server({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 1000\\r\\n\\r\\n",
                           "until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok", "stall"});
    ClsSocketHttp http;
    ASSERT_EQ(ConnectTo(http, HostOf(server), false, true), 0);
    ClsHttpRequest head = Get("/big");
    head.method = "HEAD";
    ASSERT_TRUE(http.SendRequest(head, nullptr, 0));
    ASSERT_TRUE(PollUntil([&] { return recorder.responses.size() == 1; }));
    EXPECT_TRUE(recorder.responses[0].ok);
    EXPECT_EQ(recorder.responses[0].body, "");
    EXPECT_EQ(Exchange(http).body, "ok");
    http.Close3();
}

// After a failed response the stream's position is unknown: bytes behind the failure (here a whole
// response the server pipelined) must never be read as the answer to the next request.
TEST_F(SocketHttpTest, AFailedResponseClosesTheConnection)
{
    LoopbackServer server({"until:\\r\\n\\r\\n",
                           "send:HTTP/1.1 200 OK\\r\\nContent-Length: abc\\r\\n\\r\\n"
                           "HTTP/1.1 200 OK\\r\\nContent-Length: 4\\r\\n\\r\\nevil",
                           "stall"});
    LogCapture log;
    ClsSocketHttp http;
    ASSERT_EQ(ConnectTo(http, HostOf(server), false, true), 0);
    EXPECT_FALSE(Exchange(http, "/first").ok);
    ClsHttpRequest second = Get("/second");
    http.SendRequest(second, nullptr, 0);
    for (int pass = 0; pass < 10; ++pass)
        ClsSocket::Poll(5);
    EXPECT_FALSE(http.IsConnected());
    for (const Message& response : recorder.responses)
        EXPECT_NE(response.body, "evil");
    http.Close3();
}

// Deletes its connection from the callback named by when; counts every callback it hears.
class Deleter : public ClsSocketHttpTarget {
public:
    ClsSocketHttp* http = new ClsSocketHttp;
    std::string when;
    int events = 0;

    ~Deleter() override { delete http; }
    void OnConnect(void*, int) override { Hear("connect"); }
    void OnClose(void*, int) override { Hear("close"); }
    void OnSentRequest(void*, bool, ClsHttpRequest*, unsigned char*, unsigned long, bool&) override { Hear("sent"); }
    void OnReceivedResponse(void*, bool, ClsHttpResponse*, unsigned char*, unsigned long, bool&) override
    {
        Hear("response");
    }

private:
    void Hear(const char* what)
    {
        ++events;
        if (when == what)
            delete std::exchange(http, nullptr);
    }
};

TEST_F(SocketHttpTest, ATargetMayDeleteTheConnectionFromItsCallbacks)
{
    struct Case {
        const char* when;
        const char* answer;
        bool keepAlive;
    } cases[] = {
        {"connect", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok", true},
        // The request's send completes inside SendRequest, which must not touch the connection after it.
        {"sent", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok", true},
        {"response", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok", true},
        {"response", "send:HTTP/1.1 200 OK\\r\\nContent-Length: x\\r\\n\\r\\nok", true},
        {"response", "send:HTTP/1.1 200 OK\\r\\n\\r\\nuntil close", false},
        {"close", "send:HTTP/1.1 200 OK\\r\\nConnection: close\\r\\n\\r\\nok", true},
        {"close", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 9\\r\\n\\r\\nok", true},
    };
    for (const Case& c : cases) {
        for (bool tls : {false, true}) {
            SCOPED_TRACE(std::string(c.when) + (tls ? " over TLS: " : ": ") + c.answer);
            LogCapture log;
            LoopbackServer server({"until:\\r\\n\\r\\n", c.answer, "close"}, tls ? &TestPki::Get().Localhost() : nullptr);
            TrustTestCa trust;
            Deleter target;
            target.when = c.when;
            target.http->SetTarget(&target, nullptr);
            ASSERT_TRUE(target.http->Open(tls, true));
            target.http->Connect(HostOf(server).c_str(), c.keepAlive);
            ASSERT_TRUE(PollUntil([&] { return target.events > 0; }));
            if (target.http != nullptr) {
                ClsHttpRequest request = Get("/");
                target.http->SendRequest(request, nullptr, 0);
            }
            EXPECT_TRUE(PollUntil([&] { return target.http == nullptr; }));
        }
    }
}

// ---- Proxy ----

TEST_F(SocketHttpTest, PlainRequestThroughTheProxyUsesTheAbsoluteForm)
{
    LoopbackServer proxy({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nvp", "stall"});
    SetProxy("127.0.0.1", proxy.Port(), "");
    ClsSocketHttp http;
    // The target name is never resolved: only the proxy is.
    ASSERT_EQ(ConnectTo(http, "songs.invalid", false, true), 0);
    EXPECT_EQ(Exchange(http, "/list").body, "vp");
    EXPECT_EQ(proxy.Received(), "GET http://songs.invalid/list HTTP/1.1\r\nHost: songs.invalid\r\n"
                                "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n");
    http.Close3();
}

TEST_F(SocketHttpTest, HttpsThroughTheProxyTunnelsAndVerifiesTheTargetHost)
{
    TrustTestCa trust;
    struct Case {
        const char* what;
        const TestCertificate* certificate;
        bool ok;
    } cases[] = {
        {"right name", &TestPki::Get().Localhost(), true},
        {"wrong name", &TestPki::Get().WrongName(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        LoopbackServer target({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 6\\r\\n\\r\\nsecure", "stall"},
                              c.certificate);
        LoopbackServer proxy({"tunnel"});
        SetProxy("127.0.0.1", proxy.Port(), "");
        Recorder local;
        ClsSocketHttp http;
        http.SetTarget(&local, nullptr);
        ASSERT_TRUE(http.Open(true, true));
        ASSERT_TRUE(http.Connect(HostOf(target).c_str(), true));
        ASSERT_TRUE(PollUntil([&] { return !local.connects.empty(); }));
        const std::string host = HostOf(target);
        EXPECT_EQ(proxy.Received(), "CONNECT " + host + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        EXPECT_TRUE(local.sentRequests.empty()) << "the tunnel is not reported as a request";
        if (!c.ok) {
            EXPECT_LT(local.connects[0], 0);
            http.Close3();
            continue;
        }
        ASSERT_EQ(local.connects, std::vector<int> {0});
        EXPECT_TRUE(http.IsSecure());
        ClsHttpRequest request = Get("/account");
        ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
        ASSERT_TRUE(PollUntil([&] { return !local.responses.empty(); }));
        EXPECT_TRUE(local.responses[0].ok);
        EXPECT_EQ(local.responses[0].body, "secure");
        EXPECT_NE(target.Received().find("GET /account HTTP/1.1\r\n"), std::string::npos)
            << "a tunnelled request keeps the origin form";
        http.Close3();
    }
}

TEST_F(SocketHttpTest, ProxyRefusingOrSpoilingTheTunnelFailsTheConnect)
{
    struct Case {
        const char* what;
        std::vector<std::string> script;
        bool minusOne;   // else any failure code
    } cases[] = {
        {"407", {"until:\\r\\n\\r\\n", "send:HTTP/1.1 407 Proxy Authentication Required\\r\\nContent-Length: 0\\r\\n\\r\\n",
                 "stall"}, true},
        {"proxy goes without an answer", {"until:\\r\\n\\r\\n", "close"}, true},
        {"malformed answer", {"until:\\r\\n\\r\\n", "send:nonsense\\r\\n\\r\\n", "stall"}, true},
        // Bytes behind the proxy's answer did not come from the verified server: TLS must not start on them.
        {"plain bytes after 200", {"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\n\\r\\nspoofed", "stall"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer proxy(c.script);
        SetProxy("127.0.0.1", proxy.Port(), "");
        LogCapture log;
        Recorder local;
        ClsSocketHttp http;
        http.SetTarget(&local, nullptr);
        ASSERT_TRUE(http.Open(true, true));
        http.Connect("secure.invalid", true);
        ASSERT_TRUE(PollUntil([&] { return !local.connects.empty(); }));
        ASSERT_EQ(local.connects.size(), 1u);
        if (c.minusOne)
            EXPECT_EQ(local.connects[0], -1);
        else
            EXPECT_LT(local.connects[0], 0);
        EXPECT_EQ(proxy.Received(), "CONNECT secure.invalid:443 HTTP/1.1\r\nHost: secure.invalid:443\r\n\r\n");
        EXPECT_TRUE(local.responses.empty());
        http.Close3();
    }
}

TEST_F(SocketHttpTest, HostInNoProxyIsReachedDirectlyOverTls)
{
    TrustTestCa trust;
    LoopbackServer server({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 6\\r\\n\\r\\ndirect", "stall"},
                          &TestPki::Get().Localhost());
    LoopbackServer proxy({"drain"});
    SetProxy("127.0.0.1", proxy.Port(), "example.org, localhost");
    ClsSocketHttp http;
    ASSERT_EQ(ConnectTo(http, HostOf(server), true, true), 0);
    EXPECT_EQ(Exchange(http).body, "direct");
    EXPECT_EQ(proxy.Received(), "");
    http.Close3();
}

TEST_F(SocketHttpTest, SystemProxyComesFromTheEnvironment)
{
    struct Case {
        const char* https;
        const char* http;
        const char* noProxy;
        const char* host;
        int port;
    } cases[] = {
        {"http://user:secret@proxy.example:3128/", nullptr, "localhost, .internal.test", "proxy.example", 3128},
        {nullptr, "proxy2.example:8080", nullptr, "proxy2.example", 8080},
        {nullptr, "http://proxy3.example", nullptr, "proxy3.example", 0},
        {"http://proxy.example:notaport", nullptr, nullptr, "", 0},
        {nullptr, nullptr, "localhost", "", 0},
    };
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : names) {
        if (const char* value = getenv(name))
            saved.emplace_back(name, value);
        unsetenv(name);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        LogCapture log;
        c.https ? setenv("https_proxy", c.https, 1) : unsetenv("https_proxy");
        c.http ? setenv("http_proxy", c.http, 1) : unsetenv("http_proxy");
        c.noProxy ? setenv("NO_PROXY", c.noProxy, 1) : unsetenv("NO_PROXY");
        ClsLoadSystemProxy();
        EXPECT_STREQ(g_strProxy, c.host);
        EXPECT_EQ(g_nProxyPort, c.port);
    }
    setenv("https_proxy", "proxy.example:3128", 1);
    setenv("no_proxy", "localhost,.internal.test, other.test:8443", 1);
    ClsLoadSystemProxy();
    for (auto [host, bypassed] : std::vector<std::pair<const char*, bool>> {
             {"localhost", true}, {"LOCALHOST", true}, {"a.internal.test", true}, {"internal.test", true},
             {"xinternal.test", false}, {"other.test", true}, {"sub.other.test", true}, {"songs.example", false}}) {
        EXPECT_EQ(ClsIsProxyBypassed(host), bypassed) << host;
    }
    setenv("no_proxy", "*", 1);
    ClsLoadSystemProxy();
    EXPECT_TRUE(ClsIsProxyBypassed("songs.example"));
    for (const char* name : names)
        unsetenv(name);
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);
}

// ---- Blocking connections ----

TEST_F(SocketHttpTest, BlockingRequestReturnsTheWholeResponse)
{
    LoopbackServer server({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n",
                           "drip:2\\r\\nhi\\r\\n0\\r\\n\\r\\n", "until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\n\\r\\n", "stall"});
    ClsSocketHttp http;
    ASSERT_TRUE(http.Open(false, false));
    ASSERT_TRUE(http.Connect(HostOf(server).c_str(), true));
    ClsHttpRequest request = Get("/diagnostics");
    request.method = "POST";
    ASSERT_TRUE(http.SendRequest(request, Body("report"), 6));
    ClsHttpResponse response;
    unsigned char* body = nullptr;
    unsigned long length = 0;
    ASSERT_TRUE(http.ReceiveResponse(&response, &body, &length));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body), length), "hi");
    free(body);
    // The connection's copies were handed over: nothing is left to read.
    EXPECT_TRUE(http.IsConnected());
    http.Close3();
}

TEST_F(SocketHttpTest, BlockingHttpsThroughTheProxyConnectsBeforeConnectReturns)
{
    TrustTestCa trust;
    LoopbackServer target({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok", "stall"},
                          &TestPki::Get().Localhost());
    LoopbackServer proxy({"tunnel"});
    SetProxy("127.0.0.1", proxy.Port(), "");
    ClsSocketHttp http;
    http.SetTarget(&recorder, nullptr);
    ASSERT_TRUE(http.Open(true, false));
    ASSERT_TRUE(http.Connect(HostOf(target).c_str(), true));
    EXPECT_EQ(recorder.connects, std::vector<int> {0});
    ClsHttpRequest request = Get("/");
    ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
    unsigned char* body = nullptr;
    unsigned long length = 0;
    ASSERT_TRUE(http.ReceiveResponse(nullptr, &body, &length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body), length), "ok");
    free(body);
    EXPECT_TRUE(recorder.responses.empty()) << "a blocking connection hands the response to its caller";
    http.Close3();
}

TEST_F(SocketHttpTest, BlockingRequestToASilentServerFailsAfterTheTimeOut)
{
    LoopbackServer server({"until:\\r\\n\\r\\n", "stall"});
    ClsSocketHttp http;
    ASSERT_TRUE(http.Open(false, false));
    ASSERT_TRUE(http.Connect(HostOf(server).c_str(), true));
    ClsHttpRequest request = Get("/");
    ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
    TestClock clock;
    std::thread advance([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        clock.Advance(ClsSocketData::s_step_timeout + 1);
    });
    ClsHttpResponse response;
    unsigned char* body = reinterpret_cast<unsigned char*>(&response);
    unsigned long length = 99;
    EXPECT_FALSE(http.ReceiveResponse(&response, &body, &length));
    advance.join();
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(response.status, 0);
    http.Close3();
}

TEST_F(SocketHttpTest, BlockingRequestFailsOnAMalformedOrCutResponse)
{
    for (const char* answer : {"send:HTTP/1.1 200 OK\\r\\nContent-Length: abc\\r\\n\\r\\n",
                               "send:HTTP/1.1 200 OK\\r\\nContent-Length: 10\\r\\n\\r\\nabc",
                               "send:HTTP/1.1 200\\r\\nContent-Length: 3\\r\\n\\r\\nabc"}) {
        SCOPED_TRACE(answer);
        LogCapture log;
        LoopbackServer server({"until:\\r\\n\\r\\n", answer, "close"});
        ClsSocketHttp http;
        ASSERT_TRUE(http.Open(false, false));
        ASSERT_TRUE(http.Connect(HostOf(server).c_str(), true));
        ClsHttpRequest request = Get("/");
        ASSERT_TRUE(http.SendRequest(request, nullptr, 0));
        unsigned char* body = nullptr;
        EXPECT_FALSE(http.ReceiveResponse(nullptr, &body, nullptr));
        EXPECT_EQ(body, nullptr);
        EXPECT_FALSE(http.IsOpen()) << "a failed response ends the connection";
        http.Close3();
    }
}

// ---- Server side ----

namespace {
// A raw TCP client on 127.0.0.1 whose reads never block.
class RawClient {
public:
    explicit RawClient(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~RawClient() { close(m_fd); }
    void Shutdown() { shutdown(m_fd, SHUT_WR); }
    void Send(const std::string& text) { EXPECT_EQ(send(m_fd, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size()); }
    // Everything received so far.
    const std::string& Received()
    {
        char buffer[4096];
        ssize_t count;
        while ((count = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            m_received.append(buffer, static_cast<size_t>(count));
        return m_received;
    }

private:
    int m_fd;
    std::string m_received;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A listening connection on a loopback port, a raw client connected to it, and the server's side of that
// connection accepted and reporting to serverSide.
class SocketHttpServerTest : public SocketHttpTest {
protected:
    void AcceptClient()
    {
        listener.SetTarget(&recorder, nullptr);
        ASSERT_TRUE(listener.Open(false, true));
        ASSERT_TRUE(listener.Listen(0));
        connection.SetTarget(&serverSide, nullptr);
        client = std::make_unique<RawClient>(listener.GetPort());
        ASSERT_TRUE(PollUntil([&] { return !recorder.listens.empty(); }));
        ASSERT_TRUE(listener.Accept(connection));
    }

    // Listens for the cases of a table, each of which accepts a raw client of its own.
    void ListenForCases()
    {
        listener.SetTarget(&recorder, nullptr);
        ASSERT_TRUE(listener.Open(false, true));
        ASSERT_TRUE(listener.Listen(0));
    }
    // A raw client connected to the listener, its server side accepted onto accepted (set up with its
    // target).
    std::unique_ptr<RawClient> AcceptRaw(ClsSocketHttp& accepted)
    {
        auto raw = std::make_unique<RawClient>(listener.GetPort());
        size_t before = recorder.listens.size();
        EXPECT_TRUE(PollUntil([&] { return recorder.listens.size() > before; }));
        EXPECT_TRUE(listener.Accept(accepted));
        return raw;
    }
    // Sends text on a connection of its own and expects the connection's own 400 and the close, with no
    // request handed on as good.
    void ExpectRefusedAndClosed(const std::string& text)
    {
        LogCapture log;
        Recorder local;
        ClsSocketHttp accepted;
        accepted.SetTarget(&local, nullptr);
        std::unique_ptr<RawClient> raw = AcceptRaw(accepted);
        raw->Send(text);
        ASSERT_TRUE(PollUntil([&] { return Contains(raw->Received(), "\r\n\r\n"); }));
        const std::string answer = raw->Received();
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
        EXPECT_TRUE(Contains(answer, "\r\nContent-Length: 0\r\n")) << answer;
        EXPECT_TRUE(Contains(answer, "\r\nConnection: close\r\n")) << answer;
        raw->Shutdown();
        ASSERT_TRUE(PollUntil([&] { return !accepted.IsOpen(); }));
        for (const Message& request : local.requests)
            EXPECT_FALSE(request.ok) << request.headers[0];
        EXPECT_TRUE(local.sentResponses.empty()) << "the refusal is the connection's own";
    }

    ClsSocketHttp listener;
    Recorder serverSide;
    ClsSocketHttp connection;
    std::unique_ptr<RawClient> client;
};
} // namespace

TEST_F(SocketHttpServerTest, ServerAnswersContinueHeadAndKeepAlive)
{
    ASSERT_NO_FATAL_FAILURE(AcceptClient());
    EXPECT_EQ(serverSide.connects, std::vector<int> {0});

    // The interim answer comes before the body is sent.
    client->Send("POST /upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n"
                 "Connection: keep-alive\r\n\r\n");
    ASSERT_TRUE(PollUntil([&] { return client->Received() == "HTTP/1.1 100 Continue\r\n\r\n"; }));
    client->Send("data");
    ASSERT_TRUE(PollUntil([&] { return !serverSide.requests.empty(); }));
    EXPECT_TRUE(serverSide.requests[0].ok);
    EXPECT_EQ(serverSide.requests[0].headers[0], "POST /upload");
    EXPECT_EQ(serverSide.requests[0].body, "data");

    ClsHttpResponse response;
    response.status = 200;
    response.reason = "OK";
    response.addHeader("X-Own", "1");
    ASSERT_TRUE(connection.SendResponse(response, Body("stored"), 6));
    ASSERT_TRUE(PollUntil([&] { return Contains(client->Received(), "stored"); }));
    std::string answer = client->Received().substr(25);
    EXPECT_TRUE(std::regex_search(answer, std::regex("^HTTP/1\\.1 200 OK\r\nDate: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} "
                                                     "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT\r\n")))
        << answer;
    EXPECT_TRUE(Contains(answer, " GMT\r\nServer: HttpServer\r\nContent-Length: 6\r\nConnection: keep-alive\r\n"
                                 "Keep-Alive: timeout=60\r\nX-Own: 1\r\n\r\nstored"))
        << answer;

    // A HEAD request gets the head alone, and the connection carries on.
    client->Send("HEAD /file HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(PollUntil([&] { return serverSide.requests.size() == 2; }));
    EXPECT_EQ(serverSide.requests[1].headers[0], "GET /file");
    ClsHttpResponse headResponse;
    headResponse.status = 200;
    headResponse.reason = "OK";
    size_t before = client->Received().size();
    ASSERT_TRUE(connection.SendResponse(headResponse, Body("contents"), 8));
    ASSERT_TRUE(PollUntil([&] { return serverSide.sentResponses.size() == 2; }));
    ASSERT_TRUE(PollUntil([&] { return Contains(client->Received().substr(before), "\r\n\r\n"); }));
    std::string headAnswer = client->Received().substr(before);
    EXPECT_TRUE(Contains(headAnswer, "Content-Length: 8\r\n"));
    EXPECT_EQ(headAnswer.substr(headAnswer.size() - 4), "\r\n\r\n") << "no body after the head";

    client->Send("GET /next HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(PollUntil([&] { return serverSide.requests.size() == 3; }));
    EXPECT_EQ(serverSide.requests[2].headers[0], "GET /next");
    connection.Close3();
    listener.Close3();
}

TEST_F(SocketHttpServerTest, ServerClosesAfterAMalformedRequest)
{
    ASSERT_NO_FATAL_FAILURE(AcceptClient());
    LogCapture log;
    client->Send("GET /a HTTP/1.1\r\nContent-Length: 5x\r\n\r\n");
    ASSERT_TRUE(PollUntil([&] { return !serverSide.requests.empty(); }));
    EXPECT_FALSE(serverSide.requests[0].ok);
    // The server has started its close; the client's end of stream completes it.
    client->Shutdown();
    ASSERT_TRUE(PollUntil([&] { return !serverSide.closes.empty(); }));
    EXPECT_FALSE(connection.IsOpen());
    listener.Close3();
}

// A client that sends its head a byte at a time, each well within a step's time-out, is cut off once the
// head has taken longer than one time-out in all: it cannot hold the connection for ever.
TEST_F(SocketHttpServerTest, ServerDropsAHeadTrickledInPastTheTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(AcceptClient());
    LogCapture log;
    TestClock clock;
    const std::string head = "GET /slow HTTP/1.1\r\n";
    for (size_t i = 0; i < 5; ++i) {
        client->Send(head.substr(i, 1));
        for (int pass = 0; pass < 5; ++pass)
            ClsSocket::Poll(10);
        clock.Advance(ClsSocketData::s_step_timeout / 2);
    }
    ASSERT_TRUE(PollUntil([&] { return !serverSide.requests.empty(); }));
    EXPECT_FALSE(serverSide.requests[0].ok);
    EXPECT_TRUE(log.Contains("no delimiter within"));
    client->Shutdown();
    ASSERT_TRUE(PollUntil([&] { return !connection.IsOpen(); }));

    // A head that arrives whole within the time is served on a fresh connection as ever.
    Recorder local;
    ClsSocketHttp accepted;
    accepted.SetTarget(&local, nullptr);
    std::unique_ptr<RawClient> raw = AcceptRaw(accepted);
    raw->Send("GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(PollUntil([&] { return !local.requests.empty(); }));
    EXPECT_TRUE(local.requests[0].ok);
    accepted.Close3();
    listener.Close3();
}

TEST_F(SocketHttpServerTest, ServerAnswersABodyOverTheLimit413WithoutReadingIt)
{
    ASSERT_NO_FATAL_FAILURE(AcceptClient());
    LogCapture log;
    // Only the head is sent: the answer comes without the body, and the target never hears of the request.
    client->Send("POST /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5000000000000\r\n\r\n");
    ASSERT_TRUE(PollUntil([&] { return Contains(client->Received(), "\r\n\r\nPayload Too Large"); }));
    EXPECT_EQ(client->Received().rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u) << client->Received();
    EXPECT_TRUE(Contains(client->Received(), "\r\nConnection: close\r\n"));
    EXPECT_TRUE(serverSide.requests.empty());
    client->Shutdown();
    ASSERT_TRUE(PollUntil([&] { return !serverSide.closes.empty(); }));
    EXPECT_FALSE(connection.IsOpen());
    listener.Close3();
}

// An HTTP/1.0 client cannot read an interim answer: its expectation is ignored.
TEST_F(SocketHttpServerTest, ServerSendsNoContinueToAnHttp10Request)
{
    ASSERT_NO_FATAL_FAILURE(AcceptClient());
    client->Send("POST /upload HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\ndata");
    ASSERT_TRUE(PollUntil([&] { return !serverSide.requests.empty(); }));
    EXPECT_EQ(serverSide.requests[0].body, "data");
    for (int pass = 0; pass < 5; ++pass)
        ClsSocket::Poll(5);
    EXPECT_EQ(client->Received(), "");
    connection.Close3();
    listener.Close3();
}

// A front end that frames by the length would take the second request for part of the first one's body,
// so the connection reads the chunks, answers, and then closes rather than serve what follows.
TEST_F(SocketHttpServerTest, ServerClosesAfterARequestWithBothLengthAndChunks)
{
    ASSERT_NO_FATAL_FAILURE(AcceptClient());
    client->Send("POST /a HTTP/1.1\r\nContent-Length: 30\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                 "GET /smuggled HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(PollUntil([&] { return !serverSide.requests.empty(); }));
    EXPECT_TRUE(serverSide.requests[0].ok);
    ClsHttpResponse response;
    response.status = 200;
    response.reason = "OK";
    ASSERT_TRUE(connection.SendResponse(response, nullptr, 0));
    ASSERT_TRUE(PollUntil([&] { return Contains(client->Received(), "\r\n\r\n"); }));
    EXPECT_TRUE(Contains(client->Received(), "Connection: close\r\n"));
    client->Shutdown();
    ASSERT_TRUE(PollUntil([&] { return !connection.IsOpen(); }));
    EXPECT_EQ(serverSide.requests.size(), 1u);
    listener.Close3();
}

// A front end and this server must agree on where every request ends. A head that two readers could frame
// differently (a folded line, a line ended by a bare LF or CR, a version with something behind it, a
// request line not split by single spaces into three parts, a transfer coding other than a final
// "chunked") gets 400 and the close, and what follows is never served.
TEST_F(SocketHttpServerTest, ServerRefusesAHeadThatFramesAmbiguously)
{
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\n\r\n";   // 26 bytes
    const char* heads[] = {
        "POST /a HTTP/1.1\r\nX: a\r\n Content-Length: 26\r\n\r\n",
        "POST /a HTTP/1.1\r\nX: a\r\n\tContent-Length: 26\r\n\r\n",
        "POST /a HTTP/1.1\r\nX: a\nContent-Length: 26\r\n\r\n",
        "POST /a HTTP/1.1\r\nX: a\rContent-Length: 26\r\n\r\n",
        "POST /a HTTP/1.1\nContent-Length: 26\r\n\r\n",
        "POST /a HTTP/1.1x\r\nContent-Length: 26\r\n\r\n",
        "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
        "POST /a HTTP/1.1\r\nTransfer-Encoding: \"chunked\"\r\n\r\n",
        "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
        "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
        // A request line is three parts split by single spaces: one without its version would take the next
        // line into its target, and blanks elsewhere are read as separators by some and not by others.
        "POST /a\r\nX: HTTP/1.1\r\nContent-Length: 26\r\n\r\n",
        "POST  /a HTTP/1.1\r\nContent-Length: 26\r\n\r\n",
        "POST /a\tHTTP/1.1\r\nContent-Length: 26\r\n\r\n",
        "POST /a HTTP/1.1 \r\nContent-Length: 26\r\n\r\n",
        "\r\n POST /a HTTP/1.1\r\nContent-Length: 26\r\n\r\n",
    };
    ASSERT_NO_FATAL_FAILURE(ListenForCases());
    for (const char* head : heads) {
        SCOPED_TRACE(head);
        ExpectRefusedAndClosed(head + smuggled);
    }
    listener.Close3();
}

// A front end may end lines at a bare LF, which this server does not: both must still read a chunked body
// alike. A control byte in a chunk-size line, a chunk extension or a trailer line (or a chunk without its
// line end) would let them disagree on where the body ends, so the message gets 400 and the close, and
// what follows it is never served. Well-formed extensions and trailer lines pass.
TEST_F(SocketHttpServerTest, ServerRefusesChunkAndTrailerLinesThatFrameAmbiguously)
{
    const std::string head = "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string next = "GET /admin HTTP/1.1\r\nHost: x\r\n\r\n";
    // The front end reads a chunk "xx" after "2;" and then one of 0x45 bytes; a reader of whole CRLF lines
    // takes "45" for the first chunk and the request hidden in the second for one of its own.
    const std::string hidden = "0\r\n\r\n" + next;
    const std::string bodies[] = {
        "2;\nxx\r\n45\r\n" + hidden + std::string(0x45 - hidden.size(), 'p') + "\r\n0\r\n\r\n",
        // The front end's body ends at the empty line after "X: a"; a CRLF reader takes the next head for
        // trailer lines.
        "1\r\nx\r\n0\r\nX: a\n\r\n" + next,
        "1;name=\"a\rb\"\r\nx\r\n0\r\n\r\n" + next,
        std::string("1\0\r\nx\r\n0\r\n\r\n", 12) + next,
        "1\r\nx\r\n0\r\nX: a\x01" "b\r\n\r\n" + next,
        "1\r\nx\r\n0\r\nno colon\r\n\r\n" + next,
        "1\r\nxy0\r\n\r\n" + next,
    };
    ASSERT_NO_FATAL_FAILURE(ListenForCases());
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        ExpectRefusedAndClosed(head + body);
    }

    Recorder local;
    ClsSocketHttp accepted;
    accepted.SetTarget(&local, nullptr);
    std::unique_ptr<RawClient> raw = AcceptRaw(accepted);
    raw->Send(head + "4;name=\"v a\";flag\r\nWiki\r\n3\t;x\r\npe!\r\n0\r\nExpires: Wed\r\nX-Tab:\ta b\r\n\r\n");
    ASSERT_TRUE(PollUntil([&] { return !local.requests.empty(); }));
    EXPECT_TRUE(local.requests[0].ok);
    EXPECT_EQ(local.requests[0].body, "Wikipe!");
    EXPECT_TRUE(accepted.IsConnected());
    accepted.Close3();
    listener.Close3();
}

namespace {
// Answers every request as it arrives, as the REST listener does: 4 MiB for "/big", "small" for anything
// else; an answer the connection refuses closes it.
class InstantAnswerer : public ClsSocketHttpTarget {
public:
    explicit InstantAnswerer(ClsSocketHttp& connection) : m_connection(connection) {}
    static std::string Big()
    {
        std::string big(4u << 20, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
        return big;
    }
    void OnReceivedRequest(void*, bool ok, ClsHttpRequest* request, unsigned char*, unsigned long, bool&) override
    {
        if (!ok)
            return;
        paths.push_back(std::string(request->path));
        const std::string body = paths.back() == "/big" ? Big() : "small";
        ClsHttpResponse response;
        response.status = 200;
        response.reason = "OK";
        unsigned char* bytes = Body(body);
        if (!m_connection.SendResponse(response, bytes, body.size())) {
            free(bytes);
            m_connection.Close3();
        }
    }

    std::vector<std::string> paths;

private:
    ClsSocketHttp& m_connection;
};

// The body of the HTTP/1.1 response that starts at from in text, which must say its length; from moves
// behind it. Empty when text holds no whole response there.
std::string NextBody(const std::string& text, size_t& from)
{
    const size_t end = text.find("\r\n\r\n", from);
    const size_t field = text.find("\r\nContent-Length: ", from);
    if (text.compare(from, 13, "HTTP/1.1 200 ") != 0 || end == std::string::npos || field == std::string::npos ||
        field > end)
        return std::string();
    const size_t length = std::stoul(text.substr(field + 18));
    if (text.size() < end + 4 + length)
        return std::string();
    from = end + 4 + length;
    return text.substr(end + 4, length);
}
} // namespace

// The second of two pipelined requests arrives while the first one's long answer is still going out: it
// is read only once that answer has gone, so both answers arrive whole and in order.
TEST_F(SocketHttpServerTest, PipelinedRequestsGetWholeAnswersInOrder)
{
    ASSERT_NO_FATAL_FAILURE(ListenForCases());
    ClsSocketHttp accepted;
    InstantAnswerer answerer(accepted);
    accepted.SetTarget(&answerer, nullptr);
    std::unique_ptr<RawClient> raw = AcceptRaw(accepted);
    raw->Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\nGET /small HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string big = InstantAnswerer::Big();
    std::string first;
    std::string second;
    ASSERT_TRUE(PollUntil([&] {
        size_t from = 0;
        first = NextBody(raw->Received(), from);
        second = first.empty() ? std::string() : NextBody(raw->Received(), from);
        return !second.empty() || !accepted.IsOpen();
    }));
    EXPECT_EQ(answerer.paths, (std::vector<std::string> {"/big", "/small"}));
    EXPECT_EQ(first.size(), big.size());
    EXPECT_TRUE(first == big) << "the first answer is not the big body";
    EXPECT_EQ(second, "small");
    EXPECT_TRUE(accepted.IsConnected());
    accepted.Close3();
    listener.Close3();
}

// An empty line before a request (an older client's CRLF after a body, or one before its first request) is
// passed over, so the requests behind it are served. Two empty lines, or anything else in front of a request
// line, still get 400 and the close, and what follows is never served.
TEST_F(SocketHttpServerTest, OneEmptyLineBeforeARequestIsPassedOver)
{
    const std::string b = "GET /b HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        std::string sent;
        std::vector<std::string> served;
        bool refused;
    } cases[] = {
        {"\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n\r\n" + b, {"/a", "/b"}, false},
        {"\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n\n" + b, {"/a", "/b"}, false},
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi\r\n" + b, {"/a", "/b"}, false},
        {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n\r\n\r\n" + b, {"/a"}, true},
        {"\n\n" + b, {}, true},
        {"\r" + b, {}, true},
        {" \r\n" + b, {}, true},
    };
    ASSERT_NO_FATAL_FAILURE(ListenForCases());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        LogCapture log;
        ClsSocketHttp accepted;
        InstantAnswerer answerer(accepted);
        accepted.SetTarget(&answerer, nullptr);
        std::unique_ptr<RawClient> raw = AcceptRaw(accepted);
        raw->Send(c.sent);
        std::vector<std::string> bodies;
        ASSERT_TRUE(PollUntil([&] {
            size_t from = 0;
            bodies.clear();
            for (std::string body = NextBody(raw->Received(), from); !body.empty(); body = NextBody(raw->Received(), from))
                bodies.push_back(body);
            return bodies.size() == c.served.size() &&
                   (!c.refused || Contains(raw->Received(), "HTTP/1.1 400 Bad Request\r\n"));
        }));
        EXPECT_EQ(answerer.paths, c.served);
        EXPECT_EQ(accepted.IsConnected(), !c.refused);
        raw->Shutdown();
        accepted.Close3();
    }
    listener.Close3();
}

namespace {
// A target that allows one path a smaller body and another a larger one than the connection's own limit.
class PathLimits : public Recorder {
public:
    unsigned long RequestBodyLimit(void*, const ClsHttpRequest& request, unsigned long limit) override
    {
        if (request.path == "/small")
            return 10;
        if (request.path == "/large")
            return 1000;
        return limit;
    }
};
} // namespace

// Of the connection's limit and the one its target asks for a request, the smaller holds.
TEST_F(SocketHttpServerTest, ABodyOverTheSmallerOfTheTwoLimitsGets413)
{
    const struct {
        const char* path;
        size_t length;
        bool taken;
    } cases[] = {{"/small", 10, true}, {"/small", 11, false}, {"/other", 100, true}, {"/other", 101, false},
                 {"/large", 101, false}};
    ASSERT_NO_FATAL_FAILURE(ListenForCases());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.length));
        LogCapture log;
        PathLimits local;
        ClsSocketHttp accepted;
        accepted.SetTarget(&local, nullptr);
        accepted.SetBodyLimit(100);
        std::unique_ptr<RawClient> raw = AcceptRaw(accepted);
        raw->Send("POST " + std::string(c.path) + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(c.length) +
                  "\r\n\r\n" + std::string(c.length, 'b'));
        if (c.taken) {
            ASSERT_TRUE(PollUntil([&] { return !local.requests.empty(); }));
            EXPECT_TRUE(local.requests[0].ok);
            EXPECT_EQ(local.requests[0].body.size(), c.length);
            EXPECT_EQ(raw->Received(), "");
        } else {
            ASSERT_TRUE(PollUntil([&] { return Contains(raw->Received(), "Payload Too Large"); }));
            EXPECT_EQ(raw->Received().rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u) << raw->Received();
            EXPECT_TRUE(local.requests.empty());
        }
        accepted.Close3();
    }
    listener.Close3();
}

// A response without a body says where it ends, so the client never waits for its time-out; an HTTP/1.0
// client, which keeps nothing alive unless asked, also sees the connection close.
TEST_F(SocketHttpServerTest, AnEmptyResponseSaysWhereItEnds)
{
    struct Case {
        const char* request;
        bool closes;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", true},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
    };
    ASSERT_NO_FATAL_FAILURE(ListenForCases());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Recorder local;
        ClsSocketHttp accepted;
        accepted.SetTarget(&local, nullptr);
        std::unique_ptr<RawClient> client = AcceptRaw(accepted);
        RawClient& raw = *client;
        raw.Send(c.request);
        ASSERT_TRUE(PollUntil([&] { return !local.requests.empty(); }));
        ClsHttpResponse response;
        response.status = 200;
        response.reason = "OK";
        ASSERT_TRUE(accepted.SendResponse(response, nullptr, 0));
        ASSERT_TRUE(PollUntil([&] { return Contains(raw.Received(), "\r\n\r\n"); }));
        EXPECT_TRUE(Contains(raw.Received(), "\r\nContent-Length: 0\r\n")) << raw.Received();
        EXPECT_EQ(Contains(raw.Received(), "\r\nConnection: close\r\n"), c.closes) << raw.Received();
        ASSERT_TRUE(PollUntil([&] { return local.sentResponses.size() == 1; }));
        EXPECT_EQ(accepted.IsConnected(), !c.closes);
        accepted.Close3();
    }
    listener.Close3();
}

TEST(HttpVersionTest, ReadsPrintsAndComparesVersions)
{
    EXPECT_EQ(HttpVersion::FromString("HTTP/1.1"), (HttpVersion {1, 1}));
    EXPECT_STREQ(HttpVersion({1, 0}).ToString(), "HTTP/1.0");
    EXPECT_STREQ(HttpVersion({2, 0}).ToString(), "HTTP/2");
    EXPECT_STREQ(HttpVersion({2, 1}).ToString(), "HTTP/2.1");
    EXPECT_LT((HttpVersion {1, 0}), (HttpVersion {1, 1}));
    EXPECT_LT((HttpVersion {1, 9}), (HttpVersion {2, 0}));
    LogCapture log;
    EXPECT_EQ(HttpVersion::FromString("SPDY"), (HttpVersion {0, 0}));
    EXPECT_TRUE(log.Contains("Assert Failed (false)"));
}
