// Fuzzes the reading of the records the server and the change log send as JSON besides songs and
// arrangements: a playlist with its items, a play and a light arrangement. Any JSON text becomes each of
// them without a crash, a leak or a read outside its data, and what one writes out reads back equal.
// Seed with tests/fixtures/songs and small objects such as {"id": 1, "items": [{"idArrangement": null}]}.
#include "arrangementSimple.h"
#include "jsonParser.h"
#include "play.h"
#include "playlist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Reads json into a record, writes it out and reads that into a second one, which must equal the first.
template <class T>
void RoundTrip(const ClsJson& json)
{
    T record;
    if (!record.FromJson(json))
        return;
    ClsJson written;
    T again;
    if (!record.ToJson(written) || !again.FromJson(written) || record != again)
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
