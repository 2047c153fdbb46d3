// Ring buffer: the contiguous stretches offered at the end of the storage, full and empty with equal offsets,
// resizing, dones that overrun their stretch, and 100 MB passed between two threads with matching checksums.
#include "ringBuffer.h"
#include "support.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {
// Writes n bytes of value through prepare and done, in as many pieces as the wrap needs.
void Write(ClsRingBuffer& ring, size_t n, unsigned char value = 0xAB)
{
    // With a ring of 8, the writer at 6 and 6 bytes free, a write of 6 goes as 2 up to the end and
    // then 4 from the start. The caller must know that n bytes are free.
    while (n > 0) {
        unsigned char* out = nullptr;
        size_t got = ring.WritePrepare(n, out);
        // A ring without room offers 0 bytes. Without this check the loop would turn forever, as n
        // would no longer shrink.
        ASSERT_GT(got, 0u);
        memset(out, value, got);
        ring.WriteDone(got);
        n -= got;
    }
}

void Read(ClsRingBuffer& ring, size_t n)
{
    // Consumes n stored bytes without looking at them; it only moves the read offset, in two
    // pieces where the data wraps.
    while (n > 0) {
        unsigned char* out = nullptr;
        size_t got = ring.ReadPrepare(n, out);
        ASSERT_GT(got, 0u);
        ring.ReadDone(got);
        n -= got;
    }
}

// Start of the storage: where the writer's first stretch of a fresh ring lies.
unsigned char* Storage(ClsRingBuffer& ring)
{
    unsigned char* out = nullptr;
    // Asking for zero bytes yields the write position without taking space. It is the start of the
    // storage only while the write offset is 0, so call it before the first write or straight
    // after SetSize.
    ring.WritePrepare(0, out);
    return out;
}
} // namespace

TEST(RingBuffer, RingOfZeroBytesOffersNothing)
{
    ClsRingBuffer ring;
    unsigned char* out = nullptr;
    EXPECT_EQ(ring.GetSize(), 0u);
    EXPECT_EQ(ring.WritePrepare(10, out), 0u);
    EXPECT_EQ(ring.ReadPrepare(10, out), 0u);
    EXPECT_EQ(ring.WriteAvailable(), 0u);
    EXPECT_EQ(ring.ReadAvailable(), 0u);
}

TEST(RingBuffer, WritingEveryByteFillsTheRingAndWrapsTheWriter)
{
    ClsRingBuffer ring;
    ASSERT_TRUE(ring.SetSize(8));
    unsigned char* base = Storage(ring);
    // After 8 of 8 bytes both offsets are back at 0, as in an empty ring. The counts of 0 to write
    // and 8 to read show that the ring still tells the two apart.
    Write(ring, 8);
    unsigned char* out = nullptr;
    EXPECT_EQ(ring.WriteAvailable(), 0u);
    EXPECT_EQ(ring.ReadAvailable(), 8u);
    EXPECT_EQ(ring.WritePrepare(10, out), 0u);
    // The pointer is set even though nothing is offered, which makes the wrapped position visible.
    EXPECT_EQ(out, base);
    EXPECT_EQ(ring.ReadPrepare(10, out), 8u);
    EXPECT_EQ(out, base);
}

TEST(RingBuffer, PrepareOffersOnlyTheStretchUpToTheEndOfTheStorage)
{
    ClsRingBuffer ring;
    ASSERT_TRUE(ring.SetSize(8));
    unsigned char* base = Storage(ring);
    // Leaves the writer at 6 and the reader at 4, so 2 bytes are stored and 6 are free. The free
    // space lies in two parts: 6 to 8, then 0 to 4.
    Write(ring, 6);
    Read(ring, 4);
    EXPECT_EQ(ring.WriteAvailable(), 6u);
    EXPECT_EQ(ring.ReadAvailable(), 2u);
    unsigned char* out = nullptr;
    EXPECT_EQ(ring.WritePrepare(10, out), 2u);
    EXPECT_EQ(out, base + 6);
    ring.WriteDone(2);
    // The writer has wrapped to 0 and may go as far as the reader at 4. Taking these 4 bytes fills
    // the ring with both offsets at 4.
    EXPECT_EQ(ring.WritePrepare(10, out), 4u);
    EXPECT_EQ(out, base);
    ring.WriteDone(4);
    EXPECT_EQ(ring.ReadAvailable(), 8u);
    EXPECT_EQ(ring.ReadPrepare(10, out), 4u);   // from offset 4 to the end, then again from 0
    EXPECT_EQ(out, base + 4);
}

TEST(RingBuffer, ReadingEverythingEmptiesTheRingWhereTheOffsetsStand)
{
    ClsRingBuffer ring;
    ASSERT_TRUE(ring.SetSize(8));
    unsigned char* base = Storage(ring);
    // Both offsets end at 6 with nothing stored. They are not moved back to 0, so although 8 bytes
    // are free the next stretch has only 8 - 6 = 2.
    Write(ring, 6);
    Read(ring, 6);
    unsigned char* out = nullptr;
    EXPECT_EQ(ring.ReadAvailable(), 0u);
    EXPECT_EQ(ring.WriteAvailable(), 8u);
    EXPECT_EQ(ring.ReadPrepare(10, out), 0u);
    EXPECT_EQ(ring.WritePrepare(10, out), 2u);
    EXPECT_EQ(out, base + 6);
}

TEST(RingBuffer, SetSizeEmptiesTheRing)
{
    ClsRingBuffer ring;
    ASSERT_TRUE(ring.SetSize(8));
    // Leaves 5 bytes stored and both offsets away from 0, so the checks below fail unless SetSize
    // clears the contents and the positions.
    Write(ring, 7);
    Read(ring, 2);
    for (size_t size : {4u, 16u, 0u}) {
        ASSERT_TRUE(ring.SetSize(size));
        unsigned char* out = nullptr;
        EXPECT_EQ(ring.GetSize(), size);
        EXPECT_EQ(ring.ReadAvailable(), 0u);
        EXPECT_EQ(ring.WriteAvailable(), size);
        // The whole size can be offered in one stretch only when the write offset is 0.
        EXPECT_EQ(ring.WritePrepare(100, out), size);
        EXPECT_EQ(out, Storage(ring));
    }
}

TEST(RingBuffer, DoneOfNoBytesChangesNothing)
{
    ClsRingBuffer ring;
    ASSERT_TRUE(ring.SetSize(8));
    // Equal offsets mean either empty or full, so a done of 0 is tried in both states: it must not
    // turn one into the other.
    ring.WriteDone(0);
    EXPECT_EQ(ring.ReadAvailable(), 0u);
    Write(ring, 8);
    ring.ReadDone(0);
    EXPECT_EQ(ring.ReadAvailable(), 8u);
}

TEST(RingBuffer, DoneBeyondTheStretchIsReportedAndCut)
{
    struct Case {
        size_t written;
        size_t read;
        size_t write_done;
        size_t read_done;
        size_t available;   // to read afterwards
    };
    // Each row overruns with one done and passes 0 to the other. In the third, 6 written and 4
    // read leave 2 stored and a stretch of 2, so a done of 4 counts as 2 and 4 bytes can be read.
    // In the fourth, 5 is cut to the 2 stored.
    const Case cases[] = {
        {0, 0, 0, 3, 0},   // reading from an empty ring
        {0, 0, 9, 0, 8},   // writing past the end of an empty ring
        {6, 4, 4, 0, 4},   // writing past the end when the stretch is 2
        {6, 4, 0, 5, 0},   // reading past what is stored
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the expected single line comes from the overrun alone
        // and the done of 0 must stay silent.
        LogCapture capture;
        ClsRingBuffer ring;
        ASSERT_TRUE(ring.SetSize(8));
        Write(ring, c.written);
        Read(ring, c.read);
        ring.WriteDone(c.write_done);
        ring.ReadDone(c.read_done);
        EXPECT_EQ(ring.ReadAvailable(), c.available);
        EXPECT_EQ(ring.WriteAvailable(), 8 - c.available);
        EXPECT_EQ(capture.Lines().size(), 1u);
        // The text stops at the bracket so that the test does not depend on the source line of the
        // assertion.
        EXPECT_TRUE(capture.Contains("Assert Failed (n <= the prepared stretch) : ringBuffer.cpp ("));
    }
}

TEST(RingBuffer, HundredMegabytesPassBetweenTwoThreadsIntact)
{
    constexpr uint64_t s_total = 100ull * 1024 * 1024;
    ClsRingBuffer ring;
    // 104857600 bytes pass through 8192 bytes of storage 12800 times, so the wrap and the full and
    // empty states are met often.
    ASSERT_TRUE(ring.SetSize(8192));

    // FNV-1a over the stream; the writer's bytes come from xorshift, the pieces vary in size on both sides.
    auto hash = [](uint64_t h, const unsigned char* bytes, size_t n) {
        // The hash is carried on byte by byte, so the result depends on the stream and not on how
        // it was cut. The two sides can therefore use different piece sizes, provided they start
        // from the same value.
        for (size_t i = 0; i < n; i++)
            h = (h ^ bytes[i]) * 0x100000001b3ull;
        return h;
    };
    uint64_t written_hash = 0xcbf29ce484222325ull;
    uint64_t read_hash = 0xcbf29ce484222325ull;

    std::thread writer([&] {
        // Must not be zero, because xorshift would then give zero forever.
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (uint64_t sent = 0; sent < s_total;) {
            unsigned char* out = nullptr;
            // Asks for 1 to 3000 bytes but not more than are left, so the loop ends exactly at the
            // total.
            size_t wanted = static_cast<size_t>(std::min<uint64_t>(1 + next() % 3000, s_total - sent));
            size_t got = ring.WritePrepare(wanted, out);
            // Zero means the ring is full at the moment; the thread gives way and tries again with
            // a newly drawn length.
            if (got == 0) {
                std::this_thread::yield();
                continue;
            }
            for (size_t i = 0; i < got; i++)
                out[i] = static_cast<unsigned char>(next());
            written_hash = hash(written_hash, out, got);
            // Comes after the bytes are filled in and hashed, since it is what makes them visible
            // to the reader.
            ring.WriteDone(got);
            sent += got;
        }
    });
    uint64_t seed = 12345;
    for (uint64_t received = 0; received < s_total;) {
        unsigned char* out = nullptr;
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Uses the upper bits of the generator, as the low bits of a linear congruential one
        // repeat in short cycles. The request is 1 to 5000 bytes.
        size_t got = ring.ReadPrepare(1 + (seed >> 33) % 5000, out);
        if (got == 0) {
            std::this_thread::yield();
            continue;
        }
        // Hashed before ReadDone, which gives the stretch back to the writer to overwrite.
        read_hash = hash(read_hash, out, got);
        ring.ReadDone(got);
        received += got;
    }
    // Must come before the comparison, because the writer updates written_hash until it ends. It
    // must also be reached on every path, since destroying a running std::thread ends the program.
    writer.join();
    EXPECT_EQ(read_hash, written_hash);
    EXPECT_EQ(ring.ReadAvailable(), 0u);
}
