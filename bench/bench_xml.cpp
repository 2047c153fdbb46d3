// XML parsing beside libxml2 (xmlReadMemory, the tree parser a user would pick instead), on a property list
// shaped like the background gallery's index, and the property-list load of the parsed tree. Each parse
// includes releasing its tree. ParseInterleaved runs both parsers alternately in one loop and gives the
// ratio per repetition (speed: ours as a multiple of libxml2's), the figure to read on a loaded machine.
#include "variant.h"
#include "xml.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>
#include <time.h>

namespace {
// A gallery index: a DOCTYPE'd plist holding an array of dictionaries, one per background picture.
const std::string& GalleryIndex()
{
    static const std::string s_text = [] {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n<array>\n";
        for (int i = 0; i < 5000; ++i) {
            std::string n = std::to_string(i);
            text += "\t<dict>\n\t\t<key>name</key>\n\t\t<string>Sunrise &amp; Hills " + n +
                    "</string>\n\t\t<key>file</key>\n\t\t<string>visual/hills" + n +
                    ".jpg</string>\n\t\t<key>width</key>\n\t\t<integer>1920</integer>\n"
                    "\t\t<key>ratio</key>\n\t\t<real>1.777778</real>\n\t\t<key>video</key>\n\t\t<false/>\n"
                    "\t</dict>\n";
        }
        return text + "</array>\n</plist>\n";
    }();
    return s_text;
}

// One parse of the index into a tree and the tree's release, by each parser.
bool ParseOnce(const ClsString& text)
{
    ClsXml document;
    ClsString error;
    bool parsed = ClsXmlParser().Parse(text, document, error);
    benchmark::DoNotOptimize(document.GetFirstChild());
    return parsed;
}

bool ParseOnceLibxml2(const std::string& text)
{
    xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "index.plist", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    benchmark::DoNotOptimize(document);
    xmlFreeDoc(document);
    return document != nullptr;
}

double ThreadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void ParseVelmora(benchmark::State& state)
{
    ClsString text(GalleryIndex().c_str());
    for (auto _ : state) {
        if (!ParseOnce(text))
            state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GalleryIndex().size()));
}

void ParseLibxml2(benchmark::State& state)
{
    for (auto _ : state) {
        if (!ParseOnceLibxml2(GalleryIndex()))
            state.SkipWithError("libxml2 refused the text");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GalleryIndex().size()));
}

// Both parsers in one loop, alternating, each timed in this thread's CPU time, so a machine whose speed drifts
// or that other work preempts slows both alike. speed is ours as a multiple of libxml2's.
void ParseInterleaved(benchmark::State& state)
{
    ClsString text(GalleryIndex().c_str());
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        double start = ThreadMilliseconds();
        bool parsed = ParseOnce(text);
        double middle = ThreadMilliseconds();
        parsed = ParseOnceLibxml2(GalleryIndex()) && parsed;
        theirs += ThreadMilliseconds() - middle;
        ours += middle - start;
        if (!parsed)
            state.SkipWithError("parse failed");
    }
    double count = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / count;
    state.counters["libxml2_ms"] = theirs / count;
    state.counters["speed"] = ours > 0.0 ? theirs / ours : 0.0;
}

void LoadPropertyList(benchmark::State& state)
{
    ClsXml document;
    ClsString error;
    ClsXmlParser().Parse(GalleryIndex().c_str(), document, error);
    const ClsXml* plist = document.GetFirstChild();
    for (auto _ : state) {
        ClsVariant value;
        if (!loadPropertyList(plist, value))
            state.SkipWithError("property list refused");
        benchmark::DoNotOptimize(value.GetArray().GetCount());
    }
}
} // namespace

BENCHMARK(ParseVelmora)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseLibxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseInterleaved)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5);
BENCHMARK(LoadPropertyList)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Measured (Release, shared 8-core virtual machine under load, medians of 5-7 repetitions, four runs; a
// 1.2 MB index of 5,000 dictionaries): parsing ran at 0.60-0.65x the speed of libxml2's xmlReadMemory
// (37-71 MB/s against 58-110 MB/s). Interleaved, at a load average of 50-55: 0.69-0.72x while every content
// position tried each construct's opening text in turn (four string compares before an element) and every
// node was appended through the checked AppendChild (a walk up the tree and two Validate calls); 0.89-0.96x
// once the next bytes choose the construct and the parser links its fresh nodes directly (181 M instructions
// per parse and release before, 131 M after; libxml2 161 M). Every node and value is still a heap object of
// its own, where libxml2 interns names. Loading the property list from the parsed tree takes 0.6-0.9x the
// parse time.
