// The colour page shows the stored gradient colours and reports changes; the gallery holds a burst of
// changes back until 300 ms after the last one.
#include "backgroundColourView.h"
#include "backgroundGallery.h"

#include "settings.h"
#include "support.h"
#include "test_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

// Notes which page reported and gives back an answer the test can set. The default is false, so it
// can be told from the true that a page without a callback returns.
class Owner : public ClsView {
public:
    bool OnChange(ClsPointer<ClsView> page)
    {
        pages.push_back(&*page);
        return answer;
    }
    std::vector<ClsView*> pages;
    bool answer = false;
};

class BackgroundColourViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
    }
    // Stored colours must not reach the next test. The database is a member, so it still exists
    // when the settings are freed here.
    void TearDown() override { ClsSettings::Free(); }

    // Builds a new page, which shows the colours stored at that moment; a test therefore stores
    // them before the call.
    ClsPointer<ClsBackgroundColourView> Page()
    {
        ClsPointer<ClsBackgroundColourView> page(new ClsBackgroundColourView);
        page->SetThis(page);
        page->SetSize(320, 640);
        page->Init();
        return page;
    }

    TestDatabase m_database;
};

TEST_F(BackgroundColourViewTest, PickersShowStoredColoursWithDefaults)
{
    EXPECT_EQ(colourRGB(Page()->GetColourFrom()), (colourRGB{0, 0, 0}));
    EXPECT_EQ(colourRGB(Page()->GetColourTo()), (colourRGB{0, 0, 0}));

    ClsSettings::GetSingleton()->Set("colourFrom", colourRGB{0, 0, 255});
    auto page = Page();
    EXPECT_EQ(colourRGB(page->GetColourFrom()), (colourRGB{0, 0, 255}));
    EXPECT_EQ(colourRGB(page->GetColourTo()), (colourRGB{0, 0, 255}));  // follows colourFrom when unset
    EXPECT_EQ(page->GetSectionCount(), 2u);

    // The open page isn't told of this change, so it shows the new colour only after the resize.
    ClsSettings::GetSingleton()->Set("colourTo", colourRGB{255, 0, 0});
    page->SetSize(400, 640);  // a resize shows the stored settings again
    EXPECT_EQ(colourRGB(page->GetColourTo()), (colourRGB{255, 0, 0}));
}

TEST_F(BackgroundColourViewTest, ChangesReachTheOwnerWithThePage)
{
    auto page = Page();
    EXPECT_TRUE(page->OnColourChanged(nullptr));  // no callback: accepted

    auto owner = ClsPointer<Owner>(new Owner);
    page->SetCallback(owner, static_cast<ClsBackgroundColourView::Callback>(&Owner::OnChange));
    // The owner's answer comes back as the result of the change.
    EXPECT_FALSE(page->OnColourChanged(nullptr));
    ASSERT_EQ(owner->pages.size(), 1u);
    EXPECT_EQ(owner->pages[0], static_cast<ClsView*>(&*page));
}

TEST(ColourChangeDelay, BurstIsReportedOnceAfterTheLastChange)
{
    ClsMessageLoop loop;
    ASSERT_TRUE(loop.Start(0));
    // Atomic count and promise, so that the callback may run on another thread than the waiting
    // test.
    struct Report {
        std::atomic<int> count {0};
        std::promise<std::chrono::steady_clock::time_point> first;
    } report;
    ClsColourChangeDelay delay(&loop, [](void* context) {
        auto* r = static_cast<Report*>(context);
        // A promise takes a value once and throws on a second try, so further reports are merely
        // counted.
        if (r->count++ == 0)
            r->first.set_value(std::chrono::steady_clock::now());
    }, &report);
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(delay.Change());
    // Read after the last Change has returned, by which time its delay is already running. The
    // measured span can thus fall a little short, hence the 5 ms of tolerance: 295 for a delay of
    // 300.
    auto last = std::chrono::steady_clock::now();
    auto fired = report.first.get_future();
    // Ten seconds only bound the wait if no report comes.
    ASSERT_EQ(fired.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_GE(fired.get() - last, std::chrono::milliseconds(ClsColourChangeDelay::s_delay - 5));
    EXPECT_EQ(report.count.load(), 1);
    loop.Stop();
}

}  // namespace
