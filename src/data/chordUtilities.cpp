// Note names, semitone codes and the chords of lyric texts (see chordUtilities.h).
#include "chordUtilities.h"

#include "log.h"
#include "utilities.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Codes of the letters A to G.
constexpr int s_letter_codes[7] = {1, 3, 4, 6, 8, 9, 11};
const char* const s_flat_names[12] = {"A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab"};
const char* const s_sharp_names[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
// Bit i tells whether the key on letter 'A' + i is written with sharps.
constexpr int s_sharp_major_keys = 95;   // A, B, C, D, E, G
constexpr int s_sharp_minor_keys = 19;   // A, B, E
// By semitone from A: whether the major and the minor key on that note are written with sharps.
constexpr bool s_sharp_major_by_note[12] = {true,  false, true, true,  false, true,    // A, Bb, B, C, Db, D
                                            false, true,  false, true, true,  false};  // Eb, E, F, F#, G, Ab
constexpr bool s_sharp_minor_by_note[12] = {true,  false, true,  false, true,  false,   // Am, Bbm, Bm, Cm, C#m, Dm
                                            false, true,  false, true,  false, true};   // Ebm, Em, Fm, F#m, Gm, G#m

bool IsLetter(char c) { return c >= 'A' && c <= 'G'; }
bool IsAccidental(char c) { return c == '#' || c == 'b'; }

ClsString Text(const std::string& text) { return ClsString(text.data(), text.size()); }

// Copies text, passing each "[" up to the next "]" (both included) to chord, which appends what stands
// in its place. From a "[" that no "]" follows the text is copied as it stands.
template <class Chord>
ClsString ForEachChord(const ClsString& text, Chord chord)
{
    const char* p = text;
    std::string out;
    while (*p != 0) {
        const char* open = strchr(p, '[');
        const char* close = open != nullptr ? strchr(open, ']') : nullptr;
        if (close == nullptr) {
            out += p;
            break;
        }
        out.append(p, open);
        chord(std::string(open, close + 1), out);
        p = close + 1;
    }
    return Text(out);
}

} // namespace

int noteToCode(const char* note)
{
    if (note == nullptr) {
        Assert("note", "chordUtilities.cpp", __LINE__);
        return 0;
    }
    int code = 0;
    if (IsLetter(note[0]))
        code = s_letter_codes[note[0] - 'A'];
    else
        Assert("note[0] >= 'A' && note[0] <= 'G'", "chordUtilities.cpp", __LINE__);
    if (note[0] == 0)
        return code;
    if (note[1] == '#')
        return code + 1;
    if (note[1] == 'b')
        return note[0] == 'A' ? 12 : code - 1;
    return code;
}

ClsString codeToNote(int code, bool sharps)
{
    // code % 12 first, so that no code (INT_MIN included) overflows on the way.
    int index = Modulo(code % 12 + 11, 12);
    return ClsString(sharps ? s_sharp_names[index] : s_flat_names[index]);
}

ClsString chordToCode(const ClsString& chord)
{
    std::string out;
    for (const char* p = chord; *p != 0; ++p) {
        if (!IsLetter(*p)) {
            out += *p;
            continue;
        }
        out += '%';
        out += intToHex(noteToCode(p));
        if (IsAccidental(p[1]))
            ++p;
    }
    return Text(out);
}

ClsString codeToChord(const ClsString& chord, int transpose, bool sharps)
{
    std::string out;
    for (const char* p = chord; *p != 0; ++p) {
        int code = *p == '%' && isxdigit(static_cast<unsigned char>(p[1])) ? hexToInt(p[1]) : 0;
        if (code < 1 || code > 12) {
            out += *p;
            continue;
        }
        out += codeToNote(code + transpose % 12, sharps);   // whole octaves change no name
        ++p;
    }
    return Text(out);
}

bool keyToSharp(const ClsString& key)
{
    if (key.IsEmpty())
        return false;
    const char* text = key;
    int letter = text[0] - 'A';
    switch (text[1]) {
    case '#':
        return true;
    case 'b':
        return false;
    case 'm':
        if (letter < 0 || letter > 6) {
            Assert("false", "chordUtilities.cpp", __LINE__);
            return false;
        }
        return (s_sharp_minor_keys >> letter & 1) != 0;
    default:
        return letter >= 0 && letter <= 6 && (s_sharp_major_keys >> letter & 1) != 0;
    }
}

bool transposedKeyToSharp(const ClsString& key, int transpose)
{
    const char* text = key;
    if (transpose % 12 == 0 || key.IsEmpty() || !IsLetter(text[0]))
        return keyToSharp(key);
    const bool minor = text[IsAccidental(text[1]) ? 2 : 1] == 'm';
    const int note = Modulo(noteToCode(text) - 1 + transpose % 12, 12);
    return minor ? s_sharp_minor_by_note[note] : s_sharp_major_by_note[note];
}

ClsString stripChords(const ClsString& text)
{
    return ForEachChord(text, [](const std::string&, std::string&) {});
}

ClsString chordsToCodes(const ClsString& text)
{
    return ForEachChord(text, [](const std::string& chord, std::string& out) {
        out += chordToCode(ClsString(chord.c_str()));
    });
}

ClsString codesToChords(const ClsString& text, bool sharps)
{
    return ForEachChord(text, [sharps](const std::string& chord, std::string& out) {
        out += codeToChord(ClsString(chord.c_str()), 0, sharps);
    });
}
