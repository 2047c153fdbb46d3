// The Songs tab inside a started application, over songs stored in its database: the join of the server's
// default arrangements with the local ones, the orders of All, Latest and Downloaded, the row texts and
// buttons, the search that shows and hides rows without rebuilding them, the group lists and their
// drill-down, a click on a song whose files are gone, the preview's stop button, messages or ticks that are
// still queued when a list goes, the song rows that wait for the first frame, and notifications that brought
// nothing.
#include "appFixture.h"
#include "audioFiles.h"
#include "dataObject.h"
#include "purchaseListView.h"
#include "session.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using List = ClsPurchaseListView;

// Store turns one of these into rows of six tables. The texts are pasted between single quotes in
// the SQL, so none may contain a single quote. Ids must be distinct, since the ids of the
// dependent rows are computed from them.
struct Song {
    long long id;
    const char* title;
    const char* subtitle;
    bool downloaded;
    const char* key;
    const char* genre;
    const char* themes;   // one "Theme" fact, comma-separated
    const char* lyrics;   // one default page
};

// Ids chosen so that Latest (by id) differs from the title order; a lower-case title sorts after every
// upper-case one.
const Song s_songs[] = {
    {101, "Be Thou My Vision", "", true, "D", "Hymn", "Devotion, Guidance", "Be thou my vision O Lord of my heart"},
    {102, "Amazing Grace", "Traditional", false, "G", "Hymn", "Grace, Salvation, Redemption", "Amazing grace how sweet"},
    {103, "amazing love", "", true, "G", "Modern", "Grace", "And can it be that I should gain"},
    {104, "Be Thou My Vision", "Acoustic Version", false, "Eb", "Folk", "Devotion", "Riches I heed not"},
};

// A copy of what a table row shows, so that a whole section can be compared by value and outlive a
// rebuild. Text stays empty for a row that is not a text row, and both icons stay 0 for one that
// is not a song row.
struct Row {
    std::string text;
    int tag;
    // True while the row has a parent view. A search takes a row off its parent but leaves it in
    // the section's array.
    bool shown;
    int icon, icon2;
    bool selectable;
    // Compares all six fields, so an expected row has to state its icons and selectability as well
    // as its text.
    bool operator==(const Row&) const = default;
};

// Lets the test framework print a Row in a failure message. Icons are written in hexadecimal, and
// the stream is put back to decimal so that later numbers are not affected.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "{" << row.text << " tag " << row.tag << (row.shown ? " shown" : " hidden") << " " << std::hex
               << row.icon << "/" << row.icon2 << std::dec << (row.selectable ? " selectable" : "") << "}";
}

// Copies a section's rows in their array order, hidden ones included. A section the list does not
// have gives an empty vector, so a caller that needs rows must check for them itself.
std::vector<Row> Rows(const List& list, unsigned long section)
{
    std::vector<Row> rows;
    const ClsArray<ClsPointer<ClsTableRowView>>* all = nullptr;
    if (!list.GetRows(section, all))
        return rows;
    for (unsigned long i = 0; i < all->GetCount(); i++) {
        ClsTableRowView* row = (*all)[i].GetData();
        Row info {"", row->m_tag, !row->GetParent().IsNull(), 0, 0, row->IsSelectable()};
        if (auto* text = dynamic_cast<ClsTableTextRowView*>(row))
            info.text = std::string(text->GetText());
        // Not an else branch: a song row passes both casts, taking its text from the one above and
        // its icons from this one.
        if (auto* song = dynamic_cast<ClsPurchaseRowView*>(row)) {
            info.icon = song->ButtonIcon();
            info.icon2 = song->Button2Icon();
        }
        rows.push_back(info);
    }
    return rows;
}

// The song section as a user would read it: hidden rows are dropped, the order and equal texts are
// kept.
std::vector<std::string> ShownTexts(const List& list)
{
    std::vector<std::string> texts;
    for (const Row& row : Rows(list, 2))
        if (row.shown)
            texts.push_back(row.text);
    return texts;
}

// The addresses of the row objects, hidden rows included, used to tell whether a list was rebuilt:
// equal vectors mean the same rows in the same order. The pointers own nothing, so after a rebuild
// they may be compared but not followed.
std::vector<ClsTableRowView*> RowObjects(const ClsTableView& list, unsigned long section)
{
    std::vector<ClsTableRowView*> rows;
    const ClsArray<ClsPointer<ClsTableRowView>>* all = nullptr;
    if (list.GetRows(section, all))
        for (unsigned long i = 0; i < all->GetCount(); i++)
            rows.push_back((*all)[i].GetData());
    return rows;
}

// The first song row whose whole text matches, so "Be Thou My Vision" does not find the
// "(Acoustic)" one. With no match it records a failure and hands back the section's first row,
// because a reference must refer to something; the section therefore needs at least one song row.
ClsPurchaseRowView& SongRow(const List& list, const std::string& text)
{
    const ClsArray<ClsPointer<ClsTableRowView>>* all = nullptr;
    EXPECT_TRUE(list.GetRows(2, all));
    for (unsigned long i = 0; i < all->GetCount(); i++)
        if (auto* row = dynamic_cast<ClsPurchaseRowView*>((*all)[i].GetData()); row && row->GetText() == text.c_str())
            return *row;
    ADD_FAILURE() << "no row " << text;
    return *dynamic_cast<ClsPurchaseRowView*>((*all)[0].GetData());
}

// Position in section 1 of the first row with this tag, or ~0ul when there is none. Positions are
// looked up rather than fixed because the section's rows vary: a drill-down has no mode row, and a
// group list has no search row.
unsigned long IndexOf(const List& list, int tag)
{
    const std::vector<Row> rows = Rows(list, 1);
    for (unsigned long i = 0; i < rows.size(); i++)
        if (rows[i].tag == tag)
            return i;
    return ~0ul;
}

// Every test starts from a running application whose Songs tab lists the four songs above. Views
// are touched inside OnApp. A test that changes a toggle checks the result in a following OnApp,
// because the rebuild is a queued message that has to be worked off first.
class PurchaseListTest : public AppTest {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and the framework then skips the test body, so no test
        // runs on an application that did not start.
        ASSERT_TRUE(Start());
        OnApp([&] {
            for (const Song& song : s_songs)
                Store(song);
            Tab().SetSize(400, 800);
            // The songs were stored with the application already running, so the tab has to be
            // told to read them.
            Tab().ReloadAll();
            return true;
        });
    }

    // The list that lives in the application's own window, not one made for the test; what a test
    // changes here also reaches the views around it.
    List& Tab() { return m_app->m_internalView.m_data.Songs(); }

    // Writes a song with its facts, one state, one region, one page and a default arrangement, but
    // no files. Song 101 gets facts 1010 and 1011, state, region and page 1010, and arrangement
    // 201; song 102 starts at 1020, so neighbouring ids do not collide.
    static void Store(const Song& song)
    {
        const long long id = song.id;
        // A failing statement is reported with its text, and the remaining ones still run.
        auto run = [](const std::string& sql) { EXPECT_TRUE(ClsDataExecute({sql.c_str()})) << sql; };
        const std::string directory = "Dir" + std::to_string(id);
        // Each song is stored with version 2, the number a server version is compared with: a
        // higher one there offers a refresh.
        run("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded, key, composer) "
            "VALUES (" + std::to_string(id) + ", " + std::to_string(id + 4000) + ", 'com.example." + directory +
            "', '" + directory + "', '" + song.title + "', '" + song.subtitle + "', 2, " +
            (song.downloaded ? "1" : "0") + ", '" + song.key + "', 'Writer " + std::to_string(id) + "')");
        // The themes go in as one value. The group list splits it, so "Grace, Salvation,
        // Redemption" becomes three groups.
        run("INSERT INTO SongFacts (id, idSong, name, value, sequence) VALUES (" + std::to_string(id * 10) + ", " +
            std::to_string(id) + ", 'Theme', '" + song.themes + "', 1), (" + std::to_string(id * 10 + 1) + ", " +
            std::to_string(id) + ", 'Genre', '" + song.genre + "', 2)");
        run("INSERT INTO States (id, idSong, name, duration, levelAcoustic) VALUES (" + std::to_string(id * 10) +
            ", " + std::to_string(id) + ", 'Verse', 4.0, 1.0)");
        // Only the database row is made; no verse.ogg is written. A song marked as downloaded is
        // thus one whose files are gone, which the click test depends on.
        run("INSERT INTO Regions (id, idState, type, filename, offset) VALUES (" + std::to_string(id * 10) + ", " +
            std::to_string(id * 10) + ", 1, 'verse.ogg', 0.0)");
        // The page names no arrangement, which makes it a default page. Its lyrics are the text a
        // search by Lyrics looks through.
        run("INSERT INTO Pages (id, idState, idArrangement, lyrics, offset) VALUES (" + std::to_string(id * 10) +
            ", " + std::to_string(id * 10) + ", NULL, '" + song.lyrics + "', 0.0)");
        // The arrangement's id is the song's plus 100, so the tests reach songs 101 and 103 in the
        // server's set under 201 and 203.
        run("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, "
            "pitchChange, tempoChange) VALUES (" + std::to_string(id + 100) + ", " + std::to_string(id) +
            ", NULL, 'Default', '', 0, 0, 0, 0, 0)");
    }

    // Sets a toggle of section 1 as a click would and reports the change.
    void Toggle(int tag, unsigned long value)
    {
        // When no row has the tag, the index is ~0ul, GetRow fails and the toggle is skipped
        // without a failure; the caller's later checks have to notice it. A tag that is found must
        // belong to a toggle row, since the cast below is unchecked.
        const unsigned long index = IndexOf(Tab(), tag);
        ClsPointer<ClsTableRowView> row;
        if (!Tab().GetRow(1, index, row))
            return;
        // The value is set first so that the row already holds it when the list is told of the
        // change.
        static_cast<ClsTableToggleRowView&>(*row).SetValue(value);
        Tab().OnRowChanged(1, index);
    }

    // Types text into the search row and lets its quiet time pass (its timer's tick).
    void Type(const char* text)
    {
        // Emptied first, so that the search becomes exactly this text and not an addition to the
        // previous one. The tick at the end only starts the list's own search timer; the rows
        // change when the caller then sends eRefilter.
        ClsEditView& edit = Tab().SearchRow()->Edit();
        edit.SetText("");
        edit.OnString(text);
        edit.OnMessage(0, nullptr);
    }
};

TEST_F(PurchaseListTest, OrdersAllAndDownloadedByTitleAndLatestById)
{
    struct Case {
        List::eDownloadType mode;
        std::vector<std::string> texts;
    };
    // Titles compare by character code, so "amazing love" follows every "B". Latest runs from the
    // highest id down, 104 to 101, and Downloaded keeps only 101 and 103, in title order.
    const Case cases[] = {
        {List::eAll, {"Amazing Grace (Traditional)", "Be Thou My Vision", "Be Thou My Vision (Acoustic)",
                      "amazing love"}},
        {List::eLatest, {"Be Thou My Vision (Acoustic)", "amazing love", "Amazing Grace (Traditional)",
                         "Be Thou My Vision"}},
        {List::eDownloaded, {"Be Thou My Vision", "amazing love"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        OnApp([&] {
            Toggle(List::eModeRow, c.mode);
            return true;
        });
        OnApp([&] {
            EXPECT_EQ(Tab().DownloadType(), c.mode);
            EXPECT_EQ(ShownTexts(Tab()), c.texts);
            // Only Downloaded offers "Edit..." below its song rows.
            EXPECT_STREQ(Tab().EditButtonTitle(), c.mode == List::eDownloaded ? "Edit..." : "");
            return true;
        });
    }
}

TEST_F(PurchaseListTest, JoinsTheServersListWithTheLocalOneAndComparesVersions)
{
    OnApp([&] {
        // A reference to the manager's own set, so the edits below are what the reload joins with
        // the database.
        ClsArrangementSimpleSet& server = ClsDataManager::GetSingleton()->GetServerDefaultArrangements();
        // A song the server lists but the database lacks gives no row.
        ClsPointer<ClsArrangementSimple> stranger(new ClsArrangementSimple);
        stranger->m_id = 999;
        stranger->m_pSong = ClsPointer<ClsSongSimple>(new ClsSongSimple);
        stranger->m_pSong->title = "Stranger";
        server.Insert(999, stranger);
        // The server has a newer version of one downloaded song.
        server.Lookup(203)->m_value->m_pSong->version = 3;
        // The join happens during the reload, so both edits of the server's set have to come
        // before it.
        Tab().ReloadAll();
        return true;
    });
    OnApp([&] {
        // A downloaded song shows the info icon and can be selected; one that is not shows the
        // download icon and cannot. Song 103 is stored as version 2 and the server now says 3, so
        // its second button is refresh where the others have preview.
        const std::vector<Row> expected = {
            {"Amazing Grace (Traditional)", List::eSongRow, true, List::download_icon, List::preview_icon, false},
            {"Be Thou My Vision", List::eSongRow, true, List::info_icon, List::preview_icon, true},
            {"Be Thou My Vision (Acoustic)", List::eSongRow, true, List::download_icon, List::preview_icon, false},
            {"amazing love", List::eSongRow, true, List::info_icon, List::refresh_icon, true},
        };
        EXPECT_EQ(Rows(Tab(), 2), expected);
        // Signed out: the store and the sign-in rows above the two toggles and the search row.
        std::vector<int> tags;
        for (const Row& row : Rows(Tab(), 0))
            tags.push_back(row.tag);
        for (const Row& row : Rows(Tab(), 1))
            tags.push_back(row.tag);
        EXPECT_EQ(tags, (std::vector<int> {List::eStoreRow, List::eAccountRow, List::eModeRow, List::eSearchTypeRow,
                                           List::eSearchRow}));
        return true;
    });
}

// Calls the free function directly, so no application is started. A subtitle found in the title is
// dropped, with case mattering: "Holy Live" absorbs "Live" but "Holy live" does not. Brackets are
// not doubled, and "Acoustic Version" shrinks to "Acoustic" only when there is a subtitle.
TEST(SongRowText, JoinsTheSubtitleUnlessTheTitleHoldsIt)
{
    struct Case {
        const char* title;
        const char* subtitle;
        const char* text;
    } const cases[] = {
        {"Holy", "", "Holy"},
        {"Holy", "Live", "Holy (Live)"},
        {"Holy", "(Live at Home)", "Holy (Live at Home)"},
        {"Holy Live", "Live", "Holy Live"},
        {"Holy live", "Live", "Holy live (Live)"},
        {"Holy", "Acoustic Version", "Holy (Acoustic)"},
        {"Holy Acoustic Version", "Choir", "Holy Acoustic (Choir)"},
        {"Holy Acoustic Version", "", "Holy Acoustic Version"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SongRowText(c.title, c.subtitle), c.text) << c.title << " / " << c.subtitle;
}

// Two delays lie between a key and the filter: the search row's quiet time, then the list's search
// timer. Both ticks are sent by hand through OnMessage, so the state between them can be checked
// without waiting.
TEST_F(PurchaseListTest, TypingShowsAndHidesTheSameRowsAfterTheDelays)
{
    std::vector<ClsTableRowView*> before;
    OnApp([&] {
        before = RowObjects(Tab(), 2);
        Tab().SearchRow()->Edit().OnString("GRACE");
        // Keys alone change nothing: the search row reports only after its quiet time.
        EXPECT_FALSE(Tab().IsSearchTimerRunning());
        EXPECT_EQ(ShownTexts(Tab()).size(), 4u);
        Tab().SearchRow()->Edit().OnMessage(0, nullptr);
        EXPECT_TRUE(Tab().IsSearchTimerRunning());
        EXPECT_EQ(ShownTexts(Tab()).size(), 4u);
        // Stands for the tick of the list's search timer. Capitals do not matter: "GRACE" finds
        // "Amazing Grace". Song 103 has Grace only as a theme, which a title search ignores.
        Tab().OnMessage(List::eRefilter, nullptr);
        EXPECT_FALSE(Tab().IsSearchTimerRunning());
        EXPECT_EQ(ShownTexts(Tab()), (std::vector<std::string> {"Amazing Grace (Traditional)"}));
        // The three hidden rows are still in the section, as the same objects: filtering only
        // detaches them.
        EXPECT_EQ(RowObjects(Tab(), 2), before);
        return true;
    });

    // Title to Lyrics only refilters: the same rows, now matched on their lyrics.
    OnApp([&] {
        // The word occurs in song 101's lyrics and in no title, so the title search leaves nothing
        // and the switch to Lyrics brings back exactly one row.
        Type("heart");
        Tab().OnMessage(List::eRefilter, nullptr);
        EXPECT_TRUE(ShownTexts(Tab()).empty());
        Toggle(List::eSearchTypeRow, List::eLyrics);
        return true;
    });
    OnApp([&] {
        EXPECT_EQ(RowObjects(Tab(), 2), before);
        EXPECT_EQ(ShownTexts(Tab()), (std::vector<std::string> {"Be Thou My Vision"}));
        // Switching the mode rebuilds and keeps the search.
        Toggle(List::eModeRow, List::eLatest);
        return true;
    });
    OnApp([&] {
        // The visible text is the same as before the mode change, so only the new row objects show
        // that the list was really rebuilt.
        EXPECT_NE(RowObjects(Tab(), 2), before);
        EXPECT_EQ(Tab().SearchType(), List::eLyrics);
        EXPECT_STREQ(Tab().SearchRow()->GetEditText(), "heart");
        EXPECT_EQ(ShownTexts(Tab()), (std::vector<std::string> {"Be Thou My Vision"}));
        return true;
    });
}

// A search that hides many rows at once takes them off in one pass: the other sections keep their rows,
// and clearing the search brings every row back in its place.
TEST_F(PurchaseListTest, SearchOverALongListKeepsTheOtherRows)
{
    OnApp([&] {
        // Forty songs on top of the four of SetUp give the 44 rows expected below. Their dependent
        // ids start at 3000 and their arrangements at 400, clear of those already stored.
        for (long long id = 300; id < 340; ++id)
            Store({id, "Filler", "", false, "C", "Hymn", "Hope", "la la"});
        // Known to the server as well.
        ClsDataManager::GetSingleton()->GetServerDefaultArrangements().RemoveAll();
        Tab().ReloadAll();
        EXPECT_EQ(ShownTexts(Tab()).size(), 44u);
        Type("grace");
        Tab().OnMessage(List::eRefilter, nullptr);
        EXPECT_EQ(ShownTexts(Tab()), (std::vector<std::string> {"Amazing Grace (Traditional)"}));
        for (unsigned long section : {0ul, 1ul})
            for (const Row& row : Rows(Tab(), section))
                EXPECT_TRUE(row.shown) << row;
        // An empty search matches every song, but like any other text it takes effect only with
        // the refilter message.
        Type("");
        Tab().OnMessage(List::eRefilter, nullptr);
        EXPECT_EQ(ShownTexts(Tab()).size(), 44u);
        EXPECT_EQ(ShownTexts(Tab()).front(), "Amazing Grace (Traditional)");
        return true;
    });
}

TEST_F(PurchaseListTest, GroupsListDistinctValuesAndOpenTheirSongs)
{
    struct Case {
        List::eSearchType type;
        List::eDownloadType mode;
        std::vector<std::string> groups;
        const char* group;
        std::vector<std::string> songs;
    };
    // Each value is listed once, in sorted order, and only for songs the mode admits. In
    // Downloaded, Eb disappears because song 104 is its only song, and G opens just "amazing love"
    // because 102 is not downloaded.
    const Case cases[] = {
        {List::eKey, List::eAll, {"D", "Eb", "G"}, "G", {"Amazing Grace (Traditional)", "amazing love"}},
        {List::eKey, List::eDownloaded, {"D", "G"}, "G", {"amazing love"}},
        {List::eTheme, List::eAll, {"Devotion", "Grace", "Guidance", "Redemption", "Salvation"}, "Grace",
         {"Amazing Grace (Traditional)", "amazing love"}},
        {List::eGenre, List::eAll, {"Folk", "Hymn", "Modern"}, "Hymn",
         {"Amazing Grace (Traditional)", "Be Thou My Vision"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        OnApp([&] {
            Toggle(List::eModeRow, c.mode);
            Toggle(List::eSearchTypeRow, c.type);
            return true;
        });
        OnApp([&] {
            std::vector<std::string> groups;
            for (const Row& row : Rows(Tab(), 2)) {
                EXPECT_EQ(row.tag, List::eGroupRow);
                groups.push_back(row.text);
            }
            EXPECT_EQ(groups, c.groups);
            EXPECT_EQ(IndexOf(Tab(), List::eSearchRow), ~0ul);
            const auto index = std::find(groups.begin(), groups.end(), c.group) - groups.begin();
            Tab().OnRowSelected(2, static_cast<unsigned long>(index));
            // Selecting a group puts a new list on the stack view that holds the tab. The stack's
            // last entry is therefore the drill-down, and it would still be the tab itself if
            // nothing had been opened.
            auto* stack = dynamic_cast<ClsStackView*>(Tab().GetParent().GetData());
            const auto* top = stack->GetStack().GetTail();
            auto* drill = dynamic_cast<ClsPurchaseListView*>(top->m_value.m_pView.GetData());
            EXPECT_NE(drill, &Tab());
            if (drill != nullptr) {
                // No store, account or mode rows; searched by title again, in the opener's mode.
                EXPECT_TRUE(drill->IsDrillDown());
                EXPECT_EQ(drill->GetRowCount(0), 0u);
                EXPECT_EQ(Rows(*drill, 1).front().tag, List::eSearchTypeRow);
                EXPECT_EQ(drill->SearchType(), List::eTitle);
                EXPECT_EQ(drill->DownloadType(), c.mode);
                EXPECT_EQ(ShownTexts(*drill), c.songs);
            }
            // The drill-down is taken off and the tab returned to the title search, so that the
            // next case starts from the song list with its own list on top.
            stack->PopToView(Tab().GetThis());
            Toggle(List::eSearchTypeRow, List::eTitle);
            return true;
        });
    }
}

TEST_F(PurchaseListTest, ClickOnASongWhoseFilesAreGoneStoresItAsNotDownloaded)
{
    OnApp([&] {
        ClsPurchaseRowView& row = SongRow(Tab(), "Be Thou My Vision");
        // OnRowSelected takes the row's position within the section, which the row itself holds in
        // m_row.
        Tab().OnRowSelected(2, row.m_row);
        return true;
    });
    OnApp([&] {
        EXPECT_TRUE(ClsMessageView::isShown());
        EXPECT_STREQ(ClsMessageView::Get()->Text().Text(),
                     "Some songs files are missing. Please download again from the Velmora store.");
        // The row is looked up again by its text, since the one clicked may have been replaced in
        // between.
        EXPECT_EQ(SongRow(Tab(), "Be Thou My Vision").ButtonIcon(), List::download_icon);
        ClsSongSimpleSet songs;
        ClsPointer<ClsSongSimple> song;
        // Read from the database again, so the stored flag is checked and not just the icon. The
        // load is tested first because song is only usable after it succeeds.
        EXPECT_TRUE(songs.LoadById(101, song) && !song->downloaded);
        EXPECT_FALSE(m_app->m_internalView.m_playing.List().Queue().HasArrangements());
        return true;
    });
}

TEST_F(PurchaseListTest, PreviewStopButtonFollowsThePlayingSongAndHidingStopsIt)
{
    // Store writes no files, so the previews are made here, under the directory name Store gave
    // each song.
    for (long long id : {101, 102}) {
        std::vector<float> tone = SineSamples(440, 0.3f, 44100, 2, 44100);
        const std::string folder = m_folder.Data() + "audio/Dir" + std::to_string(id);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(WriteMp3(folder + "/Preview.mp3", tone, 2, 44100));
    }
    // Looks at hidden rows too. An exact match with one title thus shows both that this song has
    // the stop button and that the previous one lost it.
    auto stops = [&] {
        std::vector<std::string> texts;
        for (const Row& row : Rows(Tab(), 2))
            if (row.icon2 == List::stop_icon)
                texts.push_back(row.text);
        return texts;
    };
    OnApp([&] {
        Tab().OnPreview(SongRow(Tab(), "Be Thou My Vision").Button2().GetThis());
        EXPECT_EQ(Tab().PreviewSong(), 101);
        EXPECT_EQ(stops(), (std::vector<std::string> {"Be Thou My Vision"}));
        Tab().OnPreview(SongRow(Tab(), "Amazing Grace (Traditional)").Button2().GetThis());
        EXPECT_EQ(stops(), (std::vector<std::string> {"Amazing Grace (Traditional)"}));
        // A search that hides the previewed song stops it.
        Type("Vision");
        // "Vision" hides the previewed "Amazing Grace" row, and the preview ends with this
        // message, not while typing. PreviewSong is 0 when nothing plays.
        Tab().OnMessage(List::eRefilter, nullptr);
        EXPECT_EQ(Tab().PreviewSong(), 0);
        EXPECT_TRUE(stops().empty());

        Type("");
        Tab().OnMessage(List::eRefilter, nullptr);
        Tab().OnPreview(SongRow(Tab(), "Be Thou My Vision").Button2().GetThis());
        // Another tab is chosen in a window on the screen.
        m_app->m_internalView.m_pages.ShowLeft({});
        m_app->m_internalView.SetShow(true);
        // Choosing another tab hides the song list, and that has to end the preview within this
        // same call.
        m_app->m_internalView.m_data.ShowArrangements();
        EXPECT_EQ(Tab().PreviewSong(), 0);
        EXPECT_TRUE(stops().empty());
        return true;
    });
}

TEST_F(PurchaseListTest, DataRequestShowsTheSpinnerUntilTheDataChanges)
{
    OnApp([&] {
        Tab().OnDataRequest();
        EXPECT_TRUE(Tab().IsSpinnerShown());
        const std::vector<ClsTableRowView*> before = RowObjects(Tab(), 2);
        // Unlike a toggle, a data change rebuilds the list at once, so the new rows can be checked
        // in the same block.
        Tab().OnDataChange();
        EXPECT_FALSE(Tab().IsSpinnerShown());
        EXPECT_NE(RowObjects(Tab(), 2), before);
        return true;
    });
}

// A notification that brought nothing (a failed connection, a cancel) leaves every list as it was built; an
// announced change rebuilds each. A chooser that was never opened builds nothing either way.
TEST_F(PurchaseListTest, NotificationThatBroughtNothingKeepsEveryListsRows)
{
    OnApp([&] {
        ClsDataView& tabs = m_app->m_internalView.m_data;
        // The tabs are different classes, so they are held by their common base, each with the
        // section that contains its data rows.
        struct Case {
            const char* name;
            ClsTableView& list;
            unsigned long section;
        } cases[] = {{"songs", tabs.Songs(), 2}, {"arrangements", tabs.Arrangements(), 0},
                     {"playlists", tabs.Playlists(), 0}};
        std::vector<std::vector<ClsTableRowView*>> built;
        // The lists must have rows to begin with: two empty lists would compare equal and show
        // nothing about whether rows were kept.
        for (const Case& c : cases) {
            built.push_back(RowObjects(c.list, c.section));
            EXPECT_FALSE(built.back().empty()) << c.name;
        }
        ClsDataManager* manager = ClsDataManager::GetSingleton();
        // A request followed by a cancel is announced to every list as a notification without a
        // change: the spinner goes away and the row objects stay.
        manager->NotifyDataRequest();
        manager->Cancel();
        EXPECT_FALSE(Tab().IsSpinnerShown());
        for (size_t i = 0; i < built.size(); i++)
            EXPECT_EQ(RowObjects(cases[i].list, cases[i].section), built[i]) << cases[i].name;
        manager->OnChangeSong();
        for (size_t i = 0; i < built.size(); i++)
            EXPECT_NE(RowObjects(cases[i].list, cases[i].section), built[i]) << cases[i].name;
        EXPECT_EQ(tabs.Arrangements().Chooser().GetSectionCount(), 0u) << "the unopened chooser";
        return true;
    });
}

// While the loop holds work that can wait, a new tab shows its top rows and the spinner and builds its song
// rows when the hold ends; a change that comes first builds them, and the held message then builds nothing.
TEST_F(PurchaseListTest, SongRowsWaitForTheHeldWorkAndAreBuiltOnce)
{
    for (bool changeFirst : {false, true}) {
        SCOPED_TRACE(changeFirst ? "a change first" : "the hold ends");
        // Declared outside the OnApp blocks because the list has to live through both of them,
        // with the hold ending in between.
        ClsPointer<List> tab;
        std::vector<ClsTableRowView*> built;
        OnApp([&] {
            // The hold must be on before the list is created, since Init then leaves the song rows
            // waiting instead of building them.
            m_app->m_messageLoop.HoldLater(true);
            tab = ClsPointer<List>(new List);
            tab->Init();
            tab->SetSize(400, 800);
            EXPECT_TRUE(tab->AreRowsWaiting());
            EXPECT_TRUE(tab->IsSpinnerShown());
            EXPECT_TRUE(RowObjects(*tab, 2).empty());
            EXPECT_FALSE(Rows(*tab, 1).empty()) << "the toggles and the search row";
            ClsDataManager::GetSingleton()->Cancel();
            EXPECT_TRUE(RowObjects(*tab, 2).empty()) << "nothing changed: still waiting";
            if (changeFirst)
                ClsDataManager::GetSingleton()->OnChangeSong();
            // Empty when the hold alone decides, and filled when the change came first; only the
            // second case compares it later.
            built = RowObjects(*tab, 2);
            return true;
        });
        // Ends the hold between the two blocks, so the message held back for the list is worked
        // off before the next block looks at it.
        m_app->m_messageLoop.HoldLater(false);
        OnApp([&] {
            EXPECT_FALSE(tab->AreRowsWaiting());
            EXPECT_FALSE(tab->IsSpinnerShown());
            EXPECT_EQ(ShownTexts(*tab), (std::vector<std::string> {"Amazing Grace (Traditional)", "Be Thou My Vision",
                                                                  "Be Thou My Vision (Acoustic)", "amazing love"}));
            // The same row objects after the hold show that the late message did not build the
            // rows a second time.
            if (changeFirst) {
                EXPECT_EQ(RowObjects(*tab, 2), built);
            }
            // Released here so that the list is destroyed on the application's thread and not when
            // the variable leaves scope in the test.
            tab = ClsPointer<List>();
            return true;
        });
    }
}

// A drill-down list freed while its rebuild message and its search timer wait: neither reaches it (the
// sanitizer would report the freed list being called).
TEST_F(PurchaseListTest, QueuedMessageAndTickNeverReachAFreedList)
{
    OnApp([&] {
        ClsArrangementSimpleSet songs(false);
        // Arrangement 201 belongs to song 101, which is in D, so the drill-down has one song that
        // fits its title.
        songs.Insert(201, ClsDataManager::GetSingleton()->GetServerDefaultArrangements().Lookup(201)->m_value);
        ClsPointer<ClsPurchaseListView> drill(new ClsPurchaseListView);
        drill->Init(songs, "Key: D", List::eAll);
        drill->SetSize(400, 800);
        drill->SearchRow()->Edit().OnString("x");
        drill->SearchRow()->Edit().OnMessage(0, nullptr);
        EXPECT_TRUE(drill->IsSearchTimerRunning());
        const unsigned long types = IndexOf(*drill, List::eSearchTypeRow);
        ClsPointer<ClsTableRowView> row;
        drill->GetRow(1, types, row);
        static_cast<ClsTableToggleRowView&>(*row).SetValue(List::eKey);
        // Leaves a rebuild message queued while the search timer is already running. The local
        // pointer goes when this block ends, and the list with it, so both are still pending at
        // that moment.
        drill->OnRowChanged(1, types);
        return true;
    });
    // The queue has been worked off by now.
    EXPECT_TRUE(OnApp([] { return true; }));
}

}  // namespace
