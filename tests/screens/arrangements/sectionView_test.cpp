// The section screen of a user's arrangement on a song whose verse state lasts 12 seconds with two pages
// (at 1.0 and 7.0 seconds, the first with a chord) and whose bridge can be played by a 2.5-second and a
// 3.5-second state without words and a 2.0-second one with words. Lyrics are edited through the real lyric
// editor on a stack: typed pages get their start times, which come back as they were typed, chords survive
// an edit while they are hidden, a page timed past its state's end is refused, and failed writes are
// reported.
#include "arrangementListView.h"
#include "arrangementView.h"
#include "chordUtilities.h"
#include "libraryFixture.h"
#include "recordset.h"
#include "sectionView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long long s_arrangement = 4100, s_verseSlot = 4101, s_bridgeSlot = 4102;

const char* const s_song =
    "{\"id\":4000,\"directory\":\"Twelve\",\"title\":\"Twelve Seconds\",\"subtitle\":\"\",\"composer\":\"\","
    "\"version\":1,\"key\":\"G\",\"facts\":[],"
    "\"sections\":[{\"id\":4002,\"idSong\":4000,\"name\":\"Verse\",\"sequence\":1},"
    "{\"id\":4003,\"idSong\":4000,\"name\":\"Bridge\",\"sequence\":2}],"
    "\"states\":[{\"id\":4010,\"idSong\":4000,\"name\":\"Start\",\"duration\":0.0,\"levelAcoustic\":1.0,"
    "\"regions\":[],\"pages\":null},"
    "{\"id\":4011,\"idSong\":4000,\"name\":\"Verse\",\"duration\":12.0,\"levelAcoustic\":1.0,\"regions\":[],"
    "\"pages\":[{\"id\":4020,\"idState\":4011,\"idArrangementSection\":null,\"lyrics\":\"[%B]One\\nTwo\","
    "\"offset\":1.0},{\"id\":4021,\"idState\":4011,\"idArrangementSection\":null,\"lyrics\":\"Three\\nFour\","
    "\"offset\":7.0}]},"
    "{\"id\":4012,\"idSong\":4000,\"name\":\"Short\",\"duration\":2.5,\"levelAcoustic\":1.0,\"regions\":[],"
    "\"pages\":null},"
    "{\"id\":4013,\"idSong\":4000,\"name\":\"Long\",\"duration\":3.5,\"levelAcoustic\":1.0,\"regions\":[],"
    "\"pages\":null},"
    "{\"id\":4014,\"idSong\":4000,\"name\":\"Tag\",\"duration\":2.0,\"levelAcoustic\":1.0,\"regions\":[],"
    "\"pages\":[{\"id\":4022,\"idState\":4014,\"idArrangementSection\":null,\"lyrics\":\"Amen\",\"offset\":0.0}]}],"
    "\"transitions\":[[4030,4010,4002,4011,1],[4031,4011,4003,4012,1],[4032,4010,4003,4013,1],"
    "[4033,4011,4003,4014,1]]}";

using Pages = std::vector<std::pair<std::string, double>>;

std::string Codes(const char* text) { return Text(chordsToCodes(text)); }

class SectionViewTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        const std::string error = OnApp([] {
            ClsJsonParser parser;
            ClsJson json;
            ClsString parseError;
            ClsPointer<ClsSong> song(new ClsSong);
            if (!parser.Parse(s_song, json, parseError) || !song->FromJson(json) || !song->Insert())
                return "song: " + Text(parseError) + Text(song->m_error);
            SignInTestUser();
            ClsArrangement own;
            own.m_id = s_arrangement;
            own.idSong = 4000;
            own.idUser = s_user;
            own.m_user_owned = true;
            own.m_pSong = song;
            long sequence = 0;
            for (long long id : {s_verseSlot, s_bridgeSlot}) {
                ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection);
                slot->m_id = id;
                slot->idSection = id == s_verseSlot ? 4002 : 4003;
                slot->sequence = sequence++;
                slot->m_pArrangement = &own;
                own.m_sections.AddTail(slot);
            }
            return own.Insert() ? std::string() : "arrangement: " + Text(own.m_error);
        });
        ASSERT_EQ(error, "");
        OnApp([&] {
            m_arrangement = LoadFullArrangement(s_arrangement);
            m_stack = ClsPointer<ClsStackView>(new ClsStackView);
            m_stack->SetThis(m_stack);
            m_stack->SetSize(ClsInternalView::s_panel_width, 900);
            return !m_arrangement.IsNull() && m_stack->Init();
        });
        Open(0);
    }
    void TearDown() override
    {
        OnApp([&] {
            m_view.Free();
            m_stack->Free();
            m_stack.Free();
            m_arrangement.Free();
            return true;
        });
        LibraryTest::TearDown();
    }

    // A section screen for the arrangement's slot at index, as the arrangement editor opens one.
    void Open(unsigned long index)
    {
        OnApp([&] {
            auto* node = m_arrangement->m_sections.GetHead();
            for (unsigned long i = 0; i < index; ++i)
                node = node->m_next;
            m_stack->Free();
            m_view = ClsPointer<ClsSectionView>(new ClsSectionView);
            m_view->SetThis(m_view);
            m_view->SetSize(ClsInternalView::s_panel_width, 900);
            m_view->Init(node->m_value);
            return m_stack->AddView(m_view);
        });
    }

    template <class Row>
    Row* RowAt(unsigned long section, unsigned long row)
    {
        ClsPointer<ClsTableRowView> found;
        m_view->GetRow(section, row, found);
        return dynamic_cast<Row*>(found.GetData());
    }

    // Opens the lyric row's editor with a click, types text over what it got and closes it; the text the
    // editor was given.
    std::string EditLyrics(const std::string& typed, unsigned long row = 0)
    {
        return OnApp([&] {
            RowAt<ClsTableRowView>(1, row)->OnClick(1, 1);
            auto editor = m_stack->GetStack().GetTail()->m_value.m_pView.DynamicCast<ClsLyricEditView>();
            if (editor.IsNull())
                return std::string("no editor");
            const std::string given = Text(editor->GetText());
            editor->Edit().SetText(typed.c_str());
            m_stack->PopView(ClsPointer<ClsView>());
            return given;
        });
    }

    Pages StoredPages(long long slot = s_verseSlot)
    {
        return OnApp([&] {
            Pages pages;
            ClsRecordset recordset;
            ClsString sql;
            sql.Format("SELECT lyrics, offset FROM Pages WHERE idArrangementSection = %lld ORDER BY offset, id", slot);
            recordset.Prepare(sql);
            while (recordset.GetNextRow(true)) {
                ClsString lyrics;
                double offset = 0;
                recordset.GetColumn(0, lyrics);
                recordset.GetColumn(1, offset);
                pages.emplace_back(Text(lyrics), offset);
            }
            return pages;
        });
    }
    // The slot's pages as the screen holds them.
    Pages HeldPages()
    {
        return OnApp([&] {
            Pages pages;
            m_view->m_pArrangementSection->m_overridden_pages.ForEach([&](ClsPage& page) {
                pages.emplace_back(Text(page.lyrics), page.offset);
                return true;
            });
            return pages;
        });
    }
    std::string StoredSlot(const char* column)
    {
        return OnApp([&] {
            ClsRecordset recordset;
            ClsString sql, value;
            sql.Format("SELECT %s FROM ArrangementSections WHERE id = %lld", column, s_verseSlot);
            if (recordset.Prepare(sql) && recordset.GetNextRow(false))
                recordset.GetColumn(0, value);
            return Text(value);
        });
    }
    std::vector<std::string> Lyrics() { return OnApp([&] { return RowTexts(*m_view, 1, true); }); }
    bool Changed() { return OnApp([&] { return m_view->Changed(); }); }
    void Run(const char* sql)
    {
        OnApp([&] { return ClsDatabase::GetSingleton()->ExecuteSQL(sql); });
    }

    ClsPointer<ClsArrangement> m_arrangement;
    ClsPointer<ClsStackView> m_stack;
    ClsPointer<ClsSectionView> m_view;
};

TEST_F(SectionViewTest, RowsShowEachStatesPagesAsTheChordSettingSays)
{
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(*m_view); }), "Verse");
    EXPECT_EQ(Lyrics(), std::vector<std::string> {"One\nTwo\n\nThree\nFour"});
    EXPECT_EQ(OnApp([&] { return RowAt<ClsTableToggleRowView>(2, 0)->GetValue(); }), 1u);
    EXPECT_EQ(OnApp([&] { return Text(RowAt<ClsTableButtonRowView>(3, 0)->GetText()); }), "Reset back to original");

    OnApp([&] {
        ClsSettings::GetSingleton()->Set("showChordsInternal", 1L);
        return m_view->ReloadAll();
    });
    EXPECT_EQ(Lyrics(), std::vector<std::string> {"[G]One\nTwo\n\nThree\nFour"});

    // The bridge: the 3.5-second state gets an empty row for new words, the 2.0-second one its words, the
    // 2.5-second one without words none.
    Open(1);
    EXPECT_EQ(OnApp([&] {
                  std::vector<std::pair<long long, std::string>> rows;
                  for (unsigned long i = 0; i < m_view->GetRowCount(1); i++)
                      rows.emplace_back(RowAt<ClsLyricsRow>(1, i)->m_pState->m_id, Text(RowAt<ClsLyricsRow>(1, i)->GetText()));
                  std::sort(rows.begin(), rows.end());
                  return rows;
              }),
              (std::vector<std::pair<long long, std::string>> {{4013, ""}, {4014, "Amen"}}));
}

TEST_F(SectionViewTest, TypedPagesGetTheirStartTimes)
{
    struct Case {
        const char* label;
        const char* typed;
        Pages stored;
    };
    const Case cases[] = {
        {"three pages of two lines in a 12 s state: in proportion from the first page's time",
         "[G]One\nTwo\n\nThree\nFour\n\nFive\nSix",
         {{Codes("[G]One\nTwo"), 1.0}, {"Three\nFour", 5.0}, {"Five\nSix", 9.0}}},
        {"as many pages as the song's: the song's times", "[G]One\nTwo!\n\nThree\nFour",
         {{Codes("[G]One\nTwo!"), 1.0}, {"Three\nFour", 7.0}}},
        {"a typed start time", "[G]One\nTwo\n\n(7.5)\nThree\nFour", {{Codes("[G]One\nTwo"), 1.0}, {"Three\nFour", 7.5}}},
        {"a first line that begins with a number in brackets", "(2 times)\nOne\nTwo", {{"One\nTwo", 2.0}}},
        {"pages without lines start at the first page's time", "\n\n\n\n", {{"", 1.0}, {"", 1.0}, {"", 1.0}}},
        {"a bracketed first line that is no finite time stays words", "(nan)\nOne\n\n(inf)\nTwo",
         {{"(nan)\nOne", 1.0}, {"(inf)\nTwo", 7.0}}},
        {"a negative start time starts the page with its state", "(-1)\nOne\n\n(-0.5)\nTwo", {{"One", 0.0}, {"Two", 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(EditLyrics(c.typed), "[G]One\nTwo\n\nThree\nFour");
        EXPECT_EQ(StoredPages(), c.stored);
        EXPECT_EQ(HeldPages(), c.stored);
        EXPECT_TRUE(Changed());
        // Back to the song's own pages for the next case.
        OnApp([&] { return RowAt<ClsTableRowView>(3, 0)->OnClick(1, 1); });
        EXPECT_EQ(StoredPages(), Pages {});
    }
}

TEST_F(SectionViewTest, LaterEditsRewriteThePagesAndAnUnchangedTextStoresNothing)
{
    EXPECT_EQ(EditLyrics("[G]One\nTwo\n\nThree\nFour"), "[G]One\nTwo\n\nThree\nFour");
    EXPECT_EQ(StoredPages(), Pages {});
    EXPECT_FALSE(Changed());

    EditLyrics("[G]One\nTwo\n\nThree\nFour\n\nFive\nSix");
    // The slot's own pages come back with their start times, all but the first page of all.
    EXPECT_EQ(EditLyrics("[G]One"), "[G]One\nTwo\n\n(5.0)\nThree\nFour\n\n(9.0)\nFive\nSix");
    EXPECT_EQ(StoredPages(), (Pages {{Codes("[G]One"), 1.0}}));
    EXPECT_EQ(Lyrics(), std::vector<std::string> {"One"});
    EXPECT_EQ(OnApp([] {
                  ClsRecordset recordset;
                  long long count = -1;
                  if (recordset.Prepare("SELECT COUNT(*) FROM Pages WHERE idState = 4011") && recordset.GetNextRow(false))
                      recordset.GetColumn(0, count);
                  return count;
              }),
              3);   // the song's two and the slot's one
}

// Times the user typed come back as typed, the first page's too, so that correcting a word keeps them.
TEST_F(SectionViewTest, TypedStartTimesComeBackAsTypedAndSurviveAWordEdit)
{
    EditLyrics("(3.5)\n[G]One\nTwo\n\n(7.25)\nThree\nFour");
    const Pages timed {{Codes("[G]One\nTwo"), 3.5}, {"Three\nFour", 7.25}};
    EXPECT_EQ(StoredPages(), timed);
    EXPECT_EQ(EditLyrics("(3.5)\n[G]One\nTwo!\n\n(7.25)\nThree\nFour"), "(3.5)\n[G]One\nTwo\n\n(7.25)\nThree\nFour");
    EXPECT_EQ(StoredPages(), (Pages {{Codes("[G]One\nTwo!"), 3.5}, {"Three\nFour", 7.25}}));
    // A first page at the time the song's first page has shows without it, as it was typed.
    EditLyrics("[G]One\n\n(5.125)\nTwo");
    EXPECT_EQ(EditLyrics("[G]One"), "[G]One\n\n(5.125)\nTwo");
}

// A page timed at or after the end of its state would never show: the edit is refused, nothing is stored
// and the editor comes back with the text as typed.
TEST_F(SectionViewTest, PageTimedPastItsStateIsRefusedAndTheEditorComesBack)
{
    const std::string typed = "[G]One\nTwo\n\n(12)\nThree\nFour";
    EditLyrics(typed);
    EXPECT_EQ(MessageText(), "A page cannot start at 12.0 seconds: this part of the section ends at 12.0 seconds.");
    EXPECT_EQ(StoredPages(), Pages {});
    EXPECT_FALSE(Changed());
    EXPECT_EQ(OnApp([&] {
                  auto editor = m_stack->GetStack().GetTail()->m_value.m_pView.DynamicCast<ClsLyricEditView>();
                  return editor.IsNull() ? std::string("no editor") : Text(editor->GetText());
              }),
              typed);
    // Corrected there, it is stored when the editor closes.
    OnApp([&] {
        auto editor = m_stack->GetStack().GetTail()->m_value.m_pView.DynamicCast<ClsLyricEditView>();
        editor->Edit().SetText("[G]One\nTwo\n\n(11.5)\nThree\nFour");
        return m_stack->PopView(ClsPointer<ClsView>());
    });
    EXPECT_EQ(StoredPages(), (Pages {{Codes("[G]One\nTwo"), 1.0}, {"Three\nFour", 11.5}}));
}

TEST_F(SectionViewTest, ChordsSurviveAnEditWhileTheyAreHidden)
{
    ASSERT_EQ(Stored<long>("showChordsInternal", 0), 0);
    const std::string given = EditLyrics("[G]One\nTwo and more\n\nThree\nFour");
    EXPECT_EQ(given, "[G]One\nTwo\n\nThree\nFour");
    EXPECT_EQ(StoredPages(), (Pages {{Codes("[G]One\nTwo and more"), 1.0}, {"Three\nFour", 7.0}}));
    EXPECT_EQ(Lyrics(), std::vector<std::string> {"One\nTwo and more\n\n(7.0)\nThree\nFour"});
}

TEST_F(SectionViewTest, NameVocalsAndResetAreStoredAtOnce)
{
    OnApp([&] {
        auto* name = RowAt<ClsTableEditRowView>(0, 0);
        name->SetEditText("Quiet Verse");
        return name->OnChanged(ClsPointer<ClsView>());
    });
    EXPECT_EQ(StoredSlot("name"), "Quiet Verse");
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(*m_view); }), "Quiet Verse");
    EXPECT_TRUE(Changed());
    OnApp([&] {
        auto* vocals = RowAt<ClsTableToggleRowView>(2, 0);
        vocals->SetValue(0);
        return vocals->OnChanged(ClsPointer<ClsView>());
    });
    EXPECT_EQ(StoredSlot("playVocals"), "0");
    EditLyrics("Words of our own");
    ASSERT_EQ(StoredPages().size(), 1u);

    OnApp([&] { return RowAt<ClsTableRowView>(3, 0)->OnClick(1, 1); });
    EXPECT_EQ(StoredPages(), Pages {});
    EXPECT_EQ(StoredSlot("name"), "");
    EXPECT_EQ(StoredSlot("playVocals"), "1");
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(*m_view); }), "Verse");
    EXPECT_EQ(Lyrics(), std::vector<std::string> {"One\nTwo\n\nThree\nFour"});
    EXPECT_EQ(MessageText(), "");
}

TEST_F(SectionViewTest, FailedWritesAreReported)
{
    Run("CREATE TRIGGER refusePages BEFORE INSERT ON Pages BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EditLyrics("[G]One\nTwo\n\nThree\nFour\n\nFive\nSix");
    EXPECT_EQ(MessageText(), "Failed to store the edited lyrics.");
    EXPECT_EQ(StoredPages(), Pages {});
    EXPECT_EQ(HeldPages(), Pages {});
    EXPECT_EQ(Lyrics(), std::vector<std::string> {"One\nTwo\n\nThree\nFour"});
    EXPECT_TRUE(Changed());
    OnApp([] { return ClsMessageView::Free(); });

    Run("CREATE TRIGGER refuseSlots BEFORE UPDATE ON ArrangementSections BEGIN SELECT RAISE(ABORT, 'refused'); END");
    OnApp([&] {
        auto* vocals = RowAt<ClsTableToggleRowView>(2, 0);
        vocals->SetValue(0);
        return vocals->OnChanged(ClsPointer<ClsView>());
    });
    EXPECT_EQ(MessageText(), "Failed to update Arrangement Section.");
    EXPECT_EQ(StoredSlot("playVocals"), "1");
    OnApp([] { return ClsMessageView::Free(); });

    // A reset whose page deletions are refused keeps showing the pages that are still stored.
    Run("DROP TRIGGER refusePages");
    Run("DROP TRIGGER refuseSlots");
    EditLyrics("Words of our own");
    Run("CREATE TRIGGER keepPages BEFORE DELETE ON Pages BEGIN SELECT RAISE(ABORT, 'refused'); END");
    OnApp([&] { return RowAt<ClsTableRowView>(3, 0)->OnClick(1, 1); });
    EXPECT_EQ(MessageText(), "Failed to update Arrangement Section.");
    EXPECT_EQ(StoredPages(), (Pages {{"Words of our own", 1.0}}));
    EXPECT_EQ(HeldPages(), StoredPages());
    EXPECT_EQ(Lyrics(), std::vector<std::string> {"Words of our own"});
}


TEST_F(SectionViewTest, PagesTypedOutOfTimeOrderAreHeldInTheOrderTheyAreLoaded)
{
    EditLyrics("(7.0)\nLate\n\n(2.0)\nEarly");
    EXPECT_EQ(StoredPages(), (Pages {{"Early", 2.0}, {"Late", 7.0}}));
    EXPECT_EQ(HeldPages(), StoredPages());
    // Eight seconds into the verse the page begun at 7 s shows, now as after the next start.
    EXPECT_EQ(OnApp([&] { return Text(m_view->m_pArrangementSection->lyrics(RowAt<ClsLyricsRow>(1, 0)->m_pState, 8.0, false)); }),
              "Late");
}

// The same arrangement reached as a user reaches it: the Arrangements tab, its editor, a section screen and
// a lyric row's editor, each pushed onto the tab's stack.
class SectionOnTheTabTest : public SectionViewTest {
protected:
    void TearDown() override
    {
        OnApp([&] { return TabStack().PopToView(TabStack().GetStack().GetHead()->m_value.m_pView); });
        SectionViewTest::TearDown();
    }
    ClsStackView& TabStack()
    {
        return *dynamic_cast<ClsStackView*>(m_app->m_internalView.m_data.Tabs().GetTabs()[1].m_pView.GetData());
    }
    template <class T>
    T* Top()
    {
        return dynamic_cast<T*>(TabStack().GetStack().GetTail()->m_value.m_pView.GetData());
    }
    // Opens the arrangement from the tab and the section screen of its slot at index, as clicks on their
    // rows do.
    ClsSectionView& OpenSection(unsigned long index)
    {
        ClsSectionView* screen = OnApp([&] {
            ClsArrangementListView& tab = m_app->m_internalView.m_data.Arrangements();
            tab.ReloadAll();
            tab.OnRowSelected(1, 0);
            ClsArrangementView* editor = Top<ClsArrangementView>();
            if (editor != nullptr)
                editor->OnRowSelected(ClsArrangementView::eSection, index);
            return Top<ClsSectionView>();
        });
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    // The states of the screen's lyric rows, top to bottom.
    std::vector<long long> RowStates(ClsSectionView& screen)
    {
        return OnApp([&] {
            std::vector<long long> states;
            for (unsigned long i = 0; i < screen.GetRowCount(1); i++) {
                ClsPointer<ClsTableRowView> row;
                screen.GetRow(1, i, row);
                states.push_back(dynamic_cast<ClsLyricsRow&>(*row).m_pState->m_id);
            }
            return states;
        });
    }
    // The slot's own pages as "state:lyrics", by state.
    std::string PagesByState(long long slot)
    {
        return Query("SELECT group_concat(k, ',') FROM (SELECT idState || ':' || lyrics AS k FROM Pages WHERE "
                     "idArrangementSection = " + std::to_string(slot) + " ORDER BY idState)");
    }
};

// The bridge's 3.5-second part made a 2-second one: without words it has no row, and the editor opens on the
// "Tag" part's row, the only one. A synchronisation brings the other installation's words for the shorter
// part while the editor is open, and that part's row now shows first. The words typed go to the part they
// were typed for, and the other installation's words stay.
TEST_F(SectionOnTheTabTest, TypedWordsGoToTheirPartWhenASynchronisationAddsARowAboveIt)
{
    ASSERT_TRUE(Execute({"UPDATE States SET duration = 2.0 WHERE id = 4013"}));
    ClsSectionView& bridge = OpenSection(1);
    ASSERT_EQ(RowStates(bridge), std::vector<long long> {4014});
    OnApp([&] {
        ClsPointer<ClsTableRowView> row;
        bridge.GetRow(1, 0, row);
        row->OnClick(1, 1);
        auto* editor = Top<ClsLyricEditView>();
        ASSERT_NE(editor, nullptr);
        editor->Edit().SetText("Our own words");
    });

    const ClsJson there = OnApp([&] {
        ClsPointer<ClsArrangement> arrangement = LoadFullArrangement(s_arrangement);
        ClsJson json;
        arrangement->m_sections.ForEach([&](ClsArrangementSection& slot) {
            if (slot.m_id != s_bridgeSlot)
                return true;
            ClsPointer<ClsPage> page(new ClsPage);
            page->m_id = OtherId();
            page->idArrangementSection = s_bridgeSlot;
            page->idState = 4013;
            page->lyrics = "Hallelujah";
            slot.m_overridden_pages.AddTail(page);
            return false;
        });
        arrangement->ToJson(json);
        return json;
    });
    ASSERT_TRUE(MergeAndAnnounce(ClsChange::s_table_arrangements, s_arrangement, there));
    ASSERT_EQ(PagesByState(s_bridgeSlot), "4013:Hallelujah");
    ASSERT_EQ(RowStates(bridge), (std::vector<long long> {4013, 4014})) << "the screen follows the synchronisation";

    OnApp([&] { return TabStack().PopView(ClsPointer<ClsView>()); });
    EXPECT_EQ(PagesByState(s_bridgeSlot), "4013:Hallelujah,4014:Our own words");
    EXPECT_EQ(MessageText(), "");
}

TEST(LyricPageTest, StartTimeLine)
{
    struct Case {
        const char* page;
        bool hasOffset;
        double offset;
        const char* lyrics;
    };
    const Case cases[] = {
        {"(7.5)\nThree\nFour", true, 7.5, "Three\nFour"},
        {"(2 times)\nOne", true, 2.0, "One"},
        {"(7.5)", false, 0.0, "(7.5)"},   // no line break: all lyrics
        {"Seven (7.5)\nmore", false, 0.0, "Seven (7.5)\nmore"},
        {"(Chorus)\nSing", false, 0.0, "(Chorus)\nSing"},
        {"(nan)\nSing", false, 0.0, "(nan)\nSing"},
        {"(-inf)\nSing", false, 0.0, "(-inf)\nSing"},
        {"(1e999)\nSing", false, 0.0, "(1e999)\nSing"},
        {"", false, 0.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ClsString lyrics;
        bool hasOffset = true;
        double offset = -1.0;
        getOffsetAndLyrics(c.page, lyrics, hasOffset, offset);
        EXPECT_EQ(hasOffset, c.hasOffset);
        EXPECT_DOUBLE_EQ(offset, c.offset);
        EXPECT_EQ(Text(lyrics), c.lyrics);
    }
}

}  // namespace
