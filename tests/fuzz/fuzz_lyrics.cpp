// Fuzzes the lyric text functions with arbitrary bytes, as lyrics arrive from the server and from the
// user: no input may crash or read outside the text; chords are the only thing the code form changes, so
// the text without chords is the same before and after encoding and decoding; loaded lyrics keep no CR.
#include "chordUtilities.h"
#include "page.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsString text(reinterpret_cast<const char*>(data), size);
    ClsString stored = chordsToCodes(text);
    ClsString shown = codesToChords(stored, size % 2 == 0);
    ClsString stripped = stripChords(text);
    if (stripChords(stored) != stripped || stripChords(shown) != stripped)
        abort();
    for (const char* p = stored; *p != 0; ++p)
        codeToChord(p, static_cast<int>(size) - 12, true);
    if (size > 0 && data[0] >= 'A' && data[0] <= 'G') {   // other keys assert, which only writes a line
        keyToSharp(text);
        noteToCode(text);
    }
    if (strchr(ClsPage::NormaliseLineEnds(text), '\r') != nullptr)
        abort();
    return 0;
}
