// The playlist items editor (see playlistItemListEditView.h).
#include "playlistItemListEditView.h"

#include "playlistItems.h"
#include "settingsRows.h"
#include "songLibrary.h"
#include "viewHandles.h"
#include "widgets/messageView.h"

namespace {

// Edits a playlist through a working copy, m_playlist, while the shared playlist stays as it was
// until a save succeeds. Each item row carries a tag that is an index into m_items, so a drag can
// be turned back into an item order by reading the rows from top to bottom. Drops and additions
// change the copy and set m_changed. Save reads the stored playlist again, lays the copy's items
// over it and writes the result. Init has to run first, since it supplies the playlist that the
// other steps work on.
enum eAddRow { eAddSong = 0, eAddArrangement = 1, eAddPicture = 2, eAddPause = 3 };

bool InHandleLane(const ClsView& row, int x, ClsView::eCursor& cursor)
{
    // In a row 400 wide the lane covers x from 356 up: 355 is not above 400 - 45 and is refused.
    if (x <= static_cast<int>(row.GetWidth().FinalValue()) - ClsPlaylistItemListEditView::s_handle_lane)
        return false;
    cursor = ClsView::eCursorHand;
    return true;
}

}  // namespace

bool ClsPlaylistItemTextRowView::OnSetCursor(int x, int, eCursor& cursor) { return InHandleLane(*this, x, cursor); }

bool ClsPlaylistItemGenericRowView::OnSetCursor(int x, int, eCursor& cursor) { return InHandleLane(*this, x, cursor); }

ClsPlaylistItemListEditView::ClsPlaylistItemListEditView() : m_chooser(new ClsSongListView())
{
    m_chooser->SetThis(m_chooser);
}

bool ClsPlaylistItemListEditView::Init(ClsPointer<ClsPlaylist> playlist, ClsPointer<ClsChange> change)
{
    EnsureHandle(*this);
    m_pPlaylist = playlist;
    m_pChange = change;
    // Cleared here and not in Restart, so Changed() still reports an earlier save after Follow has
    // started the copy again.
    m_saved = false;
    SetTitle("Items");
    Restart();
    m_chooser->m_pTarget = this;
    ClsTableEditView::Init();
    return true;
}

// The copy and m_base are taken together, because Follow judges later changes by comparing the
// playlist's ids with m_base. With a null playlist the present copy stays and its rows are
// rebuilt.
void ClsPlaylistItemListEditView::Restart()
{
    if (!m_pPlaylist.IsNull()) {
        m_playlist = *m_pPlaylist;
        m_base = IdsOf(m_pPlaylist->m_items);
    }
    m_changed = false;
    ReloadAll();
}

bool ClsPlaylistItemListEditView::Follow()
{
    // An unedited copy starts again even when the ids match, since other values of the playlist
    // may differ.
    if (m_pPlaylist.IsNull() || (m_changed && IdsOf(m_pPlaylist->m_items) == m_base))
        return true;
    // Read before Restart, which clears m_changed.
    const bool dropped = m_changed;
    Restart();
    if (dropped)
        ClsMessageView::Show("Error", "%s",
                             "The items of this playlist were changed on another computer, so the changes made "
                             "here were not saved.");
    return !dropped;
}

// True means that the playlist still exists, not that the edits survived: Follow may have dropped
// them, so a caller that goes on to store must test m_changed again.
bool ClsPlaylistItemListEditView::Reread()
{
    if (m_pPlaylist.IsNull())
        return false;
    const eStored state = RefreshPlaylist(*m_pPlaylist, m_stored);
    if (state == eStored::eGone) {
        ClsMessageView::Show("Error", "%s", s_playlist_gone);
        return false;
    }
    if (state == eStored::eChanged)
        Follow();
    return true;
}

// Section 0 holds the items and section 1 the add rows; the selection and drag methods rely on
// these numbers. m_items is emptied along with the rows because their tags index it.
bool ClsPlaylistItemListEditView::ReloadAll()
{
    m_items.RemoveAll();
    RemoveAllRows();
    AddHeader(settingsRows::EmptyHeader());
    for (auto* node = m_playlist.m_items.GetHead(); node != nullptr; node = node->m_next) {
        if (!node->m_value.IsNull())
            CreateRowFromPlaylistItem(node->m_value);
    }
    AddSection();
    AddHeader(settingsRows::EmptyHeader());
    // The order must match eAddRow, as OnRowSelected switches on the row's index: the third text,
    // row 2, is eAddPicture.
    for (const char* text : {"Add a song...", "Add an arrangement...", "Add a picture...", "Add a pause"}) {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView());
        row->SetText(text);
        row->SetSelectable(true);
        AddRow(row);
    }
    ClsPointer<ClsTableHeaderFooterView> footer(new ClsTableHeaderFooterView(false, false));
    footer->SetText("(Drag rows down to delete them.)");
    AddFooter(footer);
    return FinishedRows();
}

ClsPointer<ClsTableRowView> ClsPlaylistItemListEditView::CreateRowFromPlaylistItem(ClsPointer<ClsPlaylistItem>& item)
{
    ClsPointer<ClsTableRowView> row =
        MakeItemRow<ClsPlaylistItemTextRowView, ClsPlaylistItemGenericRowView>(*item);
    if (auto* text = dynamic_cast<ClsTableTextRowView*>(row.GetData()))
        text->SetIcon(3);
    else if (auto* picture = dynamic_cast<ClsTableGenericRowView*>(row.GetData()))
        picture->SetIcon(3);
    // The count before the item is added is the index it is about to get, so the third item's row
    // has tag 2. The tag stays with the row when it is dragged.
    row->m_tag = static_cast<int>(m_items.GetCount());
    m_items.Add(item);
    AddRow(row);
    return row;
}

bool ClsPlaylistItemListEditView::Save()
{
    if (!m_changed)
        return true;
    if (!Reread())
        return false;
    // Reread may have given the edits up through Follow, which leaves nothing to store.
    if (!m_changed)
        return true;
    // The copy's items over the playlist as stored: its row as it is now, and each kept item as stored
    // but at the copy's place.
    ClsPlaylistItemList items = m_playlist.m_items;
    m_playlist = *m_pPlaylist;
    m_playlist.m_items = items;
    m_playlist.m_items.ForEach([&](ClsPlaylistItem& item) {
        m_pPlaylist->m_items.ForEach([&](ClsPlaylistItem& stored) {
            // Id 0 marks an item that is not stored yet, so it keeps the copy's values.
            if (item.m_id == 0 || stored.m_id != item.m_id)
                return true;
            // An item dragged from place 4 to place 1 takes its other values from the stored item
            // but keeps sequence 1.
            const long sequence = item.sequence;
            item = stored;
            item.sequence = sequence;
            return false;
        });
        return true;
    });
    if (*m_pPlaylist != m_playlist) {
        // The copy then carries the ids of the items just inserted; the playlist takes them with it, and is
        // logged so in the same transaction: stored but not logged, the edit would never reach the server.
        const ClsPlaylist before = *m_pPlaylist;
        auto store = [&] {
            if (!m_pPlaylist->Sync(m_playlist))
                return false;
            *m_pPlaylist = m_playlist;
            return true;
        };
        // Without a change record the store runs by itself. On failure the shared playlist gets
        // its former values back, and m_changed stays set, so the edits still count as unsaved.
        if (m_pChange.IsNull() ? !store() : !m_pChange->SaveAndAdd(*m_pPlaylist, store)) {
            *m_pPlaylist = before;
            ClsMessageView::Show("Error", "%s", "Failed to update playlist correctly");
            return false;
        }
        m_stored.Set();
        m_saved = true;
    }
    m_changed = false;
    // Items just inserted now have ids. Without this, the next Follow could take this editor's own
    // save for a foreign change.
    m_base = IdsOf(m_pPlaylist->m_items);
    return true;
}

bool ClsPlaylistItemListEditView::OnRowSelected(unsigned long section, unsigned long row)
{
    if (section != 1)
        return true;
    switch (row) {
    case eAddSong:
    case eAddArrangement:
        PresentSongChooser(*this, this, m_chooser, row == eAddArrangement);
        break;
    case eAddPicture:
        PushPictureChooser(*this, Callback(&ClsPlaylistItemListEditView::OnBackgroundChange));
        break;
    case eAddPause:
        // Places count from 0, so with three items the new one gets sequence 3.
        Append(NewPlaylistItem(m_playlist.m_id, static_cast<long>(m_playlist.m_items.GetCount())));
        break;
    default:
        break;
    }
    return true;
}

bool ClsPlaylistItemListEditView::CanPickupRow(unsigned long section, unsigned long, bool& copy)
{
    copy = false;
    return section == 0;
}

bool ClsPlaylistItemListEditView::CanDropRow(unsigned long section, unsigned long, bool& remove)
{
    remove = section == 1;
    return true;
}

// Rebuilds the copy from the rows left in section 0. If C of A, B, C is dragged to the top, the
// tags read 2, 0, 1 and the sequences become C 0, A 1, B 2. A deleted row is simply not met; its
// m_items entry stays so that the other tags remain valid.
void ClsPlaylistItemListEditView::DroppedRow(unsigned long, unsigned long, bool)
{
    m_playlist.m_items.RemoveAll();
    for (unsigned long i = 0; i < GetRowCount(0); i++) {
        ClsPointer<ClsTableRowView> row;
        if (!GetRow(0, i, row) || row->m_tag < 0 || static_cast<unsigned long>(row->m_tag) >= m_items.GetCount())
            continue;
        ClsPointer<ClsPlaylistItem>& source = m_items[static_cast<unsigned long>(row->m_tag)];
        ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem(*source));
        item->m_pArrangement = source->m_pArrangement;
        item->sequence = static_cast<long>(m_playlist.m_items.GetCount());
        m_playlist.m_items.AddTail(item);
        // The row stands for the copy's item from now on, which a later save gives its id.
        source = item;
    }
    m_changed = true;
}

bool ClsPlaylistItemListEditView::OnSongClicked(ClsPointer<ClsArrangementSimple> arrangement)
{
    // The chooser may be opened again by a later add: what was edited so far is stored first. A playlist
    // gone meanwhile takes nothing more.
    const bool kept = Reread();
    if (kept)
        Save();
    if (kept && !arrangement.IsNull()) {
        // Built after the save, which may have replaced m_playlist, so the id and the count come
        // from the current copy.
        ClsPointer<ClsPlaylistItem> item =
            NewPlaylistItem(m_playlist.m_id, static_cast<long>(m_playlist.m_items.GetCount()));
        item->idArrangement = arrangement->m_id;
        // Lets the new row show the title; without the arrangement it would read "(Unavailable)".
        item->m_pArrangement = arrangement;
        Append(item);
    }
    if (ClsStackView* stack = MainWindowStack())
        stack->PopView(ClsPointer<ClsView>());
    return true;
}

bool ClsPlaylistItemListEditView::OnBackgroundChange(ClsPointer<ClsView> sender)
{
    const auto* chooser = dynamic_cast<const ClsBackgroundChoiceView*>(sender.GetData());
    if (chooser == nullptr)
        return true;
    Append(NewPictureItem(m_playlist.m_id, static_cast<long>(m_playlist.m_items.GetCount()), *chooser));
    if (ClsStackView* stack = ParentStack(*sender))
        stack->PopToView(GetThis());
    return true;
}

// The caller has already set the item's sequence to the count before this call. Rebuilding all
// rows renews the tags and m_items together.
void ClsPlaylistItemListEditView::Append(ClsPointer<ClsPlaylistItem> item)
{
    m_playlist.m_items.AddTail(item);
    m_changed = true;
    ReloadAll();
}
