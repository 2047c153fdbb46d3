// Arrangements against the development server on loopback, edited on two installations of one account (each
// downloads the catalogue song, so that the arrangement's sections are there to edit): an arrangement
// editor left open while a synchronisation stores the other installation's renames shows them and builds
// its next edit on them, so no installation loses them; an arrangement deleted on the other installation
// closes its open editor and section screen here, and nothing sent from here brings it back.
#include "arrangementListView.h"
#include "arrangementSimple.h"
#include "arrangementView.h"
#include "devServerFixture.h"
#include "downloadManager.h"
#include "sectionView.h"
#include "widgets/controlRows.h"

#include <gtest/gtest.h>

namespace {

constexpr long long s_road_song = 1001;

class ArrangementRoadTest : public DevServerTest {
protected:
    ClsArrangementListView& Tab() { return m_app->m_internalView.m_data.Arrangements(); }
    // The tab's own stack (the tab leaves the view tree while a screen covers it).
    ClsStackView& TabStack()
    {
        return *dynamic_cast<ClsStackView*>(m_app->m_internalView.m_data.Tabs().GetTabs()[1].m_pView.GetData());
    }
    // Application thread: the screen on top of the tab's stack as T, or null.
    template <class T>
    T* Top()
    {
        return dynamic_cast<T*>(TabStack().GetStack().GetTail()->m_value.m_pView.GetData());
    }
    // Application thread: the editor's first row with the tag.
    template <class Row>
    static Row* RowOf(ClsTableView& table, int tag)
    {
        for (unsigned long s = 0; s < table.GetSectionCount(); s++) {
            for (unsigned long r = 0; r < table.GetRowCount(s); r++) {
                ClsPointer<ClsTableRowView> row;
                table.GetRow(s, r, row);
                if (row->m_tag == tag)
                    return dynamic_cast<Row*>(row.GetData());
            }
        }
        return nullptr;
    }
    // Application thread: types text into the name row of a table and reports it as the row does.
    static void Rename(ClsTableView& table, int tag, const char* text)
    {
        auto* row = RowOf<ClsTableEditRowView>(table, tag);
        ASSERT_NE(row, nullptr);
        row->SetEditText(text);
        table.OnRowChanged(row->m_section, row->m_row);
    }

    // Downloads the catalogue song through its default arrangement, as the prompt for missing songs does,
    // then fetches everything again, so that a user's arrangement stored before without the song's sections
    // gets its slots.
    void DownloadSong()
    {
        ASSERT_TRUE(OnApp([] {
            ClsArrangementSet defaults(false);
            defaults.setInclude(true, false);
            ClsString where;
            where.Format("idSong = %lld", s_road_song);
            defaults.Load(ClsDataCondition(where));
            auto* node = defaults.GetFirst();
            if (node == nullptr)
                return false;
            const bool queued = ClsDownloadManager::GetSingleton()->AddSong(node->m_value);
            defaults.EndIteration();
            return queued;
        }));
        ASSERT_TRUE(PumpUntil([] {
            return Column("SELECT downloaded FROM Songs WHERE id = " + std::to_string(s_road_song)) == "1";
        })) << OnApp([] { return Text(ClsDownloadManager::GetSingleton()->GetLastError()); });
        ASSERT_TRUE(OnApp([] { return Manager()->SyncChanges(true, true); }));
        ASSERT_TRUE(Settle());
    }
    // Copies the catalogue song's default arrangement as the chooser of the tab hands it over; the new
    // arrangement's editor is closed again.
    void CreateArrangement()
    {
        ASSERT_TRUE(OnApp([&] {
            ClsArrangementSimpleSet defaults(false);
            defaults.setInclude(true, false);
            ClsString where;
            where.Format("idSong = %lld", s_road_song);
            defaults.Load(ClsDataCondition(where));
            ClsPointer<ClsArrangementSimple> chosen;
            if (auto* node = defaults.GetFirst()) {
                chosen = node->m_value;
                defaults.EndIteration();
            }
            if (chosen.IsNull())
                return false;
            Tab().OnSongClicked(chosen);
            const bool opened = Top<ClsArrangementView>() != nullptr;
            TabStack().PopView(ClsPointer<ClsView>());
            return opened;
        }));
    }
    // Opens the only arrangement's editor from the tab.
    ClsArrangementView& OpenEditor()
    {
        ClsArrangementView* editor = OnApp([&] {
            Tab().ReloadAll();
            Tab().OnRowSelected(1, 0);
            return Top<ClsArrangementView>();
        });
        EXPECT_NE(editor, nullptr);
        return *editor;
    }
    // Opens the section screen of the editor's first slot as a click on its row does; the screen is kept
    // (m_section) after its stack lets it go.
    ClsSectionView& OpenFirstSection(ClsArrangementView& editor)
    {
        OnApp([&] {
            auto* row = RowOf<ClsTableRowView>(editor, ClsArrangementView::eSection);
            ASSERT_NE(row, nullptr);
            editor.OnRowSelected(row->m_section, row->m_row);
            ASSERT_NE(Top<ClsSectionView>(), nullptr);
            m_section = Top<ClsSectionView>()->GetThis().DynamicCast<ClsSectionView>();
        });
        return *m_section;
    }
    // Lets the kept section screen go, before its application object does.
    void Forget()
    {
        OnApp([&] { m_section.Free(); });
    }
    void TearDown() override
    {
        if (m_app)
            Forget();
        DevServerTest::TearDown();
    }
    void CloseTop()
    {
        OnApp([&] { return TabStack().PopView(ClsPointer<ClsView>()); });
    }
    // A synchronisation asked for now, as "Synchronize with cloud" does, and its replies handled.
    void SyncNow()
    {
        ASSERT_TRUE(OnApp([] { return Manager()->SyncChanges(false, true); }));
        ASSERT_TRUE(Settle());
    }
    // The user's arrangements as "name|tempo|first slot's name".
    std::string StoredArrangements()
    {
        return Query("SELECT coalesce(group_concat(coalesce(a.name, '') || '|' || a.tempoChange || '|' || coalesce((SELECT "
                     "s.name FROM ArrangementSections s WHERE s.idArrangement = a.id ORDER BY s.sequence LIMIT 1), ''), "
                     "','), 'none') FROM Arrangements a WHERE a.idUser IS NOT NULL");
    }
    std::string Message()
    {
        return OnApp([] {
            return ClsMessageView::isShown() ? Text(ClsMessageView::Get()->Text().Text()) : std::string();
        });
    }

    ClsPointer<ClsSectionView> m_section;
};

TEST_F(ArrangementRoadTest, EditorOpenDuringASynchronisationKeepsTheOtherInstallationsRenames)
{
    StartIn(m_first, true);
    SignInThroughTheForm();
    DownloadSong();
    CreateArrangement();
    SyncNow();

    // The other installation names the arrangement and its first section.
    StartIn(m_second, true);
    SignInThroughTheForm();
    DownloadSong();
    ASSERT_EQ(StoredArrangements(), "|0|");
    ASSERT_NE(Query("SELECT count(*) FROM ArrangementSections s JOIN Arrangements a ON a.id = s.idArrangement WHERE "
                    "a.idUser IS NOT NULL"),
              "0")
        << "the sections are there to edit";
    ClsArrangementView& there = OpenEditor();
    OnApp([&] { Rename(there, ClsArrangementView::eName, "Sunday choir"); });
    ClsSectionView& verse = OpenFirstSection(there);
    OnApp([&] { Rename(verse, 0, "Choir verse"); });
    CloseTop();
    CloseTop();
    Forget();
    SyncNow();
    ASSERT_EQ(StoredArrangements(), "Sunday choir|0|Choir verse");

    // Here the editor is open on the arrangement as it was when the synchronisation brings the names.
    StartIn(m_first, false);
    ClsArrangementView& editor = OpenEditor();
    m_network.Set(true);
    SyncNow();
    EXPECT_EQ(StoredArrangements(), "Sunday choir|0|Choir verse");
    EXPECT_EQ(OnApp([&] { return Text(editor.Arrangement()->name); }), "Sunday choir") << "the editor follows";

    // A tempo change afterwards keeps the names here, on the server and there.
    OnApp([&] {
        auto* tempo = RowOf<ClsTableSliderRowView>(editor, ClsArrangementView::eTempo);
        ASSERT_NE(tempo, nullptr);
        tempo->SetValue(10);
        editor.OnRowChanged(tempo->m_section, tempo->m_row);
    });
    CloseTop();
    SyncNow();
    EXPECT_EQ(StoredArrangements(), "Sunday choir|10|Choir verse");
    StartIn(m_second, true);
    EXPECT_EQ(StoredArrangements(), "Sunday choir|10|Choir verse");
}

TEST_F(ArrangementRoadTest, ArrangementDeletedElsewhereClosesItsOpenScreensAndIsNotSentBack)
{
    StartIn(m_first, true);
    SignInThroughTheForm();
    DownloadSong();
    CreateArrangement();
    SyncNow();

    StartIn(m_second, true);
    SignInThroughTheForm();
    ClsArrangementView& there = OpenEditor();
    OnApp([&] { return there.OnDelete(ClsPointer<ClsView>()); });
    SyncNow();
    ASSERT_EQ(StoredArrangements(), "none");

    // Here its section screen is open when the synchronisation takes it away.
    StartIn(m_first, false);
    ClsSectionView& verse = OpenFirstSection(OpenEditor());
    m_network.Set(true);
    SyncNow();
    EXPECT_EQ(Message(), "This arrangement was deleted on another computer.");
    EXPECT_EQ(OnApp([&] { return TabStack().GetStack().GetCount(); }), 1UL) << "both screens closed";

    // What the screen still receives changes nothing, and nothing sent from here brings it back.
    OnApp([&] { Rename(verse, 0, "Choir verse"); });
    CloseTop();
    CloseTop();
    Forget();
    SyncNow();
    EXPECT_EQ(StoredArrangements(), "none");
    EXPECT_EQ(Query("SELECT count(*) FROM Changes WHERE idTable = 3 AND change = 0"), "0");
    StartIn(m_second, true);
    EXPECT_EQ(StoredArrangements(), "none");
}

}  // namespace
