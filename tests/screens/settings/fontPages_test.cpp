// The font library and text style pages against a plain-HTTP content host on 127.0.0.1: the index and a real
// TrueType font come from the host into a data folder of the test's own, names that would leave the font
// folder are dropped, files that are no font are refused, and the text page's settings and sample text
// follow its rows.
#include "fontLibraryView.h"
#include "textStyleView.h"

#include "appFixture.h"
#include "arrangementPlayer.h"
#include "loopbackServer.h"
#include "lyricPageView.h"
#include "settings.h"
#include "test_database.h"
#include "widgets/controlRows.h"
#include "widgets/messageView.h"
#include "widgets/stackView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const char s_font_file[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// An index with one good entry among names that would lead out of the font folder or hide there.
const std::string s_index = R"([{"name":"DejaVu Sans","filename":"DejaVuSans.ttf"},)"
                            R"({"name":"Up","filename":"../evil.ttf"},{"name":"Back","filename":"a\\b.ttf"},)"
                            R"({"name":"Dots","filename":".."},{"name":"Hidden","filename":".x.ttf"},)"
                            R"({"name":"Empty","filename":""},{"name":"Absent"}])";

// Records the pages that report to it.
class Owner : public ClsView {
public:
    bool OnChange(ClsPointer<ClsView>)
    {
        calls++;
        return true;
    }
    int calls = 0;
};

class FontPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsView::s_font_name = "inter-regular.ttf";
        ClsView::s_bold_font_name = "inter-bold.ttf";
        m_saved_content = g_directoryContent;
        g_directoryContent = ClsString((m_content.Path().string() + "/").c_str());
        m_font = ReadFileText(s_font_file);
        stack = ClsPointer<ClsStackView>(new ClsStackView);
        stack->SetThis(stack);
        stack->SetSize(420, 800);
        ASSERT_TRUE(stack->Init());
        owner = ClsPointer<Owner>(new Owner);
    }
    void TearDown() override
    {
        ClsMessageView::Free();
        ClsView::s_pDefaultModal = ClsPointer<ClsView>();
        stack->Free();
        stack = ClsPointer<ClsStackView>();
        ClsFileDownloader::Free();
        ClsSettings::Free();
        g_directoryContent = m_saved_content;
    }

    void Serve(const std::vector<LoopbackRoute>& routes)
    {
        m_host = std::make_unique<LoopbackServer>(nullptr, routes);
        ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(m_host->Port())).c_str()));
    }
    std::string Local(const std::string& name) const { return m_content.File("visual/User/" + name); }

    ClsPointer<ClsTextChoiceView> OpenText()
    {
        auto page = ClsPointer<ClsTextChoiceView>(new ClsTextChoiceView);
        page->SetThis(page);
        page->SetSize(420, 800);
        page->Init();
        page->SetCallback(owner, static_cast<ClsTextChoiceView::Callback>(&Owner::OnChange));
        stack->AddView(page);
        return page;
    }
    // The font page, opened from the text page's "Font" row.
    ClsFontChoiceView* OpenFonts(ClsTextChoiceView& text)
    {
        text.OnRowSelected(1, 0);
        return dynamic_cast<ClsFontChoiceView*>(&*stack->GetStack().GetTail()->m_value.m_pView);
    }
    static std::vector<std::string> Names(const ClsFontChoiceView& page)
    {
        std::vector<std::string> names;
        for (unsigned long i = 0; i < page.GetFonts().GetCount(); i++)
            names.push_back(std::string(page.GetFonts()[i].name));
        return names;
    }
    static std::string Font()
    {
        ClsString font;
        ClsSettings::GetSingleton()->Get("font", font);
        return std::string(font);
    }

    TestDatabase m_database;
    TempFolder m_content;
    ClsString m_saved_content;
    std::string m_font;
    std::unique_ptr<LoopbackServer> m_host;
    ClsPointer<ClsStackView> stack;
    ClsPointer<Owner> owner;
};

// First opening: the index comes from the host and is cached; the unsafe entries are dropped; choosing the
// library font downloads it, the text page stores it in "font" and the lyrics bind it.
TEST_F(FontPagesTest, IndexAndFontComeFromTheHostAndTheLyricsUseTheFont)
{
    Serve({{"GET /contentV2/font/index.json ", 200, s_index}, {"GET /contentV2/font/DejaVuSans.ttf ", 200, m_font}});
    auto text = OpenText();
    ClsFontChoiceView* fonts = OpenFonts(*text);
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(fonts->GetSectionCount(), 0u);  // only the spinner until the index arrives
    ASSERT_TRUE(PollUntil([&] { return !fonts->IsBusy(); }));
    EXPECT_EQ(Names(*fonts), (std::vector<std::string> {"DejaVu Sans"}));
    EXPECT_EQ(ReadFileText(Local("index.json")), s_index);
    ASSERT_EQ(fonts->GetSectionCount(), 2u);
    EXPECT_EQ(fonts->GetRowCount(1), 1u);

    fonts->OnRowSelected(1, 0);
    ASSERT_TRUE(PollUntil([&] { return !fonts->IsBusy(); }));
    EXPECT_EQ(ReadFileText(Local("DejaVuSans.ttf")), m_font);
    EXPECT_EQ(Font(), "visual/User/DejaVuSans.ttf");
    EXPECT_EQ(owner->calls, 1);
    ClsPointer<ClsTableRowView> chosen;
    ASSERT_TRUE(fonts->GetRow(1, 0, chosen));
    EXPECT_FALSE(chosen->IsSelectable());
    EXPECT_EQ(m_host->RequestLines(), (std::vector<std::string> {"GET /contentV2/font/index.json HTTP/1.1",
                                                                 "GET /contentV2/font/DejaVuSans.ttf HTTP/1.1"}));
    EXPECT_FALSE(std::filesystem::exists(m_content.Path() / "evil.ttf"));

    ClsLyricView lyrics;
    EXPECT_TRUE(lyrics.Init(ClsString(Font().c_str())));
    EXPECT_EQ(std::string(lyrics.RegularFont().Path()), Local("DejaVuSans.ttf"));

    // Back to the built-in font; a font already here is chosen again without the host.
    fonts->OnRowSelected(0, 0);
    EXPECT_EQ(Font(), "");
    fonts->OnRowSelected(1, 0);
    EXPECT_EQ(Font(), "visual/User/DejaVuSans.ttf");
    EXPECT_EQ(m_host->RequestLines().size(), 2u);
}

// A later opening shows the cached list at once. A font asked for while the index is on its way arrives as
// the font, and the index as the index, each by its own request.
TEST_F(FontPagesTest, FontAskedForDuringTheIndexFetchIsNotMixedWithIt)
{
    const std::string fresh = R"([{"name":"DejaVu Sans","filename":"DejaVuSans.ttf"},{"name":"Other","filename":"Other.ttf"}])";
    Serve({{"GET /contentV2/font/index.json ", 200, fresh}, {"GET /contentV2/font/DejaVuSans.ttf ", 200, m_font}});
    std::filesystem::create_directories(m_content.Path() / "visual/User");
    WriteFileText(Local("index.json"), s_index);

    auto text = OpenText();
    ClsFontChoiceView* fonts = OpenFonts(*text);
    EXPECT_EQ(Names(*fonts), (std::vector<std::string> {"DejaVu Sans"}));
    ASSERT_TRUE(fonts->IsBusy());
    fonts->OnRowSelected(1, 0);
    ASSERT_TRUE(PollUntil([&] { return !fonts->IsBusy(); }));
    EXPECT_EQ(ReadFileText(Local("DejaVuSans.ttf")), m_font);
    EXPECT_EQ(ReadFileText(Local("index.json")), fresh);
    EXPECT_EQ(Names(*fonts), (std::vector<std::string> {"DejaVu Sans", "Other"}));
    EXPECT_EQ(Font(), "visual/User/DejaVuSans.ttf");
}

// A font that fails or stops short is neither kept nor chosen, and an unreadable index keeps the cached one.
TEST_F(FontPagesTest, AFontThatDoesNotArriveWholeIsNotKept)
{
    std::filesystem::create_directories(m_content.Path() / "visual/User");
    WriteFileText(Local("index.json"), s_index);
    m_host = std::make_unique<LoopbackServer>(std::vector<std::string> {
        "until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 9\\r\\n\\r\\nnot json", "close", "|",
        "until:\\r\\n\\r\\n", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 5000\\r\\n\\r\\n\\x00\\x01\\x00\\x00", "close"});
    ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(m_host->Port())).c_str()));
    auto text = OpenText();
    ClsFontChoiceView* fonts = OpenFonts(*text);
    ASSERT_TRUE(PollUntil([&] { return !fonts->IsBusy(); }));
    EXPECT_EQ(ReadFileText(Local("index.json")), s_index);
    fonts->OnRowSelected(1, 0);
    ASSERT_TRUE(PollUntil([&] { return !fonts->IsBusy(); }));
    EXPECT_FALSE(std::filesystem::exists(Local("DejaVuSans.ttf")));
    EXPECT_FALSE(std::filesystem::exists(Local("DejaVuSans.ttf.part")));
    EXPECT_EQ(Font(), "");
    EXPECT_EQ(owner->calls, 0);
}

TEST_F(FontPagesTest, OfflineThePageHasNoRows)
{
    ScopedOffline offline;
    auto text = OpenText();
    ClsFontChoiceView* fonts = OpenFonts(*text);
    EXPECT_EQ(fonts->GetSectionCount(), 0u);
    EXPECT_FALSE(fonts->IsBusy());
}

// The chooser (a stand-in zenity) picks "My Font.ttf" elsewhere: it replaces the file of that name in the
// font folder and becomes the font.
TEST_F(FontPagesTest, OwnFontIsCopiedIntoTheFontFolder)
{
    TempFolder bin, elsewhere;
    const std::string chosen = elsewhere.File("My Font.ttf");
    WriteFileText(chosen, m_font);
    std::filesystem::create_directories(m_content.Path() / "visual/User");
    WriteFileText(Local("My Font.ttf"), "old");
    WriteFileText(bin.File("zenity"), "#!/bin/sh\necho '" + chosen + "'\n");
    std::filesystem::permissions(bin.File("zenity"), std::filesystem::perms::owner_all);
    ScopedEnvironment path("PATH", (bin.Path().string() + ":" + getenv("PATH")).c_str());
    ScopedOffline offline;

    auto text = OpenText();
    ClsFontChoiceView* fonts = OpenFonts(*text);
    fonts->OnRowSelected(0, 1);
    EXPECT_EQ(ReadFileText(Local("My Font.ttf")), m_font);
    EXPECT_EQ(Font(), "visual/User/My Font.ttf");
    EXPECT_EQ(std::string(get_filename_from_path("C:\\Fonts\\a.ttf")), "a.ttf");
    EXPECT_EQ(std::string(get_filename_from_path("plain.ttf")), "plain.ttf");
}

// A ".ttf" that is no font (a web page saved under that name, or an error page a host sent in place of a
// library font) is refused with a message: nothing of it is kept, and the lyrics keep the font they had.
TEST_F(FontPagesTest, FileThatIsNoFontIsRefusedAndTheFontStaysAsItWas)
{
    const std::string page = "<!DOCTYPE html><html><body><h1>404 Not Found</h1></body></html>\n";
    TempFolder bin, elsewhere;
    WriteFileText(elsewhere.File("Broken.ttf"), page);
    WriteFileText(bin.File("zenity"), "#!/bin/sh\necho '" + elsewhere.File("Broken.ttf") + "'\n");
    std::filesystem::permissions(bin.File("zenity"), std::filesystem::perms::owner_all);
    ScopedEnvironment path("PATH", (bin.Path().string() + ":" + getenv("PATH")).c_str());
    Serve({{"GET /contentV2/font/index.json ", 200, R"([{"name":"Broken","filename":"Broken.ttf"}])"},
           {"GET /contentV2/font/Broken.ttf ", 200, page}});
    std::filesystem::create_directories(m_content.Path() / "visual/User");
    WriteFileText(Local("DejaVuSans.ttf"), m_font);
    ClsSettings::GetSingleton()->Set("font", ClsString("visual/User/DejaVuSans.ttf"));

    // The stack hosts the message sheet, as the main window does in the application.
    ClsView::s_pDefaultModal = stack;
    auto text = OpenText();
    ClsFontChoiceView* fonts = OpenFonts(*text);
    ASSERT_TRUE(PollUntil([&] { return !fonts->IsBusy(); }));
    const struct {
        const char* way;
        unsigned long section, row;
    } ways[] = {{"own font", 0, 1}, {"library font", 1, 0}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ClsMessageView::Free();
        fonts->OnRowSelected(way.section, way.row);
        ASSERT_TRUE(PollUntil([&] { return !fonts->IsBusy(); }));
        ASSERT_TRUE(ClsMessageView::isShown());
        EXPECT_EQ(std::string(ClsMessageView::Get()->Text().Text()),
                  "\"Broken.ttf\" is not a font file that Velmora can use.");
        EXPECT_EQ(Font(), "visual/User/DejaVuSans.ttf");
        EXPECT_EQ(owner->calls, 0);
        EXPECT_FALSE(std::filesystem::exists(Local("Broken.ttf")));
    }
}

// Each control row stores its key and calls the owner; a stored "align" of -1 shows "Left".
TEST_F(FontPagesTest, TextRowsStoreTheirSettings)
{
    ClsSettings::GetSingleton()->Set("align", -1L);
    auto text = OpenText();
    auto control = [&](unsigned long section, unsigned long row) -> ClsTableRowView& {
        ClsPointer<ClsTableRowView> found;
        EXPECT_TRUE(text->GetRow(section, row, found));
        return *found;
    };
    auto& alignment = dynamic_cast<ClsTableToggleRowView&>(control(1, 1));
    EXPECT_EQ(alignment.GetValue(), 0u);
    EXPECT_DOUBLE_EQ(dynamic_cast<ClsTableSliderRowView&>(control(1, 2)).GetValue(), double(1.2f));

    alignment.SetValue(2);
    text->OnRowChanged(1, 1);
    long align = 0;
    ClsSettings::GetSingleton()->Get("align", align);
    EXPECT_EQ(align, 1);

    struct Case {
        unsigned long section, row;
        const char* key;
        double value;
    };
    const Case cases[] = {{1, 2, "textSize", 1.75}, {2, 0, "marginLeft", 0.1}, {2, 1, "marginRight", 0.2},
                          {2, 2, "marginTop", 0.3}, {2, 3, "marginBottom", 0.4}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.key);
        auto& slider = dynamic_cast<ClsTableSliderRowView&>(control(test.section, test.row));
        slider.SetValue(test.value);
        text->OnRowChanged(test.section, test.row);
        double stored = 0;
        EXPECT_TRUE(ClsSettings::GetSingleton()->Get(test.key, stored));
        EXPECT_DOUBLE_EQ(stored, test.value);
    }
    EXPECT_EQ(owner->calls, 6);

    // "Reset margins" forgets the four keys and shows the default again.
    text->OnRowSelected(2, 4);
    EXPECT_EQ(owner->calls, 7);
    for (const char* key : {"marginLeft", "marginRight", "marginTop", "marginBottom"}) {
        double stored = 0;
        EXPECT_FALSE(ClsSettings::GetSingleton()->Get(key, stored)) << key;
    }
    EXPECT_DOUBLE_EQ(dynamic_cast<ClsTableSliderRowView&>(control(2, 0)).GetValue(), double(0.01f));

    // Without an owner the settings are still stored.
    text->SetCallback(ClsPointer<ClsView>(), nullptr);
    dynamic_cast<ClsTableToggleRowView&>(control(1, 1)).SetValue(1);
    text->OnRowChanged(1, 1);
    ClsSettings::GetSingleton()->Get("align", align);
    EXPECT_EQ(align, 0);
    EXPECT_EQ(owner->calls, 7);
}

// The wheel follows the page's width; the sample text shows while the page does, also under the font page.
TEST_F(FontPagesTest, TextPageFollowsWidthAndShowsTheSample)
{
    struct Display : ClsArrangementPlayerDisplayTarget {
        void lyricsChanged(ClsString const& text) override { lyrics.push_back(std::string(text)); }
        std::vector<std::string> lyrics;
    } display;
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetSingleton();
    player->AddDisplay(&display);
    ClsSettings::GetSingleton()->Set("foreground", colourRGB {255, 0, 0});
    ScopedOffline offline;
    auto text = OpenText();
    EXPECT_EQ(colourRGB(text->GetColour()), (colourRGB {255, 0, 0}));
    auto wheelWidth = [&] {
        ClsPointer<ClsTableRowView> row;
        EXPECT_TRUE(text->GetRow(0, 0, row));
        return row->GetChildren().GetHead()->m_value->GetWidth().FinalValue();
    };
    EXPECT_EQ(wheelWidth(), 420);
    text->SetSize(300, 800);
    EXPECT_EQ(wheelWidth(), 300);

    display.lyrics.clear();
    text->OnShow(true);
    OpenFonts(*text);
    text->OnShow(false);  // covered by the font page: the sample stays
    text->OnShow(true);
    text->OnShow(false);  // left
    EXPECT_EQ(display.lyrics, (std::vector<std::string> {"Velmora", "Velmora", ""}));
    player->RemoveDisplay(&display);
    ClsArrangementPlayer::Free();
}

}  // namespace
