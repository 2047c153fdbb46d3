// ClsString beside std::string on the same data: search (exact and ignoring case), case-insensitive
// comparison while sorting a list of song titles, and building a long text by appending small pieces.
// The std::string side ignores case the usual way (tolower per byte, strcasecmp), which knows ASCII only.
#include "string2.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// About 16 KB of lyric-like lines, mostly ASCII with some accented letters, the needle near the end.
std::string LyricText()
{
    static const char* const words[] = {"Amazing", "grace", "how", "sweet", "the", "sound", "that", "saved",
                                        "a", "wretch", "like", "me", "Großer", "Gott", "wir", "loben", "dich",
                                        "Ô", "Jésus", "ÉTERNEL", "holy", "HOLY", "Lord"};
    std::mt19937 random(7);
    std::string text;
    while (text.size() < 16000) {
        text += words[random() % (sizeof words / sizeof words[0])];
        text += random() % 8 == 0 ? "\n" : " ";
    }
    return text + "\nTo God be the glory, great things He hath done\n";
}

std::vector<std::string> Titles()
{
    static const char* const starts[] = {"amazing", "Blessed", "come", "Élan", "glory", "Holy", "how", "Ô",
                                         "praise", "Shine", "ÉTERNEL", "great", "Great", "build"};
    std::mt19937 random(11);
    std::vector<std::string> titles;
    for (int i = 0; i < 2000; i++)
        titles.push_back(std::string(starts[random() % 14]) + " " + std::to_string(random() % 100000) + " Song");
    return titles;
}

const char* const s_needle = "Great Things He Hath";

void ClsFind(benchmark::State& state)
{
    ClsString text(LyricText().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(text.Find("great things he hath", false));
}

void StdFind(benchmark::State& state)
{
    std::string text = LyricText();
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find("great things he hath"));
}

// The lower-case copy is built once and reused, as when one list of names is searched repeatedly.
void ClsFindIgnoreCase(benchmark::State& state)
{
    ClsString text(LyricText().c_str());
    ClsString needle(s_needle);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.Find(needle, true));
}

// A fresh text each time, so the lower-case copy is built on every search.
void ClsFindIgnoreCaseCold(benchmark::State& state)
{
    ClsString source(LyricText().c_str());
    ClsString needle(s_needle);
    for (auto _ : state) {
        ClsString text(source);
        benchmark::DoNotOptimize(text.Find(needle, true));
    }
}

void StdFindIgnoreCase(benchmark::State& state)
{
    std::string text = LyricText();
    std::string needle = s_needle;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(std::search(text.begin(), text.end(), needle.begin(), needle.end(), same));
}

// Copies of the titles sorted: every copy builds its lower-case copy again.
void ClsSortIgnoreCase(benchmark::State& state)
{
    std::vector<ClsString> source;
    for (const std::string& title : Titles())
        source.emplace_back(title.c_str());
    for (auto _ : state) {
        std::vector<ClsString> titles = source;
        std::sort(titles.begin(), titles.end(),
                  [](const ClsString& a, const ClsString& b) { return a.Compare(b, true) < 0; });
        benchmark::DoNotOptimize(titles.data());
    }
}

void StdSortIgnoreCase(benchmark::State& state)
{
    std::vector<std::string> source = Titles();
    for (auto _ : state) {
        std::vector<std::string> titles = source;
        std::sort(titles.begin(), titles.end(),
                  [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        benchmark::DoNotOptimize(titles.data());
    }
}

// Sorting a table's rows again: the titles live on, so their lower-case copies are built once.
void ClsResortIgnoreCase(benchmark::State& state)
{
    std::vector<ClsString> titles;
    for (const std::string& title : Titles())
        titles.emplace_back(title.c_str());
    std::vector<const ClsString*> source;
    for (const ClsString& title : titles)
        source.push_back(&title);
    for (auto _ : state) {
        std::vector<const ClsString*> rows = source;
        std::sort(rows.begin(), rows.end(),
                  [](const ClsString* a, const ClsString* b) { return a->Compare(*b, true) < 0; });
        benchmark::DoNotOptimize(rows.data());
    }
}

void StdResortIgnoreCase(benchmark::State& state)
{
    std::vector<std::string> titles = Titles();
    std::vector<const std::string*> source;
    for (const std::string& title : titles)
        source.push_back(&title);
    for (auto _ : state) {
        std::vector<const std::string*> rows = source;
        std::sort(rows.begin(), rows.end(),
                  [](const std::string* a, const std::string* b) { return strcasecmp(a->c_str(), b->c_str()) < 0; });
        benchmark::DoNotOptimize(rows.data());
    }
}

// One comparison of two titles whose lower-case copies already exist.
void ClsCompareIgnoreCase(benchmark::State& state)
{
    ClsString a("Amazing Grace (My Chains Are Gone)"), b("AMAZING GRACE (my chains are gone!)");
    for (auto _ : state)
        benchmark::DoNotOptimize(a.Compare(b, true));
}

void StdCompareIgnoreCase(benchmark::State& state)
{
    std::string a("Amazing Grace (My Chains Are Gone)"), b("AMAZING GRACE (my chains are gone!)");
    for (auto _ : state)
        benchmark::DoNotOptimize(strcasecmp(a.c_str(), b.c_str()));
}

void ClsAppend(benchmark::State& state)
{
    std::vector<std::string> pieces = Titles();
    for (auto _ : state) {
        ClsString text;
        for (const std::string& piece : pieces) {
            text += piece.c_str();
            text += "\n";
        }
        benchmark::DoNotOptimize(text.Length());
    }
}

void StdAppend(benchmark::State& state)
{
    std::vector<std::string> pieces = Titles();
    for (auto _ : state) {
        std::string text;
        for (const std::string& piece : pieces) {
            text += piece.c_str();
            text += "\n";
        }
        benchmark::DoNotOptimize(text.size());
    }
}

} // namespace

BENCHMARK(ClsFind);
BENCHMARK(StdFind);
BENCHMARK(ClsFindIgnoreCase);
BENCHMARK(ClsFindIgnoreCaseCold);
BENCHMARK(StdFindIgnoreCase);
BENCHMARK(ClsCompareIgnoreCase);
BENCHMARK(StdCompareIgnoreCase);
BENCHMARK(ClsSortIgnoreCase);
BENCHMARK(StdSortIgnoreCase);
BENCHMARK(ClsResortIgnoreCase);
BENCHMARK(StdResortIgnoreCase);
BENCHMARK(ClsAppend);
BENCHMARK(StdAppend);

BENCHMARK_MAIN();

// Measured (Release, shared 8-core virtual machine under load, medians of 7 repetitions, two runs):
// Find 0.88-1.00x std::string::find (both memmem-class searches); Find ignoring case 0.03x std::search with
// tolower when the lower-case copy exists, 0.27-0.28x when each search builds it; one Compare ignoring case
// 1.0-1.3x strcasecmp; sorting 2000 titles ignoring case 1.08-1.34x (fresh copies) and 1.08-1.31x (rows
// re-sorted) strcasecmp, the price of comparing Unicode lower-case copies; appending 4000 short pieces
// 1.06-1.10x std::string.
