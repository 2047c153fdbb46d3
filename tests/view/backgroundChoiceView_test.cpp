// The gallery page: the content host's reply fills the grid, and a chosen cell is stored and reported to
// the opening screen.
#include "backgroundChoiceView.h"

#include "settings.h"
#include "support.h"
#include "test_database.h"
#include "view/platform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

class Opener : public ClsView {
public:
    bool OnChoice(ClsPointer<ClsView> page)
    {
        auto* gallery = dynamic_cast<ClsBackgroundChoiceView*>(&*page);
        choices.push_back(gallery != nullptr ? std::string(static_cast<const char*>(gallery->m_background)) : "?");
        return true;
    }
    std::vector<std::string> choices;
};

class BackgroundChoiceViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        ClsSettings::GetSingleton()->Set("data_host", "127.0.0.1:9");
        page = ClsPointer<ClsBackgroundChoiceView>(new ClsBackgroundChoiceView);
        page->SetThis(page);
        page->SetSize(700, 800);
        page->Init("");
        opener = ClsPointer<Opener>(new Opener);
        page->SetCallback(opener, static_cast<ClsBackgroundChoiceView::Callback>(&Opener::OnChoice));
    }
    void TearDown() override
    {
        page = ClsPointer<ClsBackgroundChoiceView>();
        ClsSettings::Free();
    }

    void Reply(int status, const std::string& body)
    {
        ClsHttpResponse response;
        response.status = status;
        std::string copy = body;
        bool keep = false;
        page->OnReceivedResponse(nullptr, true, &response, reinterpret_cast<unsigned char*>(copy.data()),
                                 copy.size(), keep);
    }

    static std::string Fixture()
    {
        std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/gallery/index.plist");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TestDatabase m_database;
    ClsPointer<ClsBackgroundChoiceView> page;
    ClsPointer<Opener> opener;
};

TEST_F(BackgroundChoiceViewTest, ReplyFillsTheGridAndCellsReportTheirChoice)
{
    Reply(404, Fixture());
    EXPECT_EQ(page->Entries().GetCount(), 0u);
    Reply(200, Fixture());
    const unsigned long tile = canChooseFile() ? 1 : 0;
    ASSERT_EQ(page->Entries().GetCount(), 4u + tile);
    ClsPointer<ClsTableRowView> cell;
    ASSERT_TRUE(page->GetCell((3 + tile) / 2, (3 + tile) % 2, cell));
    EXPECT_EQ(static_cast<int>(cell->GetWidth().FinalValue()) > 0, true);

    // The gradient (after the link) and the picture are reported in turn.
    ASSERT_TRUE(page->OnCellSelected((1 + tile) / 2, (1 + tile) % 2));
    EXPECT_EQ(page->m_colourFrom, (colourRGB{200, 10, 0}));
    ASSERT_TRUE(page->OnCellSelected((2 + tile) / 2, (2 + tile) % 2));
    EXPECT_EQ(page->m_backgroundSmall, "Nature/lake(sm).jpg");
    EXPECT_EQ(page->m_colourFrom, (colourRGB{0, 0, 0}));
    EXPECT_EQ(opener->choices, std::vector<std::string>({"", "Nature/lake.jpg"}));
    EXPECT_FALSE(page->OnCellSelected(9, 0));
}

TEST_F(BackgroundChoiceViewTest, BodyThatIsNoPropertyListIsLoggedAndLeavesTheGrid)
{
    Reply(200, Fixture());
    unsigned long before = page->Entries().GetCount();
    LogCapture log;
    Reply(200, "<plist><dict><key>a</key>");
    EXPECT_TRUE(log.Contains("Error: "));
    EXPECT_EQ(page->Entries().GetCount(), before);
}

}  // namespace
