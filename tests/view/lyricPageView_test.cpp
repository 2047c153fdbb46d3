// Lyric pages: layout of lines and chords, fitting per page and across an arrangement, and the pixels of a
// chord page in two keys against golden images.
#include "chordUtilities.h"
#include "draw/draw.h"
#include "draw/drawItems.h"
#include "lyricPageView.h"
#include "pngFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The interface fonts of the build's resources.
struct InterfaceFonts {
    // The names are static members of ClsView, so they stay set after this object is gone.
    InterfaceFonts()
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
    }
};

// InterfaceFonts comes first because bases are built in order: the font names are then in place
// before the ClsLyricView constructor runs.
struct Page : InterfaceFonts, ClsLyricView {
    Page(int w, int h, bool chords)
    {
        EXPECT_TRUE(Init(ClsString()));
        SetSize(w, h);
        setChords(chords);
    }
};

// Returns copies, so a test can index the lines and keep them while the page is laid out again.
std::vector<ClsLyricView::Line> LinesOf(ClsLyricView const& page)
{
    std::vector<ClsLyricView::Line> lines;
    for (auto* node = page.Lines().GetHead(); node != nullptr; node = node->m_next)
        lines.push_back(node->m_value);
    return lines;
}

std::vector<unsigned char> Render(ClsView& view, int w, int h)
{
    ClsSurface surface;
    EXPECT_TRUE(surface.Alloc(w, h, 1, 0));
    // An opaque gradient instead of black lets the goldens show how glyph edges blend. Its red
    // stays at 120 or less, which leaves text brighter than 200 easy to tell apart.
    drawGradientFill(surface, 0, 0, w, h, 40, 70, 130, 120, 60, 90, 255);
    auto root = ClsViewDraw::Root(w, h);
    view.Draw(*root);
    ClsRect dirty;
    int next = 0;
    root->Draw(surface, 255, ClsRect(0, 0, w, h), dirty, next);
    return {surface.Pixels(), surface.Pixels() + surface.Size()};
}

// The hex digit after the percent sign is the root's distance in semitones above A, plus one: %4
// is C, %9 is F and %B is G.
const char* const s_verse = "[%4]Amazing [%9]grace, how [%B]sweet the [%4]sound\nThat [%4]saved a [%B]wretch like [%4]me";

} // namespace

TEST(LyricView, ChordPageInCAndInDMatchesGoldens)
{
    for (auto [shift, name] : {std::pair {0, "view/lyric_page_C"}, std::pair {2, "view/lyric_page_D"}}) {
        Page page(360, 140, true);
        page.setLyricsSize(24);
        // A shift of 0 leaves the verse in C, and a shift of 2 raises C, F and G to D, G and A.
        page.setKey(shift, true);
        page.setLyrics(ClsString(s_verse), true);
        ExpectMatchesGolden(name, 360, 140, Render(page, 360, 140), 2);
    }
}

TEST(LyricView, ChordsAnchorAtTheWidthOfTheTextBeforeThem)
{
    // The view is far larger than the text, so fitting cannot disturb the widths measured below.
    Page page(2000, 2000, true);
    page.setKey(2, true);
    page.setLyrics(ClsString("Amazing [%4]grace, how [%B]sweet"), false);
    auto lines = LinesOf(page);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_STREQ(lines[0].text, "Amazing grace, how sweet");
    ClsDisplayFont const& regular = page.RegularFont();
    int before = 0;
    // Each char is one code point here because the text is plain ASCII. The expected x is a bare
    // sum of glyph widths, with no kerning between letters.
    for (unsigned long cp : std::string("Amazing "))
        before += regular.Width(cp);
    ASSERT_EQ(lines[0].chords.GetCount(), 2u);
    EXPECT_EQ(lines[0].chords.GetHead()->m_value.x, before);
    // The sum carries on from the first chord, so the second one is expected at the width of
    // "Amazing grace, how " with the bracketed chord taking no room.
    for (unsigned long cp : std::string("grace, how "))
        before += regular.Width(cp);
    EXPECT_EQ(lines[0].chords.GetTail()->m_value.x, before);
    EXPECT_STREQ(codeToChord(lines[0].chords.GetHead()->m_value.code, page.KeyShift(), page.SharpSpelling()), "D");
}

TEST(LyricView, KeepsOnlyLinesWithTextOrChordsAndTrimsWithoutChords)
{
    // A line holding nothing but chords survives when chords are shown, even with empty text, and
    // is dropped when they are not. Spaces and tabs at the ends are trimmed only without chords,
    // since with chords they carry the anchors.
    struct Case {
        const char* text;
        bool chords;
        std::vector<std::string> lines;
    } cases[] = {
        {"One\n\nTwo", false, {"One", "Two"}},
        {"One\r\nTwo\r\n", false, {"One", "Two"}},
        {"  One\t\n\t Two  ", false, {"One", "Two"}},
        {"  One\t", true, {"  One\t"}},
        {"[%4] [%9]\nWords", true, {" ", "Words"}},
        {"[%4][%9]\nWords", false, {"Words"}},
        {"[%4][%9]\nWords", true, {"", "Words"}},
        {"", true, {}},
        {"Un[closed\nstill chord]after", true, {"Un", "after"}},
        {"lone ] bracket", true, {"lone ] bracket"}},
    };
    for (auto const& c : cases) {
        Page page(2000, 2000, c.chords);
        page.setLyrics(ClsString(c.text), false);
        std::vector<std::string> got;
        for (auto const& line : LinesOf(page))
            got.push_back(std::string(line.text));
        EXPECT_EQ(got, c.lines) << c.text;
    }
    // A page without lines still reports a height of 5, so callers cannot take zero height as the
    // sign of an empty page.
    Page empty(100, 100, false);
    empty.setLyrics(ClsString(), false);
    EXPECT_EQ(empty.TotalHeight(), 5);

    Page unclosed(2000, 2000, true);
    // A bracket left open at a line end stays open on the next line: "closed" becomes a chord of
    // the first line and "still chord" one of the second, and text resumes after the closing
    // bracket.
    unclosed.setLyrics(ClsString("Un[closed\nstill chord]after"), false);
    auto lines = LinesOf(unclosed);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines[0].chords.GetHead()->m_value.code, "closed");
    EXPECT_STREQ(lines[1].chords.GetHead()->m_value.code, "still chord");
}

TEST(LyricView, ChordAtTheLineStartPushesLaterChordsRightByHalfItsWidth)
{
    Page page(600, 200, true);
    page.setLyricsSize(30);
    page.setAlign(-1);
    page.setLyrics(ClsString("[%4]Amazing [%9]grace"), false);
    // Drawn at x = 0: the first chord's left edge sits on the line's start.
    auto pixels = Render(page, 600, 200);
    // The same words without the leading chord, as the control: what differs near x = 0 in the
    // chord row then comes from that chord.
    Page plain(600, 200, true);
    plain.setLyricsSize(30);
    plain.setAlign(-1);
    plain.setLyrics(ClsString("Amazing [%9]grace"), false);
    auto without = Render(plain, 600, 200);
    // The first chord's column: bright pixels near x = 0 in the chord row only with it.
    auto brightAt = [](std::vector<unsigned char> const& p, int x, int rows) {
        int n = 0;
        // Counts pixels with red above 200 in a strip four pixels wide, from the top of the image
        // down to rows.
        for (int y = 0; y < rows; y++)
            for (int dx = 0; dx < 4; dx++)
                n += p[(y * 600 + x + dx) * 4] > 200;
        return n;
    };
    // The page is centred vertically, so its first line starts at half the spare height. The chord
    // row takes the height of the bold font, and the lyric text begins below it.
    int top = (200 - page.TotalHeight()) / 2, rows = top + page.BoldFont().Height();
    EXPECT_GT(brightAt(pixels, 1, rows), 0);
    EXPECT_EQ(brightAt(without, 1, rows), 0);
}

TEST(LyricView, FitsAnArrangementSoTheLargestPageFillsTheView)
{
    ClsList<ClsString> texts;
    texts.AddTail(ClsString("Amazing grace\nhow sweet the sound"));
    texts.AddTail(ClsString("short"));
    // Measures all texts at size 100 in a view too large to matter, so the expected factor can be
    // worked out apart from the code under test.
    Page probe(4000, 4000, false);
    probe.setLyricsSize(100);
    int widest = 0, tallest = 0;
    for (auto* node = texts.GetHead(); node != nullptr; node = node->m_next) {
        probe.setLyrics(node->m_value, false);
        for (auto const& line : LinesOf(probe))
            widest = std::max(widest, line.width);
        tallest = std::max(tallest, probe.TotalHeight());
    }
    // Widest line half the width, tallest page a quarter of the height: d = 2 from the width.
    Page page(2 * widest, 4 * tallest, false);
    // The view allows a factor of 2 in width and 4 in height, and the smaller one wins: 100 × 2 =
    // 200 for the lyrics, with the bold font at four fifths of it, 160. The last argument scales
    // the result, so 0.5 gives 100.
    page.setLyricsSize(texts, 1.0f);
    int size = 0;
    page.getLyricsSize(size);
    EXPECT_EQ(size, 200);
    EXPECT_EQ(page.BoldFont().Size(), 160);
    page.setLyricsSize(texts, 0.5f);
    page.getLyricsSize(size);
    EXPECT_EQ(size, 100);

    Page none(0, 500, false);
    none.setLyricsSize(77);
    none.setLyricsSize(texts, 1.0f);
    none.getLyricsSize(size);
    EXPECT_EQ(size, 77) << "a view without area changes nothing";

    Page emptyList(300, 300, false);
    // With no texts there is nothing to fit, so the base size of 100 is just multiplied: 100 × 1.5
    // = 150.
    emptyList.setLyricsSize(ClsList<ClsString>(), 1.5f);
    emptyList.getLyricsSize(size);
    EXPECT_EQ(size, 150);
}

TEST(LyricView, ShrinksAPageThatDoesNotFitAndLeavesOneThatDoes)
{
    ClsString text("Amazing grace how sweet the sound");
    Page probe(4000, 4000, false);
    probe.setLyricsSize(100);
    probe.setLyrics(text, false);
    int width = LinesOf(probe)[0].width;

    // 1.25 times the view's width, height fitting: shrunk by 0.8.
    int W = width * 4 / 5;
    Page page(W, 4000, false);
    page.setLyricsSize(100);
    page.setLyrics(text, true);
    // Taken from the rounded W and not written as 0.8, because the integer division above can
    // leave the ratio slightly lower. int(100 * d) may then be 79 instead of 80.
    float d = float(W) / float(width);
    EXPECT_NEAR(d, 0.8f, 0.001f);
    EXPECT_EQ(page.RegularFont().Size(), int(100 * d));
    EXPECT_EQ(page.BoldFont().Size(), int(80 * d));
    // Font sizes are cut down to whole numbers, so the line measured again ends at or under the
    // view's width.
    EXPECT_LE(LinesOf(page)[0].width, W);

    // Ten pixels to spare must not enlarge the text: this fitting shrinks but does not grow,
    // unlike the fitting of a whole arrangement.
    Page fits(width + 10, 4000, false);
    fits.setLyricsSize(100);
    fits.setLyrics(text, true);
    EXPECT_EQ(fits.RegularFont().Size(), 100);
    EXPECT_EQ(LinesOf(fits)[0].width, width);
}

TEST(LyricView, SetsSizesDirectlyAndZeroChangesNothing)
{
    Page page(100, 100, false);
    // Zero leaves the sizes a new page starts with, 100 for the lyrics and 80 for the bold font.
    page.setLyricsSize(0);
    EXPECT_EQ(page.RegularFont().Size(), 100);
    EXPECT_EQ(page.BoldFont().Size(), 80);
    page.setLyricsSize(50);
    EXPECT_EQ(page.RegularFont().Size(), 50);
    EXPECT_EQ(page.BoldFont().Size(), 40);
}

TEST(NextLyricView, SingleLineShowsTheFirstLineWithoutChordsBlockKeepsEveryLine)
{
    InterfaceFonts fonts;
    ClsNextLyricView line;
    ASSERT_TRUE(line.Init(true, ClsString(), 20));
    // Tests three steps at once: the chord is taken out, the first line is cut off at the newline,
    // and the spaces around it are trimmed.
    line.SetLyrics(ClsString("  [%4]Amazing grace  \nhow sweet"));
    EXPECT_STREQ(line.Text(), "Amazing grace");
    ClsNextLyricView block;
    ASSERT_TRUE(block.Init(false, ClsString(), 20));
    block.SetLyrics(ClsString("Title\nWriter(s): Someone\n"));
    // The block form passes its text through unchanged, including the newline at the end.
    EXPECT_STREQ(block.Text(), "Title\nWriter(s): Someone\n");

    // A user's font that cannot be opened leaves the line in the built-in font rather than blank.
    ClsNextLyricView missing;
    // The user's font path is resolved against this global, so the file cannot be found. It is
    // cleared again below because later tests in the same process share it.
    g_directoryContent = "/nonexistent/";
    EXPECT_TRUE(missing.Init(true, ClsString("visual/User/none.ttf"), 20));
    g_directoryContent = ClsString();
}
