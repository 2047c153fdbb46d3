// The Settings tab's display page in the shell's windows on the private two-screen X server: its shot is
// kept as a PNG (VELMORA_SCREENSHOTS names a folder to keep it in), its display choice offers Off, Auto and
// both screens, choosing a screen there moves the external window to it, and a gallery picture clicked with
// the real pointer becomes the stored background.
#include "appWindowFixture.h"
#include "backgroundChoiceView.h"
#include "displaySettingsView.h"
#include "programStandIn.h"
#include "imageFiles.h"
#include "loopbackServer.h"

#include <gtest/gtest.h>

namespace {

class SettingsWindowTest : public AppWindowTest {
protected:
    void SetUp() override
    {
        AppWindowTest::SetUp();
        if (!HasFatalFailure())
            Start(701, 900);
    }

    // The Settings tab shown and its Play section's "Display" row selected: the page it pushed.
    ClsDisplaySettingsView* OpenDisplaySettings()
    {
        return OnApp([&] {
            ClsDataView& data = m_application->m_internalView.m_data;
            data.m_settings.OnRowSelected(2, 0);
            m_application->m_internalView.m_pages.ShowLeft({});
            data.ShowSettings();
            auto* stack = dynamic_cast<ClsStackView*>(data.m_settings.GetParent().GetData());
            return stack != nullptr && stack->GetStack().GetCount() == 2
                       ? dynamic_cast<ClsDisplaySettingsView*>(stack->GetStack().GetTail()->m_value.m_pView.GetData())
                       : nullptr;
        });
    }

    // Chooses segment of the page's display choice as a click would, and waits for the external window's
    // new placement.
    void ChooseMonitor(ClsDisplaySettingsView& page, unsigned long segment)
    {
        const int placements = m_external->Placements();
        OnApp([&] {
            for (unsigned long row = 0; row < page.GetRowCount(2); row++) {
                ClsPointer<ClsTableRowView> found;
                page.GetRow(2, row, found);
                if (found->m_tag != ClsDisplaySettingsView::eMonitor)
                    continue;
                static_cast<ClsTableToggleRowView&>(*found).SetValue(segment);
                page.OnRowChanged(2, row);
            }
        });
        ASSERT_TRUE(Pump([&] { return m_external->Placements() > placements; }));
    }

    std::string Stored(const char* key)
    {
        return OnApp([&] {
            ClsString value;
            ClsSettings::GetSingleton()->Get(key, value);
            return std::string(static_cast<const char*>(value));
        });
    }

    int ExternalDisplay()
    {
        SDL_Window* window = m_external->Window().Window();
        return window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
    }
};

TEST_F(SettingsWindowTest, DisplaySettingsShotAndTheMonitorChoiceMovesTheExternalWindow)
{
    ClsDisplaySettingsView* page = OpenDisplaySettings();
    ASSERT_NE(page, nullptr);
    int width = 0, height = 0;
    const std::vector<unsigned char> pixels = Shot("display-settings.png", width, height);
    EXPECT_EQ(width, 701);

    // Two screens: Off, Auto, "  1  " and "  2  ", with the stored default (Auto) selected.
    OnApp([&] {
        ClsPointer<ClsTableRowView> row;
        for (unsigned long i = 0; i < page->GetRowCount(2); i++) {
            page->GetRow(2, i, row);
            if (row->m_tag == ClsDisplaySettingsView::eMonitor)
                break;
        }
        auto& monitor = static_cast<ClsTableToggleRowView&>(*row);
        EXPECT_EQ(monitor.GetValue(), 1u);
        EXPECT_GT(monitor.Toggle().SegmentWidth(3), 0.0);
        EXPECT_EQ(monitor.Toggle().SegmentWidth(4), 0.0);
    });

    ASSERT_EQ(ExternalDisplay(), 1);
    // "  1  " is the first screen, the main window's; "  2  " the second; "Off" takes the window away.
    for (const auto& [segment, display] : {std::pair {2UL, 0}, std::pair {3UL, 1}, std::pair {0UL, -1}, std::pair {1UL, 1}}) {
        SCOPED_TRACE(segment);
        ChooseMonitor(*page, segment);
        EXPECT_EQ(ExternalDisplay(), display);
        EXPECT_EQ(OnApp([] {
                      long stored = -1;
                      ClsSettings::GetSingleton()->Get("monitorSelection", stored);
                      return stored;
                  }),
                  static_cast<long>(segment));
    }
}

TEST_F(SettingsWindowTest, GalleryPictureClickedWithThePointerBecomesTheBackground)
{
    FileChooserStandIn chooser("");
    // The index and the thumbnails the grid shows.
    TempFolder pictures;
    ASSERT_TRUE(WriteGreyJpeg(pictures.File("small.jpg"), 144, 90, std::vector<unsigned char>(144 * 90, 120)));
    const std::string thumbnail = ReadFileText(pictures.File("small.jpg"));
    LoopbackServer host(nullptr, {{"GET /contentV1/visual2/index.plist", 200,
                                   ReadFileText(std::string(VELMORA_FIXTURES_DIR) + "/gallery/index.plist"), 0,
                                   "text/xml"},
                                  {"GET /contentV1/visual2/Nature/lake(sm).jpg", 200, thumbnail, 0, "image/jpeg"},
                                  {"GET /contentV1/visual2/Motion/waves(sm).jpg", 200, thumbnail, 0, "image/jpeg"}});
    OnApp([&] {
        ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(host.Port())).c_str()));
    });
    ClsDisplaySettingsView* page = OpenDisplaySettings();
    ASSERT_NE(page, nullptr);
    const std::string window = MainWindowId();
    Wait(600);

    // The Background row, then the picture's cell (row 1, column 1, after the own-pictures tile, the link and
    // the gradient) once the index has arrived.
    int x = 0, y = 0;
    ASSERT_TRUE(OnApp([&] {
        for (unsigned long section = 0; section < page->GetSectionCount(); section++)
            for (unsigned long i = 0; i < page->GetRowCount(section); i++) {
                ClsPointer<ClsTableRowView> row;
                if (page->GetRow(section, i, row) && row->m_tag == ClsDisplaySettingsView::eBackground) {
                    x = 60, y = static_cast<int>(row->GetHeight().FinalValue()) / 2;
                    InWindow(*row, x, y);
                    return true;
                }
            }
        return false;
    }));
    ClickAt(window, x, y);
    ClsBackgroundChoiceView* gallery = nullptr;
    ASSERT_TRUE(Pump([&] {
        gallery = OnApp([&] {
            auto* stack = dynamic_cast<ClsStackView*>(
                m_application->m_internalView.m_data.Tabs().GetTabs()[3].m_pView.GetData());
            return stack != nullptr ? dynamic_cast<ClsBackgroundChoiceView*>(
                                          stack->GetStack().GetTail()->m_value.m_pView.GetData())
                                    : nullptr;
        });
        return gallery != nullptr && OnApp([&] { return gallery->Entries().GetCount() == 5; });
    }));
    Wait(600);
    ASSERT_TRUE(OnApp([&] {
        ClsPointer<ClsTableRowView> cell;
        if (!gallery->GetCell(1, 1, cell) || cell.IsNull())
            return false;
        x = static_cast<int>(cell->GetWidth().FinalValue()) / 2, y = static_cast<int>(cell->GetHeight().FinalValue()) / 2;
        InWindow(*cell, x, y);
        return true;
    }));
    ClickAt(window, x, y);
    EXPECT_TRUE(Pump([&] { return Stored("background") == "Nature/lake.jpg"; }));
    EXPECT_EQ(Stored("backgroundSmall"), "Nature/lake(sm).jpg");
}

}  // namespace
