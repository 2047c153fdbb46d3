// The section list editor on the user's copy of a sample hymn's arrangement (its three verses, the break
// down, the last verse twice more, instrumental over the hymn's real section graph): each row shows the first
// line of its own verse, drags through the table's own machinery are accepted or refused as the song can or
// cannot be played through, Save stores the new order with one change record, and saving again after more
// drops adds no rows twice.
#include "arrangementListView.h"
#include "arrangementView.h"
#include "change.h"
#include "libraryFixture.h"
#include "recordset.h"
#include "sectionListEditView.h"
#include "sectionView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr long long s_own = 70000;

class SectionListEditTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        StoreSampleHymn();
        OnApp([&] {
            m_arrangement = LoadFullArrangement(s_own);
            m_edit = ClsPointer<ClsSectionListEditView>(new ClsSectionListEditView);
            m_edit->SetThis(m_edit);
            m_edit->SetSize(ClsInternalView::s_panel_width, 2000);
            return !m_arrangement.IsNull() && m_edit->Init(m_arrangement);
        });
        ASSERT_FALSE(OnApp([&] { return m_arrangement.IsNull(); }));
    }
    void TearDown() override
    {
        OnApp([&] {
            m_edit.Free();
            m_arrangement.Free();
            return true;
        });
        LibraryTest::TearDown();
    }

    // The first sample hymn with its default arrangement as the catalogue has them, and the signed-in
    // user's own copy of that arrangement.
    void StoreSampleHymn() { ASSERT_EQ(OnApp([] { return ::StoreSampleHymn(s_own, s_user); }), ""); }

    static long long Count(const std::string& sql)
    {
        ClsRecordset recordset;
        long long count = -1;
        if (recordset.Prepare(sql.c_str()) && recordset.GetNextRow(false))
            recordset.GetColumn(0, count);
        return count;
    }
    // The id of the arrangement's slot at index.
    long long SlotId(unsigned long index) const
    {
        auto* node = m_arrangement->m_sections.GetHead();
        for (unsigned long i = 0; node != nullptr && i < index; ++i)
            node = node->m_next;
        return node != nullptr ? node->m_value->m_id : -1;
    }
    long long StoredSlots()
    {
        return OnApp([] { return Count("SELECT COUNT(*) FROM ArrangementSections WHERE idArrangement = 70000"); });
    }

    // The section names of the included rows, of the working copy's slots and of the stored slots.
    std::vector<std::string> Rows(unsigned long section)
    {
        return OnApp([&] {
            std::vector<std::string> texts;
            for (unsigned long i = 0; i < m_edit->GetRowCount(section); ++i) {
                ClsPointer<ClsTableRowView> row;
                m_edit->GetRow(section, i, row);
                texts.push_back(Text(dynamic_cast<ClsTableTextRowView&>(*row).GetText()));
            }
            return texts;
        });
    }
    std::vector<std::string> Included() { return Rows(0); }
    std::vector<std::string> Working()
    {
        return OnApp([&] {
            std::vector<std::string> names;
            m_edit->WorkingCopy().m_sections.ForEach([&](ClsArrangementSection& slot) {
                names.push_back(Text(slot.m_pSection->name));
                return true;
            });
            return names;
        });
    }
    std::vector<std::string> Stored()
    {
        return OnApp([] {
            std::vector<std::string> names;
            ClsRecordset recordset;
            recordset.Prepare("SELECT Sections.name FROM ArrangementSections JOIN Sections ON "
                              "Sections.id = ArrangementSections.idSection WHERE idArrangement = 70000 ORDER BY ArrangementSections.sequence");
            while (recordset.GetNextRow(true)) {
                ClsString name;
                recordset.GetColumn(0, name);
                names.push_back(Text(name));
            }
            return names;
        });
    }

    // Drags the row at (section, row) by its handle and lets it go where a drop lands at index `to` of
    // section `into` (counted without the dragged row; any row of section 1 for a removal), as a pointer
    // does. Returns whether the table kept the drop where it was let go.
    bool Drag(unsigned long section, unsigned long row, unsigned long into, unsigned long to)
    {
        return OnApp([&] {
            ClsScrollView& scroll = m_edit->GetScrollView();
            const int top = static_cast<int>(scroll.GetY().CurrentValue()) - scroll.GetScrollY();
            const int x = scroll.GetCX() - 10;
            ClsPointer<ClsTableRowView> picked;
            m_edit->GetRow(section, row, picked);
            const int pickedTop = static_cast<int>(picked->GetY().FinalValue());
            const int pickedHeight = static_cast<int>(picked->GetHeight().FinalValue());
            // Where the table counts the target from: the rows below a lifted row move up by its height.
            auto place = [&](const ClsTableRowView& target, bool below) {
                int y = static_cast<int>(target.GetY().FinalValue()) + (below ? static_cast<int>(target.GetHeight().FinalValue()) : 0);
                if (section == 0 && y > pickedTop)
                    y -= pickedHeight;
                return top + y + 2;
            };
            std::vector<ClsPointer<ClsTableRowView>> others;
            for (unsigned long i = 0; i < m_edit->GetRowCount(into); ++i) {
                ClsPointer<ClsTableRowView> r;
                m_edit->GetRow(into, i, r);
                if (into != section || i != row || section != 0)
                    others.push_back(r);
            }
            const int dropY = to < others.size() ? place(*others[to], false) : place(*others.back(), true);
            if (!m_edit->IsDraggable(x, top + pickedTop + pickedHeight / 2))
                return false;
            m_edit->OnDrag(x, dropY, 0, 0);
            const bool kept = m_edit->GetDropSection() == static_cast<int>(into) || (into != 0 && m_edit->GetDropSection() < 0);
            const bool accepted = into == 0 ? kept && m_edit->GetDropRow() == static_cast<int>(to) : kept;
            m_edit->OnRelease(x, dropY, 0, 0);
            return accepted;
        });
    }

    ClsPointer<ClsArrangement> m_arrangement;
    ClsPointer<ClsSectionListEditView> m_edit;
};

using Names = std::vector<std::string>;
const Names s_sunday {"Verse 1", "Verse 2", "Verse 3", "Break Down", "Verse 3", "Verse 3", "Instrumental"};

TEST_F(SectionListEditTest, ShowsTheIncludedSlotsAndEverySectionOfTheSong)
{
    EXPECT_EQ(Included(), s_sunday);
    EXPECT_EQ(Rows(1), (Names {"Instrumental", "Verse 1", "Verse 2", "Verse 3", "Break Down"}));
    // Under each slot the first line of its own verse's lyrics, without its chords.
    const Names lines = OnApp([&] {
        Names texts;
        for (unsigned long i = 0; i < 3; ++i) {
            ClsPointer<ClsTableRowView> row;
            m_edit->GetRow(0, i, row);
            texts.push_back(Text(RowPeek::Detail(*dynamic_cast<ClsTableTextRowView*>(row.GetData()))));
        }
        return texts;
    });
    EXPECT_EQ(lines, (Names {"Amazing grace! How sweet the sound", "'Twas grace that taught my heart to fear,",
                             "When we've been there ten thousand years,"}));
    EXPECT_FALSE(OnApp([&] { return m_edit->Changed(); }));
}

TEST_F(SectionListEditTest, DropsAreJudgedByTheSongsSectionGraph)
{
    struct Case {
        const char* label;
        unsigned long section, row, into, to;
        bool accepted;
        Names order;
        bool changed;
    };
    const Case cases[] = {
        {"the ending cannot be removed", 0, 6, 1, 0, false, s_sunday, false},
        {"the first verse can go: the intro leads into the second", 0, 0, 1, 0, true,
         {"Verse 2", "Verse 3", "Break Down", "Verse 3", "Verse 3", "Instrumental"}, true},
        {"the ending cannot move to the front", 0, 6, 0, 0, false, s_sunday, false},
        {"no verse leads into the break down", 0, 3, 0, 2, false, s_sunday, false},
        {"two last verses may change places", 0, 4, 0, 5, true, s_sunday, true},
        {"a slot dropped on its own place changes nothing", 0, 2, 0, 2, true, s_sunday, false},
        {"the last verse may repeat after itself", 1, 3, 0, 3, true,
         {"Verse 1", "Verse 2", "Verse 3", "Verse 3", "Break Down", "Verse 3", "Verse 3", "Instrumental"}, true},
        {"the song cannot start with the break down", 1, 4, 0, 0, false, s_sunday, false},
        {"nothing follows the instrumental ending", 1, 0, 0, 3, false, s_sunday, false},
        {"nothing can be added after the end", 1, 1, 0, 7, false, s_sunday, false},
        {"a copy of a section dropped among the sections vanishes", 1, 3, 1, 0, true, s_sunday, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnApp([&] { return m_edit->Init(m_arrangement); });
        EXPECT_EQ(Drag(c.section, c.row, c.into, c.to), c.accepted);
        EXPECT_EQ(Included(), c.order);
        EXPECT_EQ(Working(), c.order);
        EXPECT_EQ(OnApp([&] { return m_edit->Changed(); }), c.changed);
        EXPECT_EQ(Rows(1).size(), 5u);
    }
    EXPECT_EQ(Stored(), s_sunday);
}

TEST_F(SectionListEditTest, SaveStoresTheOrderOnceAndSavingAgainAddsNoDuplicates)
{
    // Closing without a change stores nothing.
    EXPECT_TRUE(OnApp([&] { return m_edit->Save(); }));
    ClsChange change;
    change.idTable = 3;
    change.idObject = s_own;
    change.idUser = s_user;
    change.change = 0;
    // The arrangement editor renames the arrangement while this editor keeps its copy from before.
    OnApp([&] {
        m_arrangement->name = "Evening";
        return m_arrangement->Update();
    });

    ASSERT_TRUE(Drag(1, 3, 0, 3));
    ASSERT_TRUE(OnApp([&] { return m_edit->Save() && change.Add(*m_arrangement); }));
    const Names eight {"Verse 1", "Verse 2", "Verse 3", "Verse 3", "Break Down", "Verse 3", "Verse 3", "Instrumental"};
    EXPECT_EQ(Stored(), eight);
    EXPECT_EQ(StoredSlots(), 8);
    EXPECT_FALSE(OnApp([&] { return m_edit->Changed(); }));
    EXPECT_EQ(OnApp([&] { return Text(m_arrangement->name); }), "Evening");
    EXPECT_EQ(OnApp([] { return Count("SELECT COUNT(*) FROM Arrangements WHERE id = 70000 AND name = 'Evening'"); }), 1);
    EXPECT_EQ(MessageText(), "");
    const long long added = OnApp([&] { return SlotId(3); });
    EXPECT_NE(added, 0);

    // Saved again at once, and after two last verses changed places: the new slot keeps its row.
    EXPECT_TRUE(OnApp([&] { return m_edit->Save(); }));
    ASSERT_TRUE(Drag(0, 3, 0, 2));
    EXPECT_TRUE(OnApp([&] { return m_edit->Changed(); }));
    ASSERT_TRUE(OnApp([&] { return m_edit->Save() && change.Add(*m_arrangement); }));
    EXPECT_EQ(Stored(), eight);
    EXPECT_EQ(StoredSlots(), 8);
    EXPECT_EQ(OnApp([&] { return SlotId(2); }), added);
    EXPECT_EQ(OnApp([] { return Count("SELECT COUNT(*) FROM Changes WHERE idTable = 3 AND idObject = 70000"); }), 1);
    // What is stored reads back as the arrangement now holds it.
    EXPECT_FALSE(OnApp([&] {
        ClsPointer<ClsArrangement> loaded = LoadFullArrangement(s_own);
        return loaded.IsNull() || *loaded != *m_arrangement;
    }));
}

TEST_F(SectionListEditTest, FailedSaveIsReportedAndLeavesTheArrangementForAnotherTry)
{
    ASSERT_TRUE(Drag(0, 0, 1, 0));
    OnApp([] {
        return ClsDatabase::GetSingleton()->ExecuteSQL("CREATE TRIGGER refuse BEFORE DELETE ON ArrangementSections "
                                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    EXPECT_FALSE(OnApp([&] { return m_edit->Save(); }));
    EXPECT_EQ(MessageText(), "Failed to update arrangement correctly");
    EXPECT_EQ(Stored(), s_sunday);
    EXPECT_EQ(OnApp([&] { return m_arrangement->m_sections.GetCount(); }), 7u);
    EXPECT_TRUE(OnApp([&] { return m_edit->Changed(); }));

    OnApp([] { return ClsDatabase::GetSingleton()->ExecuteSQL("DROP TRIGGER refuse"); });
    EXPECT_TRUE(OnApp([&] { return m_edit->Save(); }));
    EXPECT_EQ(Stored(), (Names {"Verse 2", "Verse 3", "Break Down", "Verse 3", "Verse 3", "Instrumental"}));
}


TEST_F(SectionListEditTest, EditsOfASlotMadeAfterAFailedSaveSurviveTheNextSave)
{
    ASSERT_TRUE(Drag(0, 0, 1, 0));
    OnApp([] {
        return ClsDatabase::GetSingleton()->ExecuteSQL("CREATE TRIGGER refuse BEFORE DELETE ON ArrangementSections "
                                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    EXPECT_FALSE(OnApp([&] { return m_edit->Save(); }));
    OnApp([] { return ClsMessageView::Free() && ClsDatabase::GetSingleton()->ExecuteSQL("DROP TRIGGER refuse"); });

    // The section screen renames the second verse and gives it words of its own meanwhile.
    const long long verse = OnApp([&] { return SlotId(1); });
    OnApp([&] {
        ClsArrangementSection& slot = *m_arrangement->m_sections.GetHead()->m_next->m_value;
        slot.name = "Quiet Verse";
        ClsPointer<ClsPage> page(new ClsPage);
        page->idArrangementSection = slot.m_id;
        ClsMap<long long, ClsPointer<ClsState>> states;
        slot.m_pSection->getStates(states);
        page->idState = states.GetFirst()->m_value->m_id;
        page->lyrics = "Our own words";
        return slot.Update() && page->Insert() && slot.m_overridden_pages.AddTail(page) != nullptr;
    });

    EXPECT_TRUE(OnApp([&] { return m_edit->Save(); }));
    EXPECT_EQ(Stored(), (Names {"Verse 2", "Verse 3", "Break Down", "Verse 3", "Verse 3", "Instrumental"}));
    EXPECT_EQ(OnApp([&] {
                  std::string sql = "SELECT COUNT(*) FROM ArrangementSections WHERE name = 'Quiet Verse' AND id = " +
                                    std::to_string(verse);
                  return Count(sql);
              }),
              1);
    EXPECT_EQ(OnApp([&] { return Count("SELECT COUNT(*) FROM Pages WHERE idArrangementSection = " + std::to_string(verse)); }), 1);
    EXPECT_FALSE(OnApp([&] {
        ClsPointer<ClsArrangement> loaded = LoadFullArrangement(s_own);
        return loaded.IsNull() || *loaded != *m_arrangement;
    }));
}

// The section screens as the arrangement editor opened from the Arrangements tab reaches them: "Edit" pops
// the section list editor up over the main window's stack, and a section row pushes the section screen
// onto the tab's stack.
class ArrangementSectionScreensTest : public SectionListEditTest {
protected:
    void SetUp() override
    {
        SectionListEditTest::SetUp();
        OnApp([&] {
            // Kept: a covered tab leaves the tree, and with it its parent, once its stack's slide ends.
            m_tabStack = ParentStack(Tab());
            ASSERT_NE(m_tabStack, nullptr);
            Tab().ReloadAll();
            ASSERT_EQ(Tab().GetRowCount(1), 1u);
            ASSERT_TRUE(Tab().OnRowSelected(1, 0));
            m_editor = Top(*TabStack()).DynamicCast<ClsArrangementView>();
            ASSERT_FALSE(m_editor.IsNull());
        });
    }
    void TearDown() override
    {
        OnApp([&] {
            for (ClsStackView* stack : {&Panel(), TabStack()})
                stack->PopToView(stack->GetStack().GetHead()->m_value.m_pView);
            m_editor.Free();
            m_screen.Free();
            return true;
        });
        SectionListEditTest::TearDown();
    }

    ClsArrangementListView& Tab() { return m_app->m_internalView.m_data.Arrangements(); }
    ClsStackView& Panel() { return m_app->m_internalView.m_panel; }
    ClsStackView* TabStack() { return m_tabStack; }
    static ClsPointer<ClsStackableView> Top(ClsStackView& stack) { return stack.GetStack().GetTail()->m_value.m_pView; }
    // Presses "Edit" and makes the section list editor that comes up the one Drag works on.
    void Edit()
    {
        OnApp([&] {
            ASSERT_TRUE(m_editor->OnEdit(ClsPointer<ClsView>()));
            m_edit = Top(Panel()).DynamicCast<ClsSectionListEditView>();
            ASSERT_FALSE(m_edit.IsNull());
        });
    }
    void Close(ClsStackView& stack)
    {
        OnApp([&] { return stack.PopView(ClsPointer<ClsView>()); });
    }
    long long ChangeId() { return OnApp([&] { return m_editor->Change()->m_id; }); }
    std::vector<std::string> EditorSlots()
    {
        return OnApp([&] { return RowTexts(*m_editor, ClsArrangementView::eSection, true); });
    }

    // Opens the section screen of the editor's slot at index as a click on its row does (kept in m_screen).
    void OpenSection(unsigned long index)
    {
        OnApp([&] {
            ASSERT_TRUE(m_editor->OnRowSelected(ClsArrangementView::eSection, index));
            m_screen = Top(*TabStack()).DynamicCast<ClsSectionView>();
            ASSERT_FALSE(m_screen.IsNull());
        });
    }
    // Opens the first slot's lyric editor from its first lyric row and types text there; the editor stays.
    void OpenLyrics(const char* text)
    {
        OpenSection(0);
        OnApp([&] {
            ClsPointer<ClsTableRowView> row;
            ASSERT_TRUE(m_screen->GetRow(1, 0, row));
            row->OnClick(1, 1);
            ClsPointer<ClsLyricEditView> editor = Top(*TabStack()).DynamicCast<ClsLyricEditView>();
            ASSERT_FALSE(editor.IsNull());
            editor->Edit().SetText(text);
        });
    }

    ClsStackView* m_tabStack = nullptr;
    ClsPointer<ClsArrangementView> m_editor;
    ClsPointer<ClsSectionView> m_screen;
};

TEST_F(ArrangementSectionScreensTest, EditorSavesADroppedOrderAndLogsAChangedSectionOnTheirReturn)
{
    EXPECT_EQ(EditorSlots(), s_sunday);
    Edit();
    ASSERT_TRUE(Drag(1, 3, 0, 3));
    EXPECT_EQ(Stored(), s_sunday) << "nothing stored before the editor closes";
    Close(Panel());
    const Names eight {"Verse 1", "Verse 2", "Verse 3", "Verse 3", "Break Down", "Verse 3", "Verse 3", "Instrumental"};
    EXPECT_EQ(Stored(), eight);
    EXPECT_EQ(EditorSlots(), eight);
    const long long logged = ChangeId();
    EXPECT_NE(logged, 0);
    EXPECT_EQ(OnApp([] { return Count("SELECT COUNT(*) FROM Changes WHERE idTable = 3 AND idObject = 70000"); }), 1);

    // Opened and closed again without a drop: nothing is written (any write would fail and be reported).
    OnApp([] {
        return ClsDatabase::GetSingleton()->ExecuteSQL(
            "CREATE TRIGGER refuse BEFORE INSERT ON ArrangementSections BEGIN SELECT RAISE(ABORT, 'refused'); END; "
            "CREATE TRIGGER refuse2 BEFORE UPDATE ON ArrangementSections BEGIN SELECT RAISE(ABORT, 'refused'); END; "
            "CREATE TRIGGER refuse3 BEFORE INSERT ON Changes BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    Edit();
    Close(Panel());
    EXPECT_EQ(ChangeId(), logged);
    EXPECT_EQ(MessageText(), "");
    OnApp([] { return ClsDatabase::GetSingleton()->ExecuteSQL("DROP TRIGGER refuse; DROP TRIGGER refuse2; DROP TRIGGER refuse3"); });

    // A section row pushes the section screen; a renamed slot is logged with its write.
    OnApp([&] {
        ClsPointer<ClsTableRowView> row;
        ASSERT_TRUE(m_editor->GetRow(ClsArrangementView::eSection, 0, row));
        ASSERT_TRUE(m_editor->OnRowSelected(ClsArrangementView::eSection, 0));
        ClsPointer<ClsSectionView> screen = Top(*TabStack()).DynamicCast<ClsSectionView>();
        ASSERT_FALSE(screen.IsNull());
        ClsPointer<ClsTableRowView> name;
        ASSERT_TRUE(screen->GetRow(0, 0, name));
        dynamic_cast<ClsTableEditRowView&>(*name).SetEditText("Opening");
        screen->OnRowChanged(0, 0);
    });
    EXPECT_NE(ChangeId(), logged) << "logged at once, not when the screen closes";
    EXPECT_NE(Query("SELECT object FROM Changes WHERE id = " + std::to_string(ChangeId())).find("Opening"),
              std::string::npos);
    Close(*TabStack());
    EXPECT_EQ(OnApp([&] { return Top(*TabStack()).GetData() == m_editor.GetData(); }), true);
    EXPECT_EQ(EditorSlots().front(), "Opening");
    EXPECT_EQ(MessageText(), "");
}

// A synchronisation changes the arrangement under the open section list editor without it being told yet.
// Renames elsewhere leave the drops standing, and both are stored; a slot removed elsewhere gives the drops
// up with a message, so the removed slot is not written back.
TEST_F(ArrangementSectionScreensTest, DropsAreStoredOverTheArrangementAsStoredOrGivenUpWhenItsSlotsChanged)
{
    const std::string first = std::to_string(OnApp([&] { return SlotId(0); }));
    Edit();
    ASSERT_TRUE(Drag(1, 3, 0, 3));
    ASSERT_TRUE(Execute({"UPDATE Arrangements SET name = 'Sunday choir' WHERE id = 70000",
                         "UPDATE ArrangementSections SET name = 'Opening' WHERE id = " + first}));
    Close(Panel());
    const Names eight {"Verse 1", "Verse 2", "Verse 3", "Verse 3", "Break Down", "Verse 3", "Verse 3", "Instrumental"};
    EXPECT_EQ(Stored(), eight);
    EXPECT_EQ(Query("SELECT name FROM Arrangements WHERE id = 70000"), "Sunday choir");
    EXPECT_EQ(Query("SELECT name FROM ArrangementSections WHERE id = " + first), "Opening");
    EXPECT_EQ(EditorSlots().front(), "Opening");
    EXPECT_EQ(MessageText(), "");
    const long long logged = ChangeId();
    EXPECT_NE(Query("SELECT object FROM Changes WHERE id = " + std::to_string(logged)).find("Sunday choir"), std::string::npos);

    Edit();
    ASSERT_TRUE(Drag(0, 3, 1, 0));
    ASSERT_TRUE(Execute({"DELETE FROM Pages WHERE idArrangementSection = " + first,
                         "DELETE FROM ArrangementSections WHERE id = " + first}));
    Close(Panel());
    EXPECT_EQ(MessageText(), "The sections of this arrangement were changed on another computer, so the order made "
                             "here was not saved.");
    const Names seven(eight.begin() + 1, eight.end());
    EXPECT_EQ(Stored(), seven);
    EXPECT_EQ(EditorSlots(), seven);
    EXPECT_EQ(ChangeId(), logged);
}

// An edit on the section screen after a synchronisation took away its slot, or its whole arrangement, before
// the screens were told: the edit is refused with a message, the screens whose record is gone close, and
// nothing is logged that would bring the record back.
TEST_F(ArrangementSectionScreensTest, SectionScreenEditOfASlotOrArrangementGoneIsRefusedAndClosesItsScreens)
{
    struct Case {
        const char* label;
        std::function<bool()> removal;
        const char* message;
        unsigned long screens;   // on the tab's stack afterwards
    };
    const std::string first = std::to_string(OnApp([&] { return SlotId(0); }));
    const Case cases[] = {
        {"slot",
         [&] {
             return ClsDatabase::GetSingleton()->ExecuteSQL(("DELETE FROM Pages WHERE idArrangementSection = " + first).c_str()) &&
                    ClsDatabase::GetSingleton()->ExecuteSQL(("DELETE FROM ArrangementSections WHERE id = " + first).c_str());
         },
         "This section was removed from the arrangement on another computer.", 2},
        {"arrangement",
         [] {
             ClsPointer<ClsArrangement> gone = LoadFullArrangement(70000);
             return !gone.IsNull() && gone->Delete();
         },
         "This arrangement was deleted on another computer.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnApp([&] {
            ASSERT_TRUE(m_editor->OnRowSelected(ClsArrangementView::eSection, 0));
            ClsPointer<ClsSectionView> screen = Top(*TabStack()).DynamicCast<ClsSectionView>();
            ASSERT_FALSE(screen.IsNull());
            ASSERT_TRUE(c.removal());
            ClsPointer<ClsTableRowView> name;
            ASSERT_TRUE(screen->GetRow(0, 0, name));
            dynamic_cast<ClsTableEditRowView&>(*name).SetEditText("Opening");
            screen->OnRowChanged(0, 0);
        });
        EXPECT_EQ(MessageText(), c.message);
        EXPECT_EQ(OnApp([&] { return TabStack()->GetStack().GetCount(); }), c.screens);
        EXPECT_EQ(ChangeId(), 0) << "nothing logged";
        EXPECT_EQ(Query("SELECT COUNT(*) FROM ArrangementSections WHERE name = 'Opening'"), "0");
        OnApp([] { return ClsMessageView::Free(); });
    }
}

// Two section screens pushed by one row (as a quick second click once did): each one's edit is logged
// when it closes, whichever of them the editor remembered last.
TEST_F(ArrangementSectionScreensTest, SectionScreenUnderASecondOneStillHasItsEditLogged)
{
    OnApp([&] {
        ASSERT_TRUE(m_editor->OnRowSelected(ClsArrangementView::eSection, 0));
        ASSERT_TRUE(m_editor->OnRowSelected(ClsArrangementView::eSection, 0));
        TabStack()->PopView(ClsPointer<ClsView>());
        ClsPointer<ClsSectionView> screen = Top(*TabStack()).DynamicCast<ClsSectionView>();
        ASSERT_FALSE(screen.IsNull());
        ClsPointer<ClsTableRowView> vocals;
        ASSERT_TRUE(screen->GetRow(2, 0, vocals));
        dynamic_cast<ClsTableToggleRowView&>(*vocals).SetValue(0UL);
        screen->OnRowChanged(2, 0);
    });
    Close(*TabStack());
    EXPECT_NE(ChangeId(), 0);
    EXPECT_NE(Query("SELECT object FROM Changes WHERE id = " + std::to_string(ChangeId())).find("\"playVocals\":false"),
              std::string::npos);
}

TEST_F(ArrangementSectionScreensTest, EditPressedAgainWhileTheClosedEditorSlidesOutShowsItUntilItIsClosed)
{
    TestClock clock;
    auto shown = [&] {
        return OnApp([&] {
            Panel().OnMessage(0, nullptr);
            return Top(Panel()).GetData() == m_edit.GetData() && !m_edit->GetParent().IsNull();
        });
    };
    Edit();
    clock.Advance(400);
    EXPECT_TRUE(shown());
    Close(Panel());
    clock.Advance(100);
    Edit();
    // The first slide down has ended long before the second rise does.
    for (int tick = 0; tick < 5; ++tick) {
        clock.Advance(100);
        EXPECT_TRUE(shown()) << "tick " << tick;
    }
    Close(Panel());
    clock.Advance(400);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(OnApp([&] { return m_edit->GetParent().IsNull() && Panel().GetDropping().IsEmpty(); }));
}

// Settings > Logout while the screens hold edits: they close as Back closes them while the session is still
// the user's, so each edit is stored and logged, and nothing claims the arrangement was deleted elsewhere.
TEST_F(ArrangementSectionScreensTest, SignOutStoresAndLogsWhatTheOpenScreensHold)
{
    struct Case {
        const char* label;
        std::function<void()> edit;
        const char* stored;   // counts 1 once the edit is stored
        const char* logged;   // in the JSON of the change logged for it
    };
    const Case cases[] = {
        {"a slot renamed on its section screen",
         [&] {
             OpenSection(0);
             OnApp([&] {
                 ClsPointer<ClsTableRowView> name;
                 ASSERT_TRUE(m_screen->GetRow(0, 0, name));
                 dynamic_cast<ClsTableEditRowView&>(*name).SetEditText("Opening");
                 m_screen->OnRowChanged(0, 0);
             });
         },
         "SELECT COUNT(*) FROM ArrangementSections WHERE name = 'Opening'", "Opening"},
        {"words typed in the open lyric editor",
         [&] {
             OpenLyrics("Sung at home");
         },
         "SELECT COUNT(*) FROM Pages WHERE lyrics = 'Sung at home'", "Sung at home"},
        {"a section dropped in the section list editor",
         [&] {
             Edit();
             ASSERT_TRUE(Drag(1, 3, 0, 3));
         },
         "SELECT COUNT(*) = 8 FROM ArrangementSections WHERE idArrangement = 70000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const long long before = OnApp([] { return Count("SELECT IFNULL(MAX(id), 0) FROM Changes"); });
        c.edit();
        SignOutAsTheSettingsScreenDoes();
        EXPECT_EQ(MessageText(), "");
        EXPECT_EQ(OnApp([&] { return TabStack()->GetStack().GetCount() + Panel().GetStack().GetCount(); }), 2u);
        EXPECT_EQ(OnApp([&] { return Count(c.stored); }), 1);
        EXPECT_EQ(OnApp([&] {
                      return Count("SELECT COUNT(*) FROM Changes WHERE idTable = 3 AND idObject = 70000 AND id > " +
                                   std::to_string(before) + " AND object LIKE '%" + c.logged + "%'");
                  }),
                  1);
        // Signed in again, with the editor open as before.
        OnApp([&] {
            ClsMessageView::Free();
            m_screen.Free();
            SignInTestUser();
            Tab().ReloadAll();
            ASSERT_TRUE(Tab().OnRowSelected(1, 0));
            m_editor = Top(*TabStack()).DynamicCast<ClsArrangementView>();
            ASSERT_FALSE(m_editor.IsNull());
        });
    }
}

// A page timed past its part's end makes the section screen push the lyric editor back; at a sign-out,
// which closes every page, it is not pushed back: the sign-out ends, and the message says the words were not
// stored.
TEST_F(ArrangementSectionScreensTest, SignOutEndsWhileTheLyricEditorHoldsAPageThatIsRefused)
{
    OpenLyrics("(9999)\nToo late");
    SignOutAsTheSettingsScreenDoes();
    EXPECT_EQ(OnApp([&] { return TabStack()->GetStack().GetCount(); }), 1u);
    const std::string message = MessageText();
    EXPECT_EQ(message.rfind("A page cannot start at 9999.0 seconds", 0), 0u) << message;
    EXPECT_NE(message.find("The edited lyrics were not stored."), std::string::npos) << message;
    EXPECT_EQ(OnApp([] { return Count("SELECT COUNT(*) FROM Pages WHERE lyrics LIKE '%Too late%'"); }), 0);
    OnApp([&] { m_screen.Free(); });
}

}  // namespace
