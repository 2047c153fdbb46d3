// The sample hymns (see sampleSongs.h). Words and tunes are in the public domain; the CCLI-like numbers
// are made up for the samples.
#include "sampleSongs.h"

#include <cctype>

// gcc 12 reports the assignments of literals to the songs' text fields below as overlapping copies
// (-Wrestrict) once it inlines std::string's copy into them; no string here is copied onto itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

// Sections: 0 Instrumental, 1 Verse 1, 2 Verse 2, 3 Verse 3, 4 Break Down. Each verse is a section of its
// own, so a row of an arrangement shows that verse's first line. States: 0 Intro, 1 Verse 1, 2 Verse 2,
// 3 Verse 3, 4 Soft Verse 3, 5 Soft Break Down, 6 Outro. Intro starts, into either of the first two verses;
// Outro ends; the last verse repeats.
void AddRoad(SampleSong& song, const std::vector<std::string>& intro, const std::vector<std::string>& verse1,
             const std::vector<std::string>& verse2, const std::vector<std::string>& verse3,
             const std::vector<std::string>& breakDown)
{
    // The transitions below refer to these entries and to the states by position, so a new section
    // or state belongs at the end; anywhere else, the indexes after it have to be renumbered.
    song.sections = {"Instrumental", "Verse 1", "Verse 2", "Verse 3", "Break Down"};
    // Sings the same pages as Verse 3, so both have the same chords and length and differ only in
    // sound: no main track, a lower acoustic level and the soft rendering.
    SampleState soft {"Soft Verse 3", {}, verse3, 0.6, true, {false, true, true}};
    // The instrumental states give chords and no pages; the sung ones give pages and leave chords
    // empty, which makes Bars read the chords out of the lyrics. The vocals flag is false in
    // exactly the states without pages.
    song.states = {
        {"Intro", intro, {}, 1.0, false, {true, true, false}},
        {"Verse 1", {}, verse1, 0.8, false, {true, true, true}},
        {"Verse 2", {}, verse2, 0.8, false, {true, true, true}},
        {"Verse 3", {}, verse3, 1.0, false, {true, true, true}},
        soft,
        {"Soft Break Down", breakDown, {}, 0.7, true, {true, true, false}},
        {"Outro", intro, {}, 1.0, false, {true, true, false}},
    };
    // Each entry reads: state left, section entered, state entered. Section 3 means state 3 when
    // entered from states 1 to 4 but the soft state 4 when entered from the break down, so the
    // section alone does not name the state. Nothing leads back to state 0, and nothing leaves
    // state 6.
    song.transitions = {
        {0, 1, 1}, {0, 2, 2}, {1, 2, 2}, {1, 3, 3}, {2, 3, 3}, {2, 1, 1}, {3, 3, 3}, {3, 1, 1},
        {3, 4, 5}, {5, 3, 4}, {4, 3, 3}, {4, 0, 6}, {3, 0, 6},
    };
}

// The lyrics carry the timing, since each bracketed chord is one bar: adding or dropping one
// changes the length of the verse. Every verse here has 6 chords on its first page and 7 on its
// second, 13 bars in all.
SampleSong AmazingGrace()
{
    SampleSong song;
    song.title = "Amazing Grace";
    song.subtitle = "Traditional hymn";
    song.composer = "John Newton; tune New Britain (traditional American)";
    song.key = "G";
    song.themes = "Grace, Salvation, Redemption";
    song.description = "Newton's hymn of grace in a gentle three-four, building from a quiet verse to a full last verse.";
    song.ccli = "7100101";
    song.directory = "AmazingGrace";
    // At three beats a bar, a verse lasts 13 * 3 * 60 / 84 = 27.9 seconds and the four-bar intro
    // 8.6.
    song.bpm = 84;
    song.beatsPerBar = 3;
    // The break down closes on two bars of D, the chord that leads back to the G opening the soft
    // last verse.
    AddRoad(song, {"G", "C", "G", "D"},
            {"A[G]mazing [G7]grace! How [C]sweet the [G]sound\nThat saved a [Em]wretch like [D]me!",
             "I [G]once was [G7]lost, but [C]now am [G]found;\nWas [Em]blind, but [D]now I [G]see."},
            {"'Twas [G]grace that [G7]taught my [C]heart to [G]fear,\nAnd grace my [Em]fears re[D]lieved;",
             "How [G]precious [G7]did that [C]grace ap[G]pear\nThe [Em]hour I [D]first be[G]lieved."},
            {"When [G]we've been [G7]there ten [C]thousand [G]years,\nBright shining [Em]as the [D]sun,",
             "We've [G]no less [G7]days to [C]sing God's [G]praise\nThan [Em]when we'd [D]first be[G]gun."},
            {"Em", "C", "G", "D", "Em", "C", "D", "D"});
    return song;
}

SampleSong BeThouMyVision()
{
    SampleSong song;
    song.title = "Be Thou My Vision";
    song.subtitle = "Ancient Irish hymn";
    song.composer = "Irish, tr. Mary E. Byrne, versified Eleanor H. Hull; tune Slane (traditional Irish)";
    song.key = "D";
    song.themes = "Devotion, Guidance, Trust";
    song.description = "The old Irish prayer on its folk tune, with plucked strings under a soft first verse.";
    song.ccli = "7100102";
    song.directory = "BeThouMyVision";
    // Sixteen bars a verse make 16 * 3 * 60 / 96 = 30 seconds; the eight-bar break down takes 15.
    song.bpm = 96;
    song.beatsPerBar = 3;
    // A bracket stands right before the syllable its chord falls on, even inside a word, as in
    // "what[D]ever".
    AddRoad(song, {"D", "G", "D", "A"},
            {"[D]Be Thou my [G]Vision, O [D]Lord of my [Bm]heart;\n[G]Naught be all [A]else to me, [Bm]save that Thou [A]art.",
             "[D]Thou my best [G]Thought, by [D]day or by [Bm]night,\n[G]Waking or [D]sleeping, Thy [A]presence my [D]light."},
            {"[D]Be Thou my [G]Wisdom, and [D]Thou my true [Bm]Word;\n[G]I ever [A]with Thee and [Bm]Thou with me, [A]Lord;",
             "[D]Thou my great [G]Father, [D]I Thy true [Bm]son;\n[G]Thou in me [D]dwelling, and [A]I with Thee [D]one."},
            {"[D]High King of [G]Heaven, my [D]victory [Bm]won,\n[G]May I reach [A]Heaven's joys, O [Bm]bright Heaven's [A]Sun!",
             "[D]Heart of my [G]own heart, what[D]ever be[Bm]fall,\n[G]Still be my [D]Vision, O [A]Ruler of [D]all."},
            {"Bm", "G", "D", "A", "Bm", "G", "A", "A"});
    return song;
}

SampleSong HolyHolyHoly()
{
    SampleSong song;
    song.title = "Holy, Holy, Holy";
    song.subtitle = "Trinity hymn";
    song.composer = "Reginald Heber; tune Nicaea, John B. Dykes";
    song.key = "Eb";
    song.themes = "Holiness, Trinity, Worship";
    song.description = "Heber's hymn of praise to the Trinity on Dykes's stately tune, in four with a full organ.";
    song.ccli = "7100103";
    song.directory = "HolyHolyHoly";
    // Four beats a bar here, so a verse of 16 bars lasts 16 * 4 * 60 / 88 = 43.6 seconds.
    song.bpm = 88;
    song.beatsPerBar = 4;
    // The second page of the last verse repeats that of the first word for word, so a change to
    // one usually belongs in both.
    AddRoad(song, {"Eb", "Ab", "Eb", "Bb"},
            {"[Eb]Holy, holy, [Cm]holy! [Bb]Lord God Al[Eb]mighty!\n[Eb]Early in the [Ab]morning our [Eb]song shall rise to [Bb]Thee;",
             "[Eb]Holy, holy, [Cm]holy! [Ab]Merciful and [Bb]mighty!\n[Ab]God in three [Eb]Persons, [Bb]blessed Trini[Eb]ty!"},
            {"[Eb]Holy, holy, [Cm]holy! [Bb]All the saints a[Eb]dore Thee,\n[Eb]Casting down their [Ab]golden crowns a[Eb]round the glassy [Bb]sea;",
             "[Eb]Cherubim and [Cm]seraphim [Ab]falling down be[Bb]fore Thee,\n[Ab]Which wert, and [Eb]art, and [Bb]evermore shalt [Eb]be."},
            {"[Eb]Holy, holy, [Cm]holy! [Bb]Lord God Al[Eb]mighty!\n[Eb]All Thy works shall [Ab]praise Thy name, in [Eb]earth and sky and [Bb]sea;",
             "[Eb]Holy, holy, [Cm]holy! [Ab]Merciful and [Bb]mighty!\n[Ab]God in three [Eb]Persons, [Bb]blessed Trini[Eb]ty!"},
            {"Cm", "Ab", "Eb", "Bb", "Cm", "Ab", "Bb", "Bb"});
    return song;
}

} // namespace

// Explicit chords win over the pages. Whatever stands between brackets counts as a bar without
// being checked as a chord name; a name ChordNotes cannot read still takes up its bar's time.
std::vector<std::string> SampleState::Bars() const
{
    if (!chords.empty())
        return chords;
    std::vector<std::string> bars;
    for (const std::string& page : pages) {
        // "A[G]mazing [G7]grace!" gives "G", then "G7": each search starts just past the last
        // opening bracket.
        for (size_t open = page.find('['); open != std::string::npos; open = page.find('[', open + 1)) {
            const size_t close = page.find(']', open);
            // An unclosed bracket ends the scan of this page only; the following pages are still
            // read.
            if (close == std::string::npos)
                break;
            bars.push_back(page.substr(open + 1, close - open - 1));
        }
    }
    return bars;
}

// Every call builds the songs anew, so callers can change their copies freely.
std::vector<SampleSong> SampleSongs() { return {AmazingGrace(), BeThouMyVision(), HolyHolyHoly()}; }

// RenderTrack cuts each beat down to whole frames, so a rendered track can be shorter than this by
// less than one frame a beat. The tempo must not be zero.
double StateSeconds(const SampleSong& song, const SampleState& state)
{
    return static_cast<double>(state.Bars().size()) * song.beatsPerBar * 60.0 / song.bpm;
}

// "Soft Verse 3" with track 2 gives "softverse3_acoustic.ogg". The songs share their state names,
// so the same file names come up for each song and need a folder of their own per song.
std::string RegionFile(const SampleState& state, int track)
{
    static const char* const s_tracks[] = {"main", "acoustic", "vocals"};
    std::string name;
    // Names that differ only in case, spaces or punctuation end up as the same file. The casts are
    // needed because the character functions are undefined for negative char values.
    for (char c : state.name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name + "_" + s_tracks[track - 1] + ".ogg";
}
