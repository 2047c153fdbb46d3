// The gallery page: the content host's reply fills the grid, and a chosen cell is stored and reported to
// the opening screen.
#include "backgroundChoiceView.h"

#include "audioTestUnits.h"
#include "backgroundColourView.h"
#include "draw/image.h"
#include "draw/surface.h"
#include "lyricPageView.h"
#include "loopbackServer.h"
#include "settings.h"
#include "widgets/stackView.h"
#include "support.h"
#include "test_database.h"
#include "view/platform.h"
#include "widgets/messageView.h"

#include <gtest/gtest.h>

#include <filesystem>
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
        ClsMessageView::Free();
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

// A gallery page as a screen holds it: the bottom view of a stack, connected to a loopback content host.
class GalleryStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        stack = ClsPointer<ClsStackView>(new ClsStackView);
        stack->SetThis(stack);
        stack->SetSize(700, 800);
        ASSERT_TRUE(stack->Init());
        ClsSettings::GetSingleton()->Set("data_host", "127.0.0.1:9");
        opener = ClsPointer<Opener>(new Opener);
    }
    void TearDown() override
    {
        stack->Free();
        stack = ClsPointer<ClsStackView>();
        ClsMessageView::Free();
        ClsSettings::Free();
    }

    // A content host answering each of count connections with the gallery fixture.
    std::unique_ptr<LoopbackServer> Host(int count)
    {
        std::vector<std::string> steps;
        const std::string fixture = std::string(VELMORA_FIXTURES_DIR) + "/gallery/index.plist";
        const auto size = std::filesystem::file_size(fixture);
        for (int i = 0; i < count; i++) {
            if (i > 0)
                steps.push_back("|");
            for (std::string step : std::vector<std::string> {"until:\\r\\n\\r\\n",
                                     "send:HTTP/1.1 200 OK\\r\\nContent-Length: " + std::to_string(size) + "\\r\\n\\r\\n",
                                     "sendfile:" + fixture, "close"})
                steps.push_back(step);
        }
        auto server = std::make_unique<LoopbackServer>(steps);
        ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(server->Port())).c_str()));
        return server;
    }

    ClsPointer<ClsBackgroundChoiceView> Open(ClsString const& folder)
    {
        auto page = ClsPointer<ClsBackgroundChoiceView>(new ClsBackgroundChoiceView);
        page->SetThis(page);
        page->SetSize(700, 800);
        page->Init(folder);
        page->SetCallback(opener, static_cast<ClsBackgroundChoiceView::Callback>(&Opener::OnChoice));
        stack->AddView(page);
        return page;
    }

    ClsStackableView* Top() const { return &*stack->GetStack().GetTail()->m_value.m_pView; }

    TestDatabase m_database;
    ClsPointer<ClsStackView> stack;
    ClsPointer<Opener> opener;
};

// The file chooser is zenity; a stand-in on PATH answers with the file to choose.
class StubChooser {
public:
    explicit StubChooser(std::string const& answer)
    {
        const std::string program = m_bin.File("zenity");
        std::ofstream(program) << "#!/bin/sh\necho '" << answer << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        m_path = std::make_unique<ScopedEnvironment>("PATH", (m_bin.Path().string() + ":" + getenv("PATH")).c_str());
    }

private:
    TempFolder m_bin;
    std::unique_ptr<ScopedEnvironment> m_path;
};

TEST_F(GalleryStackTest, LinkOpensASubGalleryRequestedWithItsEncodedFolder)
{
    auto host = Host(2);
    ClsPointer<ClsBackgroundChoiceView> page = Open("");
    StubChooser chooser("/nowhere");
    ASSERT_TRUE(canChooseFile());
    // The own-pictures tile, then the link, the gradient, the picture and the video.
    ASSERT_TRUE(PollUntil([&] { return page->Entries().GetCount() == 5; }));
    EXPECT_EQ(page->Entries().GetHead()->m_value.name, "My Photos or Videos");

    EXPECT_FALSE(page->OnCellSelected(0, 1));   // the link: a page is pushed, nothing reported
    auto* sub = dynamic_cast<ClsBackgroundChoiceView*>(Top());
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(sub, &*page);
    // The colour tile leads the gradient folder's page.
    ASSERT_TRUE(PollUntil([&] { return sub->Entries().GetCount() == 5; }));
    EXPECT_EQ(sub->Entries().GetHead()->m_value.name, "Choose own colours");
    EXPECT_NE(host->Received().find("GET /contentV1/visual2/index.plist HTTP/1.1\r\n"), std::string::npos);
    EXPECT_NE(host->Received().find("GET /contentV1/visual2/Gradient%20Fills%2Findex.plist HTTP/1.1\r\n"),
              std::string::npos)
        << host->Received();
    EXPECT_TRUE(opener->choices.empty());
}

TEST_F(GalleryStackTest, ColourTilePushesTheColourPageWhoseSettledChangeIsReported)
{
    StubChooser chooser("/nowhere");
    ClsSettings::GetSingleton()->Set("colourFrom", colourRGB {10, 20, 30});
    ClsSettings::GetSingleton()->Set("colourTo", colourRGB {40, 50, 60});
    ClsPointer<ClsBackgroundChoiceView> page = Open("Gradient Fills/");
    page->m_background = "old.jpg";
    ASSERT_TRUE(page->OnCellSelected(0, 0));
    auto* colours = dynamic_cast<ClsBackgroundColourView*>(Top());
    ASSERT_NE(colours, nullptr);
    // A movement is only noted (no application object runs the delay here); the settled delay reports.
    EXPECT_TRUE(colours->OnColourChanged(nullptr));
    EXPECT_TRUE(opener->choices.empty());
    page->OnMessage(0, nullptr);
    EXPECT_EQ(opener->choices, std::vector<std::string>({""}));
    EXPECT_EQ(page->m_backgroundSmall, "");
    EXPECT_EQ(page->m_colourFrom, (colourRGB {10, 20, 30}));
    EXPECT_EQ(page->m_colourTo, (colourRGB {40, 50, 60}));
}

TEST_F(GalleryStackTest, OwnPictureTileCopiesTheChosenFileWithAThumbnail)
{
    TempFolder folder;
    const std::string photo = folder.File("Photo.JPEG");
    {
        ClsSurface picture;
        ASSERT_TRUE(picture.Alloc(320, 200, 1, 0));
        ASSERT_TRUE(ClsDisplayJpeg().SaveFile(photo.c_str(), picture, 90));
    }
    StubChooser chooser(photo);
    ClsString before = g_directoryContent;
    g_directoryContent = (folder.Path().string() + "/content/").c_str();
    ClsPointer<ClsBackgroundChoiceView> page = Open("");
    EXPECT_TRUE(page->OnCellSelected(0, 0));
    ASSERT_EQ(opener->choices.size(), 1u);
    const std::string name = opener->choices[0];
    EXPECT_EQ(name.substr(0, 5), "User/");
    EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
    const std::string visual = folder.Path().string() + "/content/visual/";
    EXPECT_EQ(std::filesystem::file_size(visual + name), std::filesystem::file_size(photo));
    EXPECT_EQ(std::string(page->m_backgroundSmall), name.substr(0, name.size() - 4) + "(sm).jpg");
    EXPECT_TRUE(std::filesystem::exists(visual + std::string(page->m_backgroundSmall)));
    g_directoryContent = before;
}

}  // namespace
