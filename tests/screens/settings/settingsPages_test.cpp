// The credits page and the plays report: the long notices are laid out again at a new width, and the
// report groups a real database's plays by the local day, newest first, each song once a day.
#include "acknowledgementsView.h"
#include "playsView.h"

#include "play.h"
#include "session.h"
#include "settings.h"
#include "songSimple.h"
#include "test_database.h"
#include "upgrade.h"
#include "widgets/tableRow.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

template <class Page>
ClsPointer<Page> Open(int width)
{
    ClsView::s_font_name = "inter-regular.ttf";
    ClsView::s_bold_font_name = "inter-bold.ttf";
    ClsPointer<Page> page(new Page);
    page->SetThis(page);
    page->SetSize(width, 700);
    page->Init();
    return page;
}

ClsTableTextRowView& TextRow(ClsTableView& page, unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> found;
    EXPECT_TRUE(page.GetRow(section, row, found));
    return dynamic_cast<ClsTableTextRowView&>(*found);
}

TEST(AcknowledgementsView, NoticesAreLaidOutAgainAtANewWidth)
{
    auto page = Open<ClsAcknowledgementsView>(700);
    ASSERT_EQ(page->GetSectionCount(), 3u);
    EXPECT_EQ(page->GetRowCount(1), 2u);
    const std::string library(TextRow(*page, 2, 0).GetText());
    EXPECT_NE(library.find("Rubber Band Library"), std::string::npos);
    EXPECT_NE(library.find("GNU General Public License, version 2 or later"), std::string::npos);

    const double wideHeight = TextRow(*page, 2, 0).GetHeight().FinalValue();
    page->SetSize(260, 700);
    for (unsigned long section : {0ul, 2ul}) {
        ClsTableTextRowView& row = TextRow(*page, section, 0);
        EXPECT_EQ(row.GetWidth().FinalValue(), 260) << section;
        EXPECT_FALSE(row.IsSelectable());
    }
    EXPECT_GT(TextRow(*page, 2, 0).GetHeight().FinalValue(), wideHeight);
}

// The report with its section headers' texts in view.
class PlaysPage : public ClsPlaysView {
public:
    std::vector<std::string> Headers() const
    {
        std::vector<std::string> headers;
        for (unsigned long s = 0; s < m_sections.GetCount(); s++)
            headers.push_back(std::string(m_sections[s].m_header->GetText()));
        return headers;
    }
};

class PlaysViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClsString error;
        ASSERT_TRUE(UpgradeDatabase(error)) << static_cast<const char*>(error);
        ASSERT_TRUE(m_database.Get().SetClientId(5));
        m_database.Run("INSERT INTO Users (id, email, password, salt, name, stripeID, maxClients) "
                       "VALUES (8, 'a@example.com', '', '', 'A', '', 2), (9, 'b@example.com', '', '', 'B', '', 2)");
        ClsSession session;
        session.idUser = 9;
        ClsSession::SetCurrentSession(session);
        m_locale = setlocale(LC_TIME, nullptr);
        setlocale(LC_TIME, "C");
    }
    void TearDown() override
    {
        setlocale(LC_TIME, m_locale.c_str());
        ClsSession::SetCurrentSession(ClsSession());
        ClsSettings::Free();
    }
    void Song(long long id, const char* title, const char* subtitle, const char* ccli)
    {
        ClsSongSimple song;
        song.m_id = id;
        song.title = title;
        song.subtitle = subtitle;
        song.composer = "A. Writer";
        ASSERT_TRUE(song.Insert());
        // The number is one of the song's facts.
        if (*ccli != '\0')
            m_database.Run(("INSERT INTO SongFacts (idSong, name, value, sequence) VALUES (" + std::to_string(id) +
                            ", 'CCLI', '" + ccli + "', 1)").c_str());
    }
    static void Play(long long id, long long idUser, long long idSong, const char* datetime, double length)
    {
        ClsPlay play;
        play.m_id = id;
        play.idUser = idUser;
        play.idSong = idSong;
        play.datetime.SetString(datetime);
        play.length = length;
        ASSERT_TRUE(play.Insert());
    }
    // Each section as its header followed by its rows' texts.
    static std::vector<std::vector<std::string>> Sections(ClsTableView& page)
    {
        std::vector<std::vector<std::string>> sections;
        for (unsigned long s = 0; s < page.GetSectionCount(); s++) {
            const ClsArray<ClsPointer<ClsTableRowView>>* rows = nullptr;
            page.GetRows(s, rows);
            std::vector<std::string> section;
            for (unsigned long r = 0; r < rows->GetCount(); r++)
                section.push_back(std::string(TextRow(page, s, r).GetText()));
            sections.push_back(section);
        }
        return sections;
    }

    TestDatabase m_database;
    std::string m_locale;
};

TEST_F(PlaysViewTest, PlaysAreGroupedByDayNewestFirstWithEachSongOnceADay)
{
    Song(1, "Morning Light", "Live", "7001");
    Song(2, "Evening Hymn", "", "");
    Play(10, 9, 1, "2026-03-15 10:00:00", 200);
    Play(11, 9, 2, "2026-03-15 10:05:00", 30.5);
    Play(12, 9, 1, "2026-03-15 10:10:00", 180);  // again the same day: no second row
    Play(13, 9, 2, "2026-03-15 11:00:00", 30.0); // not over half a minute
    Play(14, 9, 1, "2026-03-14 09:00:00", 90);
    m_database.Run("PRAGMA foreign_keys = OFF");
    Play(15, 9, 3, "2026-03-14 09:30:00", 90);   // a song that is not stored
    m_database.Run("PRAGMA foreign_keys = ON");
    Play(16, 8, 2, "2026-03-14 09:40:00", 90);   // another user's

    auto page = Open<PlaysPage>(600);
    const std::string morning = "Title: Morning Light Live\nComposer: A. Writer\nArtist: Velmora\nCCLI#: 7001";
    const std::string evening = "Title: Evening Hymn \nComposer: A. Writer\nArtist: Velmora\nCCLI#: ";
    EXPECT_EQ(Sections(*page), (std::vector<std::vector<std::string>> {{morning, evening}, {morning}}));

    // "%A %x" in the C locale, in capitals as headers are shown.
    EXPECT_EQ(page->Headers(), (std::vector<std::string> {"SUNDAY 03/15/26", "SATURDAY 03/14/26"}));
    EXPECT_FALSE(TextRow(*page, 0, 0).IsSelectable());
}

// Plays are stored in UTC, but a church reports the days it sang on: an evening service in Los Angeles and a
// morning one in Adelaide each belong to that Sunday, whatever day it was in UTC.
TEST_F(PlaysViewTest, PlaysAreGroupedByTheLocalDay)
{
    Song(1, "Morning Light", "Live", "7001");
    Play(10, 9, 1, "2026-03-16 03:00:00", 200);
    Play(11, 9, 1, "2026-03-14 23:30:00", 200);
    const struct {
        const char* zone;
        std::vector<std::string> headers;
    } cases[] = {
        {"UTC", {"MONDAY 03/16/26", "SATURDAY 03/14/26"}},
        {"America/Los_Angeles", {"SUNDAY 03/15/26", "SATURDAY 03/14/26"}},
        {"Australia/Adelaide", {"MONDAY 03/16/26", "SUNDAY 03/15/26"}},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(Open<PlaysPage>(600)->Headers(), c.headers) << c.zone;
    }
}

TEST_F(PlaysViewTest, AUserWithoutPlaysGetsAnEmptyPage)
{
    Song(1, "Morning Light", "Live", "7001");
    Play(10, 8, 1, "2026-03-15 10:00:00", 200);
    EXPECT_EQ(Open<ClsPlaysView>(600)->GetSectionCount(), 0u);
}

}  // namespace
