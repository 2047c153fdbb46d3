// The playing panel, its queue table and rows on the real arrangement player over a pumped null output:
// the rows' texts and drawn label, the rows taking the queue's labels and a progress bar that stays in the
// row, and the transport captions through key scenarios (the five presses of the left button, fading and
// playing back, resuming from End, the Talk countdown, a lost sound device), the panes and the switch.
#include "playingView.h"

#include "draw/drawItems.h"
#include "colourRGB.h"
#include "chordUtilities.h"
#include "page.h"
#include "utilities.h"
#include "playingFixture.h"
#include "support.h"

#include <string>
#include <vector>

namespace {


// One operator step of a key scenario and the captions of the left and right buttons after it.
struct KeyStep {
    // Selects how Keys() carries the step out: Key goes to OnKey, Space goes to OnString as a
    // blank, and Wait lets the player run on.
    enum { Key, Space, Wait } kind;
    // Read for Key steps; Space and Wait fill it with eKeyTab, which is not sent.
    eKey key;
    // Playing time pumped by a Wait step; 0 is allowed and just checks the captions as they stand.
    double seconds;
    // Expected result in the format of Captions(): left button, " | ", right button.
    const char* captions;
};

KeyStep Press(eKey key, const char* captions) { return {KeyStep::Key, key, 0, captions}; }
KeyStep Space(const char* captions) { return {KeyStep::Space, eKeyTab, 0, captions}; }
KeyStep Wait(double seconds, const char* captions) { return {KeyStep::Wait, eKeyTab, seconds, captions}; }

// Each test gets a fresh panel of 400 by 700 with an empty queue. The player, the song and Pump()
// come from the base fixture, and the tests drive the panel through its handlers instead of a
// window.
class PlayingViewTest : public PlayingSongFixture {
protected:
    // The base fixture comes first because the panel works on its player. Uppercase is switched
    // off so that captions compare in mixed case, and SetThis hands the panel its own pointer
    // before Init.
    void SetUp() override
    {
        PlayingSongFixture::SetUp();
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        ClsButtonIconTextView::s_use_uppercase = false;
        ClsButtonView::s_use_uppercase = false;
        m_panel = ClsPointer<ClsPlayingView>(new ClsPlayingView);
        m_panel->SetThis(ClsPointer<ClsView>(m_panel));
        m_panel->SetShow(true);
        m_panel->Init();
        m_panel->SetSize(400, 700);
    }
    // The panel is released before the base fixture takes its part down, the reverse of SetUp. The
    // uppercase flags are static and would otherwise carry over into later tests.
    void TearDown() override
    {
        m_panel = ClsPointer<ClsPlayingView>();
        ClsButtonIconTextView::s_use_uppercase = true;
        ClsButtonView::s_use_uppercase = true;
        PlayingSongFixture::TearDown();
    }

    // Each call appends one arrangement, which becomes a further section of the table. It goes
    // straight to the list, past the panel's own AddArrangement, so updateViews is called here to
    // bring captions and panes up to date.
    void Queue(std::initializer_list<const char*> sections)
    {
        ClsPointer<ClsArrangement> arrangement = Arrangement(sections);
        m_panel->List().AddArrangement(arrangement);
        m_panel->updateViews();
    }
    // Reads the titles as they are, without a refresh, so a panel that failed to update itself
    // shows up as a wrong caption.
    std::string Captions() const
    {
        return Text(m_panel->StopButton().GetTitle()) + " | " + Text(m_panel->PlayButton().GetTitle());
    }
    // Labels of the table's rows, "," between rows and "/" between sections.
    std::string Labels()
    {
        // Rows without a label still leave their separators, so position tells the row: "Next,,/,"
        // is a first section of three rows with Next on the first, then a section of two rows
        // without labels.
        std::string text;
        ClsPlayingListView& list = m_panel->List();
        for (unsigned long s = 0; s < list.GetSectionCount(); ++s) {
            if (s > 0)
                text += "/";
            for (unsigned long r = 0; r < list.GetRowCount(s); ++r) {
                playing::Item item;
                item.m_section = s;
                item.m_row = r;
                text += (r > 0 ? "," : "") + Text(list.Row(item)->GetExtraText());
            }
        }
        return text;
    }
    // The row is dereferenced without a check, so the caller must name one that is there; tests
    // unsure of the row count assert it first.
    ClsPlayingListRowView& RowAt(unsigned long section, unsigned long row)
    {
        playing::Item item;
        item.m_section = section;
        item.m_row = row;
        return *m_panel->List().Row(item);
    }
    // Panes are shown by attaching them to the panel and hidden by removing them. Looks at the
    // direct parent alone, and is still true for a pane that is fading out.
    bool IsChild(const ClsView& view) const { return view.GetParent().GetData() == m_panel.GetData(); }

    // Plays the steps in order against the same panel, so each caption depends on all steps before
    // it. A mismatch does not end the run; the first failing step is the one to look at.
    void Keys(const std::vector<KeyStep>& steps)
    {
        int n = 0;
        for (const KeyStep& step : steps) {
            // Steps are counted from 1 in the failure message.
            SCOPED_TRACE("step " + std::to_string(++n));
            if (step.kind == KeyStep::Key)
                EXPECT_TRUE(m_panel->OnKey(step.key, false, false));
            else if (step.kind == KeyStep::Space)
                EXPECT_TRUE(m_panel->OnString(" "));
            else
                Pump(step.seconds);
            // Checked straight after the step with no updateViews in between: the panel has to
            // follow keys and player reports by itself.
            EXPECT_EQ(Captions(), step.captions);
        }
    }

    // Moved by hand with Advance and SetMilliseconds, for the tests of pane fades and click pairs.
    TestClock m_clock;
    // Released in TearDown, or earlier by a test that looks at the panel's destruction.
    ClsPointer<ClsPlayingView> m_panel;
};

TEST(PlayingListRowTest, FirstLyricLineDropsChordsAndCutsAtTheFirstLineBreak)
{
    struct Case {
        const char* lyrics;
        // When true a carriage return ends the line as well. When false just "\n" does, so
        // "one\r\ntwo" keeps its "\r" and gives "one\r".
        bool crToo;
        const char* line;
    } const cases[] = {
        {"[G]Amazing [D]grace\r\nhow sweet", true, "Amazing grace"},
        {"\t Amazing grace  \nhow sweet", true, "Amazing grace"},
        {"one\rtwo\nthree", false, "one\rtwo"},
        {"one\r\ntwo", false, "one\r"},
        {"\nsecond line", true, ""},
        {"", true, ""},
    };
    // Blanks and tabs around the line are dropped too, and a text that opens with a line break
    // gives an empty line, not the second one.
    for (const Case& c : cases)
        EXPECT_EQ(Text(FirstLyricLine(c.lyrics, c.crToo)), c.line) << c.lyrics;
}

TEST_F(PlayingViewTest, RowsTakeTheirTextsFromSlotSectionPictureOrPause)
{
    ClsPointer<ClsArrangement> arrangement = Arrangement({"Intro", "Verse"});
    // With two sections in the arrangement, the head is the intro and the tail is the verse.
    ClsPointer<ClsArrangementSection> intro = arrangement->m_sections.GetHead()->m_value;
    ClsPointer<ClsArrangementSection> verse = arrangement->m_sections.GetTail()->m_value;
    // A name on the slot takes precedence over the name of the song section; the intro is left
    // unnamed for comparison.
    verse->name = "Opening Verse";
    ClsPointer<ClsPage> page(new ClsPage());
    page->idState = 602;
    page->lyrics = "[G]Amazing [D]grace\r\nhow sweet";
    // A page overridden in the slot supplies the detail text, in place of the song section's own
    // page that the intro shows.
    verse->m_overridden_pages.AddTail(page);

    ClsPlayingListRowView unnamed(arrangement, intro);
    EXPECT_EQ(Text(unnamed.GetText()), "Intro") << "an unnamed slot shows its song section's name";
    EXPECT_EQ(Text(unnamed.GetDetailText()), "Intro page");
    ClsPlayingListRowView named(arrangement, verse);
    EXPECT_EQ(Text(named.GetText()), "Opening Verse");
    EXPECT_EQ(Text(named.GetDetailText()), "Amazing grace");
    // Song sections that the arrangement does not use are kept in a list of their own, and a row
    // can be built from one just the same.
    ClsPlayingListRowView extra(arrangement, arrangement->m_unused_sections.GetHead()->m_value);
    EXPECT_EQ(Text(extra.GetText()), "Soft Break Down");
    EXPECT_EQ(Text(extra.GetDetailText()), "") << "a state without pages gives no detail text";

    // Start values that no row supplies, so that a GetPicture call that returns false can be seen
    // to leave the name alone.
    ClsString picture = "untouched";
    colourRGB from {1, 2, 3}, to {4, 5, 6};
    ClsPlayingListRowView pause;
    EXPECT_EQ(Text(pause.GetText()), "(Pause)");
    EXPECT_FALSE(pause.GetPicture(picture, from, to));
    EXPECT_EQ(Text(picture), "untouched");
    // An empty picture name with two colours is still a picture: GetPicture returns true and
    // overwrites the name with an empty one, and the row's text is a single blank, not "(Pause)".
    ClsPlayingListRowView gradient(ClsString(), colourRGB {200, 0, 0}, colourRGB {0, 0, 90});
    EXPECT_EQ(Text(gradient.GetText()), " ");
    ASSERT_TRUE(gradient.GetPicture(picture, from, to));
    EXPECT_EQ(Text(picture), "");
    EXPECT_TRUE(from == (colourRGB {200, 0, 0}));
    EXPECT_TRUE(to == (colourRGB {0, 0, 90}));
}

TEST_F(PlayingViewTest, RowDrawsItsLabelInLightGreyAtItsRightEnd)
{
    // Light grey pixels in the right half of a 400-point row, with and without a label.
    auto labelPixels = [](ClsPlayingListRowView& row) {
        row.SetShow(true);
        row.SetWidth(400);
        auto root = ClsViewDraw::Root(400, 64);
        // Drawing takes two stages: the row puts its items under the root, and root->Draw then
        // paints them on the surface.
        row.Draw(*root);
        ClsSurface surface;
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this lambda
        // returns a count.
        EXPECT_TRUE(surface.Alloc(400, 64, 1, 0));
        ClsRect dirty;
        int next = 0;
        root->Draw(surface, 255, ClsRect(0, 0, 400, 64), dirty, next);
        int count = 0;
        for (int y = 0; y < 64; ++y) {
            const unsigned char* line = surface.Pixels() + y * surface.Stride();
            // Four bytes a pixel; a pixel counts when its first three are equal and above 150. The
            // comparison adds 0 or 1. Starting at x = 200 leaves out the row's left half, where
            // its own text is.
            for (int x = 200; x < 400; ++x)
                count += line[x * 4] > 150 && line[x * 4] == line[x * 4 + 1] && line[x * 4] == line[x * 4 + 2];
        }
        return count;
    };
    ClsPointer<ClsPlayingListRowView> row(new ClsPlayingListRowView());
    row->SetThis(ClsPointer<ClsView>(row));
    // Without a label the count has to be exactly 0, which shows that nothing else in the right
    // half is light grey and makes the second count meaningful.
    EXPECT_EQ(labelPixels(*row), 0);
    row->SetExtraText("Keep Repeating");
    // A low bound instead of an exact count, so the test does not hang on how the glyphs are
    // rendered.
    EXPECT_GT(labelPixels(*row), 50);
}

TEST_F(PlayingViewTest, TableRowsShowTheQueueLabelsAndAProgressBarInsideTheRow)
{
    Queue({"Intro", "Verse", "End"});
    Queue({"Bridge", "End"});
    // Next stands on the first row of the first entry as soon as something is queued; adding a
    // second entry does not move it.
    EXPECT_EQ(Labels(), "Next,,/,");
    EXPECT_TRUE(RowAt(0, 0).IsSelectable());
    EXPECT_FALSE(RowAt(0, 1).IsSelectable()) << "the verse cannot open a song";

    ASSERT_TRUE(m_panel->OnKey(eKeyReturn, false, false));
    EXPECT_EQ(Labels(), "Playing,Next,/,");
    // The section starts half a second after the first tick: the bar waits at 0 rather than below it.
    const double width = RowAt(0, 0).GetWidth().FinalValue();
    ASSERT_GT(width, 0);
    EXPECT_EQ(RowAt(0, 0).GetProgress().CurrentValue(), 0);
    EXPECT_EQ(RowAt(0, 0).GetProgress().FinalValue(), width);
    // Half a second of lead plus 4 seconds of an 8-second intro: the bar should stand at 4 / 8 =
    // 0.5 of the width.
    Pump(4.5);
    // Brings the bars up to the present position before they are read.
    m_panel->List().UpdateAll();
    EXPECT_NEAR(RowAt(0, 0).GetProgress().CurrentValue() / width, 0.5, 0.05);
    EXPECT_EQ(RowAt(0, 1).GetProgress().CurrentValue(), 0);

    // 8.5 seconds in all, so the intro has just ended: its bar goes back to 0 and the verse's bar
    // has barely started.
    Pump(4);
    EXPECT_EQ(Labels(), ",Playing,Next/,");
    EXPECT_EQ(RowAt(0, 0).GetProgress().CurrentValue(), 0);
    EXPECT_LT(RowAt(0, 1).GetProgress().CurrentValue(), width * 0.1);
    EXPECT_EQ(RowAt(0, 1).GetProgress().FinalValue(), width);
}

TEST_F(PlayingViewTest, ExtraSongSectionsFollowWithTheirMarkOnlyWhenAsked)
{
    // Gives "+" for a row with an icon view among its direct children and "-" for one without, in
    // row order.
    auto marks = [&](unsigned long rows) {
        std::string text;
        for (unsigned long r = 0; r < rows; ++r) {
            bool marked = false;
            for (auto* node = RowAt(0, r).GetChildren().GetHead(); node != nullptr; node = node->m_next)
                marked = marked || dynamic_cast<ClsIconView*>(node->m_value.GetData()) != nullptr;
            text += marked ? "+" : "-";
        }
        return text;
    };
    Queue({"Intro", "Verse"});
    EXPECT_EQ(m_panel->List().GetRowCount(0), 2u);
    EXPECT_EQ(marks(2), "--");
    // Emptying the queue first makes the next arrangement section 0 again. The setting is changed
    // before that arrangement is queued, so its rows are built with it.
    ASSERT_TRUE(m_panel->OnClear({}));
    ClsSettings::GetSingleton()->Set("alwaysShowExtraSections", 1L);
    Queue({"Intro", "Verse"});
    // An ASSERT, since the lines below reach for row 2 and RowAt does not check that it exists.
    ASSERT_EQ(m_panel->List().GetRowCount(0), 3u);
    EXPECT_EQ(Text(RowAt(0, 2).GetText()), "Soft Break Down");
    EXPECT_EQ(marks(3), "--+");
}

TEST_F(PlayingViewTest, FivePressesOfTheLeftButtonEndTheSongThenFadeFasterThenStop)
{
    // With an empty queue the buttons keep their captions but have no callback, so pressing them
    // does nothing.
    EXPECT_EQ(Captions(), "Stop | Start");
    EXPECT_FALSE(m_panel->StopButton().HasCallback());
    EXPECT_FALSE(m_panel->PlayButton().HasCallback());
    Queue({"Intro", "Verse", "Intro", "Verse", "End"});
    // The left caption names what the next press will do. "End Song" lines up the End row, "Fade"
    // starts a fade, "Stop" and "Stop Quickly" each ask for a faster one, and the fifth Escape
    // finds no faster fade left.
    Keys({
        Wait(0, "Clear | Start"),
        Press(eKeyReturn, "Fade | Playing"),   // nothing leads from the intro to the end
        Wait(9, "End Song | Playing"),          // the verse plays
        Press(eKeyEscape, "Fade | Resume"),     // End lined up; the row it replaced can come back
        Press(eKeyEscape, "Stop | Play"),
        Press(eKeyEscape, "Stop Quickly | Play"),
        Press(eKeyEscape, "Stop Quickly | Play"),
        Press(eKeyEscape, "Clear | Start"),     // a fourth fade is refused: stopped at once
    });
    EXPECT_FALSE(m_player->isPlaying());
    // Stopping also drops the End row that was lined up; the queue is ready to start from its
    // first row again.
    EXPECT_EQ(Labels(), "Next,,,,");
}

TEST_F(PlayingViewTest, FadingDownAndBackUpThenResumingFromEnd)
{
    Queue({"Intro", "Verse", "Intro", "Verse", "End"});
    // Space does the work of the right button: it starts the song here and later calls the music
    // back from a fade.
    Keys({
        Space("Fade | Playing"),
        Wait(9, "End Song | Playing"),
        Press(eKeyEscape, "Fade | Resume"),
        Press(eKeyEscape, "Stop | Play"),
        Space("Fade | Play"),                   // the music comes back up
        Wait(1, "Fade | Resume"),               // at full volume: End is next and the intro resumable
        Press(eKeyReturn, "End Song | Playing"),
    });
    EXPECT_FALSE(m_panel->IsFading());
    // The last Return withdrew End, so the row it had replaced, the second intro, is next again
    // while the verse plays on.
    EXPECT_EQ(Labels(), ",Playing,Next,,");
}

TEST_F(PlayingViewTest, KeysOfTheTransport)
{
    Queue({"Intro", "Verse", "End"});
    Queue({"Bridge", "End"});
    EXPECT_TRUE(m_panel->OnKey(eKeyTab, false, false));
    // Keys, text and commands the panel has no use for return false, which tells the caller they
    // were not handled.
    EXPECT_FALSE(m_panel->OnKey(eKeyHome, false, false));
    EXPECT_FALSE(m_panel->OnString("a"));
    ClsString pasted = "x";
    EXPECT_FALSE(m_panel->OnCommand(eCommandPaste, pasted));
    // Down goes from the intro past the verse to End, as the verse cannot open a song.
    EXPECT_TRUE(m_panel->OnKey(eKeyDown, false, false));
    EXPECT_EQ(Labels(), ",,Next/,");
    // Right moves on to the first row of the next entry.
    EXPECT_TRUE(m_panel->OnKey(eKeyRight, false, false));
    EXPECT_EQ(Labels(), ",,/Next,");
    // Up and Left are checked together: after both, the choice is back on the first row of the
    // first entry.
    EXPECT_TRUE(m_panel->OnKey(eKeyUp, false, false));
    EXPECT_TRUE(m_panel->OnKey(eKeyLeft, false, false));
    EXPECT_EQ(Labels(), "Next,,/,");
    // Escape while stopped lines up the End row when the player accepts it.
    EXPECT_TRUE(m_panel->OnKey(eKeyEscape, false, false));
    // It is the End row of the entry that was chosen, not that of the second one.
    EXPECT_EQ(Labels(), ",,Next/,");
    EXPECT_EQ(Captions(), "Clear | Start");
}

TEST_F(PlayingViewTest, TalkCountsDownUntilTheSectionChanges)
{
    Queue({"Intro", "Verse", "End"});
    EXPECT_TRUE(m_panel->TalkButton().HasCallback()) << "the song has a section to talk over";
    EXPECT_TRUE(m_panel->FullButton().IsSelected());
    ASSERT_TRUE(m_panel->OnKey(eKeyReturn, false, false));
    // Takes the play past the half second of lead, into the intro, before Talk is asked for.
    Pump(1);
    ASSERT_TRUE(m_panel->OnTalk({}));
    EXPECT_TRUE(m_panel->TalkButton().IsSelected());
    EXPECT_FALSE(m_panel->FullButton().IsSelected());
    EXPECT_EQ(Text(m_panel->FullButton().GetTitle()), "Full");
    EXPECT_TRUE(m_panel->IsCountingDown());
    long long first = 0, later = 0;
    // rfind with position 0 tests whether the title starts with the text. The prefix has 8
    // characters, so substr(8) leaves the number.
    ASSERT_EQ(Text(m_panel->TalkButton().GetTitle()).rfind("Talk in ", 0), 0u) << Text(m_panel->TalkButton().GetTitle());
    first = std::stoll(Text(m_panel->TalkButton().GetTitle()).substr(8));
    Pump(3);
    // Message 1 is the countdown tick, sent by hand so that the caption is renewed at a known
    // moment.
    m_panel->OnMessage(1, nullptr);
    later = std::stoll(Text(m_panel->TalkButton().GetTitle()).substr(8));
    EXPECT_EQ(first - later, 3);
    // Three of the seconds have passed already, and one more carries the play over the change.
    // With a first reading of 8, 8 - 3 + 1 = 6 seconds are pumped.
    Pump(first - 3 + 1);
    m_panel->OnMessage(1, nullptr);
    EXPECT_EQ(Text(m_panel->TalkButton().GetTitle()), "Talk") << "the break-down plays";
    EXPECT_FALSE(m_panel->IsCountingDown());
    // The way back counts down in the same manner, now on the Full button.
    ASSERT_TRUE(m_panel->OnFull({}));
    EXPECT_EQ(Text(m_panel->FullButton().GetTitle()).rfind("Full in ", 0), 0u);
}

TEST_F(PlayingViewTest, AnArrangementWithoutAnEndGoesOnWithTheNextEntry)
{
    Queue({"Intro", "Verse"});
    Queue({"Bridge", "End"});
    ASSERT_TRUE(m_panel->OnKey(eKeyReturn, false, false));
    Pump(9);
    EXPECT_EQ(Labels(), ",Playing/Next,") << "the verse is the arrangement's last row: the next entry follows";
    // 13.5 seconds in all: the verse has ended and the second entry's bridge plays without any key
    // press.
    Pump(4.5);
    EXPECT_EQ(Labels(), ",/Playing,Next");
    // End is already the next row here, so there is nothing to line up and the left button offers
    // the fade at once.
    EXPECT_EQ(Captions(), "Fade | Playing");
    EXPECT_TRUE(m_player->isPlaying());
}

TEST_F(PlayingViewTest, AnArrangementWithoutAnEndStopsWhenNothingFollows)
{
    Queue({"Intro", "Verse"});
    // With no End row to line up, the left button stays at "Fade" during the verse, where an
    // arrangement with an End shows "End Song".
    Keys({
        Press(eKeyReturn, "Fade | Playing"),
        Wait(9, "Fade | Playing"),
        Wait(4.5, "Clear | Start"),   // the verse has played out
    });
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_EQ(Labels(), "Next,");
}

// The sound device goes away during the intro: the play ends, the panel is back at Start, and the verse does
// not play on a device opened afresh.
TEST_F(PlayingViewTest, ALostDeviceEndsThePlayAndThePanelIsBackAtStart)
{
    Queue({"Intro", "Verse", "End"});
    Keys({Press(eKeyReturn, "Fade | Playing"), Wait(2, "Fade | Playing")});
    // The cast is unchecked and relies on the fixture's player running on the null output.
    auto* output = static_cast<ClsAudioPlayerUnitNull*>(ClsMultiPlayer::GetSingleton()->GetOutput());
    output->LoseDevice();
    // The first wait lets the loss be noticed; the second would show a play that started again by
    // itself.
    Keys({Wait(0.2, "Clear | Start"), Wait(2, "Clear | Start")});
    EXPECT_FALSE(m_player->isPlaying());
    EXPECT_FALSE(output->isPlaying()) << "a device was opened again";
}

TEST_F(PlayingViewTest, EndSongWhileTheNextSectionIsScheduledLinesEndUpBehindIt)
{
    Queue({"Intro", "Verse", "Intro", "Verse", "End"});
    // The intro ends at about 8.5 seconds, so after 8 seconds half a second of it is left, inside
    // the stretch in which the next section can no longer be exchanged.
    Keys({
        Press(eKeyReturn, "Fade | Playing"),   // nothing leads from the intro to the end
        Wait(8, "Fade | Playing"),
    });
    ASSERT_TRUE(m_player->isCommitted()) << "the intro's last 600 ms: the verse is scheduled";
    m_panel->updateViews();   // as any report or countdown tick does: End can follow the scheduled verse
    EXPECT_EQ(Captions(), "End Song | Playing");
    Keys({Press(eKeyEscape, "Fade | Resume")});
    EXPECT_FALSE(m_panel->IsFading()) << "no fade starts";
    // The verse keeps Next because it is already scheduled; End gets a label of its own and waits
    // one place further back.
    EXPECT_EQ(Labels(), "Playing,Next,,,Lined Up");
    Keys({Wait(1, "Fade | Resume")});
    // Once the verse plays, End moves up from "Lined Up" to "Next".
    EXPECT_EQ(Labels(), ",Playing,,,Next");
    Pump(4);
    // The second intro and the second verse were skipped.
    EXPECT_EQ(Labels(), ",,,,Playing");
}

TEST_F(PlayingViewTest, TalkCountdownCountsTheSecondsStillToBeHeardAtAnyTempo)
{
    // The song's own tempo, a slower one and a faster one: a countdown in unscaled song time would
    // be right for the first alone.
    for (long tempo : {0L, -25L, 50L}) {
        SCOPED_TRACE("tempo " + std::to_string(tempo));
        ClsPointer<ClsArrangement> arrangement = Arrangement({"Intro", "Verse", "End"}, tempo);
        m_panel->List().AddArrangement(arrangement);
        ASSERT_TRUE(m_panel->OnKey(eKeyReturn, false, false));
        Pump(1);
        ASSERT_TRUE(m_panel->OnTalk({}));
        // The number on the Talk button after each further 100 ms heard, until the break-down plays.
        std::vector<long long> shown;
        // At most 200 readings, or 20 seconds, so a countdown that does not end cannot hang the
        // test.
        for (int i = 0; i < 200; ++i) {
            Pump(0.1);
            m_panel->OnMessage(1, nullptr);
            const std::string title = Text(m_panel->TalkButton().GetTitle());
            if (title == "Talk")
                break;
            ASSERT_EQ(title.rfind("Talk in ", 0), 0u) << title;
            shown.push_back(std::stoll(title.substr(8)));
        }
        // More than two seconds of readings, so the number has to change on the way and the bounds
        // below are tried on both sides of a step.
        ASSERT_GT(shown.size(), 20u);
        // With k readings left before the change, between k - 1 and k tenths of a second were still to be
        // heard: n is the whole seconds of that, plus one.
        for (size_t i = 0; i < shown.size(); ++i) {
            // Counted back from the change: the last reading has 1 left. With 25 left both bounds
            // are 24 / 10 + 1 = 25 / 10 + 1 = 3; just at multiples of ten do they differ, as 10
            // left allows 1 or 2.
            const long long left = static_cast<long long>(shown.size() - i);
            EXPECT_GE(shown[i], (left - 1) / 10 + 1) << left << " tenths before the change";
            EXPECT_LE(shown[i], left / 10 + 1) << left << " tenths before the change";
        }
        // The player has to stop first, as OnClear refuses while it plays.
        m_player->Stop(true);
        ASSERT_TRUE(m_panel->OnFull({}));   // the next queue starts in Full again
        ASSERT_TRUE(m_panel->OnClear({}));
    }
}

// Chords of a song played with a key change (and a capo) are spelled as the shown key's signature has
// them: the tonic, fourth and fifth of the song's key as the lyrics show them.
TEST_F(PlayingViewTest, PlayedChordsAreSpelledInTheShownKey)
{
    struct Case {
        const char* key;
        // The shown key is the song's key raised by the pitch change and lowered by the capo: C
        // with pitch 1 and capo 3 is 1 - 3 = -2 semitones, which gives Bb.
        long pitch, capo;
        const char* chords;
    } const cases[] = {
        {"D", 1, 0, "Eb Ab Bb"}, {"G", 1, 0, "Ab Db Eb"}, {"A", 1, 0, "Bb Eb F"},
        {"C", 3, 0, "Eb Ab Bb"}, {"E", 6, 0, "Bb Eb F"},  {"C", 1, 3, "Bb Eb F"},
        {"Cm", 1, 0, "C#m F#m G#m"}, {"Am", 1, 0, "Bbm Ebm Fm"}, {"F", 2, 0, "G C D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.pitch) + " capo " + std::to_string(c.capo));
        // Set before the arrangement is built and queued, so the pages are made with this key.
        m_song->key = c.key;
        ClsPointer<ClsArrangement> arrangement = Arrangement({"Intro", "Verse", "End"});
        arrangement->pitchChange = c.pitch;
        arrangement->capoPosition = c.capo;
        m_panel->List().AddArrangement(arrangement);
        ASSERT_TRUE(m_panel->OnKey(eKeyReturn, false, false));
        Pump(1);
        // Guards the next line, which takes the tail of the list and would have nothing to
        // dereference.
        ASSERT_FALSE(m_panel->Lyrics().Pages().IsEmpty());
        const ClsLyricView& page = *m_panel->Lyrics().Pages().GetTail()->m_value;
        const bool minor = c.key[std::string(c.key).size() - 1] == 'm';
        const int tonic = noteToCode(c.key);
        std::string chords;
        // Semitones above the tonic: 0 is the tonic itself, 5 the fourth and 7 the fifth.
        for (int above : {0, 5, 7}) {
            ClsString code;
            // Builds a chord code of a percent sign, one hexadecimal digit for the note and an
            // optional "m". Note codes run from 1 to 12, so 1 is taken off before the modulo and
            // put back after it: tonic 10 with 5 above gives 14 % 12 + 1 = 3.
            code.Format("%%%c%s", intToHex((tonic + above - 1) % 12 + 1), minor ? "m" : "");
            // The code is in the song's key; the page's own shift and its choice of sharps or
            // flats turn it into the text the singer sees.
            chords += (chords.empty() ? "" : " ") + Text(codeToChord(code, page.KeyShift(), page.SharpSpelling()));
        }
        EXPECT_EQ(chords, c.chords);
        m_player->Stop(true);
        ASSERT_TRUE(m_panel->OnClear({}));
    }
}

// Stands in for the window around the panel: it answers whether there is room for the lyrics and
// notes, in order, what the panel asked it to open.
class WideHost : public ClsPlayingPanelHost {
public:
    bool CanShowLyrics() override { return wide; }
    void ShowDisplaySettings() override { opened.push_back("display"); }
    void ShowAudioSettings() override { opened.push_back("audio"); }
    void ShowArrangement(ClsPointer<ClsArrangement> arrangement) override { opened.push_back(Text(arrangement->name)); }
    // A plain flag that tells the panel nothing when it changes; the test follows it with SetSize,
    // which lays the panel out anew.
    bool wide = false;
    std::vector<std::string> opened;
};

TEST_F(PlayingViewTest, PanesFadeAndTheSwitchGoesWithTheWideLayout)
{
    WideHost host;
    m_panel->SetHost(&host);
    EXPECT_TRUE(IsChild(m_panel->Welcome()));
    EXPECT_FALSE(IsChild(m_panel->List()));
    Queue({"Intro", "Verse", "End"});
    // During the fade the old and the new pane are both attached, so the list is there while the
    // welcome pane is still on its way out.
    EXPECT_TRUE(IsChild(m_panel->List()));
    EXPECT_TRUE(m_panel->IsHiding());
    m_clock.Advance(500);
    // Message 0 is the fade's tick. Moving the clock alone removes nothing; the tick sees that the
    // time is up and takes the old pane out.
    m_panel->OnMessage(0, nullptr);
    EXPECT_FALSE(IsChild(m_panel->Welcome())) << "faded out and removed";
    EXPECT_FALSE(m_panel->IsHiding());
    // The caption names the pane a press would bring, not the one on show: "Lyrics" over the list,
    // "Sections" over the lyrics.
    EXPECT_EQ(Text(m_panel->ModeButton().Title().Text()), "Lyrics");

    ASSERT_TRUE(m_panel->OnMode({}));
    EXPECT_EQ(m_panel->Showing(), 0);
    EXPECT_EQ(Text(m_panel->ModeButton().Title().Text()), "Sections");
    EXPECT_TRUE(IsChild(m_panel->Lyrics()));
    m_clock.Advance(500);
    m_panel->OnMessage(0, nullptr);
    EXPECT_FALSE(IsChild(m_panel->List()));

    // Set before SetSize, since that call is where the new layout is chosen.
    host.wide = true;
    m_panel->SetSize(900, 700);
    EXPECT_EQ(m_panel->Showing(), 1);
    // The button is taken off the panel in the wide layout, yet its title is still kept up to
    // date.
    EXPECT_FALSE(IsChild(m_panel->ModeButton()));
    EXPECT_EQ(Text(m_panel->ModeButton().Title().Text()), "Both");
    EXPECT_TRUE(IsChild(m_panel->List()));

    auto root = ClsViewDraw::Root(900, 700);
    // Draws the whole wide layout once; no pixels are compared, it just has to run through.
    m_panel->Draw(*root);
    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(900, 700, 1, 0));
    ClsRect dirty;
    int next = 0;
    root->Draw(surface, 255, ClsRect(0, 0, 900, 700), dirty, next);

    m_panel->OnDisplaySettings({});
    m_panel->OnAudioSettings({});
    EXPECT_EQ(host.opened, (std::vector<std::string> {"display", "audio"}));
}

TEST_F(PlayingViewTest, ClearEmptiesTheQueueOnlyWhileStopped)
{
    Queue({"Intro", "Verse", "End"});
    ASSERT_TRUE(m_panel->OnKey(eKeyReturn, false, false));
    // While playing the request is refused and the queue stays as it was.
    EXPECT_FALSE(m_panel->OnClear({}));
    EXPECT_TRUE(m_panel->List().Queue().HasArrangements());
    // Stops the player directly and not through a button; the captions follow because the panel
    // listens to the player.
    m_player->Stop(true);
    EXPECT_EQ(Captions(), "Clear | Start");
    EXPECT_TRUE(m_panel->OnClear({}));
    EXPECT_FALSE(m_panel->List().Queue().HasArrangements());
    EXPECT_EQ(Captions(), "Stop | Start");
    EXPECT_FALSE(m_panel->TalkButton().HasCallback());
    EXPECT_TRUE(IsChild(m_panel->Welcome()));
}

TEST_F(PlayingViewTest, ClicksReachTheQueueThroughTheTableAndASecondQuickOnePreviews)
{
    Queue({"Intro", "Verse", "End"});
    // A fixed starting point, from which the gaps between the clicks below are counted.
    m_clock.SetMilliseconds(10000);
    EXPECT_FALSE(RowAt(0, 1).OnClick(5, 5)) << "declined, and the verse is not selectable while stopped";
    EXPECT_EQ(Labels(), "Next,,");
    // 399 ms after the first click still makes a pair, even though that first click was declined.
    m_clock.Advance(399);
    RowAt(0, 1).OnClick(5, 5);
    EXPECT_EQ(Labels(), "Next,Preview,");
    // A full second later a new pair begins: this click alone leaves the preview on, and the one
    // 100 ms after it takes it off.
    m_clock.Advance(1000);
    RowAt(0, 1).OnClick(5, 5);
    m_clock.Advance(100);
    RowAt(0, 1).OnClick(5, 5);
    EXPECT_EQ(Labels(), "Next,,") << "the second click of a pair hides the preview again";
}

TEST_F(PlayingViewTest, PlaylistPicturesPausesAndLostArrangementsQueueWithoutArrangements)
{
    LogCapture log;
    ClsList<ClsPointer<ClsPlaylistItem>> items;
    ClsPointer<ClsPlaylistItem> picture(new ClsPlaylistItem());
    RGBtoLong(colourRGB {200, 0, 0}, picture->colourFrom);
    RGBtoLong(colourRGB {0, 0, 90}, picture->colourTo);
    ClsPointer<ClsPlaylistItem> lost(new ClsPlaylistItem());
    // An id with no stored arrangement behind it, so loading it finds nothing.
    lost->idArrangement = 999;
    lost->m_pArrangement = ClsPointer<ClsArrangementSimple>(new ClsArrangementSimple());
    lost->m_pArrangement->m_id = 999;
    items.AddTail(picture);
    // An item with neither picture nor arrangement becomes a pause.
    items.AddTail(ClsPointer<ClsPlaylistItem>(new ClsPlaylistItem()));
    items.AddTail(lost);
    EXPECT_TRUE(m_panel->AddPlaylistItems(items));
    // Each item makes a section with a single row, hence slashes and no commas.
    EXPECT_EQ(Labels(), "Next//");
    ClsString name;
    colourRGB from, to;
    ASSERT_TRUE(RowAt(0, 0).GetPicture(name, from, to));
    EXPECT_TRUE(from == (colourRGB {200, 0, 0}));
    EXPECT_EQ(Text(RowAt(1, 0).GetText()), "(Pause)");
    EXPECT_EQ(Text(RowAt(2, 0).GetText()), "(Pause)") << "an arrangement that is gone leaves a pause";

    ASSERT_TRUE(m_panel->OnKey(eKeyReturn, false, false));
    EXPECT_EQ(Labels(), "Showing/Next/");
    EXPECT_EQ(Captions(), "Stop | Resume") << "a gradient without a picture file holds like a pause";
    // Return moves on from an item that holds, here from the gradient to the pause.
    ASSERT_TRUE(m_panel->OnKey(eKeyReturn, false, false));
    EXPECT_EQ(Labels(), "/Pausing/Next");
    EXPECT_EQ(Captions(), "Stop | Resume");

    // An arrangement that can no longer be loaded is not queued.
    ClsPointer<ClsArrangement> gone = Arrangement({"Intro"});
    // Changing the id after the arrangement was made leaves it pointing at nothing stored, and
    // AddArrangement has to notice this and leave the queue alone.
    gone->m_id = 4242;
    EXPECT_FALSE(m_panel->AddArrangement(gone));
    EXPECT_EQ(Labels(), "/Pausing/Next");
}

// The panel leaves the player only as its own controller, and never brings a freed player back.
TEST_F(PlayingViewTest, ADestroyedPanelLeavesAnotherControllerAndAFreedPlayerAlone)
{
    // A second panel made while the first still lives takes over both the singleton pointer and
    // the role of the player's controller.
    ClsPointer<ClsPlayingView> successor(new ClsPlayingView);
    successor->SetThis(ClsPointer<ClsView>(successor));
    successor->Init();
    successor->SetSize(400, 700);
    // Destroying the older panel must clear neither of the two, as both now belong to the
    // successor.
    m_panel = ClsPointer<ClsPlayingView>();
    EXPECT_EQ(ClsPlayingView::s_pSingleton, successor.GetData());
    EXPECT_EQ(m_player->GetController(), successor.GetData()) << "the newer panel still hears the player";

    // Freed ahead of the panel on purpose, so that the panel's destructor runs with no player
    // there.
    ClsArrangementPlayer::Free();
    successor = ClsPointer<ClsPlayingView>();
    // GetExisting looks the player up without creating one, so the check itself cannot bring one
    // into being.
    EXPECT_EQ(ClsArrangementPlayer::GetExisting(), nullptr) << "no player made anew by the destructor";
}

}   // namespace
