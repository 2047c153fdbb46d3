// The gallery page: the content host's reply fills the grid, and a chosen cell is stored and reported to
// the opening screen.
#include "backgroundChoiceView.h"

#include "audioTestUnits.h"
#include "backgroundColourView.h"
#include "draw/image.h"
#include "draw/surface.h"
#include "programStandIn.h"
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
#include <functional>
#include <sstream>

namespace {

// Stands in for the opening screen and records the background name held by the page at the moment
// of each report. It derives from ClsView because the page takes a view and a method of that view
// as its callback.
class Opener : public ClsView {
public:
    bool OnChoice(ClsPointer<ClsView> page)
    {
        // The report arrives as a plain view, so the cast is needed to read m_background. A page
        // of another type is noted as "?", which fails the comparison of the choices rather than
        // dereferencing null.
        auto* gallery = dynamic_cast<ClsBackgroundChoiceView*>(&*page);
        choices.push_back(gallery != nullptr ? std::string(static_cast<const char*>(gallery->m_background)) : "?");
        return true;
    }
    std::vector<std::string> choices;
};

// Holds one gallery page outside of a stack. The tests hand it replies through Reply, so what they
// see doesn't depend on a server.
class BackgroundChoiceViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        // Set before Init, so that a request made by the page goes to a loopback port instead of a
        // real content host.
        ClsSettings::GetSingleton()->Set("data_host", "127.0.0.1:9");
        page = ClsPointer<ClsBackgroundChoiceView>(new ClsBackgroundChoiceView);
        page->SetThis(page);
        page->SetSize(700, 800);
        page->Init("");
        opener = ClsPointer<Opener>(new Opener);
        // The cast turns a method of Opener into one of the page's callback type. That holds only
        // while the object passed beside it really is an Opener.
        page->SetCallback(opener, static_cast<ClsBackgroundChoiceView::Callback>(&Opener::OnChoice));
    }
    void TearDown() override
    {
        // The page goes first, while the message view and the settings still exist.
        page = ClsPointer<ClsBackgroundChoiceView>();
        ClsMessageView::Free();
        ClsSettings::Free();
    }

    // Calls the page's reply handler directly, as if a request had ended with this status and
    // body. The body is copied because the handler takes a pointer to bytes it may change, and the
    // copy lives until the handler has returned.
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
    // The body is a good index, so the status alone must keep the grid empty.
    Reply(404, Fixture());
    EXPECT_EQ(page->Entries().GetCount(), 0u);
    Reply(200, Fixture());
    // Where a file can be chosen, the own-pictures tile takes index 0 and moves each cell of the
    // fixture up by one. The positions below add tile for that reason.
    const unsigned long tile = canChooseFile() ? 1 : 0;
    ASSERT_EQ(page->Entries().GetCount(), 4u + tile);
    ClsPointer<ClsTableRowView> cell;
    // Index n lies in row n / 2, column n % 2. The last cell has index 3 + tile: 3 gives (1, 1)
    // without the tile, and 4 gives (2, 0) with it.
    ASSERT_TRUE(page->GetCell((3 + tile) / 2, (3 + tile) % 2, cell));
    EXPECT_EQ(static_cast<int>(cell->GetWidth().FinalValue()) > 0, true);

    // The gradient (after the link) and the picture are reported in turn.
    ASSERT_TRUE(page->OnCellSelected((1 + tile) / 2, (1 + tile) % 2));
    EXPECT_EQ(page->m_colourFrom, (colourRGB{200, 10, 0}));
    ASSERT_TRUE(page->OnCellSelected((2 + tile) / 2, (2 + tile) % 2));
    EXPECT_EQ(page->m_backgroundSmall, "Nature/lake(sm).jpg");
    // The gradient chosen before had set 200, 10, 0. Choosing a picture must put the colour back
    // to black, so that no gradient stays behind it.
    EXPECT_EQ(page->m_colourFrom, (colourRGB{0, 0, 0}));
    // A gradient is reported with an empty background name, a picture with its file name.
    EXPECT_EQ(opener->choices, std::vector<std::string>({"", "Nature/lake.jpg"}));
    // Row 9 lies past the last cell, so the selection is refused.
    EXPECT_FALSE(page->OnCellSelected(9, 0));
}

TEST_F(BackgroundChoiceViewTest, BodyThatIsNoPropertyListIsLoggedAndLeavesTheGrid)
{
    Reply(200, Fixture());
    unsigned long before = page->Entries().GetCount();
    LogCapture log;
    // The dictionary is not closed, so parsing fails. The status is 200, which leaves the body as
    // the sole reason for the error.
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
        // The default for tests without a server; Host replaces it with the port of its own.
        ClsSettings::GetSingleton()->Set("data_host", "127.0.0.1:9");
        opener = ClsPointer<Opener>(new Opener);
    }
    void TearDown() override
    {
        // Lets go of the pages the stack holds before the stack itself is dropped. A test may
        // already have called Free, so this can be the second call.
        stack->Free();
        stack = ClsPointer<ClsStackView>();
        ClsMessageView::Free();
        ClsSettings::Free();
    }

    // A content host answering each of count connections with the gallery fixture.
    std::unique_ptr<LoopbackServer> Host(int count)
    {
        // The script for the server, with "|" between two connections. A count of 2 gives four
        // steps, the separator and four more, nine in all.
        std::vector<std::string> steps;
        const std::string fixture = std::string(VELMORA_FIXTURES_DIR) + "/gallery/index.plist";
        // Content-Length must match the bytes that sendfile delivers, so the size is taken from
        // the file itself.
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
        // The port is known once the server exists, so the setting follows its construction. Call
        // Host before Open, whose page then finds this address, and keep the result for as long as
        // pages may send requests.
        ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(server->Port())).c_str()));
        return server;
    }

    // Builds a page for folder, "" being the top gallery and a subfolder ending in a slash, and
    // pushes it on the stack. The page then has two holders, the stack and the returned pointer.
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

    // The tail of the stack's list is the view pushed last. The raw pointer doesn't keep that view
    // alive, so it is good only while something else holds the page.
    ClsStackableView* Top() const { return &*stack->GetStack().GetTail()->m_value.m_pView; }
    // A press and a release in the middle of the page's cell through the stack's mouse input, as the display
    // hands a click down to the screen, after the slides have ended.
    void ClickCell(ClsBackgroundChoiceView& page, unsigned long row, unsigned long column, TestClock& clock)
    {
        // Moves the test clock on and lets the stack see the new time, so that a slide is over
        // before positions are read.
        clock.Advance(1000);
        stack->OnMessage(0, nullptr);
        ClsPointer<ClsTableRowView> cell;
        // A failed ASSERT leaves this helper, not the test that called it; the caller's own checks
        // still run.
        ASSERT_TRUE(page.GetCell(row, column, cell));
        ASSERT_FALSE(cell.IsNull());
        // Starts from the middle of the cell in the cell's own coordinates. The loop below turns
        // this into coordinates of the stack, which its mouse input takes.
        int x = static_cast<int>(cell->GetWidth().FinalValue()) / 2;
        int y = static_cast<int>(cell->GetHeight().FinalValue()) / 2;
        // Adds the offset of each view from the cell up to, but not including, the stack. A cell
        // 340 wide at x 350 of its parent starts with 170 and becomes 520 before the outer views
        // add theirs.
        for (ClsView* view = &*cell; view != &*stack; view = view->GetParent().GetData()) {
            ASSERT_NE(view, nullptr) << "the cell is not in the stack";
            // Brings the animated position up to the clock before CurrentValue is read; otherwise
            // the sum could use a place the view has already left.
            view->DoAnimation();
            x += static_cast<int>(view->GetX().CurrentValue());
            y += static_cast<int>(view->GetY().CurrentValue());
        }
        stack->MouseDown(x, y);
        stack->MouseUp(x, y, 0, 0);
    }

    TestDatabase m_database;
    ClsPointer<ClsStackView> stack;
    ClsPointer<Opener> opener;
};

TEST_F(GalleryStackTest, LinkOpensASubGalleryRequestedWithItsEncodedFolder)
{
    // One connection for the top gallery and one for the folder behind the link.
    auto host = Host(2);
    ClsPointer<ClsBackgroundChoiceView> page = Open("");
    // Makes canChooseFile true, and has to be in place before the reply is waited for, so that the
    // own-pictures tile is counted: 1 + 4 cells give 5.
    FileChooserStandIn chooser("/nowhere");
    ASSERT_TRUE(canChooseFile());
    // The own-pictures tile, then the link, the gradient, the picture and the video.
    ASSERT_TRUE(PollUntil([&] { return page->Entries().GetCount() == 5; }));
    EXPECT_EQ(page->Entries().GetHead()->m_value.name, "My Photos or Videos");

    EXPECT_FALSE(page->OnCellSelected(0, 1));   // the link: a page is pushed, nothing reported
    auto* sub = dynamic_cast<ClsBackgroundChoiceView*>(Top());
    ASSERT_NE(sub, nullptr);
    // Without this check the first gallery, still on top, would pass for the new page.
    ASSERT_NE(sub, &*page);
    // The colour tile leads the gradient folder's page.
    ASSERT_TRUE(PollUntil([&] { return sub->Entries().GetCount() == 5; }));
    // The host serves the same fixture for each folder, so the count is 5 again and the first
    // cell's name is what tells the two pages apart.
    EXPECT_EQ(sub->Entries().GetHead()->m_value.name, "Choose own colours");
    EXPECT_NE(host->Received().find("GET /contentV1/visual2/index.plist HTTP/1.1\r\n"), std::string::npos);
    // The folder and the file name are encoded as one piece: the blank becomes %20 and the slash
    // between them %2F.
    EXPECT_NE(host->Received().find("GET /contentV1/visual2/Gradient%20Fills%2Findex.plist HTTP/1.1\r\n"),
              std::string::npos)
        << host->Received();
    EXPECT_TRUE(opener->choices.empty());
}

TEST_F(GalleryStackTest, ColourTilePushesTheColourPageWhoseSettledChangeIsReported)
{
    FileChooserStandIn chooser("/nowhere");
    ClsSettings::GetSingleton()->Set("colourFrom", colourRGB {10, 20, 30});
    ClsSettings::GetSingleton()->Set("colourTo", colourRGB {40, 50, 60});
    ClsPointer<ClsBackgroundChoiceView> page = Open("Gradient Fills/");
    // A leftover picture name, there to show that a colour change clears it: the report must carry
    // "" and not "old.jpg".
    page->m_background = "old.jpg";
    // No content host answers in this test, so the tile has to work before an index has arrived.
    // The result is true although a page is pushed, unlike for a link.
    ASSERT_TRUE(page->OnCellSelected(0, 0));
    auto* colours = dynamic_cast<ClsBackgroundColourView*>(Top());
    ASSERT_NE(colours, nullptr);
    // A movement is only noted (no application object runs the delay here); the settled delay reports.
    EXPECT_TRUE(colours->OnColourChanged(nullptr));
    EXPECT_TRUE(opener->choices.empty());
    // Delivers by hand the message that ends the delay, so the test needs no message loop and no
    // waiting.
    page->OnMessage(0, nullptr);
    EXPECT_EQ(opener->choices, std::vector<std::string>({""}));
    EXPECT_EQ(page->m_backgroundSmall, "");
    // Both colours come from the settings stored at the start, since the test moved no picker.
    EXPECT_EQ(page->m_colourFrom, (colourRGB {10, 20, 30}));
    EXPECT_EQ(page->m_colourTo, (colourRGB {40, 50, 60}));
}

// A movement still waiting for its delay when the screen lets go of the pages (the window closing) keeps
// neither page alive.
TEST_F(GalleryStackTest, ColourChangeStillPendingKeepsNoPageAlive)
{
    FileChooserStandIn chooser("/nowhere");
    ClsPointer<ClsBackgroundChoiceView> page = Open("Gradient Fills/");
    ASSERT_TRUE(page->OnCellSelected(0, 0));
    // A holder of the test's own, so that the colour page outlives the stack and its count can
    // still be read.
    ClsPointer<ClsView> colours = Top()->GetThis();
    ASSERT_NE(dynamic_cast<ClsBackgroundColourView*>(&*colours), nullptr);
    EXPECT_TRUE(dynamic_cast<ClsBackgroundColourView&>(*colours).OnColourChanged(nullptr));
    // Drops the stack's hold on both pages; the next line drops the test's hold on the gallery.
    stack->Free();
    page = ClsPointer<ClsBackgroundChoiceView>();
    // The one left is the test's own pointer. A pending change that held the page, directly or
    // through the gallery, would make it more.
    EXPECT_EQ(colours.GetCount(), 1u);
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
    FileChooserStandIn chooser(photo);
    ClsString before = g_directoryContent;
    // The trailing slash matters, because "visual/" and the file name are appended to this text as
    // they are. The old value is put back at the end, as the variable is shared by the whole
    // program.
    g_directoryContent = (folder.Path().string() + "/content/").c_str();
    ClsPointer<ClsBackgroundChoiceView> page = Open("");
    EXPECT_TRUE(page->OnCellSelected(0, 0));
    ASSERT_EQ(opener->choices.size(), 1u);
    const std::string name = opener->choices[0];
    EXPECT_EQ(name.substr(0, 5), "User/");
    // The source ends in ".JPEG"; the copy gets the normalised ending.
    EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
    const std::string visual = folder.Path().string() + "/content/visual/";
    // Equal sizes show that the file was copied as it is and not encoded again.
    EXPECT_EQ(std::filesystem::file_size(visual + name), std::filesystem::file_size(photo));
    // Cuts the four characters of ".jpg" and puts "(sm)" before the ending: "User/abcdefgh.jpg"
    // would give "User/abcdefgh(sm).jpg".
    EXPECT_EQ(std::string(page->m_backgroundSmall), name.substr(0, name.size() - 4) + "(sm).jpg");
    EXPECT_TRUE(std::filesystem::exists(visual + std::string(page->m_backgroundSmall)));
    g_directoryContent = before;
}

TEST_F(GalleryStackTest, ClickOnEachKindOfCellDoesWhatItsKindDoes)
{
    TempFolder folder;
    const std::string photo = folder.File("Photo.jpg");
    {
        ClsSurface picture;
        ASSERT_TRUE(picture.Alloc(320, 200, 1, 0));
        ASSERT_TRUE(ClsDisplayJpeg().SaveFile(photo.c_str(), picture, 90));
    }
    FileChooserStandIn chooser(photo);
    ClsString before = g_directoryContent;
    g_directoryContent = (folder.Path().string() + "/content/").c_str();
    // The second connection is for the folder that the link opens in the last case.
    auto host = Host(2);
    TestClock clock;
    ClsPointer<ClsBackgroundChoiceView> page = Open("");
    // The own-pictures tile, the link, the gradient, the picture and the video.
    ASSERT_TRUE(PollUntil([&] { return page->Entries().GetCount() == 5; }));

    struct Case {
        const char* label;
        unsigned long row, column;
        const char* reported;   // the background reported, or null when nothing is
        std::function<void()> check;
    };
    // Positions follow row × 2 + column, so the video at index 4 is (2, 0). The link comes last
    // because it covers the gallery with another page, after which clicks would no longer reach
    // these cells.
    const Case cases[] = {
        {"the own-pictures tile opens the chooser and reports the copy", 0, 0, nullptr,
         [&] {
             EXPECT_EQ(chooser.Opened(), 1);
             ASSERT_EQ(opener->choices.size(), 1u);
             EXPECT_EQ(opener->choices.back().substr(0, 5), "User/");
         }},
        {"a gradient", 1, 0, "", [&] { EXPECT_EQ(page->m_colourFrom, (colourRGB {200, 10, 0})); }},
        {"a picture", 1, 1, "Nature/lake.jpg", [&] { EXPECT_EQ(page->m_backgroundSmall, "Nature/lake(sm).jpg"); }},
        {"a video", 2, 0, "Motion/waves.webm", [&] { EXPECT_EQ(page->m_backgroundSmall, "Motion/waves(sm).jpg"); }},
        {"a link opens its folder, whose colour tile opens the colour page", 0, 1, nullptr,
         [&] {
             auto* sub = dynamic_cast<ClsBackgroundChoiceView*>(Top());
             ASSERT_NE(sub, nullptr);
             ASSERT_NE(sub, &*page);
             ASSERT_TRUE(PollUntil([&] { return sub->Entries().GetCount() == 5; }));
             ClickCell(*sub, 0, 0, clock);
             EXPECT_NE(dynamic_cast<ClsBackgroundColourView*>(Top()), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Taken before the click, so that exactly one new report is required. A case with a null
        // name leaves the counting to its own check and to the total after the loop.
        const size_t reports = opener->choices.size();
        ClickCell(*page, c.row, c.column, clock);
        if (c.reported != nullptr) {
            ASSERT_EQ(opener->choices.size(), reports + 1);
            EXPECT_EQ(opener->choices.back(), c.reported);
        }
        c.check();
    }
    // The own picture, the gradient, the picture and the video make four. The link and the colour
    // tile behind it must have added none.
    EXPECT_EQ(opener->choices.size(), 4u);
    g_directoryContent = before;
}

}  // namespace
