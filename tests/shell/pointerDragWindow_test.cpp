// Drags made with the real pointer on the private two-screen X server, with the external screen's window
// open (it takes the keyboard focus as it opens, and SDL captures a pressed pointer for the focused window):
// xdotool presses, moves in small steps and releases. The arrangement editor's key slider follows its knob
// to the end of its rail, its table scrolls by the drag, and a section row dragged out of the section list
// editor is gone from the stored order.
#include "appWindowFixture.h"
#include "arrangementView.h"
#include "childProcess.h"
#include "recordset.h"
#include "sampleHymn.h"
#include "sectionListEditView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr long long s_drag_user = 9;
constexpr long long s_drag_own = 70000;

class PointerDragTest : public AppWindowTest {
protected:
    void SetUp() override
    {
        AppWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        Start(800, 900);
        ASSERT_NE(m_external->Window().Window(), nullptr) << "no external window on the second screen";
        // An installation with its own block of ids, as after its first contact with the server.
        ASSERT_EQ(OnApp([] {
                      ClsDatabase::GetSingleton()->SetClientId(5);
                      return StoreSampleHymn(s_drag_own, s_drag_user);
                  }),
                  "");
        m_id = MainWindowId();
    }

    void MoveTo(int x, int y) { AppWindowTest::MoveTo(m_id, x, y); }
    // Presses at (x1, y1), moves to (x2, y2) in steps of a few points, each handled before the next, and
    // releases there.
    void Drag(int x1, int y1, int x2, int y2)
    {
        MoveTo(x1, y1);
        Wait(50);
        Xdotool({"mousedown", "1"});
        Wait(100);
        const int steps = 24;
        for (int i = 1; i <= steps; ++i) {
            MoveTo(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
            Wait(15);
        }
        Xdotool({"mouseup", "1"});
        Wait(300);
    }

    // Application thread: the row of table with tag, or null.
    static ClsPointer<ClsTableRowView> TaggedRow(const ClsTableView& table, int tag)
    {
        for (unsigned long section = 0; section < table.GetSectionCount(); ++section)
            for (unsigned long i = 0; i < table.GetRowCount(section); ++i) {
                ClsPointer<ClsTableRowView> row;
                if (table.GetRow(section, i, row) && row->m_tag == tag)
                    return row;
            }
        return ClsPointer<ClsTableRowView>();
    }

    // Opens the user's arrangement from the Arrangements tab, as a click on its row does; the editor once its
    // slide has ended.
    ClsArrangementView* OpenEditor()
    {
        ClsArrangementView* editor = OnApp([&]() -> ClsArrangementView* {
            ClsDataView& data = m_application->m_internalView.m_data;
            m_application->m_internalView.m_pages.ShowLeft({});
            data.ShowArrangements();
            data.Arrangements().OnDataChange();
            if (!data.Arrangements().OnRowSelected(1, 0))
                return nullptr;
            auto* stack = dynamic_cast<ClsStackView*>(data.Arrangements().GetParent().GetData());
            return stack != nullptr ? dynamic_cast<ClsArrangementView*>(stack->GetStack().GetTail()->m_value.m_pView.GetData())
                                    : nullptr;
        });
        Wait(600);
        return editor;
    }

    static std::vector<std::string> StoredOrder()
    {
        std::vector<std::string> names;
        ClsRecordset recordset;
        ClsString sql;
        sql.Format("SELECT Sections.name FROM ArrangementSections JOIN Sections ON Sections.id = "
                   "ArrangementSections.idSection WHERE idArrangement = %lld ORDER BY ArrangementSections.sequence",
                   s_drag_own);
        recordset.Prepare(sql);
        while (recordset.GetNextRow(true)) {
            ClsString name;
            recordset.GetColumn(0, name);
            names.push_back(static_cast<const char*>(name));
        }
        return names;
    }

    std::string m_id;
};

TEST_F(PointerDragTest, RealPointerDragsMoveASliderScrollATableAndTakeASectionOut)
{
    ClsArrangementView* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);

    // The key slider's knob, dragged past the right end of its rail: the highest key change, stored.
    int fromX = 0, fromY = 0, railEnd = 0;
    ASSERT_TRUE(OnApp([&] {
        ClsPointer<ClsTableRowView> row = TaggedRow(*editor, ClsArrangementView::eTranspose);
        if (row.IsNull())
            return false;
        ClsSliderView& slider = static_cast<ClsTableSliderRowView&>(*row).Slider();
        const int width = static_cast<int>(slider.GetWidth().FinalValue());
        fromX = width / 2, fromY = static_cast<int>(slider.GetHeight().FinalValue()) / 2, railEnd = width;
        int y = 0;
        InWindow(slider, railEnd, y);
        InWindow(slider, fromX, fromY);
        return true;
    }));
    Drag(fromX, fromY, railEnd + 40, fromY);
    EXPECT_EQ(OnApp([&] { return editor->Arrangement()->pitchChange; }), 3);
    EXPECT_EQ(OnApp([] {
                  ClsPointer<ClsArrangement> stored = LoadFullArrangement(s_drag_own);
                  return stored.IsNull() ? -99L : stored->pitchChange;
              }),
              3);

    // The table dragged 400 points up from near the bottom of the window, on the labels left of the rows.
    int left = 40, bottom = 0;
    OnApp([&] {
        ClsScrollView& scroll = editor->GetScrollView();
        bottom = static_cast<int>(scroll.GetHeight().FinalValue()) - 60;
        InWindow(scroll, left, bottom);
    });
    Drag(left, bottom, left, bottom - 400);
    EXPECT_GE(OnApp([&] { return editor->GetScrollView().GetScrollY(); }), 350);

    // In the section list editor, the first included slot's handle dragged onto the available sections:
    // once the editor closes, the order without that slot is stored.
    ClsSectionListEditView* sections = OnApp([&] {
        editor->OnEdit(ClsPointer<ClsView>());
        ClsStackView* stack = MainStack();
        return stack != nullptr ? dynamic_cast<ClsSectionListEditView*>(stack->GetStack().GetTail()->m_value.m_pView.GetData())
                                : nullptr;
    });
    ASSERT_NE(sections, nullptr);
    Wait(600);
    const std::vector<std::string> before = OnApp([] { return StoredOrder(); });
    ASSERT_EQ(before.size(), 7u);
    int handleX = 0, handleY = 0, dropX = 0, dropY = 0;
    ASSERT_TRUE(OnApp([&] {
        ClsScrollView& scroll = sections->GetScrollView();
        ClsPointer<ClsTableRowView> first, available;
        if (!sections->GetRow(0, 0, first) || !sections->GetRow(1, 0, available))
            return false;
        const int top = static_cast<int>(scroll.GetY().FinalValue()) - scroll.GetScrollY();
        const int lifted = static_cast<int>(first->GetHeight().FinalValue());
        handleX = dropX = scroll.GetCX() - 10;
        handleY = top + static_cast<int>(first->GetY().FinalValue()) + lifted / 2;
        // The rows below a lifted row close up by its height.
        dropY = top + static_cast<int>(available->GetY().FinalValue()) - lifted +
                static_cast<int>(available->GetHeight().FinalValue()) / 2;
        InWindow(*sections, handleX, handleY);
        InWindow(*sections, dropX, dropY);
        return true;
    }));
    Drag(handleX, handleY, dropX, dropY);
    OnApp([] { return MainStack()->PopView(ClsPointer<ClsView>()); });
    Wait(100);
    const std::vector<std::string> after(before.begin() + 1, before.end());
    EXPECT_EQ(OnApp([] { return StoredOrder(); }), after);
}

}  // namespace
