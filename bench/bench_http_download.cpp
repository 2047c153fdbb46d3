// How long the loop that polls is held while a song downloads, and how fast the download runs: a 256 MiB
// response over loopback, plain and TLS, read by a non-blocking ClsSocketHttp driven by ClsSocket::Poll(0) as
// the application's timer does, beside Boost.Asio's io_context::poll() reading the same response with
// async_read_some. Each round downloads three times in turn, so that a machine's load and the state of its
// memory meet all three alike: ours, which keeps the body as a download that goes on to store it would;
// Asio reading into one 256 KiB buffer that every read reuses; and Asio reading into one buffer for the
// whole response, from the allocation our connection uses for a body, so doing the same work as ours (what
// separates the two Asio downloads is the cost of the memory a kept body fills).
// Figures: each download's bytes per second of the thread's CPU time from the request to the last byte
// (`bytes_per_second` ours, `asio_bytes_per_second`, `asio_kept_bytes_per_second`), ours as a multiple of
// the two Asio speeds (`speed`, `speed_kept`), and our longest single call into the library (the request's
// send included: a response may arrive inside it) in real and in the thread's CPU time (`longest_pass_ms`,
// `longest_pass_cpu_ms`; preemption on a loaded machine inflates the first, not the second). Bodies are
// freed outside the timed span. The server is a thread that answers one request with the head and the body
// from a 1 MiB pattern. Each case runs three repetitions of three rounds: read the medians.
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

// The response's head, in front of its s_body bytes.
std::string Head() { return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(s_body) + "\r\n\r\n"; }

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
        std::string answer = Head();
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
};

// One download by our connection: the thread's CPU milliseconds from the request to the whole body, or a
// negative value when it failed.
double OursDownload(bool tls, Longest& longest)
{
    Server server(tls ? &TestPki::Get().Localhost() : nullptr);
    Download download;
    ClsSocketHttp http;
    http.SetTarget(&download, nullptr);
    http.Open(tls, true);
    http.Connect(("localhost:" + std::to_string(server.Port())).c_str(), true);
    while (!download.connected)
        ClsSocket::Poll(10);
    ClsHttpRequest request;
    request.method = "GET";
    request.path = "/song";
    double start = ThreadMilliseconds();
    longest.Time([&] { http.SendRequest(request, nullptr, 0); });
    while (!download.done)
        longest.Time([] { ClsSocket::Poll(0); });
    double cpu = ThreadMilliseconds() - start;
    http.Close3();
    return download.ok && download.length == s_body ? cpu : -1;
}

// The same download with Asio: reads of at most 256 KiB, each completion starting the next, into one buffer
// that every read reuses, or (keep) into one for the whole response. The CPU milliseconds as above.
template <typename Stream>
double AsioRead(Stream& stream, boost::asio::io_context& io, bool keep)
{
    constexpr size_t s_read = 262144;
    const size_t total = Head().size() + s_body;
    std::string request = "GET /song HTTP/1.1\r\nHost: localhost\r\n\r\n";
    std::vector<char> reused(keep ? 0 : s_read);
    unsigned char* kept = keep ? ClsSocketHttp::AllocateBody(total) : nullptr;
    size_t received = 0;
    bool done = false;
    auto space = [&] {
        return keep ? boost::asio::buffer(kept + received, std::min(s_read, total - received))
                    : boost::asio::buffer(reused);
    };
    std::function<void(const boost::system::error_code&, size_t)> read = [&](const boost::system::error_code& error,
                                                                               size_t count) {
        received += count;
        if (error || received >= total) {
            done = true;
            return;
        }
        stream.async_read_some(space(), read);
    };
    double start = ThreadMilliseconds();
    boost::asio::write(stream, boost::asio::buffer(request));
    stream.async_read_some(space(), read);
    while (!done) {
        io.poll();
        io.restart();
    }
    double cpu = ThreadMilliseconds() - start;
    free(kept);
    return received == total ? cpu : -1;
}

double AsioDownload(bool tls, bool keep)
{
    Server server(tls ? &TestPki::Get().Localhost() : nullptr);
    boost::asio::io_context io;
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                            static_cast<unsigned short>(server.Port()));
    if (!tls) {
        boost::asio::ip::tcp::socket socket(io);
        socket.connect(endpoint);
        return AsioRead(socket, io, keep);
    }
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    context.load_verify_file(TestPki::Get().CaFile());
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io, context);
    stream.lowest_layer().connect(endpoint);
    stream.set_verify_mode(boost::asio::ssl::verify_peer);
    stream.handshake(boost::asio::ssl::stream_base::client);
    return AsioRead(stream, io, keep);
}

void DownloadBesideAsio(benchmark::State& state)
{
    const bool tls = state.range(0) != 0;
    ClsFrameworkStartUp();
    TrustTestCa trust;
    Longest longest;
    double ours = 0;
    double asio = 0;
    double asioKept = 0;
    for (auto _ : state) {
        double round[3] = {OursDownload(tls, longest), AsioDownload(tls, false), AsioDownload(tls, true)};
        if (*std::min_element(std::begin(round), std::end(round)) < 0) {
            state.SkipWithError("a download failed");
            break;
        }
        ours += round[0];
        asio += round[1];
        asioKept += round[2];
    }
    if (state.error_occurred())
        return;
    // Bytes per second from the summed milliseconds of the repetition's rounds.
    auto rate = [&](double milliseconds) {
        return static_cast<double>(state.iterations() * s_body) / (milliseconds / 1e3);
    };
    state.counters["bytes_per_second"] = rate(ours);
    state.counters["asio_bytes_per_second"] = rate(asio);
    state.counters["asio_kept_bytes_per_second"] = rate(asioKept);
    state.counters["speed"] = asio / ours;
    state.counters["speed_kept"] = asioKept / ours;
    state.counters["longest_pass_ms"] = longest.most;
    state.counters["longest_pass_cpu_ms"] = longest.mostCpu;
}
} // namespace

BENCHMARK(DownloadBesideAsio)->ArgName("tls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

BENCHMARK_MAIN();

// Measured (Release, the shared 8-core virtual machine at a load average of 18-21, medians of three
// repetitions, two runs): plain, ours 1.56 and 1.85 GB/s of CPU time, 0.71x and 0.59x Asio reading into its
// reused buffer, 0.82x and 2.2x Asio keeping the body; TLS 698 and 517 MB/s, 0.81x and 0.66x, 1.8x and 1.6x.
// Longest pass 11 and 5 ms of CPU time plain, 10 and 23 ms TLS. Before, in a run just ahead: 186 MB/s plain
// (0.12x) and 162 MB/s TLS (0.24x), longest pass 16 and 11 ms. The body then took a page fault for each of
// its 65,536 pages of 4 KiB (perf stat: 66,400 faults a download, about 25 us each on this machine; 1,540
// now), and OpenSSL read every record with two system calls, its header and then its body (32,900 reads a
// TLS download; 16,500 now). Now the body lies on 2 MiB pages and OpenSSL reads ahead. What is left beside
// Asio's reused buffer is the kernel clearing the fresh pages a kept body fills (a third of the samples):
// Asio keeping the body pays it alike. On this machine a 2 MiB page the host has taken back costs 5-35 ms
// to fault in, which is what the longest passes are; one still backed costs 0.13 ms.
