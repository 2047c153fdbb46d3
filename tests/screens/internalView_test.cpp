// The main window's root view inside a started application: the layouts on either side of 700 points and
// with the panel folded away (and a narrowed window that still shows the panel), the Hide button's
// fade-in and fade-out, swipes that move the playing list one section per press, the shortcuts sheet,
// the tab bar, the welcome pane signed in and out, the players' audio-problem question, and the download
// of the songs the user's arrangements and playlists need.
#include "appFixture.h"
#include "dataManager.h"
#include "database.h"
#include "downloadManager.h"
#include "loopbackServer.h"
#include "mainHost.h"
#include "multiPlayer.h"
#include "playingFixture.h"
#include "session.h"

#include <gtest/gtest.h>

namespace {

// Integer frame of a view. The defaulted equality compares all four numbers at once, so one
// EXPECT_EQ checks a whole layout.
struct Frame {
    int x, y, width, height;
    bool operator==(const Frame&) const = default;
};

// Reads the final values, where an animated view will come to rest, so a test can check a layout
// straight after causing it without waiting for the movement. Fractions are cut off by the casts.
Frame FrameOf(const ClsView& view)
{
    return {static_cast<int>(view.GetX().FinalValue()), static_cast<int>(view.GetY().FinalValue()),
            static_cast<int>(view.GetWidth().FinalValue()), static_cast<int>(view.GetHeight().FinalValue())};
}

// Tests for a direct child by comparing the parent's address, so a view nested deeper does not
// count. The view under test hides its parts by taking them out of the tree, which makes this the
// check for shown or hidden.
bool IsChildOf(const ClsView& child, const ClsView& parent)
{
    return child.GetParent().GetData() == &parent;
}

class InternalViewTest : public AppTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use
        // an application that did not start.
        ASSERT_TRUE(Start());
    }
    // The tests call this inside OnApp, because the view belongs to the running application and is
    // used on its thread.
    ClsInternalView& View() { return m_app->m_internalView; }
    // Sizes the view directly, without a window. OnApp hands back the lambda's result, so the new
    // layout is in place when this returns.
    void Resize(int width, int height)
    {
        OnApp([&] {
            View().SetSize(width, height);
            return true;
        });
    }
};

TEST_F(InternalViewTest, LayoutFollowsTheWidthAndThePanelState)
{
    // The expected result for one width. A frame left as {} stands for a part that is not shown,
    // and the loop does not compare it.
    struct Case {
        int width;
        bool hide;
        bool lyrics;
        Frame panel, preview;
    };
    // 700 is the widest narrow layout and 701 the first wide one. At 701 the panel keeps 400
    // points and the preview gets the remaining 701 - 400 = 301; with the panel folded away the
    // preview takes all 1000.
    const Case cases[] = {
        {700, false, false, {0, 0, 700, 600}, {}},
        {701, false, true, {0, 0, 400, 600}, {400, 0, 301, 600}},
        {1000, true, true, {}, {0, 0, 1000, 600}},
    };
    // The rows share one view and run in order. OnShowHide toggles the panel, so the row that
    // folds it away has to stay last, or the rows after it would start with the panel folded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Resize(c.width, 600);
        OnApp([&] {
            ClsInternalView& view = View();
            if (c.hide)
                view.OnShowHide(ClsPointer<ClsView>());
            // Depends on the width alone: it is true at 1000 with the panel folded away as well as
            // at 701 with it shown.
            EXPECT_EQ(view.canShowLyrics(), c.width > 700);
            EXPECT_EQ(IsChildOf(view.m_lyrics, view), c.lyrics);
            EXPECT_EQ(IsChildOf(view.m_panel, view), !c.hide);
            if (!c.hide) {
                EXPECT_EQ(FrameOf(view.m_panel), c.panel);
            }
            if (c.lyrics) {
                EXPECT_EQ(FrameOf(view.m_lyrics), c.preview);
            }
            if (c.lyrics) {
                // The button sits 5 points inside the preview's left edge: 400 + 5 = 405 beside
                // the panel, or 5 when the preview starts at 0. It shrinks from 80 to 30 wide once
                // the panel is folded. The frame is checked whether or not the button is in the
                // tree at that moment.
                EXPECT_EQ(FrameOf(view.m_hide), c.hide ? (Frame {5, 5, 30, 30}) : (Frame {405, 5, 80, 30}));
            }
            return true;
        });
    }
}

// A window narrowed with the panel folded away gets its panel back: it never shows nothing.
TEST_F(InternalViewTest, NarrowingWithThePanelHiddenShowsThePanelAgain)
{
    // The panel is folded away while the window is wide, so that the next resize crosses the
    // 700-point limit with it still folded.
    Resize(1000, 600);
    OnApp([&] { return View().OnShowHide(ClsPointer<ClsView>()); });
    Resize(600, 600);
    OnApp([&] {
        ClsInternalView& view = View();
        EXPECT_TRUE(IsChildOf(view.m_panel, view));
        EXPECT_EQ(FrameOf(view.m_panel), (Frame {0, 0, 600, 600}));
        EXPECT_FALSE(IsChildOf(view.m_lyrics, view));
        EXPECT_FALSE(IsChildOf(view.m_hide, view));
        return true;
    });
    // Widening again shows the panel beside the preview.
    Resize(1000, 600);
    OnApp([&] {
        // Narrowing ended the folded state itself, rather than overriding it for as long as the
        // window was narrow, so no second press is needed here.
        EXPECT_TRUE(View().IsPanelShown());
        EXPECT_EQ(FrameOf(View().m_lyrics), (Frame {400, 0, 600, 600}));
        return true;
    });
}

TEST_F(InternalViewTest, HideButtonShowsOnMovesOutsideThePanelAndFadesOutAfterTheTicks)
{
    Resize(1000, 600);
    OnApp([&] {
        ClsInternalView& view = View();
        // The panel covers x from 0 to 399, so 399 is the last point over it and 400 the first
        // outside.
        view.OnMouseMove(399, 300);
        EXPECT_FALSE(IsChildOf(view.m_hide, view)) << "over the panel";
        view.OnMouseMove(400, 300);
        EXPECT_TRUE(IsChildOf(view.m_hide, view));
        EXPECT_EQ(view.m_hide.GetAlpha().FinalValue(), 1.0);
        // The ticks are delivered by hand instead of waiting for a timer. Tick 0 starts the fade:
        // the alpha heads for 0 but the button stays in the tree so that the fade can be seen.
        // Tick 1 then takes it out.
        view.OnMessage(0, nullptr);
        EXPECT_EQ(view.m_hide.GetAlpha().FinalValue(), 0.0);
        EXPECT_TRUE(IsChildOf(view.m_hide, view));
        view.OnMessage(1, nullptr);
        EXPECT_FALSE(IsChildOf(view.m_hide, view));
        return true;
    });
    // Narrow windows never show it.
    Resize(700, 600);
    OnApp([&] {
        // At 700 points the panel fills the window, so x = 600 lies over it, though it would be
        // outside the panel in a wide window.
        View().OnMouseMove(600, 300);
        EXPECT_FALSE(IsChildOf(View().m_hide, View()));
        return true;
    });
}

TEST_F(InternalViewTest, ShortcutsSheetListsTheKeysUntilDontShowAgainIsChosen)
{
    Resize(1000, 600);
    // Folding the panel away is what brings up the sheet.
    OnApp([&] { return View().OnShowHide(ClsPointer<ClsView>()); });
    std::vector<Sheet> sheets = OnApp([&] { return Sheets(*m_app); });
    // Fatal, because the lines below index the first sheet.
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].title, "Shortcuts");
    for (const char* key : {"Enter or Space - Start song or move to next slide", "Escape - Fade/stop song",
                            "Right or Down Arrow", "Left or Up Arrow", "Swipe Left", "Swipe Right"})
        EXPECT_NE(sheets[0].message.find(key), std::string::npos) << key;
    EXPECT_EQ(sheets[0].buttons, (std::vector<std::string> {"OK", "Don't Show Again"}));

    OnApp([&] {
        View().OnShortcutsDontShow(ClsPointer<ClsView>());
        // The handler was called directly and not through its button, so the sheet is still open
        // and has to be removed before the check that none appears.
        View().PopModal();
        // The first call brings the panel back and the second folds it away again, repeating the
        // step that opened the sheet before.
        View().OnShowHide(ClsPointer<ClsView>());
        View().OnShowHide(ClsPointer<ClsView>());
        return true;
    });
    // The fallback is 1, so reading 0 proves that the answer was written.
    EXPECT_EQ(Stored("showKeyboardShortcuts", 1L), 0);
    EXPECT_TRUE(OnApp([&] { return Sheets(*m_app); }).empty()) << "hiding no longer shows it";
    OnApp([&] {
        // Asking for the sheet outright still works after the answer is stored, but it then offers
        // only OK.
        View().showKeyboardShortcuts();
        return true;
    });
    sheets = OnApp([&] { return Sheets(*m_app); });
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].buttons, (std::vector<std::string> {"OK"}));
}

// The playing list's lined-up and upcoming rows, which a section move changes.
std::vector<unsigned long long> Position(const ClsPlayingQueue& queue)
{
    return {queue.Upcoming().m_section, queue.Upcoming().m_row, queue.LinedUp().m_section, queue.LinedUp().m_row};
}

TEST_F(InternalViewTest, HorizontalDragMovesOneSectionPerPressAndVerticalTravelMovesNone)
{
    ClsPointer<ClsArrangement> arrangement;
    // A section move needs an arrangement in the playing list; otherwise the position would have
    // nothing to change to.
    ASSERT_TRUE(OnApp([&] {
        arrangement = ClickSongArrangement();
        return !arrangement.IsNull() && View().m_playing.List().AddArrangement(arrangement);
    }));
    // At this width the panel ends at x = 400, so the presses and moves below all fall outside it.
    Resize(1000, 600);
    const ClsPlayingQueue& queue = m_app->m_internalView.m_playing.List().Queue();
    OnApp([&] {
        ClsInternalView& view = View();
        const auto start = Position(queue);
        // Straight down 100 points: no move.
        view.OnMouseDown(500, 100);
        // The pointer ends 120 points right and 100 down. The next press moves a section with only
        // 100 points of horizontal travel, so it is the vertical travel that rules this one out.
        view.OnMouseMove(620, 200);
        view.OnMouseUp(620, 200);
        EXPECT_EQ(Position(queue), start);
        // Rightwards: one move however far the pointer goes.
        view.OnMouseDown(500, 100);
        // 100 points across with 50 down still counts as a horizontal swipe.
        view.OnMouseMove(600, 150);
        const auto moved = Position(queue);
        EXPECT_NE(moved, start);
        // Another 200 points within the same press change nothing; a new press is needed for
        // another move.
        view.OnMouseMove(800, 150);
        EXPECT_EQ(Position(queue), moved);
        view.OnMouseUp(800, 150);
        // Leftwards goes back.
        view.OnMouseDown(600, 100);
        view.OnMouseMove(500, 100);
        view.OnMouseUp(500, 100);
        EXPECT_EQ(Position(queue), start);
        return true;
    });
}

TEST_F(InternalViewTest, AudioQuestionAnswersAreStored)
{
    OnApp([&] {
        View().OnChangeAudioToFast(ClsPointer<ClsView>());
        View().OnChangeAudioIgnore(ClsPointer<ClsView>());
        return true;
    });
    // The fallback of 0 differs from the expected -1, so a setting that was never written would
    // fail here. The next check works the same way.
    EXPECT_EQ(Stored("pitchChoice", 0L), -1);
    EXPECT_EQ(Stored("changeAudioIgnore", 0L), 1);
}

// The multi-track player's report of late audio is asked over the main window; each answer does what it says.
TEST_F(InternalViewTest, ThePlayersAudioProblemIsAskedAndEachAnswerIsStored)
{
    // The settings expected after each answer, both starting from 0: "Yes" changes only
    // pitchChoice, "Don't ask again" only changeAudioIgnore, and "No" neither.
    struct Case {
        const char* answer;
        long pitchChoice;
        long ignore;
    } cases[] = {{"Yes", -1, 0}, {"No", 0, 0}, {"Don't ask again", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        OnApp([] {
            // Both settings go back to 0 for each answer, so that one left by the previous round,
            // such as a stored "Don't ask again", cannot affect this one.
            ClsSettings::GetSingleton()->Set("pitchChoice", 0L);
            ClsSettings::GetSingleton()->Set("changeAudioIgnore", 0L);
            ClsMultiPlayer::GetSingleton()->AskAudioProblem();
            return true;
        });
        const std::vector<Sheet> sheets = OnApp([&] { return Sheets(*m_app); });
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0].title, s_audio_problem_title);
        EXPECT_EQ(sheets[0].message, s_audio_problem_message);
        EXPECT_EQ(sheets[0].buttons, (std::vector<std::string> {"Yes", "No", "Don't ask again"}));
        // Finds the button by its title and clicks it, so the link from button to handler is
        // tested too. The result is false when no open question has such a button.
        ASSERT_TRUE(OnApp([&] {
            for (auto* node = View().GetModals().GetHead(); node != nullptr; node = node->m_next)
                if (auto* sheet = dynamic_cast<ClsQuestionView*>(node->m_value.GetData()))
                    for (unsigned long i = 0; i < sheet->Buttons().GetCount(); i++)
                        if (sheet->Buttons()[i].m_pButton->Title().Text() == c.answer)
                            return sheet->Buttons()[i].m_pButton->OnClick(5, 5);
            return false;
        }));
        // No case expects the fallback of 9, so a missing setting cannot pass for a stored 0.
        EXPECT_EQ(Stored("pitchChoice", 9L), c.pitchChoice);
        EXPECT_EQ(Stored("changeAudioIgnore", 9L), c.ignore);
        // Answering also closes the question, which leaves the next round with exactly one sheet
        // to find.
        EXPECT_TRUE(OnApp([&] { return Sheets(*m_app); }).empty());
    }
}

// Counts the notices that data has changed. The test only constructs it around the call being
// measured and makes no registering call of its own.
struct ChangeCounter : ClsDataManagerTarget {
    void OnDataChange() override { changes++; }
    int changes = 0;
};

// The songs that the user's own arrangements and playlists play but that are not downloaded go to the
// download manager through their default arrangements, once each, and the screens are told; songs that
// are downloaded, needed by nobody, or reached only through another user's playlist stay out. With every
// needed song downloaded nothing is queued and nobody is told.
TEST_F(InternalViewTest, DownloadSongsQueuesTheDefaultArrangementsOfTheMissingSongsTheUserNeeds)
{
    // The download manager's first request (the session check) waits on a server that never answers, so
    // the queue stays as the view left it.
    LoopbackServer server({"stall"});
    // The host is a global that outlives this test, so it is kept here and put back at the end.
    const ClsString savedHost = g_host;
    ASSERT_TRUE(OnApp([&] {
        g_host.Format("127.0.0.1:%d", server.Port());
        ClsSession session;
        session.idUser = 9;
        ClsSession::SetCurrentSession(session);
        ClsDatabase* database = ClsDatabase::GetSingleton();
        // User 9 is signed in. Song 1 is reached through arrangement 11 and again through playlist
        // item 62, song 2 through arrangement 21, and song 3 only through item 61. Nobody needs
        // song 4, and song 5 is only in user 8's playlist. Item 63 has no arrangement and must add
        // nothing. Songs 1 to 3 start out downloaded.
        return database->ExecuteSQL("INSERT INTO Users (id, email, password, salt, name, stripeID, maxClients) "
                                    "VALUES (9, 'user@example.com', '', '', 'User', '', 2), "
                                    "(8, 'other@example.com', '', '', 'Other', '', 2)") &&
               database->ExecuteSQL("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, "
                                    "downloaded, key, composer) VALUES "
                                    "(1, 4001, 'com.example.Alpha', 'Alpha', 'Alpha', '', 3, 1, 'G', ''), "
                                    "(2, 4002, 'com.example.Bravo', 'Bravo', 'Bravo', '', 3, 1, 'G', ''), "
                                    "(3, 4003, 'com.example.Charlie', 'Charlie', 'Charlie', '', 3, 1, 'G', ''), "
                                    "(4, 4004, 'com.example.Delta', 'Delta', 'Delta', '', 3, 0, 'G', ''), "
                                    "(5, 4005, 'com.example.Echo', 'Echo', 'Echo', '', 3, 0, 'G', '')") &&
               database->ExecuteSQL("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, "
                                    "colourTo, capoPosition, pitchChange, tempoChange) VALUES "
                                    "(10, 1, NULL, 'Default', '', 0, 0, 0, 0, 0), (11, 1, 9, 'Mine', '', 0, 0, 0, 0, 0), "
                                    "(20, 2, NULL, 'Default', '', 0, 0, 0, 0, 0), (21, 2, 9, 'Mine', '', 0, 0, 0, 0, 0), "
                                    "(30, 3, NULL, 'Default', '', 0, 0, 0, 0, 0), "
                                    "(40, 4, NULL, 'Default', '', 0, 0, 0, 0, 0), "
                                    "(50, 5, NULL, 'Default', '', 0, 0, 0, 0, 0)") &&
               database->ExecuteSQL("INSERT INTO Playlists (id, idUser, name) VALUES (60, 9, 'Sunday'), "
                                    "(70, 8, 'Theirs')") &&
               database->ExecuteSQL("INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement, background, "
                                    "colourFrom, colourTo) VALUES (61, 60, 0, 30, '', 0, 0), (62, 60, 1, 11, '', 0, 0), "
                                    "(63, 60, 2, NULL, '', 0, 0), (64, 60, 3, 21, '', 0, 0), "
                                    "(71, 70, 0, 50, '', 0, 0)");
    }));

    struct Run {
        int changes;
        std::vector<long long> queued;
    };
    // Runs the command once and returns the notices it caused with the arrangement ids then in the
    // queue. That is the whole queue, not just what this run added.
    auto download = [&] {
        return OnApp([&] {
            ChangeCounter counter;
            View().OnDownloadSongs(ClsPointer<ClsView>());
            std::vector<long long> queued;
            for (auto* node = ClsDownloadManager::GetSingleton()->GetQueue().GetHead(); node != nullptr;
                 node = node->m_next)
                queued.push_back(node->m_value->m_id);
            // Sorted so that the expectation does not depend on the order of queueing.
            std::sort(queued.begin(), queued.end());
            return Run {counter.changes, queued};
        });
    };
    Run run = download();
    // Songs 4 and 5 are missing, but user 9 needs neither, so nothing happens.
    EXPECT_EQ(run.changes, 0);
    EXPECT_TRUE(run.queued.empty());

    ASSERT_TRUE(OnApp([] { return ClsDatabase::GetSingleton()->ExecuteSQL("UPDATE Songs SET downloaded = 0 WHERE id IN (1, 3)"); }));
    run = download();
    EXPECT_EQ(run.changes, 1);
    // Songs 1 and 3 are now missing, and their default arrangements 10 and 30 are queued. The
    // user's own arrangement 11 is not, and song 1 appears once although it is needed twice.
    EXPECT_EQ(run.queued, (std::vector<long long> {10, 30}));
    OnApp([&] {
        // The manager goes first, while the session and host it was working with are still in
        // place.
        ClsDownloadManager::Free();
        ClsSession::SetCurrentSession(ClsSession());
        g_host = savedHost;
        return true;
    });
}

TEST_F(InternalViewTest, TabBarHasFourEqualTabsWithSongsSelected)
{
    const std::vector<std::string> labels = OnApp([&] {
        std::vector<std::string> result;
        const ClsTabView& tabs = View().m_data.Tabs();
        for (unsigned long i = 0; i < tabs.GetTabs().GetCount(); i++) {
            // Equal weights are what give the four tabs equal widths.
            EXPECT_EQ(tabs.GetTabs()[i].m_weight, 1.0);
            EXPECT_EQ(tabs.GetTabs()[i].m_pButton->IsSelected(), i == 0);
            result.push_back(std::string(tabs.GetTabs()[i].m_pButton->GetLabel().Text()));
        }
        return result;
    });
    EXPECT_EQ(labels, (std::vector<std::string> {"Songs", "Arrangements", "Playlists", "Settings"}));
}

TEST_F(InternalViewTest, WelcomePaneShowsTheButtonsOnlyWhileSignedOut)
{
    // One signed-in state, where user 0 means signed out, with the logo's expected top.
    struct Case {
        long long user;
        bool buttons;
        int logoTop;
    };
    // The content is centred in 600 points. Signed out it is 350 tall, from the logo's top to the
    // end of the lower button (310 + 40), so it starts at 125. Signed in only the 150-point logo
    // is left, which starts at 225.
    for (const Case& c : {Case {0, true, (600 - 350) / 2}, Case {7, false, (600 - 150) / 2}}) {
        SCOPED_TRACE(c.user);
        OnApp([&] {
            ClsSession session;
            session.idUser = c.user;
            ClsSession::SetCurrentSession(session);
            // Welcome() gives read-only access, but the test has to size the pane and notify it.
            ClsEmptyView& pane = const_cast<ClsEmptyView&>(View().m_playing.Welcome());
            pane.SetSize(400, 600);
            // Tells the pane directly that data changed, so that it lays itself out for the
            // session just set.
            pane.OnDataChange();
            EXPECT_EQ(IsChildOf(pane.m_logIn, pane), c.buttons);
            EXPECT_EQ(IsChildOf(pane.m_signUp, pane), c.buttons);
            EXPECT_EQ(FrameOf(pane.m_logo), (Frame {125, c.logoTop, 150, 150}));
            if (c.buttons) {
                EXPECT_EQ(FrameOf(pane.m_signUp), (Frame {100, c.logoTop + 250, 200, 40}));
                EXPECT_EQ(FrameOf(pane.m_logIn), (Frame {100, c.logoTop + 310, 200, 40}));
            }
            return true;
        });
    }
    // Signs out again, so that user 7 does not carry over into later tests.
    OnApp([] {
        ClsSession::SetCurrentSession(ClsSession());
        return true;
    });
}

}  // namespace
