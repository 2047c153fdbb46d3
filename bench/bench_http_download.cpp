// How long the loop that polls is held while a song downloads: a 256 MiB response over loopback, plain and
// TLS, read by a non-blocking ClsSocketHttp driven by ClsSocket::Poll(0) as the application's timer does,
// beside Boost.Asio's io_context::poll() reading the same response with async_read_some. The figures are the
// longest single call into the library (the request's send included: a response may arrive inside it), in
// real time and in the thread's CPU time (which a loaded machine's preemption does not inflate). The target
// keeps the body, as a download that goes on to store it would, and frees it outside the timed calls.
// The server is a thread that answers one request with the head and the body from a 1 MiB pattern. Each case
// runs three repetitions of three downloads: the figure to read is the median of the repetitions' longest
// pass (on a loaded machine the longest real time is mostly the wait of a preempted pass).
#include "loopbackPeer.h"
#include "socketHttp.h"
#include "startUp.h"
#include "testPki.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <openssl/ssl.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr unsigned long s_body = 256ul << 20;
constexpr size_t s_pattern = 1 << 20;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Answers one HTTP request on a loopback port with a body of s_body bytes, over TLS when a certificate is
// given, then closes.
class Server {
public:
    explicit Server(const TestCertificate* tls) : m_context(tls != nullptr ? Context(*tls) : nullptr, SSL_CTX_free) {}
    int Port() const { return m_peer.Port(); }

private:
    static SSL_CTX* Context(const TestCertificate& tls)
    {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, tls.certificate.c_str());
        SSL_CTX_use_PrivateKey_file(context, tls.key.c_str(), SSL_FILETYPE_PEM);
        return context;
    }
    void Serve(int peer)
    {
        SSL* ssl = nullptr;
        if (m_context != nullptr) {
            ssl = SSL_new(m_context.get());
            SSL_set_fd(ssl, peer);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                return;
            }
        }
        auto write = [&](const char* data, size_t size) {
            return ssl != nullptr ? SSL_write(ssl, data, static_cast<int>(size)) > 0
                                  : send(peer, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
        };
        std::string head;
        char byte = 0;
        while (head.find("\r\n\r\n") == std::string::npos &&
               (ssl != nullptr ? SSL_read(ssl, &byte, 1) : recv(peer, &byte, 1, 0)) == 1)
            head += byte;
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(s_body) + "\r\n\r\n";
        bool ok = write(answer.data(), answer.size());
        std::vector<char> pattern(s_pattern, 'b');
        for (unsigned long sent = 0; ok && sent < s_body; sent += s_pattern)
            ok = write(pattern.data(), pattern.size());
        if (ssl != nullptr) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_context;
    // After the context, which its thread uses until the peer is done.
    LoopbackPeer m_peer {[this](int peer) { Serve(peer); }};
};

struct Download : ClsSocketHttpTarget {
    bool connected = false;
    bool done = false;
    bool ok = false;
    unsigned long length = 0;
    unsigned char* body = nullptr;

    ~Download() override { free(body); }
    void OnConnect(void*, int code) override { connected = code == 0; }
    void OnReceivedResponse(void*, bool success, ClsHttpResponse*, unsigned char* received, unsigned long size,
                            bool& freeBody) override
    {
        done = true;
        ok = success;
        length = size;
        body = received;
        freeBody = false;
    }
};

double ThreadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times every call into the library during one download: the longest in milliseconds of real and CPU time.
struct Longest {
    double most = 0;
    double mostCpu = 0;
    void Time(const std::function<void()>& call)
    {
        Clock::time_point start = Clock::now();
        double cpu = ThreadMilliseconds();
        call();
        mostCpu = std::max(mostCpu, ThreadMilliseconds() - cpu);
        most = std::max(most, Milliseconds(Clock::now() - start));
    }
    void Report(benchmark::State& state) const
    {
        state.counters["longest_pass_ms"] = std::max(state.counters["longest_pass_ms"].value, most);
        state.counters["longest_pass_cpu_ms"] = std::max(state.counters["longest_pass_cpu_ms"].value, mostCpu);
    }
};

void ClsSocketHttpDownload(benchmark::State& state, bool tls)
{
    ClsFrameworkStartUp();
    TrustTestCa trust;
    for (auto _ : state) {
        Server server(tls ? &TestPki::Get().Localhost() : nullptr);
        Download download;
        ClsSocketHttp http;
        http.SetTarget(&download, nullptr);
        http.Open(tls, true);
        http.Connect(("localhost:" + std::to_string(server.Port())).c_str(), true);
        while (!download.connected)
            ClsSocket::Poll(10);
        Longest longest;
        ClsHttpRequest request;
        request.method = "GET";
        request.path = "/song";
        longest.Time([&] { http.SendRequest(request, nullptr, 0); });
        while (!download.done)
            longest.Time([] { ClsSocket::Poll(0); });
        if (!download.ok || download.length != s_body)
            state.SkipWithError("the download failed");
        http.Close3();
        longest.Report(state);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s_body));
}

// The same download with Asio: a 256 KiB buffer per read, each completion starting the next read.
template <typename Stream>
void AsioRead(Stream& stream, boost::asio::io_context& io, benchmark::State& state)
{
    std::string request = "GET /song HTTP/1.1\r\nHost: localhost\r\n\r\n";
    boost::asio::write(stream, boost::asio::buffer(request));
    std::vector<char> buffer(262144);
    unsigned long received = 0;
    bool done = false;
    std::function<void(const boost::system::error_code&, size_t)> read = [&](const boost::system::error_code& error,
                                                                               size_t count) {
        received += count;
        if (error || received >= s_body + 38) {
            done = true;
            return;
        }
        stream.async_read_some(boost::asio::buffer(buffer), read);
    };
    stream.async_read_some(boost::asio::buffer(buffer), read);
    Longest longest;
    while (!done) {
        longest.Time([&] { io.poll(); });
        io.restart();
    }
    if (received < s_body)
        state.SkipWithError("the download failed");
    longest.Report(state);
}

void AsioDownload(benchmark::State& state, bool tls)
{
    for (auto _ : state) {
        Server server(tls ? &TestPki::Get().Localhost() : nullptr);
        boost::asio::io_context io;
        boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                                static_cast<unsigned short>(server.Port()));
        if (tls) {
            boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
            context.load_verify_file(TestPki::Get().CaFile());
            boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io, context);
            stream.lowest_layer().connect(endpoint);
            stream.set_verify_mode(boost::asio::ssl::verify_peer);
            stream.handshake(boost::asio::ssl::stream_base::client);
            AsioRead(stream, io, state);
        } else {
            boost::asio::ip::tcp::socket socket(io);
            socket.connect(endpoint);
            AsioRead(socket, io, state);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s_body));
}

void ClsSocketHttpPlain(benchmark::State& state) { ClsSocketHttpDownload(state, false); }
void AsioPlain(benchmark::State& state) { AsioDownload(state, false); }
void ClsSocketHttpTls(benchmark::State& state) { ClsSocketHttpDownload(state, true); }
void AsioTls(benchmark::State& state) { AsioDownload(state, true); }
} // namespace

BENCHMARK(ClsSocketHttpPlain)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(AsioPlain)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(ClsSocketHttpTls)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(AsioTls)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

BENCHMARK_MAIN();
