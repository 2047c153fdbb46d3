// Fuzzes the reading of an arrangement as the server sends it, with or without its song: any JSON text
// becomes an arrangement without a crash, a leak or a read outside its data, and the walk over the
// song's graph, the editor's rules and the lyric texts finish on whatever slots and chains it names
// (chains may loop). What it writes out is accepted again with as many slots.
// Seed with tests/fixtures/songs (an arrangement file, and a package under "song").
#include "arrangement.h"
#include "jsonParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The loaders' work that FromJson leaves out: each slot gets the song's section it names.
void AttachSections(ClsArrangement& arrangement)
{
    if (arrangement.m_pSong.IsNull())
        return;
    arrangement.m_sections.ForEach([&](ClsArrangementSection& slot) {
        for (auto* node = arrangement.m_pSong->sections.GetHead(); node != nullptr; node = node->m_next) {
            if (!node->m_value.IsNull() && node->m_value->m_id == slot.idSection)
                slot.m_pSection = node->m_value;
        }
        return true;
    });
    arrangement.m_pSong->sections.ForEach([&](ClsSection& section) {
        section.song = arrangement.m_pSong.GetData();
        return true;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    if (!parser.Parse(ClsString(reinterpret_cast<const char*>(data), size), json, error))
        return 0;
    ClsArrangement arrangement;
    if (!arrangement.FromJson(json))
        return 0;
    AttachSections(arrangement);
    arrangement.isValid(arrangement.m_sections);
    arrangement.canMoveSectionFromPosition(1, 0);
    arrangement.canReplaceSectionFromPosition(0, 1);
    arrangement.canDeleteSectionFromPosition(0);
    arrangement.GetAllLyrics();
    arrangement.GetLyrics(true);
    arrangement.m_sections.ForEach([&](ClsArrangementSection& slot) {
        slot.bestLyrics();
        slot.lyrics(1);
        return true;
    });
    arrangement.moveSectionFromPosition(0, 2);

    ClsJson written;
    ClsArrangement copy;
    if (!arrangement.ToJson(written) || !copy.FromJson(written) ||
        copy.m_sections.GetCount() != arrangement.m_sections.GetCount())
        abort();
    return 0;
}
