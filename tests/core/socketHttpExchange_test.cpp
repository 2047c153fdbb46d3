// The pooled request exchange against the scripted loopback server over TLS: slots, the queue, keep-alive
// reuse per host, retries of failed responses, cancelling, and the one report each request gets whatever
// its connection does. The server's "serve" step answers each request with its own target and body, and
// names the connection it came on.
#include "loopbackServer.h"
#include "socketHttpExchange.h"
#include "startUp.h"
#include "support.h"
#include "testPki.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// A copy of one report, so it can be checked after the call that delivered it. The order of the
// members matters, because the collector fills them by position. length is kept beside body since
// a request with a sink reports a length without a body.
struct Outcome {
    long long id;
    bool ok;
    int status;
    std::string body;
    std::string connection;   // the server's connection number, from its X-Connection header
    unsigned long length;
};

class Collector : public ClsSocketHttpExchangeTarget {
public:
    std::vector<Outcome> outcomes;
    // Runs after the outcome is stored, so it sees its own report in outcomes. It may add
    // requests, and one that fails at once reports from inside that call and extends the vector
    // again.
    std::function<void(long long id)> then;   // runs inside each report, after it is recorded

    void OnReceivedResponse(long long id, bool ok, const ClsHttpResponse& response, unsigned char* body,
                            unsigned long length, bool&) override
    {
        ClsString connection;
        response.getHeader("X-Connection", connection);
        // The body is copied here and the pointer not kept. It can be null, in which case the text
        // is empty whatever the length says.
        outcomes.push_back({id, ok, response.status, std::string(reinterpret_cast<char*>(body), body ? length : 0),
                            std::string(connection), length});
        if (then)
            then(id);
    }

    // Returns null when the request has no report yet. The pointer goes into the vector, so a
    // later report can invalidate it; use it once the expected outcomes are in.
    const Outcome* Find(long long id) const
    {
        for (const Outcome& outcome : outcomes) {
            if (outcome.id == id)
                return &outcome;
        }
        return nullptr;
    }
};

const char* const s_bad_host = "bad..host";   // refused by the resolver at once, without a query

// The port is part of the host, so two servers on this machine count as two different hosts for
// keep-alive.
std::string HostOf(const LoopbackServer& server) { return "localhost:" + std::to_string(server.Port()); }

// The buffer comes from malloc and is handed over with the request; the tests do not free it, even
// when AddRequest fails. It has no terminating zero, so the size must go with it.
unsigned char* Body(const std::string& text)
{
    auto* body = static_cast<unsigned char*>(malloc(text.size()));
    memcpy(body, text.data(), text.size());
    return body;
}

// How often the server saw text (request lines arrive whole, one TLS record each).
size_t CountOf(const std::string& haystack, const std::string& text)
{
    size_t count = 0;
    // The search goes on one character after each hit, so overlapping occurrences would count too.
    // Callers put a space after the path, which keeps "/fail " from matching a longer path.
    for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1))
        ++count;
    return count;
}

class SocketHttpExchangeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ClsFrameworkStartUp(); }
    // Clears the process-wide proxy settings before each test, so the connections go straight to
    // the loopback server.
    void SetUp() override
    {
        g_strProxy = "";
        g_nProxyPort = 0;
    }

    static std::vector<std::string> Serve() { return {"serve"}; }
    // Starts a TLS server that follows the steps. A "|" ends the script of one connection and
    // begins that of the next; the last script also answers further connections, so a lone "serve"
    // is enough for several.
    static LoopbackServer Server(const std::vector<std::string>& steps)
    {
        return LoopbackServer(steps, &TestPki::Get().Localhost());
    }

    long long Add(ClsSocketHttpExchange& exchange, Collector& target, const std::string& host, const char* method,
                  const char* path, const std::string& body = "")
    {
        ClsHttpRequest request;
        request.method = method;
        request.host = host.c_str();
        request.path = path;
        long long id = 0;
        // An empty body goes as a null pointer with size 0. The return value is dropped here, so a
        // request that fails at once shows only through its report. The local request ends with
        // this call, although the exchange may still have it queued.
        exchange.AddRequest(&target, request, body.empty() ? nullptr : Body(body), body.size(), false, id);
        return id;
    }

    // Ids start at 1, so a served request of 0 marks a free slot. Both the slots and the queue
    // have to be empty.
    static bool IsIdle(const ClsSocketHttpExchange& exchange)
    {
        for (unsigned long index = 0; index < exchange.GetConnectionCount(); ++index) {
            if (exchange.GetServedRequest(index) != 0)
                return false;
        }
        return exchange.GetQueuedCount() == 0;
    }

    TrustTestCa trust;
};

} // namespace

TEST_F(SocketHttpExchangeTest, ThreeRequestsStartOnSlotsZeroToTwoAtOnceEachOnItsOwnConnection)
{
    LoopbackServer server(Server(Serve()));
    ClsSocketHttpExchange exchange(8);
    Collector first, second;
    const std::string host = HostOf(server);
    // Ids count every request of the exchange, whatever its target.
    EXPECT_EQ(Add(exchange, first, host, "GET", "/one"), 1);
    EXPECT_EQ(Add(exchange, second, host, "GET", "/two"), 2);
    EXPECT_EQ(Add(exchange, first, host, "GET", "/three"), 3);
    // Looked at before polling, so the requests must have been given their slots inside
    // AddRequest. Slots 0 to 2 serve ids 1 to 3 and the other five report 0.
    for (unsigned long index = 0; index < 8; ++index)
        EXPECT_EQ(exchange.GetServedRequest(index), index < 3 ? static_cast<long long>(index) + 1 : 0) << index;
    EXPECT_EQ(exchange.GetQueuedCount(), 0u);

    ASSERT_TRUE(PollUntil([&] { return first.outcomes.size() == 2 && second.outcomes.size() == 1; }));
    std::set<std::string> connections;
    // The pointers are taken after the last expected report, when the vectors no longer grow.
    for (const Outcome* outcome : {first.Find(1), second.Find(2), first.Find(3)}) {
        ASSERT_NE(outcome, nullptr);
        EXPECT_TRUE(outcome->ok);
        EXPECT_EQ(outcome->status, 200);
        connections.insert(outcome->connection);
    }
    EXPECT_EQ(first.Find(1)->body, "/one");
    EXPECT_EQ(second.Find(2)->body, "/two");
    EXPECT_EQ(first.Find(3)->body, "/three");
    // Three different numbers mean that no two of the requests shared a connection.
    EXPECT_EQ(connections.size(), 3u);
}

TEST_F(SocketHttpExchangeTest, AHundredRequestsOverEightSlotsCompleteWithTheirOwnBodies)
{
    LoopbackServer server(Server(Serve()));
    ClsSocketHttpExchange exchange(8);
    Collector target;
    const std::string host = HostOf(server);
    // Indexed by id, which starts at 1, so entry 0 stays unused and 101 entries serve 100
    // requests.
    std::vector<std::string> expected(101);
    for (int n = 0; n < 100; ++n) {
        std::string path = "/item/" + std::to_string(n);
        // Every third request carries a body, which the server sends back.
        std::string body = n % 3 == 0 ? "body-" + std::to_string(n) : "";
        long long id = Add(exchange, target, host, body.empty() ? "GET" : "POST", path.c_str(), body);
        ASSERT_EQ(id, n + 1);
        // The server answers with the target, followed by a space and the body if there was one.
        // For n = 0 that is id 1 with "/item/0 body-0", and for n = 1 it is id 2 with "/item/1".
        expected[static_cast<size_t>(id)] = body.empty() ? path : path + " " + body;
    }
    ASSERT_TRUE(PollUntil([&] { return target.outcomes.size() == 100; }));
    std::set<long long> ids;
    std::set<std::string> connections;
    for (const Outcome& outcome : target.outcomes) {
        EXPECT_TRUE(outcome.ok) << outcome.id;
        EXPECT_EQ(outcome.body, expected[static_cast<size_t>(outcome.id)]);
        ids.insert(outcome.id);
        connections.insert(outcome.connection);
    }
    // 100 reports with 100 different ids mean that each request was reported exactly once.
    EXPECT_EQ(ids.size(), 100u);
    // The queue keeps each slot's connection alive for the next request to the same host.
    EXPECT_LE(connections.size(), 8u);
    // Waited for on its own, because having the last report does not yet say that its slot is
    // free.
    EXPECT_TRUE(PollUntil([&] { return IsIdle(exchange); }));
}

TEST_F(SocketHttpExchangeTest, AConnectionIsKeptAliveOnlyForTheSameHost)
{
    LoopbackServer serverA(Server(Serve()));
    LoopbackServer serverB(Server(Serve()));
    // A single slot forces the requests to run one after another in the order they were added, so
    // each change of host is visible in the connection numbers.
    ClsSocketHttpExchange exchange(1);
    Collector target;
    long long a1 = Add(exchange, target, HostOf(serverA), "GET", "/a1");
    long long a2 = Add(exchange, target, HostOf(serverA), "GET", "/a2");
    long long b1 = Add(exchange, target, HostOf(serverB), "GET", "/b1");
    long long a3 = Add(exchange, target, HostOf(serverA), "GET", "/a3");
    ASSERT_TRUE(PollUntil([&] { return target.outcomes.size() == 4; }));
    std::vector<long long> order;
    for (const Outcome& outcome : target.outcomes) {
        EXPECT_TRUE(outcome.ok);
        order.push_back(outcome.id);
    }
    EXPECT_EQ(order, (std::vector<long long> {a1, a2, b1, a3}));
    EXPECT_EQ(target.Find(a1)->connection, "1");
    EXPECT_EQ(target.Find(a2)->connection, "1");
    // Each server counts its own connections, so this is the first one of serverB and not the one
    // used by a1 and a2.
    EXPECT_EQ(target.Find(b1)->connection, "1");
    // The slot went to the other host in between: the first host is reached on a new connection.
    EXPECT_EQ(target.Find(a3)->connection, "2");
}

// Bytes behind a complete response (here a whole forged answer in the same TLS record) are nobody's
// answer: the connection that holds them is not reused, and the next request goes on a new one.
TEST_F(SocketHttpExchangeTest, AConnectionHoldingBytesBehindItsResponseIsNotReused)
{
    // The double backslashes leave \r\n as characters in the step, for the server to turn into
    // line ends. The first connection waits for the end of the request head, sends both answers
    // and then stays open, so only the surplus bytes can rule out its reuse.
    LoopbackServer server(Server({"until:\\r\\n\\r\\n",
                                  "send:HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok"
                                  "HTTP/1.1 200 OK\\r\\nContent-Length: 6\\r\\n\\r\\nforged",
                                  "drain", "|", "serve"}));
    ClsSocketHttpExchange exchange(1);
    Collector target;
    long long first = Add(exchange, target, HostOf(server), "GET", "/first");
    long long second = Add(exchange, target, HostOf(server), "GET", "/second");
    ASSERT_TRUE(PollUntil([&] { return target.outcomes.size() == 2; }));
    ASSERT_NE(target.Find(first), nullptr);
    EXPECT_TRUE(target.Find(first)->ok);
    EXPECT_EQ(target.Find(first)->body, "ok");
    ASSERT_NE(target.Find(second), nullptr);
    EXPECT_TRUE(target.Find(second)->ok);
    // On the first connection this request would have been given "forged". Its own path as body
    // and connection 2 show that it went elsewhere.
    EXPECT_EQ(target.Find(second)->body, "/second");
    EXPECT_EQ(target.Find(second)->connection, "2");
}

TEST_F(SocketHttpExchangeTest, ARequestAddedFromInsideAReportGoesOnTheConnectionJustFreed)
{
    LoopbackServer server(Server(Serve()));
    // The second slot is free throughout, so connection 1 in all five outcomes shows that the slot
    // just freed, with its live connection, is preferred to an unused one.
    ClsSocketHttpExchange exchange(2);
    Collector target;
    const std::string host = HostOf(server);
    // Runs inside the report of request id and adds the next one there. Ids 1 to 4 each add a
    // successor and 5 adds none, which ends the chain.
    target.then = [&](long long id) {
        if (id < 5)
            Add(exchange, target, host, "GET", ("/chain/" + std::to_string(id + 1)).c_str());
    };
    Add(exchange, target, host, "GET", "/chain/1");
    ASSERT_TRUE(PollUntil([&] { return target.outcomes.size() == 5 && IsIdle(exchange); }));
    for (long long id = 1; id <= 5; ++id) {
        const Outcome& outcome = target.outcomes[static_cast<size_t>(id - 1)];
        EXPECT_EQ(outcome.id, id);
        EXPECT_EQ(outcome.body, "/chain/" + std::to_string(id));
        EXPECT_EQ(outcome.connection, "1");
    }
}

// A response that fails every time is tried four times and reported once; the next request of the same
// target then gets its own single report.
TEST_F(SocketHttpExchangeTest, AResponseThatAlwaysFailsIsTriedFourTimesAndReportedOnce)
{
    struct Case {
        const char* name;
        std::vector<std::string> failing;
    };
    const std::string head = "until:\\r\\n\\r\\n";
    // Announces 10 bytes and sends 3, so the response is incomplete however the connection ends.
    const std::string partial = "send:HTTP/1.1 200 OK\\r\\nContent-Length: 10\\r\\n\\r\\nabc";
    const Case cases[] = {
        {"unreadable length", {head, "send:HTTP/1.1 200 OK\\r\\nContent-Length: abc\\r\\n\\r\\n", "close"}},
        {"closed before answering", {head, "close"}},
        {"closed mid-response", {head, partial, "close"}},
        {"reset mid-response", {head, partial, "reset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps;
        // Gives each of the four attempts a failing connection of its own. A fifth attempt would
        // reach "serve" and succeed, so trying too often would show as a wrong result.
        for (int attempt = 0; attempt < 4; ++attempt) {
            steps.insert(steps.end(), c.failing.begin(), c.failing.end());
            steps.push_back("|");
        }
        steps.push_back("serve");
        LoopbackServer server(Server(steps));
        ClsSocketHttpExchange exchange(2);
        Collector target;
        long long failing = Add(exchange, target, HostOf(server), "GET", "/fail");
        ASSERT_TRUE(PollUntil([&] { return !target.outcomes.empty(); }));
        EXPECT_EQ(CountOf(server.Received(), "GET /fail "), 4u);
        long long next = Add(exchange, target, HostOf(server), "GET", "/next");
        // Waits for at least two reports and an idle exchange and then demands exactly two, so a
        // second report for the failed request would be noticed.
        ASSERT_TRUE(PollUntil([&] { return target.outcomes.size() >= 2 && IsIdle(exchange); }));
        ASSERT_EQ(target.outcomes.size(), 2u);
        EXPECT_EQ(target.outcomes[0].id, failing);
        EXPECT_FALSE(target.outcomes[0].ok);
        // The three bytes that arrived in the cut responses must not be handed over as a body.
        EXPECT_EQ(target.outcomes[0].body, "");
        EXPECT_EQ(target.outcomes[1].id, next);
        EXPECT_TRUE(target.outcomes[1].ok);
        EXPECT_EQ(target.outcomes[1].body, "/next");
    }
}

TEST_F(SocketHttpExchangeTest, ARetriedRequestKeepsItsBodyAndGoesBeforeLaterRequests)
{
    // The first connection closes after the request head without answering, and the next one
    // serves. With one slot, the retry competes directly with the queued GET.
    LoopbackServer server(Server({"until:\\r\\n\\r\\n", "close", "|", "serve"}));
    ClsSocketHttpExchange exchange(1);
    Collector target;
    long long posted = Add(exchange, target, HostOf(server), "POST", "/post", "payload");
    long long later = Add(exchange, target, HostOf(server), "GET", "/later");
    ASSERT_TRUE(PollUntil([&] { return target.outcomes.size() == 2; }));
    EXPECT_EQ(target.outcomes[0].id, posted);
    EXPECT_TRUE(target.outcomes[0].ok);
    // The server sends back what it received, so this text proves that the body was still there
    // for the second attempt.
    EXPECT_EQ(target.outcomes[0].body, "/post payload");
    EXPECT_EQ(target.outcomes[1].id, later);
    EXPECT_EQ(target.outcomes[1].body, "/later");
    EXPECT_EQ(CountOf(server.Received(), "POST /post "), 2u);
}

// A request with a body sink: its first try is cut mid-body, the second starts the sink afresh, and the report
// carries only the length. The connection then serves a request without a sink, whose body comes whole.
TEST_F(SocketHttpExchangeTest, ARetriedRequestStartsItsSinkAfreshAndTheNextRequestGetsItsBodyWhole)
{
    struct Sink : ClsHttpBodySink {
        // Called at the start of each response with a body. Clearing here is what drops the bytes
        // of an attempt that was cut; without it the result would be "cut/track.ogg".
        bool OnBodyStart(const ClsHttpResponse&) override
        {
            starts++;
            body.clear();
            return true;
        }
        bool OnBodyData(const unsigned char* data, unsigned long length) override
        {
            body.append(reinterpret_cast<const char*>(data), length);
            return true;
        }
        int starts = 0;
        std::string body;
    } sink;
    // The first response promises 40 bytes, sends 3 and breaks off, so the sink has already
    // received data when the retry begins.
    LoopbackServer server(Server({"until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 40\\r\\n\\r\\ncut",
                                  "cut", "|", "serve"}));
    ClsSocketHttpExchange exchange(1);
    Collector target;
    ClsHttpRequest request;
    request.method = "GET";
    request.host = HostOf(server).c_str();
    request.path = "/track.ogg";
    long long streamed = 0;
    ASSERT_TRUE(exchange.AddRequest(&target, request, nullptr, 0, false, streamed, &sink));
    long long whole = Add(exchange, target, HostOf(server), "GET", "/index.json");
    ASSERT_TRUE(PollUntil([&] { return target.outcomes.size() == 2; }));
    EXPECT_EQ(target.outcomes[0].id, streamed);
    EXPECT_TRUE(target.outcomes[0].ok);
    EXPECT_EQ(target.outcomes[0].body, "");
    // The length of "/track.ogg". It counts the successful response alone, without the 3 bytes of
    // the first try.
    EXPECT_EQ(target.outcomes[0].length, 10u);
    EXPECT_EQ(sink.starts, 2);
    EXPECT_EQ(sink.body, "/track.ogg");
    EXPECT_EQ(target.outcomes[1].id, whole);
    EXPECT_EQ(target.outcomes[1].body, "/index.json");
    // Still 2, so the request that followed on this exchange did not go to the sink of the one
    // before.
    EXPECT_EQ(sink.starts, 2);
}

TEST_F(SocketHttpExchangeTest, AConnectThatFailsAtOnceIsReportedAndTheQueueGoesOn)
{
    LoopbackServer server(Server(Serve()));
    ClsSocketHttpExchange exchange(1);
    Collector target;
    ClsHttpRequest request;
    request.method = "GET";
    request.host = s_bad_host;
    request.path = "/";
    long long id = 0;
    LogCapture log;
    // The report comes from inside AddRequest; a request its target adds there is started all the same.
    long long retry = 0;
    // id is captured by reference and compared during AddRequest, so this works only because the
    // id is filled in before the report is made. Later reports have other ids and add nothing.
    target.then = [&](long long reported) {
        if (reported == id)
            retry = Add(exchange, target, HostOf(server), "GET", "/instead");
    };
    // Returns false and reports as well, so a caller that handled both would treat the same
    // failure twice.
    EXPECT_FALSE(exchange.AddRequest(&target, request, Body("dropped"), 7, false, id));
    ASSERT_EQ(target.outcomes.size(), 1u);
    EXPECT_EQ(target.outcomes[0].id, id);
    EXPECT_FALSE(target.outcomes[0].ok);
    // The slot of the failed request was usable straight away and already serves the one added
    // from inside the report.
    EXPECT_EQ(exchange.GetServedRequest(0), retry);
    ASSERT_TRUE(PollUntil([&] { return target.outcomes.size() == 2; }));
    EXPECT_EQ(target.outcomes[1].body, "/instead");

    // Behind a request in flight: when the slot frees, the bad host fails and the next request starts.
    long long first = Add(exchange, target, HostOf(server), "GET", "/first");
    long long bad = Add(exchange, target, s_bad_host, "GET", "/bad");
    long long last = Add(exchange, target, HostOf(server), "GET", "/last");
    // Counts from the start of the test: the two outcomes above and these three.
    ASSERT_TRUE(PollUntil([&] { return target.outcomes.size() == 5; }));
    EXPECT_EQ(target.outcomes[2].id, first);
    EXPECT_TRUE(target.outcomes[2].ok);
    EXPECT_EQ(target.outcomes[3].id, bad);
    EXPECT_FALSE(target.outcomes[3].ok);
    EXPECT_EQ(target.outcomes[4].id, last);
    EXPECT_EQ(target.outcomes[4].body, "/last");
    EXPECT_TRUE(log.Contains("getaddrinfo() failed"));
}

TEST_F(SocketHttpExchangeTest, CancelledRequestsGetNoReport)
{
    // The first connection holds its request unanswered until the client goes.
    LoopbackServer server(Server({"until:\\r\\n\\r\\n", "drain", "|", "serve"}));
    ClsSocketHttpExchange exchange(1);
    Collector cancelled, other;
    const std::string host = HostOf(server);
    // Takes the only slot, so the next three wait in the order /c2, /o1, /c3, with the other
    // target's request between two that will be cancelled.
    long long inFlight = Add(exchange, cancelled, host, "GET", "/c1");
    Add(exchange, cancelled, host, "POST", "/c2", "queued body");
    long long kept = Add(exchange, other, host, "GET", "/o1");
    Add(exchange, cancelled, host, "GET", "/c3");
    // Waits until the request has reached the server, so the cancel below meets one that is really
    // in flight.
    ASSERT_TRUE(PollUntil([&] { return server.Received().find("GET /c1 ") != std::string::npos; }));
    EXPECT_EQ(exchange.GetServedRequest(0), inFlight);

    EXPECT_TRUE(exchange.CancelRequests(&cancelled));
    // Only the other target's request is left, queued or (when the close completed at once) started.
    long long served = exchange.GetServedRequest(0);
    EXPECT_EQ(exchange.GetQueuedCount() + (served != 0 ? 1 : 0), 1u);
    EXPECT_TRUE(served == 0 || served == kept);
    long long single = Add(exchange, other, host, "GET", "/o2");
    long long last = Add(exchange, other, host, "GET", "/o3");
    // Cancels a single request by its id. The neighbours from the same target, /o1 and /o3, must
    // still be answered.
    EXPECT_TRUE(exchange.CancelRequest(&other, single));
    ASSERT_TRUE(PollUntil([&] { return other.outcomes.size() == 2 && IsIdle(exchange); }));
    EXPECT_TRUE(cancelled.outcomes.empty());
    EXPECT_EQ(other.outcomes[0].id, kept);
    EXPECT_EQ(other.outcomes[1].id, last);
    EXPECT_EQ(other.outcomes[1].body, "/o3");
    // The queued request was dropped before it was sent, so the server must not have seen its
    // path.
    EXPECT_EQ(server.Received().find("/c2"), std::string::npos);
}

TEST_F(SocketHttpExchangeTest, DestroyingTheExchangeDropsItsRequestsWithoutReports)
{
    LoopbackServer server(Server({"until:\\r\\n\\r\\n", "drain"}));
    // Declared outside the block so that it outlives the exchange, which refers to it until it is
    // destroyed.
    Collector target;
    {
        ClsSocketHttpExchange exchange(2);
        const std::string host = HostOf(server);
        for (int n = 0; n < 4; ++n)
            Add(exchange, target, host, "POST", "/x", "body " + std::to_string(n));
        // Two requests have reached the server and the other two are queued, so the end of the
        // block destroys the exchange with both kinds pending.
        ASSERT_TRUE(PollUntil([&] { return CountOf(server.Received(), "POST /x ") == 2; }));
    }
    // Lets socket events left over from the closed connections run, in case one of them would
    // still lead to a report.
    for (int pass = 0; pass < 5; ++pass)
        ClsSocket::Poll(10);
    EXPECT_TRUE(target.outcomes.empty());
}
