// Note names, semitone codes and the chords of lyric lines: the worked line shown in every key, the
// single-note rules, and texts a user can type that the code form must survive.
#include "chordUtilities.h"
#include "support.h"

#include <climits>
#include <cmath>
#include <string>

namespace {


const char* const s_typed = "[G]Amazing [D/F#]grace";
const char* const s_stored = "[%B]Amazing [%6/%A]grace";

// The stored line decoded chord by chord with a transposition, as the lyric views show it.
std::string Shown(int transpose, bool sharps)
{
    std::string out;
    std::string text = s_stored;
    for (size_t at = 0; at < text.size();) {
        size_t open = text.find('[', at);
        size_t close = open == std::string::npos ? open : text.find(']', open);
        if (close == std::string::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, open - at);
        out += Text(codeToChord(text.substr(open, close - open + 1).c_str(), transpose, sharps));
        at = close + 1;
    }
    return out;
}

} // namespace

TEST(ChordTest, WorkedLineStoresAndShowsInTheSongsKey)
{
    EXPECT_EQ(Text(chordsToCodes(s_typed)), s_stored);
    EXPECT_TRUE(keyToSharp("G"));
    EXPECT_EQ(Text(codesToChords(s_stored, true)), s_typed);
    EXPECT_EQ(Text(codesToChords(s_stored, false)), "[G]Amazing [D/Gb]grace");
}

TEST(ChordTest, WorkedLineTransposesIntoEveryKeyBothWays)
{
    // The line in the key reached by moving G up by `up` semitones, spelled as that key is written.
    struct Row {
        int up;
        const char* key;
        const char* shown;
    };
    const Row rows[] = {
        {0, "G", "[G]Amazing [D/F#]grace"},   {1, "Ab", "[Ab]Amazing [Eb/G]grace"},
        {2, "A", "[A]Amazing [E/G#]grace"},   {3, "Bb", "[Bb]Amazing [F/A]grace"},
        {4, "B", "[B]Amazing [F#/A#]grace"},  {5, "C", "[C]Amazing [G/B]grace"},
        {6, "Db", "[Db]Amazing [Ab/C]grace"}, {7, "D", "[D]Amazing [A/C#]grace"},
        {8, "Eb", "[Eb]Amazing [Bb/D]grace"}, {9, "E", "[E]Amazing [B/D#]grace"},
        {10, "F", "[F]Amazing [C/E]grace"},   {11, "F#", "[F#]Amazing [C#/F]grace"},
    };
    for (const Row& row : rows) {
        bool sharps = keyToSharp(row.key);
        // Up by n and down by 12 - n reach the same key; so does a whole octave more either way.
        for (int transpose : {row.up, row.up - 12, row.up + 12, row.up - 24}) {
            EXPECT_EQ(Shown(transpose, sharps), row.shown) << "key " << row.key << ", transpose " << transpose;
        }
        // The key name itself transposes as a one-chord text.
        EXPECT_EQ(Text(codeToChord(chordToCode("G"), row.up, sharps)), row.key);
    }
}

TEST(ChordTest, NoteNamesAndCodes)
{
    struct Row {
        const char* note;
        int code;
    };
    const Row notes[] = {{"A", 1},  {"A#", 2}, {"Bb", 2}, {"B", 3}, {"Cb", 3}, {"B#", 4}, {"C", 4},
                         {"E#", 9}, {"G", 11}, {"G#", 12}, {"Ab", 12}, {"Abm", 12}, {"Dsus", 6}};
    for (const Row& row : notes)
        EXPECT_EQ(noteToCode(row.note), row.code) << row.note;

    EXPECT_EQ(Text(codeToNote(0, false)), "Ab");
    EXPECT_EQ(Text(codeToNote(0, true)), "G#");
    EXPECT_EQ(Text(codeToNote(13, true)), "A");
    EXPECT_EQ(Text(codeToNote(-1, true)), "G");
    EXPECT_EQ(Text(codeToNote(-12, false)), "Ab");
    EXPECT_EQ(Text(codeToNote(7, false)), "Eb");
    // Any int is reduced, the ends of the range and transpositions that add up past them included.
    EXPECT_EQ(Text(codeToNote(INT_MIN, true)), "C");
    EXPECT_EQ(Text(codeToNote(INT_MAX, true)), "D#");
    EXPECT_EQ(Text(codeToChord("%4", INT_MAX, true)), "G");
    EXPECT_EQ(Text(codeToChord("%4", INT_MIN, true)), "E");
}

TEST(ChordTest, NoteOutsideTheLettersAssertsAndCountsAsZero)
{
    LogCapture log;
    EXPECT_EQ(noteToCode(nullptr), 0);
    EXPECT_EQ(noteToCode(""), 0);
    EXPECT_EQ(noteToCode("H"), 0);
    EXPECT_EQ(noteToCode("x#"), 1);
    EXPECT_EQ(log.Lines().size(), 4u);
    EXPECT_TRUE(log.Contains("Assert Failed"));
}

TEST(ChordTest, KeysWrittenWithSharps)
{
    struct Row {
        const char* key;
        bool sharps;
    };
    const Row keys[] = {{"C", true},   {"G", true},   {"D", true},   {"A", true},   {"E", true},
                        {"B", true},   {"F", false},  {"F#", true},  {"Bb", false}, {"Eb", false},
                        {"Am", true},  {"Em", true},  {"Bm", true},  {"F#m", true}, {"Dm", false},
                        {"Cm", false}, {"Gm", false}, {"Fm", false}, {"", false},   {"H", false}};
    for (const Row& row : keys)
        EXPECT_EQ(keyToSharp(row.key), row.sharps) << "'" << row.key << "'";

    LogCapture log;
    EXPECT_FALSE(keyToSharp("Hm"));
    EXPECT_TRUE(log.Contains("Assert Failed"));
}

TEST(ChordTest, ShiftedKeysTakeTheSignatureOfTheKeyTheyBecome)
{
    struct Row {
        const char* key;
        int transpose;
        bool sharps;
    };
    // Whole octaves keep the key as written; the empty key and a key on no note have no sharps.
    const Row keys[] = {{"D", 1, false},  {"Cm", 1, true},  {"Am", 1, false}, {"Bbm", 3, true}, {"Gb", 12, false},
                        {"Gb", -12, false}, {"F#", 0, true}, {"F", 1, true},   {"Db", -1, true}, {"", 5, false},
                        {"Hm", 2, false}};
    LogCapture log;
    for (const Row& row : keys)
        EXPECT_EQ(transposedKeyToSharp(row.key, row.transpose), row.sharps) << "'" << row.key << "' " << row.transpose;
}

TEST(ChordTest, ChordsSurviveTheCodeForm)
{
    struct Row {
        const char* chord;
        const char* stored;
        bool sharps;
    };
    const Row rows[] = {
        {"Bbm7", "%2m7", false},
        {"Cadd9", "%4add9", true},
        {"C7b5", "%47b5", true},              // a flat in an extension is no note
        {"F#m7b5", "%Am7b5", true},
        {"E7#9", "%87#9", true},
        {"C#b5", "%5b5", true},               // a note takes one accidental; the next stays
        {"Ebmaj7#11", "%7maj7#11", false},
        {"Bb/Ab", "%2/%C", false},
        {"DbE", "%5%8", false},
        {"b#", "b#", true},
        {"N.C.", "N.%4.", true},              // no note letter but C is one
        {"Csus4/G", "%4sus4/%B", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Text(chordToCode(row.chord)), row.stored) << row.chord;
        EXPECT_EQ(Text(codeToChord(row.stored, 0, row.sharps)), row.chord) << row.chord;
    }
}

TEST(ChordTest, CodeFormEdgesAreCopiedWithoutReadingPastTheText)
{
    EXPECT_EQ(Text(codeToChord("%", 0, true)), "%");
    EXPECT_EQ(Text(codeToChord("%4%", 0, true)), "C%");
    EXPECT_EQ(Text(codeToChord("50%", 3, true)), "50%");
    EXPECT_EQ(Text(codeToChord("%0%D%x", 0, true)), "%0%D%x");   // no code digit: copied
    EXPECT_EQ(Text(codeToChord("%c", 0, false)), "Ab");
    EXPECT_EQ(Text(codesToChords("[%4]ends in %", true)), "[C]ends in %");
    EXPECT_EQ(Text(codesToChords("[%", true)), "[%");
}

TEST(ChordTest, LyricTextsWithAndWithoutChords)
{
    struct Row {
        const char* text;
        const char* stripped;
        const char* stored;
    };
    const Row rows[] = {
        {"[C]Hello [G7]world", "Hello world", "[%4]Hello [%B7]world"},
        {"", "", ""},
        {"no chords", "no chords", "no chords"},
        {"a] [G]b", "a] b", "a] [%B]b"},                            // "]" without "[" is text
        {"Hello [G", "Hello [G", "Hello [G"},                       // "[" without "]" is text
        {"[C]x [Am", "x [Am", "[%4]x [Am"},
        {"[[C]x", "x", "[[%4]x"},
        {"[]Empty [Bb][F]", "Empty ", "[]Empty [%2][%9]"},
        {"Grace [G]Amazing", "Grace Amazing", "Grace [%B]Amazing"},   // note letters outside chords stay
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Text(stripChords(row.text)), row.stripped) << row.text;
        EXPECT_EQ(Text(chordsToCodes(row.text)), row.stored) << row.text;
    }
    EXPECT_EQ(Text(codesToChords("[%4]x [%A", false)), "[C]x [%A");
}
