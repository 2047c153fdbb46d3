// Buffered socket transfers beside Boost.Asio, which a developer would pick instead: reading "\r\n" lines
// (ReceiveDataUntilDelimiter with its carry-over against asio::read_until on a streambuf), one long line of
// 1000000 bytes (the search resumes where it stopped instead of restarting every 64 KB), and a bulk read of
// 16 MB (ReceiveData against asio::read). Both readers are blocking sockets on loopback TCP, fed by a thread
// that writes the same bytes over and over.
#include "loopbackPeer.h"
#include "socketData.h"
#include "startUp.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include <sys/socket.h>

#include <string>
#include <vector>

namespace {
constexpr int s_lines = 20000;
constexpr size_t s_long_line = 1000000;
constexpr size_t s_bulk = 16 << 20;

std::string Lines()
{
    std::string text;
    for (int i = 0; i < s_lines; ++i)
        text += "Header-" + std::to_string(i) + ": a value of about sixty bytes in all, as in a head\r\n";
    return text;
}

std::string LongLine() { return std::string(s_long_line, 'x') + "\r\n"; }

// Accepts one connection on a loopback port and writes payload to it until the reader goes away.
class Feed {
public:
    explicit Feed(std::string payload) : m_payload(std::move(payload)) {}
    int Port() const { return m_peer.Port(); }

private:
    std::string m_payload;
    // After the payload: its thread writes it.
    LoopbackPeer m_peer {[this](int connection) {
        while (send(connection, m_payload.data(), m_payload.size(), MSG_NOSIGNAL) > 0) {
        }
    }};
};

// A blocking reader: every receive has completed when the call that started it returns.
class Reader : public ClsSocketData {
public:
    unsigned long bytes = 0;
    int lines = 0;
    int wanted = 0;

    void ReadLines(int count)
    {
        lines = 0;
        wanted = count;
        ReceiveDataUntilDelimiter(reinterpret_cast<const unsigned char*>("\r\n"), 2);
    }

protected:
    void OnConnect(int) override {}
    void OnListen(int) override {}
    void OnSentData(bool, unsigned long, unsigned char*) override {}
    void OnReceivedData(bool ok, unsigned long length, unsigned char* buffer) override
    {
        bytes += length;
        if (wanted == 0)
            return;
        free(buffer);
        if (ok && ++lines < wanted)
            ReceiveDataUntilDelimiter(reinterpret_cast<const unsigned char*>("\r\n"), 2);
    }
};

void ClsSocketDataLines(benchmark::State& state, const std::string& payload, int perIteration)
{
    ClsFrameworkStartUp();
    Feed feed(payload);
    Reader reader;
    reader.Open(false, false, true);
    reader.Connect("127.0.0.1", feed.Port(), 60000);
    for (auto _ : state)
        reader.ReadLines(perIteration);
    state.SetBytesProcessed(static_cast<int64_t>(reader.bytes));
    reader.Close3();
}

void AsioLines(benchmark::State& state, const std::string& payload, int perIteration)
{
    Feed feed(payload);
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(feed.Port())});
    boost::asio::streambuf buffer;
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < perIteration; ++i) {
            size_t length = boost::asio::read_until(socket, buffer, "\r\n");
            std::string line(boost::asio::buffers_begin(buffer.data()),
                             boost::asio::buffers_begin(buffer.data()) + static_cast<long>(length) - 2);
            bytes += static_cast<int64_t>(line.size());
            buffer.consume(length);
        }
    }
    state.SetBytesProcessed(bytes);
    socket.close();
}

void ClsSocketDataShortLines(benchmark::State& state) { ClsSocketDataLines(state, Lines(), s_lines); }
void AsioShortLines(benchmark::State& state) { AsioLines(state, Lines(), s_lines); }
void ClsSocketDataLongLine(benchmark::State& state) { ClsSocketDataLines(state, LongLine(), 1); }
void AsioLongLine(benchmark::State& state) { AsioLines(state, LongLine(), 1); }

void ClsSocketDataBulk(benchmark::State& state)
{
    ClsFrameworkStartUp();
    Feed feed(std::string(1 << 20, 'b'));
    Reader reader;
    reader.Open(false, false, true);
    reader.Connect("127.0.0.1", feed.Port(), 60000);
    std::vector<unsigned char> space(s_bulk);
    for (auto _ : state)
        reader.ReceiveData(space.data(), space.size());
    state.SetBytesProcessed(static_cast<int64_t>(reader.bytes));
    reader.Close3();
}

void AsioBulk(benchmark::State& state)
{
    Feed feed(std::string(1 << 20, 'b'));
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(feed.Port())});
    std::vector<unsigned char> space(s_bulk);
    int64_t bytes = 0;
    for (auto _ : state)
        bytes += static_cast<int64_t>(boost::asio::read(socket, boost::asio::buffer(space)));
    state.SetBytesProcessed(bytes);
    socket.close();
}
} // namespace

BENCHMARK(ClsSocketDataShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(AsioShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(ClsSocketDataLongLine)->Unit(benchmark::kMillisecond);
BENCHMARK(AsioLongLine)->Unit(benchmark::kMillisecond);
BENCHMARK(ClsSocketDataBulk)->Unit(benchmark::kMillisecond);
BENCHMARK(AsioBulk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Measured (Release, shared 8-core virtual machine under load, medians of 7 repetitions, two runs, real
// time): 20000 short lines take 0.58 and 0.78 of Asio's time (1.3 to 1.7 times as fast); one line of
// 1000000 bytes 0.62 and 0.63; the 16 MB bulk read 1.11 and 1.07 (0.88 and 0.95 of Asio's CPU time).

