// The process's resident memory while one 256 MiB track downloads over loopback TLS through the download
// manager, from the song's records to the stored song, beside the same reply read by the connection pool
// whole into memory and then written, as a download without a body sink holds it. The counter to read is
// rss_growth_MiB: the most the resident set grew over what it was before the download began, sampled after
// every Poll pass. The records come from the scripted loopback server; the track from a thread that answers
// with its head and the body from a 1 MiB pattern behind an Ogg signature. Time is not the point here.
#include "coreControl.h"
#include "downloadManager.h"
#include "file.h"
#include "loopbackPeer.h"
#include "loopbackServer.h"
#include "settings.h"
#include "socketHttpExchange.h"
#include "startUp.h"
#include "test_database.h"
#include "testPki.h"
#include "upgrade.h"
#include "widgets/messageView.h"

#include <benchmark/benchmark.h>

#include <openssl/ssl.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr unsigned long s_body = 256ul << 20;
constexpr size_t s_pattern = 1 << 20;

double Mebibytes(long bytes) { return static_cast<double>(bytes) / (1 << 20); }

// The resident set in bytes, from /proc/self/statm.
long ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Answers one request over TLS with a body of s_body bytes that begins as an Ogg file does, then closes.
class TrackHost {
public:
    TrackHost() : m_context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free)
    {
        const TestCertificate& tls = TestPki::Get().Localhost();
        SSL_CTX_use_certificate_chain_file(m_context.get(), tls.certificate.c_str());
        SSL_CTX_use_PrivateKey_file(m_context.get(), tls.key.c_str(), SSL_FILETYPE_PEM);
    }
    int Port() const { return m_peer.Port(); }

private:
    void Serve(int peer)
    {
        SSL* ssl = SSL_new(m_context.get());
        SSL_set_fd(ssl, peer);
        if (SSL_accept(ssl) == 1) {
            std::string head;
            char byte = 0;
            while (head.find("\r\n\r\n") == std::string::npos && SSL_read(ssl, &byte, 1) == 1)
                head += byte;
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(s_body) + "\r\n\r\n";
            bool ok = SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) > 0;
            std::vector<char> pattern(s_pattern, 'b');
            for (unsigned long sent = 0; ok && sent < s_body; sent += s_pattern) {
                std::copy_n("OggS", sent == 0 ? 4 : 0, pattern.begin());
                ok = SSL_write(ssl, pattern.data(), static_cast<int>(pattern.size())) > 0;
                std::fill_n(pattern.begin(), 4, 'b');
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_context;
    // After the context, which its thread uses until the peer is done.
    LoopbackPeer m_peer {[this](int peer) { Serve(peer); }};
};

// The largest growth of the resident set over before, sampled now.
struct Peak {
    long before = ResidentBytes();
    long most = 0;
    void Sample() { most = std::max(most, ResidentBytes() - before); }
    void Report(benchmark::State& state) const
    {
        state.counters["rss_growth_MiB"] = std::max(state.counters["rss_growth_MiB"].value, Mebibytes(most));
    }
};

struct Ends : ClsDownloadManagerTarget {
    void OnDownloadFinish(const ClsArrangement&) override { finished = ended = true; }
    void OnDownloadFailed(const ClsArrangement&) override { ended = true; }
    bool finished = false;
    bool ended = false;
};

// A song whose one state plays the one track, its default arrangement and its file list, on the records
// server.
std::vector<LoopbackRoute> SongRoutes()
{
    const std::string song =
        "[{\"id\":1201,\"directory\":\"Big\",\"vlmID\":4201,\"productID\":\"com.example.Big\",\"subtitle\":\"\","
        "\"composer\":\"\",\"title\":\"Big\",\"version\":1,\"key\":\"G\",\"facts\":[],\"sections\":[{\"id\":1203,"
        "\"idSong\":1201,\"name\":\"Verse\",\"sequence\":1}],\"states\":[{\"id\":1202,\"idSong\":1201,\"name\":"
        "\"Verse\",\"duration\":1.0,\"levelAcoustic\":1.0,\"regions\":[{\"id\":1,\"idState\":1202,\"type\":1,"
        "\"filename\":\"main.ogg\",\"offset\":0.0}],\"pages\":null}],\"transitions\":[]}]";
    const std::string arrangement =
        "[{\"id\":77,\"idSong\":1201,\"idUser\":null,\"name\":\"Default\",\"background\":\"\",\"colourFrom\":0,"
        "\"colourTo\":0,\"capoPosition\":0,\"pitchChange\":0,\"tempoChange\":0,\"sections\":[]}]";
    const std::string files =
        "[{\"url\":\"/audio/Big/main.ogg\",\"filename\":\"main.ogg\",\"size\":" + std::to_string(s_body) + "}]";
    return {{"GET /arrangements/?id=77 ", 200, arrangement}, {"GET /songs/?id=1201 ", 200, song},
            {"GET /songFiles?id=1201 ", 200, files}};
}

void DownloadManagerSong(benchmark::State& state)
{
    ClsFrameworkStartUp();
    TrustTestCa trust;
    TestDatabase database;
    ClsString error;
    // An installation with its own id block, as after its first contact with the server.
    if (!UpgradeDatabase(error) || !database.Get().SetClientId(5)) {
        state.SkipWithError("no database");
        return;
    }
    TempFolder content;
    g_directoryContent = ClsString((content.Path().string() + "/").c_str());
    LoopbackServer records(&TestPki::Get().Localhost(), SongRoutes());
    g_host.Format("localhost:%d", records.Port());
    const std::string track = content.File("audio/Big/main.ogg");
    for (auto _ : state) {
        TrackHost host;
        ClsString dataHost;
        dataHost.Format("localhost:%d", host.Port());
        ClsSettings::GetSingleton()->Set("data_host", dataHost);
        Ends ends;
        ClsPointer<ClsArrangement> row(new ClsArrangement());
        row->m_id = 77;
        row->idSong = 1201;
        row->m_pSong = ClsPointer<ClsSong>(new ClsSong());
        row->m_pSong->m_id = 1201;
        row->m_pSong->directory = "Big";
        Peak peak;
        ClsDownloadManager::GetSingleton()->AddSong(row);
        while (!ends.ended) {
            ClsSocket::Poll(10);
            peak.Sample();
        }
        if (!ends.finished || std::filesystem::file_size(track) != s_body)
            state.SkipWithError("the download failed");
        peak.Report(state);
        // The next download fetches the track again.
        std::filesystem::remove(track);
    }
    ClsDownloadManager::Free();
    ClsMessageView::Free();
    ClsSettings::Free();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s_body));
}

// The reply taken whole from the pool, then written as one file.
struct Whole : ClsSocketHttpExchangeTarget {
    void OnReceivedResponse(long long, bool success, const ClsHttpResponse&, unsigned char* body,
                            unsigned long length, bool&) override
    {
        done = true;
        ok = success && length == s_body && ClsFileWriteWhole(path, body, length);
    }
    ClsString path;
    bool done = false;
    bool ok = false;
};

void ExchangeHoldingTheBodyWhole(benchmark::State& state)
{
    ClsFrameworkStartUp();
    TrustTestCa trust;
    TempFolder content;
    for (auto _ : state) {
        TrackHost host;
        ClsSocketHttpExchange exchange(ClsDownloadManager::s_connections);
        Whole target;
        target.path = content.File("main.ogg").c_str();
        ClsHttpRequest request;
        request.method = "GET";
        request.host.Format("localhost:%d", host.Port());
        request.path = "/audio/Big/main.ogg";
        Peak peak;
        long long id = 0;
        exchange.AddRequest(&target, request, nullptr, 0, false, id);
        while (!target.done) {
            ClsSocket::Poll(10);
            peak.Sample();
        }
        if (!target.ok)
            state.SkipWithError("the download failed");
        peak.Report(state);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s_body));
}
} // namespace

BENCHMARK(DownloadManagerSong)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExchangeHoldingTheBodyWhole)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
