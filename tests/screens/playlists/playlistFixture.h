// Shared by the playlist screen tests: the Playlists tab of a started application, the screen on top of its
// stack, rows found by their text and pressed as a click does, items dragged in the items editor by their
// handle, and what the database holds for a playlist. Application thread only, unless said otherwise.
#pragma once

#include "velmoraApplication.h"
#include "playlistItems.h"
#include "playlistListView.h"
#include "playlistView.h"
#include "recordset.h"
#include "widgets/controlRows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace playlist_fixture {

inline std::string RowText(const ClsTableRowView& row)
{
    if (const auto* text = dynamic_cast<const ClsTableTextRowView*>(&row))
        return static_cast<const char*>(text->GetText());
    if (const auto* button = dynamic_cast<const ClsTableButtonRowView*>(&row))
        return static_cast<const char*>(button->GetText());
    if (dynamic_cast<const ClsTableGenericRowView*>(&row) != nullptr)
        return "<picture>";
    return "";
}

// Every row's text by section (pictures as "<picture>"), of a table or the items editor.
template <class Table>
std::vector<std::vector<std::string>> Rows(const Table& table)
{
    std::vector<std::vector<std::string>> sections;
    for (unsigned long s = 0; s < table.GetSectionCount(); s++) {
        sections.emplace_back();
        for (unsigned long r = 0; r < table.GetRowCount(s); r++) {
            ClsPointer<ClsTableRowView> row;
            table.GetRow(s, r, row);
            sections.back().push_back(RowText(*row));
        }
    }
    return sections;
}

// Selects the first row showing text as a click does; false when there is none.
template <class Table>
bool Select(Table& table, const std::string& text)
{
    for (unsigned long s = 0; s < table.GetSectionCount(); s++) {
        for (unsigned long r = 0; r < table.GetRowCount(s); r++) {
            ClsPointer<ClsTableRowView> row;
            table.GetRow(s, r, row);
            if (RowText(*row) == text)
                return table.OnRowSelected(s, r);
        }
    }
    ADD_FAILURE() << "no row " << text;
    return false;
}

inline ClsPlaylistListView& Tab(ClsVelmoraApplication& app) { return app.m_internalView.m_data.Playlists(); }

// The tab's own stack (the tab leaves the view tree while a screen covers it).
inline ClsStackView& TabStack(ClsVelmoraApplication& app)
{
    return *dynamic_cast<ClsStackView*>(app.m_internalView.m_data.Tabs().GetTabs()[2].m_pView.GetData());
}

// The playlist screen on top of the tab's stack, or null.
inline ClsPlaylistView* OpenScreen(ClsVelmoraApplication& app)
{
    const ClsList<ClsStackView::ClsStackItem>& stack = TabStack(app).GetStack();
    return stack.IsEmpty() ? nullptr : dynamic_cast<ClsPlaylistView*>(stack.GetTail()->m_value.m_pView.GetData());
}

// Pops the screen on top of the stack as its "Back" or "Done" button does.
inline void Close(ClsStackView& stack) { stack.PopView(ClsPointer<ClsView>()); }

// Opens the screen's items editor over the main window, sized so that every row shows.
inline ClsPlaylistItemListEditView& OpenEditor(ClsPlaylistView& screen)
{
    screen.OnEdit(ClsPointer<ClsView>());
    ClsPlaylistItemListEditView& editor = screen.ItemsEditor();
    editor.SetSize(ClsInternalView::s_panel_width, 1000);
    editor.RepositionAll();
    return editor;
}

inline int CentreY(ClsPlaylistItemListEditView& editor, unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> found;
    EXPECT_TRUE(editor.GetRow(section, row, found));
    if (found.IsNull())
        return 0;
    return ClsTableView::s_title_height + static_cast<int>(found->GetY().FinalValue()) +
           static_cast<int>(found->GetHeight().FinalValue()) / 2 - editor.GetScrollView().GetScrollY();
}

// Drags item row from by its handle over the row at (section, row) and lets go there.
inline void Drag(ClsPlaylistItemListEditView& editor, unsigned long from, unsigned long section, unsigned long row)
{
    const int x = ClsInternalView::s_panel_width - 20;
    const int start = CentreY(editor, 0, from);
    const int target = CentreY(editor, section, row);
    ASSERT_TRUE(editor.IsDraggable(x, start)) << "row " << from;
    editor.OnDrag(x, target, 0, target - start);
    editor.OnRelease(x, target, 0, 0);
}

// What the background chooser reports when the user picks background (a file name, or empty for the
// gradient from-to).
inline ClsPointer<ClsBackgroundChoiceView> PictureChoice(const char* background, colourRGB from, colourRGB to)
{
    ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView());
    chooser->SetThis(chooser);
    chooser->m_background = background;
    chooser->m_colourFrom = from;
    chooser->m_colourTo = to;
    return chooser;
}

// (sequence, idArrangement or 0) of the stored items of the playlist, in sequence order.
inline std::vector<std::pair<long, long long>> StoredItems(long long idPlaylist)
{
    std::vector<std::pair<long, long long>> items;
    ClsRecordset recordset;
    ClsString sql;
    sql.Format("SELECT sequence, idArrangement FROM PlaylistItems WHERE idPlaylist = %lld ORDER BY sequence", idPlaylist);
    if (!recordset.Prepare(sql))
        return items;
    while (recordset.GetNextRow(true)) {
        long sequence = 0;
        long long arrangement = 0;
        recordset.GetColumn(0, sequence);
        recordset.GetColumn(1, arrangement, true);
        items.emplace_back(sequence, arrangement);
    }
    return items;
}

inline long long Count(const char* sql)
{
    ClsRecordset recordset;
    long long count = -1;
    if (recordset.Prepare(sql) && recordset.GetNextRow(true))
        recordset.GetColumn(0, count);
    return count;
}

}  // namespace playlist_fixture
