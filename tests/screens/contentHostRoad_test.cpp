// The content host's road against the development server, signed in through the form so that the host is
// the one the server publishes in "data_host": a song's preview is fetched over plain HTTP and plays, the
// background gallery lists its pictures and fetches their thumbnails, and the font library lists its font
// and fetches it when chosen. When the host fails each of them, the user is told, and the preview's button
// goes back to play.
#ifdef VELMORA_DEVSERVER

#include "backgroundChoiceView.h"
#include "devServerFixture.h"
#include "fontLibraryView.h"
#include "previewPlayer.h"
#include "purchaseListView.h"
#include "songRows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class ContentHostRoadTest : public DevServerTest {
protected:
    void SetUp() override
    {
        StartIn(m_first, true);
        SignInThroughTheForm();
        // The server's news has been shown; what the road tells the user comes after it.
        OnApp([&] {
            Tab().SetSize(400, 800);
            return ClsMessageView::Free();
        });
    }
    void TearDown() override
    {
        OnApp([&] {
            m_gallery.Free();
            m_fonts.Free();
            ClsMessageView::Free();
        });
        DevServerTest::TearDown();
    }

    ClsPurchaseListView& Tab() { return m_app->m_internalView.m_data.Songs(); }
    // Application thread: the song row whose text begins with title.
    ClsPurchaseRowView* Row(const char* title) { return SongRowTitled(Tab(), title); }
    // Presses the preview button of Amazing Grace's row.
    void PressPreview()
    {
        ASSERT_TRUE(OnApp([&] {
            ClsPurchaseRowView* row = Row("Amazing");
            return row != nullptr && Tab().OnPreview(row->Button2().GetThis());
        }));
    }
    static std::string Message()
    {
        return ClsMessageView::isShown() ? std::string(ClsMessageView::Get()->Text().Text()) : std::string();
    }
    void OpenGallery()
    {
        OnApp([&] {
            m_gallery = ClsPointer<ClsBackgroundChoiceView>(new ClsBackgroundChoiceView);
            m_gallery->SetThis(m_gallery);
            m_gallery->SetSize(400, 800);
            return m_gallery->Init("");
        });
    }
    void OpenFonts()
    {
        OnApp([&] {
            m_fonts = ClsPointer<ClsFontChoiceView>(new ClsFontChoiceView);
            m_fonts->SetThis(m_fonts);
            m_fonts->SetSize(400, 800);
            m_fonts->Init();
        });
    }
    bool Exists(const std::string& file) const { return std::filesystem::exists(std::string(g_directoryContent) + file); }

    ClsPointer<ClsBackgroundChoiceView> m_gallery;
    ClsPointer<ClsFontChoiceView> m_fonts;
};

TEST_F(ContentHostRoadTest, PreviewGalleryAndFontLibraryComeFromTheHostTheServerNames)
{
    PressPreview();
    EXPECT_TRUE(PumpUntil([] {
        ClsAudioPlayerUnit* output = ClsPreviewPlayer::GetSingleton()->GetOutput();
        return output != nullptr && output->isPlaying();
    })) << OnApp(Message);
    EXPECT_TRUE(Exists("audio/AmazingGrace/Preview.mp3"));
    EXPECT_EQ(OnApp([&] { return Row("Amazing")->Button2Icon(); }), ClsPurchaseListView::stop_icon);
    OnApp([&] { return Tab().OnStopPreview(ClsPointer<ClsView>()); });

    // The gallery: the picture and the video of the sample index, with their thumbnails.
    OpenGallery();
    EXPECT_TRUE(PumpUntil([&] {
        unsigned long pictures = 0;
        for (auto* node = m_gallery->Entries().GetHead(); node != nullptr; node = node->m_next)
            pictures += node->m_value.kind == ClsGalleryEntry::Picture || node->m_value.kind == ClsGalleryEntry::Video;
        return pictures == 2;
    })) << OnApp(Message);
    EXPECT_TRUE(PumpUntil([&] { return Exists("visual/Sunrise/dawn(sm).jpg") && Exists("visual/Motion/light(sm).jpg"); }));

    // The font library lists its font and fetches it when it is chosen.
    OpenFonts();
    ASSERT_TRUE(PumpUntil([&] { return !m_fonts->IsBusy(); }));
    ASSERT_EQ(OnApp([&] { return m_fonts->GetFonts().GetCount(); }), 1u);
    EXPECT_EQ(OnApp([&] { return std::string(m_fonts->GetFonts()[0].name); }), "DejaVu Sans");
    OnApp([&] { return m_fonts->OnRowSelected(1, 0); });
    ASSERT_TRUE(PumpUntil([&] { return !m_fonts->IsBusy(); }));
    EXPECT_EQ(OnApp([&] { return std::string(m_fonts->GetFont()); }), "visual/User/DejaVuSans.ttf");
    EXPECT_TRUE(Exists("visual/User/DejaVuSans.ttf"));
    EXPECT_EQ(OnApp(Message), "");
}

TEST_F(ContentHostRoadTest, AFailingHostIsToldAndThePreviewButtonPlaysAgain)
{
    m_server.SetFaults("/contentV1/audio/AmazingGrace/Preview.mp3 status=404\n"
                       "/contentV2/audio/AmazingGrace/Preview.mp3 status=404\n"
                       "/contentV1/visual2/index.plist status=500\n"
                       "/contentV2/font/index.json close\n");
    PressPreview();
    EXPECT_TRUE(PumpUntil([] { return Message() == s_preview_fetch_failed; })) << OnApp(Message);
    EXPECT_EQ(OnApp([&] { return Row("Amazing")->Button2Icon(); }), ClsPurchaseListView::preview_icon);
    EXPECT_EQ(OnApp([&] { return Tab().PreviewSong(); }), 0);

    OpenGallery();
    EXPECT_TRUE(PumpUntil([] { return Message() == s_gallery_failed; })) << OnApp(Message);
    OpenFonts();
    EXPECT_TRUE(PumpUntil([] { return Message() == s_font_index_failed; })) << OnApp(Message);
}

}  // namespace

#endif
