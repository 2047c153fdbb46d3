// The lyrics display: cross-fades on the external screen only (frames sampled with the test clock), the
// removal tick, the layout from the margins, a font that cannot be opened, key spelling, credits and
// backgrounds.
#include "draw/drawItems.h"
#include "chordUtilities.h"
#include "lyricsView.h"
#include "settings.h"
#include "audioTestUnits.h"
#include "support.h"
#include "utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

class LyricsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
    }
    void TearDown() override
    {
        ClsArrangementPlayer::Free();
        ClsSettings::Free();
    }

    // The smoothness setting decides the fade: 2 gives the external screen 750 ms and 0 gives the
    // main window none. It is set after Init and before a test sends content.
    ClsPointer<ClsLyricsView> Make(bool external, int w = 400, int h = 300)
    {
        ClsPointer<ClsLyricsView> view(new ClsLyricsView);
        view->SetThis(ClsPointer<ClsView>(view));
        view->SetShow(true);
        view->SetSize(w, h);
        view->Init(external);
        view->setSmoothChanges(external ? 2 : 0);
        return view;
    }

    // The brightest red byte of each frame of one display list, rendered at the given times.
    std::vector<int> Frames(ClsView& view, std::vector<long long> const& times)
    {
        // The view is drawn once and its list replayed at each time, so the fades must be worked
        // out while the list is drawn and not when it is recorded.
        auto root = ClsViewDraw::Root(400, 300);
        view.Draw(*root);
        long long start = m_clock.Milliseconds();
        std::vector<int> brightest;
        for (long long t : times) {
            // The times count from the clock's value on entry, and the clock stays at the last one
            // afterwards. Steps that follow therefore start with that much of a fade already past.
            m_clock.SetMilliseconds(start + t);
            // A new surface for each time keeps an earlier, brighter frame from showing through.
            ClsSurface surface;
            EXPECT_TRUE(surface.Alloc(400, 300, 1, 0));
            ClsRect dirty;
            int next = 0;
            root->Draw(surface, 255, ClsRect(0, 0, 400, 300), dirty, next);
            int most = 0;
            for (long i = 0; i < surface.Size(); i += 4)
                most = std::max(most, int(surface.Pixels()[i]));
            brightest.push_back(most);
        }
        return brightest;
    }

    // Ticks every 100 ms of the test clock until the removal timer stops; the ticks taken.
    int TickUntilIdle(ClsLyricsView& view)
    {
        int ticks = 0;
        // The limit of 100 ends the loop if the timer does not stop, and the tick counts compared
        // in the tests then fail instead of hanging.
        while (view.IsTicking() && ticks < 100) {
            m_clock.Advance(100);
            // Stands in for the timer's message, so ticks depend on the test clock and not on real
            // time.
            view.OnMessage(0, nullptr);
            ticks++;
        }
        return ticks;
    }

    TempFolder m_data;
    // Declared after m_data because its initialiser reads that folder's path.
    ScopedEnvironment m_xdg {"XDG_DATA_HOME", m_data.Path().string().c_str()};
    TestClock m_clock;
};

} // namespace

TEST_F(LyricsViewTest, ExternalScreenCrossFadesOver750MsWhileTheMainWindowSwitchesAtOnce)
{
    auto external = Make(true);
    auto main = Make(false);
    EXPECT_EQ(external->FadeTime(), 750);
    EXPECT_EQ(main->FadeTime(), 0);
    for (auto* view : {static_cast<ClsLyricsView*>(external.GetData()), static_cast<ClsLyricsView*>(main.GetData())})
        view->lyricsChanged(ClsString("Amazing grace"));

    // White text on black shows the alpha directly: nothing at 0 ms, about 255 / 2 = 128 at half
    // of 750 ms, and full from 750 ms on.
    auto in = Frames(*external, {0, 375, 750, 1000});
    EXPECT_EQ(in[0], 0);
    EXPECT_NEAR(in[1], 128, 12);
    EXPECT_GE(in[2], 250);
    EXPECT_EQ(in[3], in[2]);
    auto mainIn = Frames(*main, {0, 750});
    EXPECT_GE(mainIn[0], 250);
    EXPECT_EQ(mainIn[1], mainIn[0]);

    // Clears out the pages and timers of the fade-in first, so that the samples below show the
    // fade-out alone.
    TickUntilIdle(*external);
    TickUntilIdle(*main);
    for (auto* view : {static_cast<ClsLyricsView*>(external.GetData()), static_cast<ClsLyricsView*>(main.GetData())})
        view->lyricsChanged(ClsString());
    // The same ramp backwards. The old page has to stay in the list while it fades, so frame 0 is
    // still bright.
    auto out = Frames(*external, {0, 375, 750});
    EXPECT_GE(out[0], 250);
    EXPECT_NEAR(out[1], 128, 12);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(Frames(*main, {0})[0], 0);
}

TEST_F(LyricsViewTest, RemovalTickDropsFadedPagesAndStopsItself)
{
    auto main = Make(false);
    main->lyricsChanged(ClsString("One"));
    EXPECT_TRUE(main->IsTicking());
    main->lyricsChanged(ClsString("Two"));
    // The replaced page is not removed in the call itself, even without a fade; that is left to
    // the tick.
    EXPECT_EQ(main->Pages().GetCount(), 2u);
    EXPECT_EQ(TickUntilIdle(*main), 1) << "with no fade the old page goes at the next tick";
    EXPECT_EQ(main->Pages().GetCount(), 1u);
    unsigned long shown = 0;
    // Removed children can leave null entries in the list, so only the filled ones are counted:
    // the remaining page and the backgrounds.
    for (auto* node = main->GetChildren().GetHead(); node != nullptr; node = node->m_next)
        shown += !node->m_value.IsNull();
    EXPECT_EQ(shown, 1u + main->Backgrounds().GetCount());

    main->lyricsChanged(ClsString("Two"));
    EXPECT_FALSE(main->IsTicking()) << "the same text changes nothing";

    auto external = Make(true);
    external->lyricsChanged(ClsString("One"));
    TickUntilIdle(*external);
    external->lyricsChanged(ClsString("Two"));
    // A fade of 750 ms checked every 100 ms is still running at tick 7 (700 ms) and is over at
    // tick 8 (800 ms), when the page goes and the timer stops.
    EXPECT_EQ(TickUntilIdle(*external), 8);
    EXPECT_EQ(external->Pages().GetCount(), 1u);
    // Empty lyrics fade the page out and make none; the next text fades nothing.
    external->lyricsChanged(ClsString());
    TickUntilIdle(*external);
    EXPECT_EQ(external->Pages().GetCount(), 0u);
    external->lyricsChanged(ClsString("Three"));
    EXPECT_EQ(external->Pages().GetCount(), 1u);
    // After empty lyrics there is no page left to fade out, so the new one stands alone and is not
    // marked as fading.
    EXPECT_EQ(external->Pages().GetTail()->m_value->m_fading, false);
}

TEST_F(LyricsViewTest, HiddenLyricsKeepTheirViewsAndCreditsStayVisible)
{
    auto external = Make(true);
    external->lyricsChanged(ClsString("Words"));
    external->nextLyricsChanged(ClsString("Next words"));
    external->ccliChanged(ClsString("Title\nCCLI #123"));
    TickUntilIdle(*external);
    external->setShowLyrics(false);
    TickUntilIdle(*external);
    // FinalValue is where the animation ends, so it can be checked without drawing a frame. The
    // views stay in their lists at alpha 0, ready to be shown again.
    EXPECT_EQ(external->Pages().GetTail()->m_value->GetAlpha().FinalValue(), 0.0);
    EXPECT_EQ(external->NextLines().GetTail()->m_value->GetAlpha().FinalValue(), 0.0);
    EXPECT_EQ(external->LicenceTexts().GetTail()->m_value->GetAlpha().FinalValue(), 1.0);
    // Text that arrives while lyrics are hidden still builds its page, at a final alpha of 0, so
    // it must not flash up on the screen.
    external->lyricsChanged(ClsString("More words"));
    TickUntilIdle(*external);
    EXPECT_EQ(external->Pages().GetCount(), 1u);
    EXPECT_EQ(external->Pages().GetTail()->m_value->GetAlpha().FinalValue(), 0.0);
}

TEST_F(LyricsViewTest, NewCreditsAndRemovalsAskForAFrameOnTheMainWindow)
{
    auto main = Make(false);
    auto root = ClsViewDraw::Root(400, 300);
    // Drawing clears the changed mark, which makes the first assertion below a real starting
    // point.
    main->Draw(*root);
    ASSERT_FALSE(main->IsChanged());
    main->ccliChanged(ClsString("Title\nCCLI #123"));
    EXPECT_TRUE(main->IsChanged());
    EXPECT_EQ(main->LicenceTexts().GetCount(), 1u);

    main->ccliChanged(ClsString("Other\nCCLI #123"));
    auto again = ClsViewDraw::Root(400, 300);
    // Clears the mark that the new credits set, so the one checked after the tick can only come
    // from the removal.
    main->Draw(*again);
    // One tick by hand is enough here, since the main window has no fade to wait for.
    main->OnMessage(0, nullptr);
    EXPECT_EQ(main->LicenceTexts().GetCount(), 1u);
    EXPECT_TRUE(main->IsChanged()) << "the removed credits must leave the screen";
}

TEST_F(LyricsViewTest, LaysChildrenOutFromTheMargins)
{
    auto main = Make(false, 1000, 600);
    // The first two margins are shares of the width and the last two of the height: 100 on each
    // side of 1000, and 30 above and below in 600.
    main->marginsChanged(0.1f, 0.1f, 0.05f, 0.05f);
    main->lyricsChanged(ClsString("Words"));
    main->nextLyricsChanged(ClsString("Next"));
    main->ccliChanged(ClsString("Credits"));
    // cW = 800: next inset 160, next size 20, next height 30; T = B = 30, cH = 540.
    auto frame = [](ClsView const& v) {
        return std::vector<int> {int(v.GetX().FinalValue()), int(v.GetY().FinalValue()), int(v.GetWidth().FinalValue()),
                                 int(v.GetHeight().FinalValue())};
    };
    // The page gives up the next line's height: 540 - 30 = 510. The next line starts at 100 + 160
    // = 260 and y = 600 - 30 - 30 = 540. The credits end on the bottom margin, 450 + 120 = 570.
    EXPECT_EQ(frame(*main->Pages().GetTail()->m_value), (std::vector<int> {100, 30, 800, 510}));
    EXPECT_EQ(frame(*main->NextLines().GetTail()->m_value), (std::vector<int> {260, 540, 640, 30}));
    EXPECT_EQ(frame(*main->LicenceTexts().GetTail()->m_value), (std::vector<int> {100, 450, 640, 120}));

    // Resizing has to lay out the existing children again without new content. The page becomes
    // 400 - 20 - 20 - 15 = 345 high and the credits end at 320 + 60 = 380.
    main->SetSize(500, 400);  // cW = 400: inset 80, size 10, height 15; B = 20
    EXPECT_EQ(frame(*main->LicenceTexts().GetTail()->m_value), (std::vector<int> {50, 320, 320, 60}));
    EXPECT_EQ(frame(*main->Pages().GetTail()->m_value), (std::vector<int> {50, 20, 400, 345}));

    auto narrow = Make(false, 39, 300);
    narrow->marginsChanged(0, 0, 0, 0);
    narrow->lyricsChanged(ClsString("Words"));
    // The next line's size is a fortieth of the content width, as 800 gave 20 and 400 gave 10. At
    // 39 it comes to 0 in whole numbers, so no height is set aside and the page keeps all 300.
    EXPECT_EQ(frame(*narrow->Pages().GetTail()->m_value), (std::vector<int> {0, 0, 39, 300}));
}

// A chosen font that cannot be used (its file gone after a clean-up or a restore without it, or a file that
// is no font) gives the pages the built-in font, and the log says why: before, every page measured and
// drew nothing.
TEST_F(LyricsViewTest, FontThatCannotBeOpenedGivesThePagesTheBuiltInFont)
{
    // The content folder is a global shared by all tests, so its value is put back at the end.
    const ClsString saved = g_directoryContent;
    g_directoryContent = ClsString((m_data.Path().string() + "/").c_str());
    std::filesystem::create_directories(m_data.Path() / "visual/User");
    // This file exists but holds HTML, so opening it as a font fails on its content, while
    // Gone.ttf fails because it is absent.
    std::ofstream(m_data.File("visual/User/Page.ttf")) << "<html><body>Not Found</body></html>\n";
    const std::string builtin = std::string(ResourceDirectory() + "inter-regular.ttf");
    for (const char* font : {"visual/User/Gone.ttf", "visual/User/Page.ttf"}) {
        SCOPED_TRACE(font);
        // Created inside the loop, so each font has to produce its own log line and cannot pass on
        // that of the one before.
        LogCapture log;
        auto main = Make(false);
        colourRGB white {255, 255, 255};
        // The font is chosen before the lyrics arrive, so the page is created with it and has to
        // fall back at that point.
        main->foregroundChanged(white, ClsString(font), 0, 1.2f);
        main->lyricsChanged(ClsString("Amazing grace\nhow sweet the sound"));
        const ClsLyricView& page = *main->Pages().GetTail()->m_value;
        EXPECT_EQ(std::string(page.RegularFont().Path()), builtin);
        EXPECT_GT(page.TotalHeight(), 50);
        EXPECT_GT(page.Lines().GetHead()->m_value.width, 0);
        EXPECT_GE(Frames(*main, {0})[0], 250);
        EXPECT_TRUE(log.Contains("The lyric font " + std::string(g_directoryContent) + font +
                                 " cannot be opened; the built-in font is used"));

        // The same fallback is checked on a page without the surrounding display: Init still
        // succeeds, and the bold font falls back to the bold built-in file, not the regular one.
        ClsLyricView alone;
        EXPECT_TRUE(alone.Init(ClsString(font)));
        EXPECT_EQ(std::string(alone.BoldFont().Path()), std::string(ResourceDirectory() + "inter-bold.ttf"));
    }
    g_directoryContent = saved;
}

TEST_F(LyricsViewTest, ChordsAreDrawnAtPitchChangeLessCapoAndSpelledInThatKey)
{
    // The shift is pitch minus capo, so D with a capo of 3 gives 0 - 3 = -3, shown as B. The
    // spelling follows the key that is shown and not the one the song is stored in.
    struct Case {
        const char* key;
        int pitch, capo;
        int shift;
        bool sharp;
    } cases[] = {
        {"F", 2, 2, 0, false},   // shown in F: flats (F raised by 4 would be A, sharps)
        {"F", 2, 0, 2, true},    // G
        {"D", 0, 3, -3, true},   // B
        {"F", 1, 0, 1, true},    // F# rather than Gb, whose fourth would be Cb
    };
    for (auto const& c : cases) {
        auto view = Make(false);
        view->lyricsChanged(ClsString("[%4]Words"));
        // Sent after the lyrics, so the key has to reach a page that already exists.
        view->keyChanged(ClsString(c.key), c.pitch, c.capo);
        auto const& page = *view->Pages().GetTail()->m_value;
        EXPECT_EQ(page.KeyShift(), c.shift) << c.key << c.pitch << c.capo;
        EXPECT_EQ(page.SharpSpelling(), c.sharp) << c.key << c.pitch << c.capo;
    }
}

// The root that lies letters letter names and semitones semitones above the tonic, spelled from the
// tonic's letter (the fourth is three letters and five semitones up, the fifth four and seven).
std::string Degree(std::string const& tonic, int letters, int semitones)
{
    static const int natural[7] = {0, 2, 3, 5, 7, 8, 10};   // A to G, semitones above A
    int letter = tonic[0] - 'A';
    // For a plain letter, tonic[1] reads the string's terminating null, and for a minor key the m;
    // neither matches, so the pitch stays natural.
    int pitch = natural[letter] + (tonic[1] == '#') - (tonic[1] == 'b');
    int target = (letter + letters) % 7;
    // Folds the difference into -6 to 5, the 18 being 12 to lift a negative remainder plus 6 to
    // centre the range. For F's fourth, F is 8 and the target B is 2: 8 + 5 - 2 = 11, then 29 % 12
    // - 6 = -1, which gives Bb.
    int accidental = ((pitch + semitones - natural[target]) % 12 + 18) % 12 - 6;
    // One of the two counts is zero or less, so sharps and flats are not mixed.
    return std::string(1, char('A' + target)) + std::string(std::max(accidental, 0), '#') +
           std::string(std::max(-accidental, 0), 'b');
}

TEST_F(LyricsViewTest, TonicFourthAndFifthAreSpelledInTheShownKeyForEveryKeyShiftAndCapo)
{
    // By semitone above A, each key as its signature writes it.
    const char* const keys[2][12] = {
        {"A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab"},
        {"Am", "Bbm", "Bm", "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m"},
    };
    auto view = Make(false);
    view->lyricsChanged(ClsString("Words"));
    // Mismatches are collected and compared once at the end, so a failure lists every wrong name
    // out of the 2 × 12 × 13 × 2 × 3 = 1872 combinations.
    std::vector<std::string> wrong;
    for (auto const& mode : keys) {
        for (int k = 0; k < 12; ++k) {
            for (int shift = -6; shift <= 6; ++shift) {
                for (int capo : {0, 3}) {
                    // The capo is added to the pitch so that it cancels out: the shown key depends
                    // on shift alone, and both capo values must give the same names.
                    view->keyChanged(ClsString(mode[k]), shift + capo, capo);
                    auto const& page = *view->Pages().GetTail()->m_value;
                    // Adding 12 before the second remainder keeps the index from going negative: A
                    // lowered by 6 gives -6, then 6, which is Eb.
                    std::string const shown = mode[((k + shift) % 12 + 12) % 12];
                    for (auto [letters, semitones] : {std::pair {0, 0}, std::pair {3, 5}, std::pair {4, 7}}) {
                        // Builds the stored chord in the song's own key, before the shift. The
                        // fourth of C is (3 + 5) % 12 + 1 = 9, so "%9", an F. The sum stays within
                        // 1 to 12, which fits one hex digit.
                        char code[3] = {'%', intToHex((k + semitones) % 12 + 1), 0};
                        std::string const name = static_cast<char const*>(
                            codeToChord(ClsString(code), page.KeyShift(), page.SharpSpelling()));
                        std::string const want = Degree(shown, letters, semitones);
                        if (name != want)
                            wrong.push_back(std::string(mode[k]) + (shift < 0 ? "" : "+") + std::to_string(shift) +
                                            " capo " + std::to_string(capo) + ": " + name + " for " + want);
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string> {});
}

TEST_F(LyricsViewTest, EveryBackgroundIsANewChildBeneathTheOldOneWhichFadesAndGoes)
{
    auto external = Make(true);
    external->lyricsChanged(ClsString("Words"));
    // Set before a background exists, so the value has to be remembered and given to the ones made
    // later.
    external->setBrightness(0.5);
    colourRGB from {0, 0, 0}, to {0, 0, 80};
    external->backgroundChanged(ClsString(), from, to);
    // Lets earlier backgrounds fade and go, so that the counts below start from one.
    TickUntilIdle(*external);
    ASSERT_EQ(external->Backgrounds().GetCount(), 1u);
    external->backgroundChanged(ClsString(), from, to);
    ASSERT_EQ(external->Backgrounds().GetCount(), 2u) << "the same background again is a new child";
    ClsBackgroundViewEx* newest = external->Backgrounds().GetTail()->m_value.GetData();
    EXPECT_EQ(newest->GetKind(), ClsBackgroundView::eGradient);
    EXPECT_EQ(newest->GetBrightness(), 0.5);
    // The new child takes the display's width at once, without waiting for another SetSize.
    EXPECT_EQ(int(newest->GetWidth().FinalValue()), 400);
    EXPECT_TRUE(external->Backgrounds().GetHead()->m_value->m_fading);
    ClsView* page = external->Pages().GetTail()->m_value.GetData();
    // Null entries of removed children are skipped, so the positions compared are those of live
    // views, from the bottom one up.
    std::vector<ClsView*> order;
    for (auto* node = external->GetChildren().GetHead(); node != nullptr; node = node->m_next)
        if (!node->m_value.IsNull())
            order.push_back(node->m_value.GetData());
    ASSERT_GE(order.size(), 3u);
    // Since the old background lies on top, its fade-out uncovers the new one, already at full
    // strength, and black does not show through between them.
    EXPECT_EQ(order[0], static_cast<ClsView*>(newest)) << "the new background goes beneath the old one";
    EXPECT_EQ(order.back(), page);
    TickUntilIdle(*external);
    EXPECT_EQ(external->Backgrounds().GetCount(), 1u);
    EXPECT_EQ(external->Backgrounds().GetTail()->m_value.GetData(), newest);
    // A change of brightness also has to reach the background that is already showing.
    external->setBrightness(0.25);
    EXPECT_EQ(newest->GetBrightness(), 0.25);
}

TEST_F(LyricsViewTest, ChoosesTheLyricsPointerOnlyOnTheExternalScreen)
{
    auto external = Make(true);
    auto main = Make(false);
    // Starts as a pointer that neither screen chooses, so the first check proves that the call
    // wrote it. The second call then has to replace the lyrics pointer with the arrow.
    ClsView::eCursor cursor = ClsView::eCursorHand;
    external->OnSetCursor(0, 0, cursor);
    EXPECT_EQ(cursor, ClsView::eCursorLyrics);
    main->OnSetCursor(0, 0, cursor);
    EXPECT_EQ(cursor, ClsView::eCursorArrow);
}
