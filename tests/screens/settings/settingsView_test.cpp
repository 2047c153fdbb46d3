// The settings screens inside a started application object: every row change of the display and audio
// pages reaches its stored key and its applied call, the two track switches are never both off, the
// Settings tab's auto-download toggle and the download prompt share one key, the prompt is never stacked,
// and against the development server on loopback the sign-out sends its DELETE and leaves "Login", a
// refused one changes nothing and always ends, and the diagnostics upload carries the log and a database
// without any session value.
#include "acknowledgementsView.h"
#include "appFixture.h"
#include "audioSettingsView.h"
#include "childProcess.h"
#include "client.h"
#include "database.h"
#include "displaySettingsView.h"
#include "downloadPromptView.h"
#include "jsonParser.h"
#include "multiPlayer.h"
#include "session.h"
#include "settingsRows.h"
#include "settingsView.h"
#include "textStyleView.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The control row tagged tag, or null.
template <class Row>
Row* Find(ClsTableView& table, int tag, unsigned long* sectionOut = nullptr, unsigned long* rowOut = nullptr)
{
    // The tables are asked row by row through GetRow, so the result depends on what the table
    // shows now; a row it leaves out is not found. The first match in section order wins.
    // sectionOut and rowOut are written on a match alone, so after a null result they still hold
    // whatever the caller put there.
    for (unsigned long section = 0; section < table.GetSectionCount(); section++) {
        for (unsigned long index = 0; index < table.GetRowCount(section); index++) {
            ClsPointer<ClsTableRowView> row;
            table.GetRow(section, index, row);
            auto* found = dynamic_cast<Row*>(row.GetData());
            // The cast comes first, so an empty row pointer or a row of another class is skipped
            // before its tag is read. A tag that exists on the page but on a different kind of row
            // therefore counts as not found.
            if (found == nullptr || row->m_tag != tag)
                continue;
            if (sectionOut != nullptr)
                *sectionOut = section;
            if (rowOut != nullptr)
                *rowOut = index;
            return found;
        }
    }
    return nullptr;
}

// Sets the control of the row tagged tag to value (a toggle's segment, a slider's value) and reports the
// change as the control would.
void Change(ClsTableView& table, int tag, double value)
{
    // The toggle lookup leaves both indices at 0 when it finds nothing, so the slider lookup
    // starts clean. A tag that matches neither is a non-fatal failure: this function returns, and
    // the caller goes on to its own checks, which will then normally fail too.
    unsigned long section = 0, row = 0;
    if (auto* toggle = Find<ClsTableToggleRowView>(table, tag, &section, &row))
        toggle->SetValue(static_cast<unsigned long>(value));
    else if (auto* slider = Find<ClsTableSliderRowView>(table, tag, &section, &row))
        slider->SetValue(value);
    else
        return ADD_FAILURE() << "no toggle or slider tagged " << tag;
    // The page is told the position, not the tag, so the indices must come from the same lookup
    // that found the control.
    table.OnRowChanged(section, row);
}

// -1 comes back when Get writes nothing, so an absent key and a stored -1 look alike here. Where
// that matters, ask IsSet first, as the download cases do.
double StoredNumber(const char* key)
{
    double value = -1;
    ClsSettings::GetSingleton()->Get(key, value);
    return value;
}

// The value read into the variant is thrown away; the answer is Get's result alone, which keeps an
// absent key apart from a stored 0.
bool IsSet(const char* key)
{
    ClsVariant value;
    return ClsSettings::GetSingleton()->Get(key, value);
}

// Each test gets its own started application. A failed Start is a fatal failure in SetUp, so
// GoogleTest skips the test body and Main() and Root() are not reached through a missing
// application.
class SettingsTest : public AppTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    // Both accessors hand out references into m_app, so they are called inside OnApp, where the
    // views may be touched.
    ClsInternalView& Main() { return m_app->m_internalView; }
    ClsSettingsView& Root() { return Main().m_data.m_settings; }

    // Runs check on the application thread until it holds (sockets are polled every 500 ms); false after 30 s.
    bool WaitOnApp(const std::function<bool()>& check)
    {
        // The limit uses the steady clock, so a change of the system time can neither shorten nor
        // stretch it. A check is not interrupted once begun, so the last one may end a little
        // after the limit.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (OnApp(check))
                return true;
            // The pause is on the test thread, outside OnApp, which leaves the application thread
            // free to handle its sockets between two checks.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// One row change and what it must cause. The value is both what the control is set to and what
// must be read back from the key, so a row whose stored number differs from its segment cannot be
// described here and is tested by hand, as the pitch algorithm is.
struct RowCase {
    const char* name;
    int tag;
    double value;
    const char* key;
    std::function<bool(ClsVelmoraApplication&)> applied;   // null: read later, nothing applied at once
};

// Runs the cases in order on one page without resetting anything, so a later case sees what the
// earlier ones left. The checks are non-fatal, and one broken row does not hide the rest. It
// touches views and settings directly, so call it from inside OnApp.
void RunRowCases(ClsTableView& page, ClsVelmoraApplication& app, std::initializer_list<RowCase> cases)
{
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Change(page, c.tag, c.value);
        EXPECT_DOUBLE_EQ(StoredNumber(c.key), c.value);
        if (c.applied) {
            EXPECT_TRUE(c.applied(app));
        }
    }
}

// Display changes are checked on three lyrics views: the main one, the one in the playing panel
// and the external screen. The rows for this device must move the first two and leave the third
// alone.
TEST_F(SettingsTest, DisplayRowsStoreTheirKeyAndApplyAtOnce)
{
    OnApp([&] {
        // The playing panel's display icon presents the page over the panel.
        Main().m_playing.OnDisplaySettings({});
        // The panel's own view plus the page just presented over it.
        EXPECT_EQ(Main().m_panel.GetStack().GetCount(), 2u);
        RunRowCases(Main().m_displaySettings, *m_app,
                    {{"chords", ClsDisplaySettingsView::eShowChords, 1, "showChordsInternal",
                      [](ClsVelmoraApplication& app) {
                          // Chords on this device must not appear on the external screen, which
                          // has its own key, showChordsExternal.
                          return app.m_internalView.m_lyrics.ShowsChords() &&
                                 app.m_internalView.m_playing.Lyrics().ShowsChords() &&
                                 !app.m_externalView.m_lyrics.ShowsChords();
                      }},
                     {"brightness", ClsDisplaySettingsView::eBrightness, 0.3, "brightnessInternal",
                      [](ClsVelmoraApplication& app) {
                          // Exact comparison works because the same double 0.3 is handed through
                          // unchanged; the external brightness must still be at its 1.0.
                          return app.m_internalView.m_lyrics.Brightness() == 0.3 &&
                                 app.m_internalView.m_playing.Lyrics().Brightness() == 0.3 &&
                                 app.m_externalView.m_lyrics.Brightness() == 1.0;
                      }},
                     {"extra sections", ClsDisplaySettingsView::eExtraSections, 1, "alwaysShowExtraSections", nullptr},
                     {"lyrics", ClsDisplaySettingsView::eShowLyrics, 0, "showLyrics",
                      [](ClsVelmoraApplication& app) { return !app.m_externalView.m_lyrics.ShowsLyrics(); }},
                     {"monitor off", ClsDisplaySettingsView::eMonitor, 0, "monitorSelection",
                      [](ClsVelmoraApplication& app) { return app.m_externalView.m_monitor == 0; }},
                     {"monitor 1", ClsDisplaySettingsView::eMonitor, 2, "monitorSelection",
                      [](ClsVelmoraApplication& app) { return app.m_externalView.m_monitor == 2; }},
                     {"window", ClsDisplaySettingsView::eFullScreen, 0, "monitorFullScreen",
                      [](ClsVelmoraApplication& app) { return !app.m_externalView.m_fullScreen; }}});

        // The CCLI number is stored as typed, an emptied field as an empty text.
        unsigned long section = 0, row = 0;
        // An edit row is neither a toggle nor a slider, so Change cannot drive it, and the test
        // sets the text and reports the change itself.
        auto* ccli = Find<ClsTableEditRowView>(Main().m_displaySettings, ClsDisplaySettingsView::eCcli, &section, &row);
        ASSERT_NE(ccli, nullptr);
        // The filled text comes first so that the empty one has something to overwrite; a page
        // that ignored empty input would leave "ABC-123" stored and fail the second round.
        for (const char* text : {"ABC-123", ""}) {
            ccli->SetEditText(text);
            Main().m_displaySettings.OnRowChanged(section, row);
            // The start value tells a stored empty text from a read that wrote nothing.
            ClsString stored("unset");
            EXPECT_TRUE(ClsSettings::GetSingleton()->Get("ccliNumber", stored));
            EXPECT_EQ(std::string(stored), text);
        }

        // A second opening rebuilds from the settings.
        Main().m_panel.PopView({});
        // The key is changed while the page is closed. The chords case above left it at 1, so a 0
        // on the reopened page can come only from reading the settings again.
        ClsSettings::GetSingleton()->Set("showChordsInternal", 0L);
        Main().m_playing.OnDisplaySettings({});
        EXPECT_EQ(Find<ClsTableToggleRowView>(Main().m_displaySettings, ClsDisplaySettingsView::eShowChords)->GetValue(),
                  0u);
        // Segment 2 is what the last monitor case stored, so this row shows that a choice survives
        // closing the page.
        EXPECT_EQ(Find<ClsTableToggleRowView>(Main().m_displaySettings, ClsDisplaySettingsView::eMonitor)->GetValue(),
                  2u);
    });
}

// The pages the settings reach open on the settings' own stack; the text page's colour is stored by the
// display page; Refresh All while a song plays is dropped and takes its spinner with it.
TEST_F(SettingsTest, PagesOpenOnTheStackAndADroppedRefreshEndsItsSpinner)
{
    // The stack is compared with its depth at the start, so the test does not depend on how many
    // views lie below the settings. Each page is popped again before the next row is tried, which
    // keeps depth + 1 the right count for both.
    OnApp([&] {
        ClsStackView* stack = settingsRows::StackOf(Root());
        ASSERT_NE(stack, nullptr);
        const size_t depth = stack->GetStack().GetCount();
        // Rows are chosen by position here: section 4, row 1 must be the acknowledgements and
        // section 2, row 0 the display page. Adding or moving rows on the Settings tab means
        // changing these numbers.
        Root().OnRowSelected(4, 1);
        ASSERT_EQ(stack->GetStack().GetCount(), depth + 1);
        EXPECT_NE(dynamic_cast<ClsAcknowledgementsView*>(stack->GetStack().GetTail()->m_value.m_pView.GetData()),
                  nullptr);
        stack->PopView({});

        Root().OnRowSelected(2, 0);
        ASSERT_EQ(stack->GetStack().GetCount(), depth + 1);
        auto* display = dynamic_cast<ClsDisplaySettingsView*>(stack->GetStack().GetTail()->m_value.m_pView.GetData());
        ASSERT_NE(display, nullptr);
        unsigned long section = 0, row = 0;
        // Looking for the base row class accepts any kind of row that carries the tag.
        ASSERT_NE(Find<ClsTableRowView>(*display, ClsDisplaySettingsView::eText, &section, &row), nullptr);
        // The colour is stored before the text page opens and removed once it is open. When the
        // key exists again afterwards, it must have been written by the change handler and not
        // left over from this line.
        ClsSettings::GetSingleton()->Set("foreground", colourRGB {10, 200, 30});
        display->OnRowSelected(section, row);
        ASSERT_EQ(stack->GetStack().GetCount(), depth + 2);
        auto* text = dynamic_cast<ClsTextChoiceView*>(stack->GetStack().GetTail()->m_value.m_pView.GetData());
        ASSERT_NE(text, nullptr);
        ClsSettings::GetSingleton()->Unset("foreground");
        unsigned long sizeSection = 0, sizeRow = 0;
        ASSERT_NE(Find<ClsTableRowView>(*text, ClsTextChoiceView::eSize, &sizeSection, &sizeRow), nullptr);
        // The change is reported for the size row, yet the colour must be stored as well: one
        // change on the text page saves its colour along with it.
        text->OnRowChanged(sizeSection, sizeRow);
        colourRGB stored;
        EXPECT_TRUE(ClsSettings::GetSingleton()->Get("foreground", stored));
        EXPECT_EQ(stored, static_cast<colourRGB>(text->GetColour()));
        // Two pops, the text page first and then the display page under it, bring the stack back
        // to its starting depth.
        stack->PopView({});
        stack->PopView({});
    });

    ASSERT_TRUE(PlayClickSong());
    OnApp([&] {
        // The spinner is checked in the same call on the application thread, so no later event can
        // have ended it: the dropped refresh has to clear it before OnRefreshAll returns.
        Root().OnRefreshAll({});
        EXPECT_FALSE(Root().IsBusy());
    });
}

// The counterpart of the display test: here the external screen must change while the internal
// views keep their chords and brightness.
TEST_F(SettingsTest, AdvancedDisplayRowsApplyToTheExternalScreenOnly)
{
    OnApp([&] {
        ClsPointer<ClsDisplayAdvancedSettingsView> page(new ClsDisplayAdvancedSettingsView);
        // The page is built on its own, without a stack to present it, so the test calls Init
        // itself before it looks for rows.
        page->Init();
        // A fresh installation: chords off, smooth changes auto, full brightness and zoom, always shown.
        using Page = ClsDisplayAdvancedSettingsView;
        EXPECT_EQ(Find<ClsTableToggleRowView>(*page, Page::eSmoothChanges)->GetValue(), 1u);
        EXPECT_EQ(Find<ClsTableSliderRowView>(*page, Page::eZoom)->GetValue(), 1.0);
        EXPECT_EQ(Find<ClsTableToggleRowView>(*page, Page::eShowScreen)->GetValue(), 1u);
        RunRowCases(*page, *m_app,
                    {{"chords", Page::eShowChords, 1, "showChordsExternal",
                      [](ClsVelmoraApplication& app) {
                          // The internal side is asked through its own getter, which must still
                          // say off although the external chords are now on.
                          return app.m_externalView.m_lyrics.ShowsChords() && !app.m_internalView.ShowChords();
                      }},
                     {"no fades", Page::eSmoothChanges, 0, "smoothChanges",
                      [](ClsVelmoraApplication& app) { return app.m_externalView.m_lyrics.FadeTime() == 0; }},
                     {"fades", Page::eSmoothChanges, 2, "smoothChanges",
                      [](ClsVelmoraApplication& app) { return app.m_externalView.m_lyrics.FadeTime() == 750; }},
                     {"brightness", Page::eBrightness, 0.4, "brightnessExternal",
                      [](ClsVelmoraApplication& app) {
                          return app.m_externalView.m_lyrics.Brightness() == 0.4 &&
                                 app.m_internalView.Brightness() == 1.0;
                      }},
                     {"zoom", Page::eZoom, 0.9, "zoom",
                      [](ClsVelmoraApplication& app) { return app.m_externalView.getZoom() == 0.9; }},
                     {"when playing", Page::eShowScreen, 0, "showExternalAlways",
                      [](ClsVelmoraApplication& app) { return !app.m_externalView.m_shouldShow; }}});
    });
}

TEST_F(SettingsTest, AudioRowsStoreTheirKeyAndReachThePlayer)
{
    OnApp([&] {
        // The key is set in advance so that its absence further down proves that the algorithm
        // change removed it; on a fresh installation it could simply never have been there.
        ClsSettings::GetSingleton()->Set("changeAudioIgnore", 1L);
        Main().m_playing.OnAudioSettings({});
        ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
        // The order matters. The main volume case brings the player to 0, and the talk case then
        // expects it still at 0: talkVolume is stored as 0.75 but must not reach the player's
        // volume at that moment. 0.25 has an exact float form, so comparing with == is sound.
        RunRowCases(Main().m_audioSettings, *m_app,
                    {{"vocals", ClsAudioSettingsView::eVocals, 0.25, "trackVocals",
                      [player](ClsVelmoraApplication&) { return player->getVolume(ClsRegion::eVocals) == 0.25f; }},
                     {"main volume", ClsAudioSettingsView::eMainVolume, 0, "mainVolume",
                      [player](ClsVelmoraApplication&) { return player->getVolume() == 0.0f; }},
                     {"talk", ClsAudioSettingsView::eTalkVolume, 0.75, "talkVolume",
                      [player](ClsVelmoraApplication&) { return player->getVolume() == 0.0f; }}});

        ClsPointer<ClsAudioAdvancedSettingsView> advanced(new ClsAudioAdvancedSettingsView);
        advanced->Init();
        using Page = ClsAudioAdvancedSettingsView;
        // A fresh installation shows segment 1, which by the offset of one is the choice 0.
        EXPECT_EQ(Find<ClsTableToggleRowView>(*advanced, Page::eAlgorithm)->GetValue(), 1u);
        RunRowCases(*advanced, *m_app,
                    {{"fade", Page::eFadeTime, 5.0, "fadeTime",
                      [player](ClsVelmoraApplication&) { return player->GetFadeTime() == 5.0f; }},
                     {"buffering", Page::eDoubleBuffer, 0, "useDoubleBuffer", nullptr}});
        // The algorithm's segments are the stored choice plus one; a change lets the audio question come again.
        Change(*advanced, Page::eAlgorithm, 2);
        // Segment 2 stores 2 - 1 = 1.
        EXPECT_EQ(StoredNumber("pitchChoice"), 1);
        EXPECT_FALSE(IsSet("changeAudioIgnore"));
        // The opposite direction: a stored -1 must show as segment -1 + 1 = 0. The page reads the
        // key again in ReloadAll, so setting it alone would not move the toggle.
        ClsSettings::GetSingleton()->Set("pitchChoice", -1L);
        advanced->ReloadAll();
        EXPECT_EQ(Find<ClsTableToggleRowView>(*advanced, Page::eAlgorithm)->GetValue(), 0u);
    });
}

// Turning one switch off while the other is off turns the other on. From main 1 and acoustic 0,
// main off gives 0 and 1; from 0 and 1, acoustic off gives 1 and 0. With both on, the other one
// simply stays on.
TEST_F(SettingsTest, MainTrackAndAcousticGuitarsAreNeverBothOff)
{
    struct Case {
        long main, acoustic;   // stored before
        int tag;               // the switch turned off
        long mainAfter, acousticAfter;
    };
    const Case cases[] = {{1, 1, ClsAudioSettingsView::eTrackMain, 0, 1},
                          {1, 0, ClsAudioSettingsView::eTrackMain, 0, 1},
                          {0, 1, ClsAudioSettingsView::eTrackAcoustic, 1, 0},
                          {1, 1, ClsAudioSettingsView::eTrackAcoustic, 1, 0}};
    OnApp([&] {
        ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
        ClsPointer<ClsAudioSettingsView> page(new ClsAudioSettingsView);
        page->Init();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.main << c.acoustic << " off " << c.tag);
            // The start state is written to the settings and then loaded into the page, because
            // Change works on the controls the page shows. Each case thus starts from its own pair
            // and not from the result of the one before.
            ClsSettings::GetSingleton()->Set("trackMain", c.main);
            ClsSettings::GetSingleton()->Set("trackAcoustic", c.acoustic);
            page->ReloadAll();
            Change(*page, c.tag, 0);
            EXPECT_EQ(StoredNumber("trackMain"), c.mainAfter);
            EXPECT_EQ(StoredNumber("trackAcoustic"), c.acousticAfter);
            // A switch reaches the player as a track volume of 0 or 1, so the key, the player and
            // the toggle must all agree.
            EXPECT_EQ(player->getVolume(ClsRegion::eMain), static_cast<float>(c.mainAfter));
            EXPECT_EQ(player->getVolume(ClsRegion::eAcoustic), static_cast<float>(c.acousticAfter));
            // The switch that was turned back on shows it.
            EXPECT_EQ(Find<ClsTableToggleRowView>(*page, ClsAudioSettingsView::eTrackMain)->GetValue(),
                      static_cast<unsigned long>(c.mainAfter));
            EXPECT_EQ(Find<ClsTableToggleRowView>(*page, ClsAudioSettingsView::eTrackAcoustic)->GetValue(),
                      static_cast<unsigned long>(c.acousticAfter));
        }
    });
}

TEST_F(SettingsTest, AutoDownloadToggleAndThePromptShareOneKey)
{
    OnApp([&] {
        ClsSettingsView& root = Root();
        unsigned long section = 0, row = 0;
        // The row is looked up afresh at each use, since ReloadAll may replace the row objects;
        // the lookup also refreshes section and row for the OnRowChanged call that follows.
        auto toggle = [&] { return Find<ClsTableToggleRowView>(root, 0, &section, &row); };
        ASSERT_NE(toggle(), nullptr);
        EXPECT_EQ(toggle()->GetValue(), 2u);   // "Ask" while the key is absent
        // The segments run opposite to the stored numbers: segment 0 stores 1 and segment 1 stores
        // 0. Segment 2 has no number and removes the key.
        for (const auto& [segment, stored] : {std::pair {0UL, 1L}, std::pair {1UL, 0L}}) {
            toggle()->SetValue(segment);
            root.OnRowChanged(section, row);
            EXPECT_EQ(StoredNumber("alwaysDownloadSongs"), stored);
        }
        toggle()->SetValue(2);
        root.OnRowChanged(section, row);
        EXPECT_FALSE(IsSet("alwaysDownloadSongs"));

        struct Case {
            bool yes, dontAsk;
            int stored;   // -1: the key is absent
            unsigned long segment;
        };
        // Yes or No is remembered only when the box is ticked: ticked Yes gives 1 and ticked No
        // gives 0. Unticked, either answer leaves no key, and the Settings tab goes back to
        // segment 2.
        for (const Case& c : {Case {true, true, 1, 0}, Case {false, true, 0, 1}, Case {true, false, -1, 2},
                              Case {false, false, -1, 2}}) {
            SCOPED_TRACE(testing::Message() << c.yes << c.dontAsk);
            // Starting from a stored 1 makes the unticked cases meaningful: they pass only if the
            // answer removes the key, not if it merely writes nothing.
            ClsSettings::GetSingleton()->Set("alwaysDownloadSongs", 1L);
            ClsPointer<ClsDownloadSongsView> prompt = ClsDownloadSongsView::Show(3);
            ASSERT_TRUE(prompt->GetParent());
            prompt->DontAsk().SetChecked(c.dontAsk);
            // OnButton is handed the pressed button's own view, and returns true when it
            // recognises it. The prompt must then have left its parent, which is how the test sees
            // that it closed.
            EXPECT_TRUE(prompt->OnButton((c.yes ? prompt->Yes() : prompt->No()).GetThis()));
            EXPECT_FALSE(prompt->GetParent());
            EXPECT_EQ(IsSet("alwaysDownloadSongs") ? static_cast<int>(StoredNumber("alwaysDownloadSongs")) : -1,
                      c.stored);
            root.ReloadAll();
            EXPECT_EQ(toggle()->GetValue(), c.segment);
        }
        ClsPointer<ClsDownloadSongsView> prompt = ClsDownloadSongsView::Show(3);
        // The prompt itself is neither of its buttons, so the call is refused and the prompt stays
        // open; it has to be popped by hand to leave no modal view behind.
        EXPECT_FALSE(prompt->OnButton(prompt->GetThis()));
        prompt->GetParent()->PopModal();
    });
}

// Every synchronisation that finds missing songs asks through the main view; while a question is still
// unanswered no second one is stacked under it, and once it is answered the next synchronisation asks again.
TEST_F(SettingsTest, DownloadPromptIsNeverStackedWhileOneIsUnanswered)
{
    // The helper walks the default modal view's list and counts download prompts only, so other
    // modal views would not disturb the numbers.
    OnApp([&] {
        auto prompts = [] {
            std::vector<ClsDownloadSongsView*> shown;
            for (auto* node = ClsView::s_pDefaultModal->GetModals().GetHead(); node != nullptr; node = node->m_next)
                if (auto* prompt = dynamic_cast<ClsDownloadSongsView*>(node->m_value.GetData()))
                    shown.push_back(prompt);
            return shown;
        };
        ClsMainView::s_pMain->PromptDownloads(2);
        ClsMainView::s_pMain->PromptDownloads(3);
        ASSERT_EQ(prompts().size(), 1u);
        ClsDownloadSongsView& prompt = *prompts()[0];
        // This No leaves the box unticked, so nothing is remembered and the next call is free to
        // ask again.
        EXPECT_TRUE(prompt.OnButton(prompt.No().GetThis()));
        EXPECT_TRUE(prompts().empty());
        ClsMainView::s_pMain->PromptDownloads(4);
        ASSERT_EQ(prompts().size(), 1u);
        // The text must name 4 songs, which shows that this is a new prompt and not one kept back
        // from the earlier calls with 2 and 3.
        EXPECT_EQ(std::string(prompts()[0]->Text()), std::string(ClsDownloadSongsView::Question(4)));
        prompts()[0]->GetParent()->PopModal();
    });
}

// Question only builds a text, so this test needs no application and no fixture.
TEST(DownloadPrompt, OneSongIsAskedInTheSingular)
{
    EXPECT_EQ(std::string(ClsDownloadSongsView::Question(1)),
              "There is 1 song in your arrangements or playlists that is not yet downloaded.\n\n"
              "Do you want to download it automatically?");
    // 0 takes the plural form as well; 1 is the one special case.
    for (long count : {0L, 2L, 12L}) {
        ClsString expected;
        expected.Format("There are %ld songs in your arrangements or playlists that are not yet downloaded.\n\n"
                        "Do you want to download them automatically?",
                        count);
        EXPECT_EQ(std::string(ClsDownloadSongsView::Question(count)), std::string(expected)) << count;
    }
}

// ---- Against the development server

// The play report's row, and every other web page the screens open: without xdg-open on the PATH (at once),
// or with one that fails (when it has ended), the user is told the address to open by hand.
TEST_F(SettingsTest, AWebPageThatCannotBeOpenedIsToldWithItsAddress)
{
    // In the first round the folder is empty, so a PATH made of it alone contains no xdg-open. In
    // the second round it holds a script that starts and then exits with 3.
    TempFolder bin;
    const std::string address = "https://" + std::string(g_host) + "/plays";
    const char* const openers[] = {nullptr, "#!/bin/sh\nexit 3\n"};
    for (const char* opener : openers) {
        SCOPED_TRACE(opener == nullptr ? "no opener" : "a failing opener");
        if (opener != nullptr) {
            WriteFileText(bin.File("xdg-open"), opener);
            fs::permissions(bin.File("xdg-open"), fs::perms::owner_all);
        }
        // PATH is replaced as a whole, so an opener installed on the machine cannot be found. The
        // variable lives to the end of the round and so covers the wait below as well; the script
        // names /bin/sh in full and does not need PATH.
        ScopedEnvironment path("PATH", bin.Path().string().c_str());
        OnApp([&] {
            // The message of the round before must go first, or the wait below would be satisfied
            // by it at once.
            ClsMessageView::Free();
            // The row is found by its text, so this test does not depend on its place in the
            // table.
            for (unsigned long section = 0; section < Root().GetSectionCount(); ++section)
                for (unsigned long row = 0; row < Root().GetRowCount(section); ++row) {
                    ClsPointer<ClsTableRowView> found;
                    Root().GetRow(section, row, found);
                    auto* text = dynamic_cast<ClsTableTextRowView*>(found.GetData());
                    if (text != nullptr && std::string(text->GetText()) == "Song Play Report...")
                        Root().OnRowSelected(section, row);
                }
        });
        EXPECT_TRUE(WaitOnApp([&] {
            return ClsMessageView::isShown() &&
                   std::string(ClsMessageView::Get()->Text().Text()).find(address) != std::string::npos;
        }));
    }
}

// Each test runs its own server process with its own data folder, so sessions and upload numbers
// start afresh. SetUp waits for the server, starts the application and then points g_host at the
// server's port; TearDown puts the built-in host back.
class SettingsServerTest : public SettingsTest {
protected:
    void SetUp() override
    {
        std::string line;
        // The server's first output line is the sign that it is ready; the ports file is read
        // after it and not before. The wait ends after 60 seconds.
        ASSERT_TRUE(m_server.ReadLine(line, 60000)) << "the server did not start";
        std::ifstream(m_data.Path() / "ports") >> m_port;
        // A missing or unreadable file leaves the port at 0 and stops here, before a host name is
        // made from it.
        ASSERT_GT(m_port, 0);
        SettingsTest::SetUp();
        OnApp([&] { g_host.Format("localhost:%d", m_port); });
    }
    void TearDown() override
    {
        // Without a started application there is no thread to run on, and g_host was not changed
        // either. The host is restored before the base class ends the application, since g_host
        // outlives this test.
        if (m_app)
            OnApp([&] { g_host = m_built; });
        SettingsTest::TearDown();
    }

    // curl to the main server with its CA; the status, and the body in body.
    int Curl(const std::vector<std::string>& extra, const std::string& path, std::string* body = nullptr)
    {
        // The reply file is removed first, so that a request that gets no answer cannot hand back
        // the body of the previous one.
        const fs::path reply = m_data.Path() / "reply";
        fs::remove(reply);
        // The body goes to the file and the status alone to standard output, which is why the
        // output can be read as a number. curl prints 000 when there was no answer, and atoi makes
        // 0 of that.
        std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "20", "--cacert",
                                         (m_data.Path() / "ca.pem").string(), "-o", reply.string(), "-w",
                                         "%{http_code}"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("https://localhost:" + std::to_string(m_port) + path);
        std::string output;
        RunProgram(argv, &output);
        if (body != nullptr)
            *body = ReadFileText(reply);
        return atoi(output.c_str());
    }

    // The JSON answer of a POST, parsed into record on the application thread and stored there.
    template <class T>
    void PostAndStore(const std::string& path, const std::vector<std::string>& extra, T& record)
    {
        // The ASSERTs in here leave only the function or lambda they stand in. SignIn therefore
        // goes on after a failed post, and its last check on the cookie is what stops it.
        std::vector<std::string> argv = {"-X", "POST"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::string body;
        ASSERT_EQ(Curl(argv, path, &body), 200) << body;
        OnApp([&] {
            ClsJson json;
            ClsString error;
            ASSERT_TRUE(ClsJsonParser().Parse(body.c_str(), json, error)) << body;
            // An answer may be a single object or a list; of a list the first element is taken.
            ASSERT_TRUE(record.FromJson(json.GetType() == ClsJson::eArray ? json[0] : json)) << body;
            ASSERT_TRUE(record.Insert()) << body << ClsDatabase::GetSingleton()->GetLastError();
        });
    }

    // Registers this installation and signs the demo account in at the server, making the answer the
    // application's current session as the sign-in form does.
    void SignIn()
    {
        // The order is fixed: the session request must name the client id that the first answer
        // brought.
        ClsClient client;
        PostAndStore("/clients/",
                     {"-H", "Content-Type: application/json", "--data", R"({"name":"MacOS Computer","buildVersion":378})"},
                     client);
        // As the data manager does once the server has answered for this installation.
        OnApp([&] { ClsDatabase::GetSingleton()->SetClientId(static_cast<long>(client.m_id)); });
        ClsSession session;
        PostAndStore("/sessions/",
                     {"-H", "email: demo@velmora.test", "-H", "password: hymns-2026", "-H",
                      "client: " + std::to_string(client.m_id)},
                     session);
        OnApp([&] {
            // The setting holds the id of the session row inserted just before; this is what makes
            // it the current one. The page is then reloaded so that its Account section shows the
            // signed-in user.
            ASSERT_TRUE(ClsSettings::GetSingleton()->Set("session", static_cast<long>(session.m_id)));
            m_cookie = std::string(session.value);
            Root().ReloadAll();
        });
        ASSERT_FALSE(m_cookie.empty());
    }

    // The Account section's last row: "Login" or "Logout".
    std::string AccountButton()
    {
        // The button is the last row whether the section has one row or three. An empty text means
        // that the last row is no button.
        return OnApp([&] {
            ClsPointer<ClsTableRowView> row;
            Root().GetRow(0, Root().GetRowCount(0) - 1, row);
            auto* button = dynamic_cast<ClsTableButtonRowView*>(row.GetData());
            return button != nullptr ? std::string(button->GetText()) : std::string();
        });
    }

    // The text of the message sheet while it is shown.
    std::string ShownMessage()
    {
        return OnApp([] {
            return ClsMessageView::isShown() ? std::string(ClsMessageView::Get()->Text().Text()) : std::string();
        });
    }

    bool SignedInLocally()
    {
        // Both halves must hold: a current session with a real id, and the stored key that names
        // it.
        return OnApp([&] { return ClsSession::GetCurrentSession()->m_id != 0 && IsSet("session"); });
    }

    // The order of these members matters, since C++ builds them from top to bottom: the folder
    // must exist before the server and the certificate path use it. Destruction runs the other
    // way, so the server goes before its folder does.
    TempFolder m_data;
    // Port 0 lets the system choose free ports, so parallel runs do not collide; the chosen one is
    // read back from the ports file.
    ChildProcess m_server {{VELMORA_DEVSERVER, "--data", m_data.Path().string(), "--content", VELMORA_SAMPLES_DIR,
                            "--port", "0", "--content-port", "0", "--password", "hymns-2026"}};
    int m_port = 0;
    std::string m_cookie;
    ScopedEnvironment m_trust {"SSL_CERT_FILE", (m_data.Path() / "ca.pem").c_str()};
    // Taken while the fixture is built, before SetUp overwrites g_host.
    const ClsString m_built = g_host;
};

TEST_F(SettingsServerTest, SignOutDeletesTheServersSessionAndTheScreenShowsLogin)
{
    SignIn();
    EXPECT_EQ(AccountButton(), "Logout");
    EXPECT_EQ(OnApp([&] { return Root().GetRowCount(0); }), 3u);   // Name, Email, Logout
    OnApp([&] { return Root().OnLogout({}); });
    // Sign-out only begins in OnLogout; the screen stays busy until the server has answered, so
    // the results are read after the wait.
    EXPECT_TRUE(OnApp([&] { return Root().IsBusy(); }));
    ASSERT_TRUE(WaitOnApp([&] { return !Root().IsBusy(); }));

    EXPECT_EQ(AccountButton(), "Login");
    EXPECT_EQ(OnApp([&] { return Root().GetRowCount(0); }), 1u);
    EXPECT_FALSE(SignedInLocally());
    // A successful sign-out is silent.
    EXPECT_EQ(ShownMessage(), "");
    // The server has forgotten the cookie: its session list for it is empty.
    std::string body;
    // The old cookie is presented once more. Neither its value nor any session id may come back,
    // so an answer that listed the session without its value would fail too.
    Curl({"-H", "Cookie: SESSIONID=" + m_cookie}, "/sessions/", &body);
    EXPECT_EQ(body.find(m_cookie), std::string::npos) << body;
    EXPECT_EQ(body.find("\"id\""), std::string::npos) << body;
}

// Each case spoils one thing after signing in. The cases build on each other: the wrong session id
// of the first is still in place when the second points the host at a dead port, so the offline
// case must come last.
TEST_F(SettingsServerTest, RefusedOrUnansweredSignOutKeepsTheUserAndEndsTheSpinner)
{
    SignIn();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    const Case cases[] = {
        // The server does not know the session any more (signed out elsewhere): a 4xx answer.
        {"stale session", [&] { OnApp([] { ClsSession::GetCurrentSession()->m_id += 1000; }); },
         "Failed to sign out of Velmora server."},
        // Nothing listens: the connection is refused.
        {"offline", [&] { OnApp([] { g_host = "127.0.0.1:1"; }); }, "Failed to sign out of Velmora server: Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        OnApp([&] { return Root().OnLogout({}); });
        ASSERT_TRUE(WaitOnApp([&] { return !Root().IsBusy(); }));
        EXPECT_TRUE(SignedInLocally());
        EXPECT_EQ(AccountButton(), "Logout");
        const std::string shown = ShownMessage();
        // rfind from position 0 is a starts-with test. It allows the connection error's varying
        // detail after "Error", while the full stop in the first case's text tells a refusal from
        // a lost connection.
        EXPECT_EQ(shown.rfind(c.message, 0), 0u) << shown;
        // The sheet is removed so that the next case cannot pass on this one's message.
        OnApp([] { ClsMessageView::Free(); });
    }
}

TEST_F(SettingsServerTest, DiagnosticsCarryTheLogAndADatabaseWithoutTheSessionValue)
{
    SignIn();
    // The log is opened in the application's data folder, and one known line is written to it, to
    // be looked for in the uploaded copy.
    const std::string log = m_folder.Data() + "Velmora.log";
    OnApp([&] { OpenLogFile(log.c_str(), true); });
    Trace("A line the support team should read\n");
    OnApp([&] { return Root().OnSendDiagnostics({}); });
    ASSERT_TRUE(WaitOnApp([&] { return !Root().IsBusy(); }));
    EXPECT_EQ(ShownMessage(),
              "Successfully sent application diagnostics to Velmora");
    OnApp([] { CloseLogFile(); });
    // The zips are gone from the data folder, and so is the cleaned copy.
    EXPECT_TRUE(m_folder.Files("Velmora.log.zip").empty());
    EXPECT_FALSE(fs::exists(m_folder.Data() + "diagnostics/client.db"));
    // Still signed in: only the copy lost its session value.
    EXPECT_TRUE(SignedInLocally());

    const fs::path uploads = m_data.Path() / "uploads";
    const fs::path out = m_data.Path() / "out";
    fs::create_directories(out);
    // The server numbers the uploads in the order they arrive, so the names also check that the
    // log is sent before the database.
    for (const char* name : {"1_Velmora.log.zip", "2_client.db.zip"}) {
        ASSERT_TRUE(fs::exists(uploads / name)) << name;
        EXPECT_EQ(RunProgram({"/usr/bin/python3", "-m", "zipfile", "-e", (uploads / name).string(), out.string()}), 0);
        EXPECT_EQ(ReadFileText(uploads / (std::string(name) + ".subject")), "Application Diagnostics 3.6.1 (378)\n");
    }
    EXPECT_NE(ReadFileText(out / "Velmora.log").find("A line the support team should read"), std::string::npos);

    const std::string database = ReadFileText(out / "client.db");
    // The raw bytes are searched as well as the table, because SQLite can leave overwritten or
    // deleted content in unused parts of the file, where no query would show it.
    EXPECT_EQ(database.find(m_cookie), std::string::npos);
    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open_v2((out / "client.db").c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // With one row left and its value emptied, this gives a count of 1 and a sum of 0. A NULL
    // value would read as 0 too, since sqlite3_column_int turns NULL into 0.
    ASSERT_EQ(sqlite3_prepare_v2(copy, "SELECT count(*), sum(length(value)) FROM Sessions", -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);   // the session row stays, its value does not
    EXPECT_EQ(sqlite3_column_int(statement, 1), 0);
    // The statement is finalized first; sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(statement);
    sqlite3_close(copy);
}

// SignIn is deliberately not called. The refusal of the first upload must end the whole job, so
// neither numbered file may exist at the server.
TEST_F(SettingsServerTest, FailedLogUploadSendsNoDatabase)
{
    // Signed out, the server refuses the upload; the reason text is what the user sees.
    OnApp([&] { OpenLogFile((m_folder.Data() + "Velmora.log").c_str(), true); });
    OnApp([&] { return Root().OnSendDiagnostics({}); });
    ASSERT_TRUE(WaitOnApp([&] { return !Root().IsBusy(); }));
    EXPECT_EQ(ShownMessage(), "Unauthorized");
    EXPECT_FALSE(fs::exists(m_data.Path() / "uploads" / "1_Velmora.log.zip"));
    EXPECT_FALSE(fs::exists(m_data.Path() / "uploads" / "2_client.db.zip"));
    OnApp([] { CloseLogFile(); });
}

// The same dump file goes through both halves: refused while signed out, it must stay in place,
// and it is then the very file that the second attempt sends.
TEST_F(SettingsServerTest, SentCrashDumpIsMovedAsideAndAFailedOneAsksAboutNextTime)
{
    // Signed out the server refuses it: the dump stays and the user is asked whether to retry next time.
    m_folder.Write(s_crashDumpName, "frame 0\n");
    OnApp([&] { return Main().OnEmailDumpFile({}); });
    // This upload has a busy state of its own on the main view, apart from the one of the Settings
    // tab.
    ASSERT_TRUE(WaitOnApp([&] { return !Main().m_dumpUpload.IsBusy(); }));
    const std::vector<Sheet> sheets = OnApp([&] { return Sheets(*m_app); });
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].message, "Velmora failed to send information to Velmora.\n\nDo you want to retry again next time?");
    EXPECT_EQ(sheets[0].buttons, (std::vector<std::string> {"Yes", "No"}));
    EXPECT_TRUE(fs::exists(m_folder.Data() + s_crashDumpName));

    SignIn();
    OnApp([&] { return Main().OnEmailDumpFile({}); });
    ASSERT_TRUE(WaitOnApp([&] { return !Main().m_dumpUpload.IsBusy(); }));
    EXPECT_FALSE(fs::exists(m_folder.Data() + s_crashDumpName));
    // The dump is renamed, not deleted: its old name is free again, and exactly one file with the
    // new prefix remains.
    EXPECT_EQ(m_folder.Files("velmora-(").size(), 1u);
    const fs::path out = m_data.Path() / "out";
    fs::create_directories(out);
    // The number is 1 although this is the second attempt, so the refused upload was not stored or
    // counted by the server.
    ASSERT_EQ(RunProgram({"/usr/bin/python3", "-m", "zipfile", "-e", (m_data.Path() / "uploads" / "1_velmora.dmp.zip").string(),
                          out.string()}),
              0);
    EXPECT_EQ(ReadFileText(out / "velmora.dmp"), "frame 0\n");
}

}  // namespace
