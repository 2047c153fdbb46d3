// The settings screens reached with the pointer only: every press, move and release goes through a display's
// mouse input at the control's place on screen, from the Settings tab's button down to the gallery's cells
// and the colour wheels, and each case checks what the control stored or opened. One table per screen.
#include "acknowledgementsView.h"
#include "appFixture.h"
#include "audioSettingsView.h"
#include "backgroundChoiceView.h"
#include "backgroundColourView.h"
#include "displayPointer.h"
#include "displaySettingsView.h"
#include "draw/image.h"
#include "draw/surface.h"
#include "fontLibraryView.h"
#include "loopbackServer.h"
#include "programStandIn.h"
#include "settingsView.h"
#include "textStyleView.h"
#include "userLoginView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

namespace settings_pointer {

// Where a control is pressed: a point of a view, in the view's own points.
struct Spot {
    // Borrowed, so a Spot belongs to the application-thread call that made it: Run looks the
    // control up, turns it into display coordinates in the same call, and keeps just the two
    // numbers.
    ClsView* view = nullptr;
    int x = 0, y = 0;
};

// One control: where it is (application thread, null view when it is not there), how far the pointer
// moves to the right while pressed (0: a click), and what must hold afterwards (application thread).
struct PointerCase {
    // Goes into the failure trace, so a failing case can be told from the others of its table.
    const char* label;
    // A function rather than a finished Spot, because the table is built before its first press:
    // the screen a later case needs may not be open until an earlier case has opened it.
    std::function<Spot()> control;
    // Negative values move to the left. The sliders are pressed in their middle, and 600 is more
    // than half of the 1000-point-wide display, so a drag of 600 or -600 runs past the rail's end
    // and leaves the slider at its limit.
    int drag;
    // Polled until it returns true, possibly many times, so it must just look and change nothing.
    std::function<bool()> effect;
};

// Whole points, with any fraction cut off: 75.5 gives 75.
int Width(const ClsView& view) { return static_cast<int>(view.GetWidth().FinalValue()); }
int Height(const ClsView& view) { return static_cast<int>(view.GetHeight().FinalValue()); }

// A null view passes through as an empty Spot, so a lookup that found nothing can be handed on
// without a check and ends as "the control is not on screen". Halves are whole numbers: a view 75
// wide is pressed at 37.
Spot MiddleOf(ClsView* view) { return view == nullptr ? Spot {} : Spot {view, Width(*view) / 2, Height(*view) / 2}; }

// The row of table tagged tag, or null.
template <class Row = ClsTableRowView>
Row* Tagged(ClsTableView* table, int tag)
{
    // Callers pass Top<Screen>() straight in, which is null while another screen is on top.
    if (table == nullptr)
        return nullptr;
    for (unsigned long s = 0; s < table->GetSectionCount(); s++)
        for (unsigned long i = 0; i < table->GetRowCount(s); i++) {
            ClsPointer<ClsTableRowView> row;
            // The first row with the tag ends the search, whatever its type: if it is not a Row
            // the cast makes the result null, and later rows are not tried.
            if (table->GetRow(s, i, row) && row->m_tag == tag)
                return dynamic_cast<Row*>(row.GetData());
        }
    return nullptr;
}
// The text row of table reading text, or null.
ClsTableRowView* Titled(ClsTableView* table, const char* text)
{
    // Takes a null table for the same reason as Tagged.
    if (table == nullptr)
        return nullptr;
    for (unsigned long s = 0; s < table->GetSectionCount(); s++)
        for (unsigned long i = 0; i < table->GetRowCount(s); i++) {
            ClsPointer<ClsTableRowView> row;
            table->GetRow(s, i, row);
            auto* textRow = dynamic_cast<ClsTableTextRowView*>(row.GetData());
            // The whole text must match, dots included: "Shortcuts..." finds its row and
            // "Shortcuts" would not.
            if (textRow != nullptr && std::string(textRow->GetText()) == text)
                return textRow;
        }
    return nullptr;
}
// A row's label, at its left.
Spot LabelOf(ClsTableRowView* row) { return row == nullptr ? Spot {} : Spot {row, 40, Height(*row) / 2}; }
// The middle of segment n of a toggle row.
Spot SegmentOf(ClsTableToggleRowView* row, unsigned long n)
{
    // No row gives no Spot, which Run reports as a control that is not on screen.
    if (row == nullptr)
        return {};
    // The Spot names the toggle inside the row, not the row, because the segment positions are
    // measured from the toggle's own left edge. A segment that starts at 100 and is 50 wide is
    // pressed at 125. Segments count from 0, and n must be one the toggle has.
    ClsToggleView& toggle = row->Toggle();
    return {&toggle, static_cast<int>(toggle.SegmentStart(n) + toggle.SegmentWidth(n) / 2), Height(toggle) / 2};
}
// The middle of a slider row's rail.
Spot SliderOf(ClsTableSliderRowView* row) { return row == nullptr ? Spot {} : MiddleOf(&row->Slider()); }
// The colour wheel of a table's first row in section.
Spot WheelOf(ClsTableView* table, unsigned long section)
{
    ClsPointer<ClsTableRowView> row;
    // Covers both a page that is not on top and a section without a first row.
    if (table == nullptr || !table->GetRow(section, 0, row))
        return {};
    // The wheel is a child of the row, so the children are walked until one is a colour view. The
    // press lands a quarter of the width in and halfway down, away from the centre: on a wheel 400
    // wide that is x 100, and a drag of 60 ends at 160, still left of the middle at 200.
    for (auto* node = row->GetChildren().GetHead(); node != nullptr; node = node->m_next)
        if (auto* wheel = dynamic_cast<ClsColourView*>(node->m_value.GetData()))
            return {wheel, Width(*wheel) / 4, Height(*wheel) / 2};
    return {};
}
// The cell of a gallery page.
Spot CellOf(ClsBackgroundChoiceView* page, unsigned long row, unsigned long column)
{
    ClsPointer<ClsTableRowView> cell;
    // A cell the page does not have yields an empty Spot instead of a press somewhere else.
    if (page == nullptr || !page->GetCell(row, column, cell))
        return {};
    return MiddleOf(cell.GetData());
}

double Number(const char* key)
{
    // Starts at -1 rather than 0, so that a value Get leaves untouched is not taken for the 0 that
    // the "Off" and "left end" cases wait for.
    double value = -1;
    ClsSettings::GetSingleton()->Get(key, value);
    return value;
}
std::string Name(const char* key)
{
    // An empty result does not tell a key that is not stored from one that holds an empty text;
    // IsSet answers that question.
    ClsString value;
    ClsSettings::GetSingleton()->Get(key, value);
    return Text(value);
}
colourRGB Colour(const char* key)
{
    // A marker colour for a key that gives no value. The text page's wheel case rules it out by
    // name, so a foreground that was not stored does not pass as a changed one.
    colourRGB value {1, 2, 3};
    ClsSettings::GetSingleton()->Get(key, value);
    return value;
}
bool IsSet(const char* key)
{
    // A variant, so the question does not depend on the type stored under the key. The value is
    // dropped and the answer is Get's result, which is how the cases see that "Ask" and "Reset
    // margins" remove their keys instead of storing some number.
    ClsVariant value;
    return ClsSettings::GetSingleton()->Get(key, value);
}

// Runs the whole application and works it from the test thread. Views and settings belong to the
// application thread, so the fixture reaches them through OnApp, while the pointer calls are made
// from the test thread with plain display coordinates. The helpers that return views or Spots must
// themselves be called inside OnApp, as Run does for a case's control and effect.
class SettingsPointerTest : public AppTest {
protected:
    void SetUp() override
    {
        // Must come first: the pointer below is built from the running application and its
        // internal handle.
        ASSERT_TRUE(Start());
        // Tall enough for the longest settings page without scrolling.
        m_pointer = std::make_unique<DisplayPointer>(*m_app, m_app->InternalHandle(), 1000, 1500);
        OnApp([&] { return m_app->m_internalView.m_pages.ShowLeft({}); });
    }
    void TearDown() override
    {
        // The pointer refers to the application, so it goes before the base class takes the
        // application down.
        m_pointer.reset();
        // Done while the application can still run a call on its own thread, hence before
        // AppTest::TearDown.
        OnApp([] { ClsMessageView::Free(); });
        AppTest::TearDown();
    }

    ClsDataView& Data() { return m_app->m_internalView.m_data; }
    // Application thread: the Settings tab's stack and the screen on its top.
    ClsStackView& Stack() { return *dynamic_cast<ClsStackView*>(Data().Tabs().GetTabs()[3].m_pView.GetData()); }
    // Null when the top screen is of another type, so the same call serves to fetch a screen and
    // to ask whether it is the one showing. The stack must not be empty, as its tail is read
    // without a check.
    template <class Screen>
    Screen* Top()
    {
        return dynamic_cast<Screen*>(Stack().GetStack().GetTail()->m_value.m_pView.GetData());
    }
    // The cast is needed because the stack hands its title button out as const and a Spot holds a
    // plain pointer.
    Spot BackButton() { return MiddleOf(const_cast<ClsButtonView*>(&Stack().GetTitleButton())); }
    // The button of the question sheet on top of the main view reading title, or nothing.
    Spot SheetButton(const char* title)
    {
        // Looks at the topmost modal alone: a question covered by something else counts as not
        // there, as the pointer could not reach it either.
        const ClsList<ClsPointer<ClsView>>& modals = m_app->m_internalView.GetModals();
        auto* sheet = modals.GetTail() != nullptr ? dynamic_cast<ClsQuestionView*>(modals.GetTail()->m_value.GetData())
                                                  : nullptr;
        if (sheet == nullptr)
            return {};
        // Buttons are matched by their exact title; one that is missing gives an empty Spot.
        for (unsigned long i = 0; i < sheet->Buttons().GetCount(); i++)
            if (std::string(sheet->Buttons()[i].m_pButton->Title().Text()) == title)
                return MiddleOf(sheet->Buttons()[i].m_pButton.GetData());
        return {};
    }
    // Empty when no question sheet is on top, which is what the cases that close a sheet wait for.
    // A modal of another type, such as the sign-in form, reads as empty too.
    std::string SheetTitle()
    {
        const ClsList<ClsPointer<ClsView>>& modals = m_app->m_internalView.GetModals();
        auto* sheet = modals.GetTail() != nullptr ? dynamic_cast<ClsQuestionView*>(modals.GetTail()->m_value.GetData())
                                                  : nullptr;
        return sheet != nullptr ? std::string(sheet->Title()) : std::string();
    }

    // Lets every slide end: the clock the animations read moves on.
    void Settle() { m_clock.Advance(1000); }
    // Presses the control, moves by drag points to the right when drag is not 0, and releases; then waits
    // for the effect (a gallery's index and a colour's delay come later than the click).
    void Run(std::initializer_list<PointerCase> cases)
    {
        // Cases run in the order written and each starts from what the one before left behind: the
        // open screen, the stored settings, the sheet on top.
        for (const PointerCase& c : cases) {
            SCOPED_TRACE(c.label);
            // Before the lookup, so that a screen still sliding in from the last case is measured
            // where it comes to rest.
            Settle();
            int x = 0, y = 0;
            // Lookup and conversion share one call, so the application cannot move the view
            // between them. A control that is not there ends this Run, since the later cases build
            // on it; the calling test itself carries on after Run returns.
            ASSERT_TRUE(OnApp([&] {
                Spot spot = c.control();
                return spot.view != nullptr && DisplayPointer::OnScreen(*spot.view, spot.x, spot.y, x, y);
            })) << "the control is not on screen";
            // A drag keeps its height, so just the horizontal position changes: from x 500 with a
            // drag of -600 the pointer goes to x -100.
            if (c.drag == 0)
                m_pointer->Click(x, y);
            else
                m_pointer->Drag(x, y, x + c.drag, y);
            // Again after the release, for the slides that the press itself started.
            Settle();
            // Unlike a missing control, an effect that does not come lets the remaining cases run,
            // so the failures after it may be mere consequences.
            EXPECT_TRUE(WaitOnApp(c.effect));
        }
    }
    // Runs check on the application thread until it holds (sockets are polled on that loop, the colour delay
    // has its own timer); false after 10 s.
    bool WaitOnApp(const std::function<bool()>& check)
    {
        // Real time, not m_clock: Settle's jumps neither shorten nor lengthen the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The check comes before the deadline is looked at, so an effect that already holds
        // returns at once without a sleep.
        while (!OnApp(check)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // Sleeps on the test thread, outside OnApp, which leaves the application's loop free
            // to serve the sockets and timers being waited for.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Opens the Settings tab with its button and a page of its Play section by its row.
    void OpenPlayPage(const char* text)
    {
        // The second case is satisfied by any screen other than the settings root. Which page
        // opened shows in the caller's next cases, whose lookups through Top find nothing on a
        // wrong one.
        Run({{"the Settings tab", [&] { return MiddleOf(Data().Tabs().GetTabs()[3].m_pButton.GetData()); }, 0,
              [&] { return Data().Tabs().GetTabs()[3].m_pButton->IsSelected(); }},
             {text, [&] { return LabelOf(Titled(&Data().m_settings, text)); }, 0,
              [&] { return Top<ClsSettingsView>() == nullptr; }}});
    }

    // A member, so it is in place before SetUp starts the application and is still there when
    // TearDown stops it.
    TestClock m_clock;
    // Held by pointer because it can be made just after Start and has to go before the application
    // does.
    std::unique_ptr<DisplayPointer> m_pointer;
};

// The first row of table that is a Row, or null.
template <class Row>
Row* FirstOf(ClsTableView* table)
{
    // The null test sits in the loop condition, so a null table falls through to the null result.
    for (unsigned long s = 0; table != nullptr && s < table->GetSectionCount(); s++)
        for (unsigned long i = 0; i < table->GetRowCount(s); i++) {
            ClsPointer<ClsTableRowView> row;
            // Rows of other types are passed over, unlike in Tagged, where the first match by tag
            // settles the result.
            if (table->GetRow(s, i, row) && dynamic_cast<Row*>(row.GetData()) != nullptr)
                return dynamic_cast<Row*>(row.GetData());
        }
    return nullptr;
}
// The counterpart of Titled for button rows such as "Login", again by the exact text.
ClsTableRowView* ButtonRow(ClsTableView* table, const char* text)
{
    for (unsigned long s = 0; table != nullptr && s < table->GetSectionCount(); s++)
        for (unsigned long i = 0; i < table->GetRowCount(s); i++) {
            ClsPointer<ClsTableRowView> row;
            table->GetRow(s, i, row);
            auto* button = dynamic_cast<ClsTableButtonRowView*>(row.GetData());
            if (button != nullptr && std::string(button->GetText()) == text)
                return button;
        }
    return nullptr;
}

// Walks the root page from top to bottom. Every row that opens a screen or a sheet is followed by
// the step that closes it, because the next row must be uncovered to be pressed.
TEST_F(SettingsPointerTest, SettingsRootControls)
{
    // Takes the place of the browser, so the web rows can be checked by the address they ask for.
    // The effects refer to it, so it must outlive both tables.
    BrowserStandIn browser;
    ClsSettingsView* root = &Data().m_settings;
    // The lambdas in the returned case use the fixture and nothing local to this function, so they
    // stay valid after it returns.
    auto back = [&](const char* label) {
        return PointerCase {label, [&] { return BackButton(); }, 0, [&] { return Top<ClsSettingsView>() != nullptr; }};
    };
    auto toggle = [&] { return FirstOf<ClsTableToggleRowView>(root); };
    // The path is captured by copy because the parameter is gone when the effect runs. It may
    // stand anywhere in the recorded calls, so each row needs a path of its own.
    auto opened = [&](const char* path) {
        return [&browser, path] { return browser.Calls().find(path) != std::string::npos; };
    };
    // The auto-download segments are pressed in the order 1, 0, 2: "No" stores 0, "Yes" stores 1,
    // and "Ask" must then remove the key. Coming last, it finds a stored value to remove, so an
    // unset key proves that the press worked.
    Run({
        {"the Settings tab", [&] { return MiddleOf(Data().Tabs().GetTabs()[3].m_pButton.GetData()); }, 0,
         [&] { return Data().Tabs().GetTabs()[3].m_pButton->IsSelected(); }},
        {"Auto download songs: No", [&] { return SegmentOf(toggle(), 1); }, 0,
         [] { return Number("alwaysDownloadSongs") == 0; }},
        {"Auto download songs: Yes", [&] { return SegmentOf(toggle(), 0); }, 0,
         [] { return Number("alwaysDownloadSongs") == 1; }},
        {"Auto download songs: Ask", [&] { return SegmentOf(toggle(), 2); }, 0,
         [] { return !IsSet("alwaysDownloadSongs"); }},
        {"Refresh All Data asks", [&] { return LabelOf(ButtonRow(root, "Refresh All Data")); }, 0,
         [&] { return SheetTitle() == "Refresh All"; }},
        {"its No closes the question", [&] { return SheetButton("No"); }, 0, [&] { return SheetTitle().empty(); }},
        {"Login shows the sign-in form", [&] { return LabelOf(ButtonRow(root, "Login")); }, 0,
         [&] {
             const auto& modals = m_app->m_internalView.GetModals();
             return modals.GetTail() != nullptr &&
                    dynamic_cast<ClsUserLoginView*>(modals.GetTail()->m_value.GetData()) != nullptr;
         }},
    });
    // The sign-in form is closed by code, on the application thread; left open it would cover the
    // rows that the next table presses.
    OnApp([&] { m_app->m_internalView.PopModal(); });
    Run({
        {"Song Play Report opens its page", [&] { return LabelOf(Titled(root, "Song Play Report...")); }, 0,
         opened("/plays")},
        {"Display", [&] { return LabelOf(Titled(root, "Display")); }, 0,
         [&] { return Top<ClsDisplaySettingsView>() != nullptr; }},
        back("Back from Display"),
        {"Audio", [&] { return LabelOf(Titled(root, "Audio")); }, 0,
         [&] { return Top<ClsAudioSettingsView>() != nullptr; }},
        back("Back from Audio"),
        {"Application Support", [&] { return LabelOf(Titled(root, "Application Support...")); }, 0,
         opened("/support")},
        {"Report a Problem", [&] { return LabelOf(Titled(root, "Report a Problem...")); }, 0,
         opened("/reportProblem")},
        {"Send Feedback", [&] { return LabelOf(Titled(root, "Send Feedback...")); }, 0, opened("/feedback")},
        {"Send Application Diagnostics asks", [&] { return LabelOf(Titled(root, "Send Application Diagnostics...")); },
         0, [&] { return SheetTitle() == "Diagnostics"; }},
        {"its No closes the question", [&] { return SheetButton("No"); }, 0, [&] { return SheetTitle().empty(); }},
        {"Acknowledgements", [&] { return LabelOf(Titled(root, "Acknowledgements")); }, 0,
         [&] { return Top<ClsAcknowledgementsView>() != nullptr; }},
        back("Back from Acknowledgements"),
    });
    // The row is tried just where the application reports a keyboard, and that question too is
    // asked on the application's thread.
    if (OnApp([] { return hasKeyboard(); }))
        Run({{"Shortcuts", [&] { return LabelOf(Titled(root, "Shortcuts...")); }, 0,
              [&] { return SheetTitle() == "Shortcuts"; }},
             {"its OK closes it", [&] { return SheetButton("OK"); }, 0, [&] { return SheetTitle().empty(); }}});
}

// A content host that answers the gallery's two indexes with the fixture, and nothing else.
std::unique_ptr<LoopbackServer> GalleryHost()
{
    const std::string index = ReadFileText(std::string(VELMORA_FIXTURES_DIR) + "/gallery/index.plist");
    // The second route is the index of the "Gradient Fills" folder, with its space and slash
    // percent-encoded as %20 and %2F. Both routes answer with the same fixture, so the folder's
    // page lists the same entries after its own first tile.
    return std::make_unique<LoopbackServer>(
        nullptr, std::vector<LoopbackRoute> {{"GET /contentV1/visual2/index.plist", 200, index, 0, "text/xml"},
                                             {"GET /contentV1/visual2/Gradient%20Fills%2Findex.plist", 200, index,
                                              0, "text/xml"}});
}

TEST_F(SettingsPointerTest, DisplaySettingsAndGalleryControls)
{
    TempFolder folder;
    const std::string photo = folder.File("Photo.jpg");
    {
        // A real JPEG, 320 by 200, for the own-pictures tile to copy. The inner block releases the
        // surface once the file is written.
        ClsSurface picture;
        ASSERT_TRUE(picture.Alloc(320, 200, 1, 0));
        ASSERT_TRUE(ClsDisplayJpeg().SaveFile(photo.c_str(), picture, 90));
    }
    FileChooserStandIn chooser(photo);
    // Kept in a local to the end of the test, since the gallery asks for its index when its page
    // opens and again for the folder.
    auto host = GalleryHost();
    OnApp([&] {
        // Must be set before the gallery opens, or its index would be asked for elsewhere. The
        // port is known once the host is up.
        ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(host->Port())).c_str()));
    });
    OpenPlayPage("Display");
    auto page = [&] { return Top<ClsDisplaySettingsView>(); };
    auto toggle = [&](int tag) { return Tagged<ClsTableToggleRowView>(page(), tag); };
    // Looks the gallery up afresh at each use: after the folder case the top page is the folder's,
    // no longer the one opened first.
    auto gallery = [&] { return Top<ClsBackgroundChoiceView>(); };
    auto slider = [&](int tag) { return SliderOf(Tagged<ClsTableSliderRowView>(page(), tag)); };
    const colourRGB white {255, 255, 255};
    // The later cases lean on the earlier ones. Waiting for 5 entries makes sure the index has
    // arrived before a cell is pressed. The gradient empties "background" and stores {200, 10, 0};
    // the picture and the video then fill "background" again, so when the first wheel is dragged,
    // an empty "background" and a different "colourFrom" can both be put down to the wheel.
    Run({
        {"Show chords: On", [&] { return SegmentOf(toggle(ClsDisplaySettingsView::eShowChords), 1); }, 0,
         [] { return Number("showChordsInternal") == 1; }},
        {"Background Brightness dragged to the left end",
         [&] { return slider(ClsDisplaySettingsView::eBrightness); }, -600,
         [] { return Number("brightnessInternal") == 0; }},
        {"Always show extra sections: On", [&] { return SegmentOf(toggle(ClsDisplaySettingsView::eExtraSections), 1); },
         0, [] { return Number("alwaysShowExtraSections") == 1; }},
        {"Show lyrics: Off", [&] { return SegmentOf(toggle(ClsDisplaySettingsView::eShowLyrics), 0); }, 0,
         [] { return Number("showLyrics") == 0; }},
        {"Display choice: Off", [&] { return SegmentOf(toggle(ClsDisplaySettingsView::eMonitor), 0); }, 0,
         [] { return Number("monitorSelection") == 0; }},
        {"Display type: Full Screen", [&] { return SegmentOf(toggle(ClsDisplaySettingsView::eFullScreen), 1); }, 0,
         [] { return Number("monitorFullScreen") == 1; }},
        {"CCLI Number takes the focus",
         [&] {
             auto* row = Tagged<ClsTableEditRowView>(page(), ClsDisplaySettingsView::eCcli);
             return row == nullptr ? Spot {} : MiddleOf(&row->Edit());
         },
         0, [&] { return Tagged<ClsTableEditRowView>(page(), ClsDisplaySettingsView::eCcli)->hasFocus(); }},
        {"Advanced Settings", [&] { return LabelOf(Tagged(page(), ClsDisplaySettingsView::eAdvanced)); }, 0,
         [&] { return Top<ClsDisplayAdvancedSettingsView>() != nullptr; }},
        {"Back from Advanced Settings", [&] { return BackButton(); }, 0, [&] { return page() != nullptr; }},
        {"Text", [&] { return LabelOf(Tagged(page(), ClsDisplaySettingsView::eText)); }, 0,
         [&] { return Top<ClsTextChoiceView>() != nullptr; }},
        {"Back from Text", [&] { return BackButton(); }, 0, [&] { return page() != nullptr; }},
        {"Background opens the gallery", [&] { return LabelOf(Tagged(page(), ClsDisplaySettingsView::eBackground)); },
         0, [&] { return gallery() != nullptr && gallery()->Entries().GetCount() == 5; }},
        {"the own-pictures tile copies the chosen file", [&] { return CellOf(gallery(), 0, 0); }, 0,
         [&] { return chooser.Opened() == 1 && Name("background").rfind("User/", 0) == 0; }},
        {"a gradient", [&] { return CellOf(gallery(), 1, 0); }, 0,
         [] { return Name("background").empty() && Colour("colourFrom") == colourRGB {200, 10, 0}; }},
        {"a picture", [&] { return CellOf(gallery(), 1, 1); }, 0,
         [] { return Name("background") == "Nature/lake.jpg" && Name("backgroundSmall") == "Nature/lake(sm).jpg"; }},
        {"a video", [&] { return CellOf(gallery(), 2, 0); }, 0, [] { return Name("background") == "Motion/waves.webm"; }},
        {"a folder opens its page", [&] { return CellOf(gallery(), 0, 1); }, 0,
         [&] { return gallery() != nullptr && gallery()->Entries().GetCount() > 0 && gallery()->Entries().GetHead()->m_value.name == "Choose own colours"; }},
        {"the colour tile opens the colour page", [&] { return CellOf(gallery(), 0, 0); }, 0,
         [&] { return Top<ClsBackgroundColourView>() != nullptr; }},
        {"the first colour wheel dragged", [&] { return WheelOf(Top<ClsBackgroundColourView>(), 0); }, 60,
         [&] { return Name("background").empty() && !(Colour("colourFrom") == colourRGB {200, 10, 0}); }},
        {"the second colour wheel dragged", [&] { return WheelOf(Top<ClsBackgroundColourView>(), 1); }, 60,
         [&] { return !(Colour("colourTo") == colourRGB {0, 0, 255}) && !(Colour("colourTo") == white); }},
    });
}

TEST_F(SettingsPointerTest, TextStyleControls)
{
    OpenPlayPage("Display");
    Run({{"Text", [&] { return LabelOf(Tagged(Top<ClsDisplaySettingsView>(), ClsDisplaySettingsView::eText)); }, 0,
          [&] { return Top<ClsTextChoiceView>() != nullptr; }}});
    auto page = [&] { return Top<ClsTextChoiceView>(); };
    auto slider = [&](int tag) { return SliderOf(Tagged<ClsTableSliderRowView>(page(), tag)); };
    // Limits such as 0.4 are compared within 1e-9 because they have no exact binary form, while 0
    // and 2.0 do and are compared directly. "Reset margins" follows the margin drags, so the left
    // and bottom keys are stored before it has to remove them. The font row comes last because it
    // leaves this page.
    Run({
        {"the colour wheel dragged", [&] { return WheelOf(page(), 0); }, 60,
         [] { return !(Colour("foreground") == colourRGB {255, 255, 255}) && !(Colour("foreground") == colourRGB {1, 2, 3}); }},
        {"Alignment: Left", [&] { return SegmentOf(Tagged<ClsTableToggleRowView>(page(), ClsTextChoiceView::eAlign), 0); },
         0, [] { return Number("align") == -1; }},
        {"Text Size dragged to the right end", [&] { return slider(ClsTextChoiceView::eSize); }, 600,
         [] { return Number("textSize") == 2.0; }},
        {"Left margin dragged to the right end", [&] { return slider(ClsTextChoiceView::eMarginLeft); }, 600,
         [] { return std::abs(Number("marginLeft") - 0.4) < 1e-9; }},
        {"Right margin dragged to the left end", [&] { return slider(ClsTextChoiceView::eMarginRight); }, -600,
         [] { return Number("marginRight") == 0; }},
        {"Top margin dragged to the right end", [&] { return slider(ClsTextChoiceView::eMarginTop); }, 600,
         [] { return std::abs(Number("marginTop") - 0.4) < 1e-9; }},
        {"Bottom margin dragged to the left end", [&] { return slider(ClsTextChoiceView::eMarginBottom); }, -600,
         [] { return Number("marginBottom") == 0; }},
        {"Reset margins", [&] { return LabelOf(Tagged(page(), ClsTextChoiceView::eResetMargins)); }, 0,
         [] { return !IsSet("marginLeft") && !IsSet("marginBottom"); }},
        {"Font opens the font page", [&] { return LabelOf(Tagged(page(), ClsTextChoiceView::eFont)); }, 0,
         [&] { return Top<ClsFontChoiceView>() != nullptr; }},
    });
}

TEST_F(SettingsPointerTest, AdvancedDisplayControls)
{
    OpenPlayPage("Display");
    Run({{"Advanced Settings",
          [&] { return LabelOf(Tagged(Top<ClsDisplaySettingsView>(), ClsDisplaySettingsView::eAdvanced)); }, 0,
          [&] { return Top<ClsDisplayAdvancedSettingsView>() != nullptr; }}});
    using Page = ClsDisplayAdvancedSettingsView;
    // Segments count from 0, so on the two-way rows "Off" is 0 and "On" is 1.
    auto toggle = [&](int tag, unsigned long n) { return SegmentOf(Tagged<ClsTableToggleRowView>(Top<Page>(), tag), n); };
    auto slider = [&](int tag) { return SliderOf(Tagged<ClsTableSliderRowView>(Top<Page>(), tag)); };
    // Chords and brightness have rows on the Display page as well, but there they store the
    // "Internal" keys; here the "External" ones must change.
    Run({
        {"Show chords: On", [&] { return toggle(Page::eShowChords, 1); }, 0, [] { return Number("showChordsExternal") == 1; }},
        {"Smooth lyric changes: Off", [&] { return toggle(Page::eSmoothChanges, 0); }, 0,
         [] { return Number("smoothChanges") == 0; }},
        {"Background Brightness dragged to the left end", [&] { return slider(Page::eBrightness); }, -600,
         [] { return Number("brightnessExternal") == 0; }},
        {"Zoom dragged to the left end", [&] { return slider(Page::eZoom); }, -600,
         [] { return std::abs(Number("zoom") - 0.9) < 1e-9; }},
        {"Show screen: Always", [&] { return toggle(Page::eShowScreen, 1); }, 0,
         [] { return Number("showExternalAlways") == 1; }},
    });
}

TEST_F(SettingsPointerTest, AudioControls)
{
    OpenPlayPage("Audio");
    using Page = ClsAudioSettingsView;
    using Advanced = ClsAudioAdvancedSettingsView;
    // Finds nothing while the advanced page is on top, which is why the table goes back before it
    // presses "Track".
    auto toggle = [&](int tag, unsigned long n) { return SegmentOf(Tagged<ClsTableToggleRowView>(Top<Page>(), tag), n); };
    auto slider = [&](int tag) { return SliderOf(Tagged<ClsTableSliderRowView>(Top<Page>(), tag)); };
    // The first case switches the acoustic guitars off and the last relies on it: with
    // "trackAcoustic" at 0, turning the main track off must bring it back to 1. A segment's number
    // is not always the value stored: "Quality" is segment 2 and stores 1.
    Run({
        {"Acoustic guitars: Off", [&] { return toggle(Page::eTrackAcoustic, 0); }, 0,
         [] { return Number("trackAcoustic") == 0; }},
        {"Vocals dragged to the left end", [&] { return slider(Page::eVocals); }, -600,
         [] { return Number("trackVocals") == 0; }},
        {"Main volume dragged to the left end", [&] { return slider(Page::eMainVolume); }, -600,
         [] { return Number("mainVolume") == 0; }},
        {"Talk volume dragged to the left end", [&] { return slider(Page::eTalkVolume); }, -600,
         [] { return Number("talkVolume") == 0; }},
        {"Advanced Settings", [&] { return LabelOf(Tagged(Top<Page>(), Page::eAdvanced)); }, 0,
         [&] { return Top<Advanced>() != nullptr; }},
        {"Fade time dragged to the right end", [&] { return SliderOf(Tagged<ClsTableSliderRowView>(Top<Advanced>(), Advanced::eFadeTime)); },
         600, [] { return Number("fadeTime") == 5; }},
        {"Algorithm: Quality",
         [&] { return SegmentOf(Tagged<ClsTableToggleRowView>(Top<Advanced>(), Advanced::eAlgorithm), 2); }, 0,
         [] { return Number("pitchChoice") == 1; }},
        {"Use advanced buffering: Off",
         [&] { return SegmentOf(Tagged<ClsTableToggleRowView>(Top<Advanced>(), Advanced::eDoubleBuffer), 0); }, 0,
         [] { return Number("useDoubleBuffer") == 0; }},
        {"Back from Advanced Settings", [&] { return BackButton(); }, 0, [&] { return Top<Page>() != nullptr; }},
        {"Track: Off, with the acoustic guitars off too, turns them on", [&] { return toggle(Page::eTrackMain, 0); }, 0,
         [] { return Number("trackMain") == 0 && Number("trackAcoustic") == 1; }},
    });
}

}  // namespace settings_pointer
