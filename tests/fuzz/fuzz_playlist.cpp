// Fuzzes the reading of the records the server and the change log send as JSON besides songs and
// arrangements: a playlist with its items, a play and a light arrangement. Any JSON text becomes each of
// them without a crash, a leak or a read outside its data. Once written out (which settles lenient
// input such as a date with day 0), what a record writes reads back equal.
// Seed with tests/fixtures/songs and small objects such as {"id": 1, "items": [{"idArrangement": null}]}.
#include "arrangementSimple.h"
#include "jsonParser.h"
#include "play.h"
#include "playlist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Reads json into a record and passes it through its JSON twice; the second pass must change nothing.
template <class T>
void RoundTrip(const ClsJson& json)
{
    T record;
    if (!record.FromJson(json))
        return;
    ClsJson first, second;
    T settled, again;
    if (!record.ToJson(first) || !settled.FromJson(first) || !settled.ToJson(second) || !again.FromJson(second) ||
        settled != again)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    if (!parser.Parse(ClsString(reinterpret_cast<const char*>(data), size), json, error))
        return 0;
    RoundTrip<ClsPlaylist>(json);
    RoundTrip<ClsPlay>(json);
    RoundTrip<ClsArrangementSimple>(json);
    return 0;
}
