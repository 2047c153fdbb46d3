// The song information page on songs stored in a real database: which facts show where and in which
// order, the lyrics with and without chords, a song that is not stored, and the page drawn to a PNG.
#include "draw/drawItems.h"
#include "draw/surface.h"
#include "libraryFixture.h"
#include "pngFile.h"
#include "songInfoView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

// Row and Section hold a shown page as plain strings, so a test can compare the whole page with
// one == and a wrong order, a missing row or an extra section all fail. For a row without a second
// text, detail is empty.
struct Row {
    std::string text, detail;
    bool operator==(const Row&) const = default;
};
struct Section {
    std::string header;
    std::vector<Row> rows;
    bool operator==(const Section&) const = default;
};

// GoogleTest finds this by its name and by the namespace of Section, and calls it when a
// comparison fails. The title section of the first case below prints as "[: {Dawn | Live}]".
void PrintTo(const Section& section, std::ostream* out)
{
    *out << "[" << section.header << ":";
    for (const Row& row : section.rows)
        *out << " {" << row.text << " | " << row.detail << "}";
    *out << "]";
}

std::vector<Section> Sections(const ClsTableView& table)
{
    std::vector<Section> sections;
    const ClsArray<ClsTableSection>& all = TablePeek::Sections(table);
    for (unsigned long s = 0; s < all.GetCount(); s++) {
        // A section without a header view reads as "-", one whose header has no text as "". The
        // empty headers expected below therefore stand for headers that exist.
        Section section {all[s].m_header.IsNull() ? "-" : Text(all[s].m_header->GetText()), {}};
        for (unsigned long r = 0; r < all[s].m_rows.GetCount(); r++) {
            // The cast is to a reference, so a row of another type throws and fails the test
            // instead of being left out.
            const auto& row = dynamic_cast<const ClsTableTextRowView&>(*all[s].m_rows[r]);
            section.rows.push_back({Text(row.GetText()), Text(RowPeek::Detail(row))});
        }
        sections.push_back(section);
    }
    return sections;
}

class SongInfoTest : public LibraryTest {
protected:
    // A page for the song, sized as the side panel.
    ClsPointer<ClsSongInfoView> Page(long long idSong)
    {
        ClsPointer<ClsSongInfoView> page(new ClsSongInfoView());
        page->SetThis(page);
        page->SetSize(ClsInternalView::s_panel_width, 900);
        // EXPECT rather than ASSERT, because ASSERT can only return from a void function. A page
        // that failed to load is still handed back.
        EXPECT_TRUE(page->InitWithSong(idSong));
        return page;
    }
};

TEST_F(SongInfoTest, FactsShowInTheirPlaces)
{
    // Neither case sets lyrics of its own, so both pages show the fixture's text.
    const std::string lyrics = "(Verse)\nAmazing grace\n\n";
    struct Case {
        const char* label;
        LibrarySong song;
        std::vector<Section> expected;
    };
    // In the second case the empty Themes fact is passed over, Theme supplies "Peace, Trust", and
    // the later "Rest" shows nowhere. The empty Description gets no section, while the empty CCLI
    // keeps its row. The fact without a name shows its value as the row's text. The key row says
    // D, from the song, not Eb from the facts.
    const Case cases[] = {
        {"without writers and key only the title row comes before the description",
         {.id = 2000, .title = "Dawn", .subtitle = "Live", .facts = {{"Description", "A quiet hymn"}}},
         {{"", {{"Dawn", "Live"}}},
          {HeaderText("Description"), {{"A quiet hymn", ""}}},
          {HeaderText("Lyrics"), {{lyrics, ""}}},
          {"", {}},
          {"", {}}}},
        {"the first themes fact with a value; key and writer facts only in their rows",
         {.id = 2100,
          .title = "Be Still",
          .key = "D",
          .composer = "K. von Schlegel",
          .facts = {{"Themes", ""},
                    {"Description", ""},
                    {"Theme", "Peace, Trust"},
                    {"Themes", "Rest"},
                    {"Copyright", "Public Domain"},
                    {"Original Key", "Eb"},
                    {"Writer(s)", "K. von Schlegel"},
                    {"", "Arranged 2020"},
                    {"CCLI", ""}}},
         {{"", {{"Be Still", ""}, {"Writers: K. von Schlegel", ""}, {"Key: D", ""}}},
          {HeaderText("Themes"), {{"Peace, Trust", ""}}},
          {HeaderText("Lyrics"), {{lyrics, ""}}},
          {"", {{"Copyright", "Public Domain"}, {"Arranged 2020", ""}, {"CCLI", ""}}},
          {"", {}}}},
    };
    // Both songs are stored before the first page opens, so each page has to pick its own facts by
    // id.
    for (const Case& c : cases)
        Store(c.song);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnApp([&] {
            ClsPointer<ClsSongInfoView> page = Page(c.song.id);
            EXPECT_EQ(TablePeek::Title(*page), "Song");
            EXPECT_EQ(Sections(*page), c.expected);
            return true;
        });
    }
}

TEST_F(SongInfoTest, LyricsCarryChordsOnlyWhileTheMainWindowShowsThem)
{
    Store({.id = 2000, .title = "Grace", .key = "G"});
    for (long chords : {0L, 1L}) {
        OnApp([&] {
            ClsSettings::GetSingleton()->Set("showChordsInternal", chords);
            // Index 1 is the lyrics section because this song has neither themes nor a
            // description, which would come before it. The page is built after the setting is
            // changed, anew for each value.
            const std::string text = Sections(*Page(2000))[1].rows.at(0).text;
            EXPECT_EQ(text, chords != 0 ? "(Verse)\n[G]Amazing [C]grace\n\n" : "(Verse)\nAmazing grace\n\n");
            return true;
        });
    }
}

TEST_F(SongInfoTest, SongThatIsNotStoredLeavesThePageEmpty)
{
    OnApp([&] {
        ClsSongInfoView page;
        // This takes an arrangement id, unlike Page(), which takes a song id. On failure not even
        // the title section may remain.
        EXPECT_FALSE(page.InitWithArrangement(777));
        EXPECT_EQ(page.GetSectionCount(), 0u);
        return true;
    });
}

// The page as the user sees it, kept under VELMORA_SCREENSHOTS when that names a folder.
TEST_F(SongInfoTest, PageDrawsToAScreenshot)
{
    // Title, writers, key, themes, description, lyrics, CCLI and Genre make the eight rows that
    // the height check below counts on.
    Store({.id = 2000,
           .title = "Morning Light",
           .key = "G",
           .themes = "Praise, Morning, Creation",
           .subtitle = "Live at Riverside",
           .composer = "Hannah Price, Tom Ellery",
           .facts = {{"Description", "A bright opener that builds from a quiet piano intro to a full-band chorus."},
                     {"CCLI", "7104522"},
                     {"Genre", "Worship"}},
           .lyrics = "[%B]Morning has [%6]come, the [%8m]night is [%4]gone\\n[%B]Light on the [%6]hills and a "
                     "[%4]brand new song"});
    const int width = ClsInternalView::s_panel_width;
    int height = 0;
    const std::vector<unsigned char> pixels = OnApp([&] {
        ClsPointer<ClsSongInfoView> page = Page(2000);
        // Page() sets a height of 900; taking the content height instead makes the picture hold
        // the whole page, whatever its length.
        height = page->GetContentHeight();
        page->SetSize(width, height);
        auto list = ClsViewDraw::Root(width, height);
        page->Draw(*list);
        ClsSurface surface;
        EXPECT_TRUE(surface.Alloc(width, height, 1, 0));
        ClsRect dirty;
        int next = 0;
        list->Draw(surface, 255, ClsRect(0, 0, width, height), dirty, next);
        // The pixels are copied out, four bytes each, because the surface ends with this lambda.
        return std::vector<unsigned char>(surface.Pixels(), surface.Pixels() + std::size_t(width) * std::size_t(height) * 4);
    });
    ASSERT_GT(height, 300) << "eight rows and their headers";
    // Text was drawn: far more than the background and a divider colour.
    std::set<uint32_t> colours;
    // Three bytes of each pixel form one number, so 10, 20, 30 becomes 0x0A141E. The fourth is
    // left out, and pixels differing only there count as one colour.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        colours.insert(uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 | pixels[i + 2]);
    EXPECT_GT(colours.size(), 20u);
    ASSERT_TRUE(WritePng(m_folder.Data() + "song-info.png", width, height, pixels));
    // getenv gives null when the variable is unset, and then only the copy in the test's own
    // folder is written.
    if (const char* keep = std::getenv("VELMORA_SCREENSHOTS")) {
        EXPECT_TRUE(WritePng(std::string(keep) + "/song-info.png", width, height, pixels));
    }
}

}  // namespace
