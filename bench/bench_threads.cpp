// Message loop and ring buffer beside what a developer would pick instead: Boost.Asio's io_context run by one
// thread (posting work to it) and Boost.Lockfree's single-producer single-consumer queue (passing bytes).
#include "messageLoop.h"
#include "ringBuffer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/lockfree/spsc_queue.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {
constexpr int s_messages = 10000;
constexpr size_t s_ring_size = 8192;
constexpr size_t s_bytes = 16 * 1024 * 1024;
constexpr size_t s_piece = 1024;

class CountingTarget : public ClsMessageTarget {
public:
    void OnMessage(int, void*) override { count++; }
    long count = 0;   // touched on the loop's thread only
};

// An io_context with one thread running it, the way a worker thread with a queue is usually built on Asio.
class AsioWorker {
public:
    AsioWorker() : m_guard(m_context.get_executor()), m_thread([this] { m_context.run(); }) {}
    ~AsioWorker()
    {
        m_guard.reset();
        m_thread.join();
    }
    boost::asio::io_context& Context() { return m_context; }

private:
    boost::asio::io_context m_context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    std::thread m_thread;
};

void LoopPost(benchmark::State& state)
{
    ClsMessageLoop loop;
    loop.Start(0);
    CountingTarget target;
    for (auto _ : state) {
        for (int i = 0; i < s_messages; i++)
            loop.AddMessage(&target, i, nullptr, false, 0);
        loop.WaitMessage(&target, 0, nullptr, false);
    }
    state.SetItemsProcessed(state.iterations() * s_messages);
}
BENCHMARK(LoopPost)->UseRealTime();

void AsioPost(benchmark::State& state)
{
    AsioWorker worker;
    long count = 0;
    for (auto _ : state) {
        for (int i = 0; i < s_messages; i++)
            boost::asio::post(worker.Context(), [&count] { count++; });
        std::promise<void> done;
        boost::asio::post(worker.Context(), [&done] { done.set_value(); });
        done.get_future().wait();
    }
    benchmark::DoNotOptimize(count);
    state.SetItemsProcessed(state.iterations() * s_messages);
}
BENCHMARK(AsioPost)->UseRealTime();

void LoopSend(benchmark::State& state)
{
    ClsMessageLoop loop;
    loop.Start(0);
    CountingTarget target;
    for (auto _ : state)
        loop.WaitMessage(&target, 0, nullptr, false);
}
BENCHMARK(LoopSend)->UseRealTime();

void AsioSend(benchmark::State& state)
{
    AsioWorker worker;
    for (auto _ : state) {
        std::promise<void> done;
        boost::asio::post(worker.Context(), [&done] { done.set_value(); });
        done.get_future().wait();
    }
}
BENCHMARK(AsioSend)->UseRealTime();

void RingPass(benchmark::State& state)
{
    std::vector<unsigned char> source(s_piece, 0x5A);
    std::vector<unsigned char> sink(s_piece);
    for (auto _ : state) {
        ClsRingBuffer ring;
        ring.SetSize(s_ring_size);
        std::thread writer([&] {
            for (size_t sent = 0; sent < s_bytes;) {
                unsigned char* out = nullptr;
                size_t got = ring.WritePrepare(std::min(s_piece, s_bytes - sent), out);
                if (got == 0) {
                    std::this_thread::yield();
                    continue;
                }
                std::copy_n(source.data(), got, out);
                ring.WriteDone(got);
                sent += got;
            }
        });
        for (size_t received = 0; received < s_bytes;) {
            unsigned char* out = nullptr;
            size_t got = ring.ReadPrepare(s_piece, out);
            if (got == 0) {
                std::this_thread::yield();
                continue;
            }
            std::copy_n(out, got, sink.data());
            ring.ReadDone(got);
            received += got;
        }
        writer.join();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s_bytes));
}
BENCHMARK(RingPass)->UseRealTime();

void SpscQueuePass(benchmark::State& state)
{
    std::vector<unsigned char> source(s_piece, 0x5A);
    std::vector<unsigned char> sink(s_piece);
    for (auto _ : state) {
        boost::lockfree::spsc_queue<unsigned char, boost::lockfree::capacity<s_ring_size>> queue;
        std::thread writer([&] {
            for (size_t sent = 0; sent < s_bytes;) {
                size_t got = queue.push(source.data(), std::min(s_piece, s_bytes - sent));
                if (got == 0)
                    std::this_thread::yield();
                sent += got;
            }
        });
        for (size_t received = 0; received < s_bytes;) {
            size_t got = queue.pop(sink.data(), s_piece);
            if (got == 0)
                std::this_thread::yield();
            received += got;
        }
        writer.join();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s_bytes));
}
BENCHMARK(SpscQueuePass)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

// Measured (Release, a shared 8-core virtual machine under a load of 7 to 17, medians of 3 to 5 repetitions; the
// spread between runs is wide): posting 10000 messages and sending one, the loop 0.75× to 3.2× Asio's speed;
// one synchronous send 28-32 µs against Asio's post and promise 11-31 µs (0.4× to 1×); 16 MB through an 8 KB ring
// in 1 KB pieces 290-800 MB/s against Boost.Lockfree's 670 MB/s to 2.9 GB/s (0.3× to 0.5×): the ring takes its
// mutex four times per piece where the queue uses two atomic indices.
