// XML parsing beside libxml2 (xmlReadMemory, the tree parser a user would pick instead), on a property list
// shaped like the background gallery's index, and the property-list load of the parsed tree.
#include "variant.h"
#include "xml.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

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

void ParseVelmora(benchmark::State& state)
{
    ClsString text(GalleryIndex().c_str());
    for (auto _ : state) {
        ClsXml document;
        ClsString error;
        if (!ClsXmlParser().Parse(text, document, error))
            state.SkipWithError(error);
        benchmark::DoNotOptimize(document.GetFirstChild());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GalleryIndex().size()));
}

void ParseLibxml2(benchmark::State& state)
{
    const std::string& text = GalleryIndex();
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "index.plist", nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        if (document == nullptr)
            state.SkipWithError("libxml2 refused the text");
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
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
BENCHMARK(LoadPropertyList)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Measured (Release, shared 8-core virtual machine under load, medians of 5-7 repetitions, four runs; a
// 1.2 MB index of 5,000 dictionaries): parsing runs at 0.60-0.65x the speed of libxml2's xmlReadMemory
// (37-71 MB/s against 58-110 MB/s): every node and every value is a heap object of its own, where libxml2
// interns names. Loading the property list from the parsed tree takes 0.6-0.9x the parse time.
