// Our SHA-1 and Base64 beside OpenSSL's libcrypto (EVP SHA-1, EVP_EncodeBlock / EVP_DecodeBlock) on the
// same 64 KB of bytes, and our calendar conversion beside std::chrono's civil-date arithmetic.
#include "crypto.h"
#include "date.h"
#include "sha1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

namespace {
std::vector<unsigned char> MakeBytes(size_t count)
{
    std::mt19937 random(7);
    std::vector<unsigned char> bytes(count);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

constexpr size_t s_size = 65536;

void OurSha1(benchmark::State& state)
{
    std::vector<unsigned char> bytes = MakeBytes(s_size);
    unsigned char digest[20];
    for (auto _ : state) {
        sha1(bytes.data(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s_size));
}

void OpensslSha1(benchmark::State& state)
{
    std::vector<unsigned char> bytes = MakeBytes(s_size);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s_size));
}

void OurBase64Encode(benchmark::State& state)
{
    std::vector<unsigned char> bytes = MakeBytes(s_size);
    for (auto _ : state) {
        char* text = base64_encode(bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(text);
        free(text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s_size));
}

void OpensslBase64Encode(benchmark::State& state)
{
    std::vector<unsigned char> bytes = MakeBytes(s_size);
    for (auto _ : state) {
        auto* text = static_cast<unsigned char*>(malloc((s_size + 2) / 3 * 4 + 1));
        EVP_EncodeBlock(text, bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(text);
        free(text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s_size));
}

void OurBase64Decode(benchmark::State& state)
{
    std::vector<unsigned char> bytes = MakeBytes(s_size);
    int length = 0;
    char* text = base64(bytes.data(), static_cast<int>(bytes.size()), &length);
    for (auto _ : state) {
        int decoded = 0;
        unsigned char* out = unbase64(text, length, &decoded);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    free(text);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s_size));
}

void OpensslBase64Decode(benchmark::State& state)
{
    std::vector<unsigned char> bytes = MakeBytes(s_size);
    int length = 0;
    char* text = base64(bytes.data(), static_cast<int>(bytes.size()), &length);
    for (auto _ : state) {
        auto* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(length) / 4 * 3));
        EVP_DecodeBlock(out, reinterpret_cast<unsigned char*>(text), length);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    free(text);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s_size));
}

// Every day of 2000-2099: calendar date to serial and back.
void OurCalendarRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        long sum = 0;
        for (int serial = 36526; serial < 73051; ++serial) {
            short year = 0;
            unsigned short month = 0, day = 0;
            ClsDate(serial).GetYMD(year, month, day);
            sum += ClsDate(year, month, day).GetInternal();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (73051 - 36526));
}

void ChronoCalendarRoundTrip(benchmark::State& state)
{
    using namespace std::chrono;
    for (auto _ : state) {
        long sum = 0;
        for (int serial = 36526; serial < 73051; ++serial) {
            year_month_day ymd {sys_days(days(serial - 25569))};
            sum += sys_days(ymd).time_since_epoch().count() + 25569;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (73051 - 36526));
}
} // namespace

BENCHMARK(OurSha1);
BENCHMARK(OpensslSha1);
BENCHMARK(OurBase64Encode);
BENCHMARK(OpensslBase64Encode);
BENCHMARK(OurBase64Decode);
BENCHMARK(OpensslBase64Decode);
BENCHMARK(OurCalendarRoundTrip);
BENCHMARK(ChronoCalendarRoundTrip);
BENCHMARK_MAIN();

// Measured (Release, shared 8-core virtual machine under load, medians of 7 repetitions, two runs, CPU
// time against the baseline): SHA-1 4.1x libcrypto's (which uses the processor's SHA instructions; SHA-1
// only signs short request texts here); Base64 encoding 1.20-1.24x and decoding 1.23-1.34x EVP_EncodeBlock /
// EVP_DecodeBlock; a calendar round trip 4.4-6.0x std::chrono's, as every date built from a year, month
// and day also refreshes its cached fields from the serial (about 35 ns per round trip).
