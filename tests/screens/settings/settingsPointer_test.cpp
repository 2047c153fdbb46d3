// The settings screens reached with the pointer only: every click goes through a display's mouse input at
// the control's place on screen, from the Settings tab's button down to a gallery picture, and each case
// checks what the control stored or opened.
#include "appFixture.h"
#include "backgroundChoiceView.h"
#include "displayPointer.h"
#include "displaySettingsView.h"
#include "fileChooserStandIn.h"
#include "loopbackServer.h"
#include "settingsView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

class SettingsPointerTest : public AppTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        m_pointer = std::make_unique<DisplayPointer>(*m_app, m_app->InternalHandle(), 1000, 800);
        OnApp([&] { return m_app->m_internalView.m_pages.ShowLeft({}); });
    }
    void TearDown() override
    {
        m_pointer.reset();
        OnApp([] { ClsMessageView::Free(); });
        AppTest::TearDown();
    }

    ClsDataView& Data() { return m_app->m_internalView.m_data; }
    // Application thread: the Settings tab's stack and the screen on its top.
    ClsStackView& Stack() { return *dynamic_cast<ClsStackView*>(Data().Tabs().GetTabs()[3].m_pView.GetData()); }
    template <class Screen>
    Screen* Top()
    {
        return dynamic_cast<Screen*>(Stack().GetStack().GetTail()->m_value.m_pView.GetData());
    }
    // Application thread: the row of table tagged tag (or at (section, index) when tag is -1), or null.
    static ClsTableRowView* Row(ClsTableView& table, int tag, unsigned long section = 0, unsigned long index = 0)
    {
        ClsPointer<ClsTableRowView> row;
        if (tag < 0)
            return table.GetRow(section, index, row) ? row.GetData() : nullptr;
        for (unsigned long s = 0; s < table.GetSectionCount(); s++)
            for (unsigned long i = 0; i < table.GetRowCount(s); i++)
                if (table.GetRow(s, i, row) && row->m_tag == tag)
                    return row.GetData();
        return nullptr;
    }

    // Lets every slide end: the clock the animations read moves on.
    void Settle() { m_clock.Advance(1000); }
    // Clicks the middle of the view find gives on the application thread, once the slides have ended.
    void ClickOn(const std::function<ClsView*()>& find)
    {
        Settle();
        int x = 0, y = 0;
        ASSERT_TRUE(OnApp([&] {
            ClsView* view = find();
            return view != nullptr && DisplayPointer::Middle(*view, x, y);
        })) << "the control is not on screen";
        m_pointer->Click(x, y);
        Settle();
    }
    // Runs check on the application thread until it holds (sockets are polled on that loop); false after 30 s.
    bool WaitOnApp(const std::function<bool()>& check)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (OnApp(check))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Opens the Display page from the Settings tab's button.
    void OpenDisplaySettings()
    {
        ClickOn([&] { return Data().Tabs().GetTabs()[3].m_pButton.GetData(); });
        ClickOn([&] { return Row(Data().m_settings, -1, 2, 0); });   // Play: Display
        ASSERT_NE(OnApp([&] { return Top<ClsDisplaySettingsView>(); }), nullptr);
    }

    TestClock m_clock;
    std::unique_ptr<DisplayPointer> m_pointer;
};

// A content host that answers the gallery's index with the fixture, and nothing else.
std::unique_ptr<LoopbackServer> GalleryHost()
{
    auto host = std::make_unique<LoopbackServer>(
        nullptr, std::vector<LoopbackRoute> {{"GET /contentV1/visual2/index.plist",
                                              200,
                                              ReadFileText(std::string(VELMORA_FIXTURES_DIR) + "/gallery/index.plist"),
                                              0,
                                              "text/xml"}});
    return host;
}

TEST_F(SettingsPointerTest, GalleryPictureClickedFromDisplaySettingsIsStored)
{
    FileChooserStandIn chooser("");
    auto host = GalleryHost();
    OnApp([&] {
        ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(host->Port())).c_str()));
    });
    OpenDisplaySettings();
    ClickOn([&] { return Row(*Top<ClsDisplaySettingsView>(), ClsDisplaySettingsView::eBackground); });
    ASSERT_NE(OnApp([&] { return Top<ClsBackgroundChoiceView>(); }), nullptr);
    // The own-pictures tile, the link, the gradient, the picture and the video.
    ASSERT_TRUE(WaitOnApp([&] { return Top<ClsBackgroundChoiceView>()->Entries().GetCount() == 5; }));
    ClickOn([&]() -> ClsView* {
        ClsPointer<ClsTableRowView> cell;
        return Top<ClsBackgroundChoiceView>()->GetCell(1, 1, cell) ? cell.GetData() : nullptr;
    });
    EXPECT_EQ(Stored("background", ClsString()), "Nature/lake.jpg");
    EXPECT_EQ(Stored("backgroundSmall", ClsString()), "Nature/lake(sm).jpg");
}

}  // namespace
