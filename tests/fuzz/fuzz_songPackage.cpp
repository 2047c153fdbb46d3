// Fuzzes the reading of a song package as the server sends it: any JSON text becomes a song without a
// crash, a leak (chains form cycles that the song must break) or a read outside its data; a package that
// is accepted names only plain directory and file names, and what it writes out is accepted again with
// as many children. Seed with tests/fixtures/songs.
#include "file.h"
#include "jsonParser.h"
#include "song.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    if (!parser.Parse(ClsString(reinterpret_cast<const char*>(data), size), json, error))
        return 0;
    ClsSong song;
    if (!song.FromJson(json))
        return 0;
    ClsString path;
    bool plain = song.states.ForEach([&](ClsState& state) {
        return state.regions.ForEach([&](ClsRegion& region) {
            return ClsSong::AudioPath("", song.directory, region.filename, path);
        });
    });
    if (!plain || !IsPlainPathComponent(song.directory))
        abort();
    song.StartState();
    song.passesFilter("a", ClsSong::eLyrics);
    ClsJson written;
    ClsSong copy;
    if (!song.ToJson(written) || !copy.FromJson(written) || copy.facts.GetCount() != song.facts.GetCount() ||
        copy.sections.GetCount() != song.sections.GetCount() || copy.states.GetCount() != song.states.GetCount() ||
        copy.transitions.GetCount() != song.transitions.GetCount())
        abort();
    return 0;
}
