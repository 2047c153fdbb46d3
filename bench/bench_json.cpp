// JSON parse and print speed on a catalogue-sized reply (about 5 MB of song records with sections,
// lyrics, dates and tempos), beside nlohmann-json on the same text. Rates are bytes of JSON text per second.
// Memory: the heap bytes a parsed array of 200,000 elements holds per element (integers, short texts,
// small objects of three members), counted by the C library's allocator for both sides.
#include "jsonParser.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// Song-like records, as the server sends a catalogue: deterministic, about target bytes of compact JSON.
std::string MakeCatalogue(size_t target)
{
    static const char* const s_words[] = {"grace", "amazing", "holy", "glory", "praise", "light", "river",
                                          "mountain", "wonder", "mercy", "faithful", "king", "heart", "song",
                                          "forever", "great", "Jésus", "Hallelujah", "alive", "shine"};
    unsigned state = 12345;
    auto next = [&state](unsigned range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    auto words = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i)
                text += ' ';
            text += s_words[next(20)];
        }
        return text;
    };
    ClsJson catalogue;
    size_t estimate = 0;
    for (unsigned long n = 0; estimate < target; ++n) {
        ClsJson& song = catalogue[n];
        song["id"] = static_cast<long long>(100000 + n);
        song["idCatalogue"] = 3;
        song["title"] = ClsString(words(3).c_str());
        song["artist"] = ClsString(words(2).c_str());
        song["copyright"] = ClsString(("\u00A9 " + std::to_string(1990 + next(30)) + " " + words(4)).c_str());
        song["ccli"] = ClsString(std::to_string(1000000 + next(8000000)).c_str());
        song["tempo"] = 60.0 + next(1200) / 10.0;
        song["key"] = next(24) < 12 ? ClsJson("G") : ClsJson("Eb");
        song["duration"] = 120.0 + next(240000) / 1000.0;
        song["released"] = "2019-04-12";
        song["modified"] = "2021-05-04T10:30:00Z";
        song["downloaded"] = ClsJson();
        song["free"] = next(2) == 0;
        song["directory"] = ClsString(("song_" + std::to_string(n)).c_str());
        for (unsigned long s = 0; s < 6; ++s) {
            ClsJson& section = song["sections"][s];
            section["id"] = static_cast<long long>(n * 10 + s);
            section["name"] = s == 0 ? "Intro" : s % 2 ? "Verse" : "Chorus";
            section["sequence"] = static_cast<long long>(s);
            std::string lyrics;
            for (int line = 0; line < 4; ++line)
                lyrics += words(6) + "\n";
            section["lyrics"] = ClsString(lyrics.c_str());
            section["offset"] = next(100000) / 100.0;
        }
        estimate += 1400;
    }
    ClsString text;
    ClsJsonPrinter printer;
    printer.Print(catalogue, text, false);
    return std::string(text);
}

const std::string& Catalogue()
{
    static const std::string s_text = MakeCatalogue(5 * 1000 * 1000);
    return s_text;
}

void ParseVelmora(benchmark::State& state)
{
    ClsString text(Catalogue().c_str());
    for (auto _ : state) {
        ClsJson value;
        ClsString error;
        ClsJsonParser parser;
        bool ok = parser.Parse(text, value, error, 0);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.Length()));
}

void ParseNlohmann(benchmark::State& state)
{
    const std::string& text = Catalogue();
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void PrintVelmora(benchmark::State& state)
{
    bool indent = state.range(0) != 0;
    ClsJson value;
    ClsString error;
    ClsJsonParser parser;
    parser.Parse(Catalogue().c_str(), value, error, 0);
    size_t bytes = 0;
    for (auto _ : state) {
        ClsString text;
        ClsJsonPrinter printer;
        printer.Print(value, text, indent);
        bytes += text.Length();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void PrintNlohmann(benchmark::State& state)
{
    int indent = state.range(0) != 0 ? 2 : -1;
    nlohmann::json value = nlohmann::json::parse(Catalogue());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.dump(indent);
        bytes += text.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

constexpr int s_elements = 200000;

// An array of s_elements values of one kind: 0 integers, 1 short texts, 2 objects of three members.
std::string MakeArray(int kind)
{
    std::string text = "[";
    char item[96];
    for (int i = 0; i < s_elements; ++i) {
        if (i != 0)
            text += ',';
        if (kind == 0)
            snprintf(item, sizeof item, "%d", i * 7919);
        else if (kind == 1)
            snprintf(item, sizeof item, "\"item-%06d\"", i);
        else
            snprintf(item, sizeof item, "{\"id\":%d,\"name\":\"item-%06d\",\"score\":%d.5}", i, i, i % 100);
        text += item;
    }
    return text + "]";
}

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

template <class Parse>
void MeasureMemory(benchmark::State& state, Parse parse)
{
    std::string text = MakeArray(static_cast<int>(state.range(0)));
    double bytes = 0;
    for (auto _ : state) {
        size_t before = HeapInUse();
        auto value = parse(text);
        bytes = static_cast<double>(HeapInUse() - before) / s_elements;
        benchmark::DoNotOptimize(value);
    }
    state.counters["bytes_per_element"] = bytes;
}

void MemoryVelmora(benchmark::State& state)
{
    MeasureMemory(state, [](const std::string& text) {
        auto value = std::make_unique<ClsJson>();
        ClsString error;
        ClsJsonParser parser;
        parser.Parse(text.c_str(), *value, error, 0);
        return value;
    });
}

void MemoryNlohmann(benchmark::State& state)
{
    MeasureMemory(state, [](const std::string& text) {
        return std::make_unique<nlohmann::json>(nlohmann::json::parse(text));
    });
}

} // namespace

BENCHMARK(MemoryVelmora)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryNlohmann)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseVelmora)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintVelmora)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintNlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Measured (Release, shared 8-core virtual machine under heavy load, CPU time, medians of 3 repetitions; a
// 5.9 MB compact catalogue of 3,572 songs): parsing 1.4-2.2x nlohmann::json::parse (0.8-1.2x before values
// became sixteen-byte nodes, in the same runs); printing compact 2.3-3.6x dump(), indented 1.9-2.9x dump(2). Heap bytes per element of a parsed
// array of 200,000: integers 16 (nlohmann 21), short texts 16 (69), objects of three members 224 (421);
// 128 before a parsed object's members became the map nodes they turn into (parsing 2.1x before, 2.6x
// after in one run each); before values became sixteen-byte nodes: 138, 170 and 874. The wall time of the
// three-member case swings with how much of the freed heap the C library hands back between iterations.
