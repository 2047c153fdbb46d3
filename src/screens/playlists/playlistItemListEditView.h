// ClsPlaylistItemListEditView: the "Items" editor of one playlist. It works on a copy of the playlist: item
// rows are dragged by their handle to reorder them or down onto the add rows to delete them, and songs,
// arrangements, pictures and pauses are added at the end. The playlist screen saves the copy when the editor
// is closed; choosing a song or an arrangement saves the edits made so far first. A save writes the new
// items' ids into the copy and then the copy into the playlist, so saving again never inserts an item twice.
// Application loop thread only; saving blocks on the database.
#pragma once

#include "playlist.h"
#include "songListView.h"
#include "widgets/tableEditView.h"

// An arrangement or pause row: the drag handle's lane shows the hand.
class ClsPlaylistItemTextRowView : public ClsTableTextRowView {
public:
    bool OnSetCursor(int x, int y, eCursor& cursor) override;
};

// A picture row: the same.
class ClsPlaylistItemGenericRowView : public ClsTableGenericRowView {
public:
    bool OnSetCursor(int x, int y, eCursor& cursor) override;
};

class ClsPlaylistItemListEditView : public ClsTableEditView, public ClsSongListViewTarget {
public:
    // The handle lane at the rows' right edge.
    static constexpr int s_handle_lane = 45;

    ClsPlaylistItemListEditView();

    // Starts a new copy of the playlist (shared with the playlist screen) and builds the rows. True.
    bool Init(ClsPointer<ClsPlaylist> playlist);
    bool ReloadAll();
    // Appends the row of item (which the row then stands for) to the table; the row.
    ClsPointer<ClsTableRowView> CreateRowFromPlaylistItem(ClsPointer<ClsPlaylistItem>& item);
    // Edits not yet saved, or saved since Init.
    bool Changed() const { return m_changed || m_saved; }
    // Stores the unsaved edits (nothing when the copy equals the playlist) and gives the playlist the
    // copy's values; false, with "Failed to update playlist correctly" shown, when the database refuses.
    bool Save();

    // The add rows (section 1): the song or arrangement chooser, the background chooser, a pause.
    bool OnRowSelected(unsigned long section, unsigned long row) override;
    // Item rows move; the add rows stay.
    bool CanPickupRow(unsigned long section, unsigned long row, bool& copy) override;
    // Anywhere; onto the add rows deletes.
    bool CanDropRow(unsigned long section, unsigned long row, bool& remove) override;
    // The copy's items follow the item rows.
    void DroppedRow(unsigned long section, unsigned long row, bool unused) override;
    bool OnSongClicked(ClsPointer<ClsArrangementSimple> arrangement) override;
    bool OnBackgroundChange(ClsPointer<ClsView> sender);

    const ClsPlaylist& WorkingCopy() const { return m_playlist; }
    ClsSongListView& Chooser() { return *m_chooser; }

private:
    // Appends item to the copy at its end and rebuilds the rows.
    void Append(ClsPointer<ClsPlaylistItem> item);

    ClsPointer<ClsPlaylist> m_pPlaylist;
    ClsPlaylist m_playlist;
    // Presented on the main window's stack, which may hold it after this editor has gone: counted.
    ClsPointer<ClsSongListView> m_chooser;
    bool m_changed = false;
    // Something reached the database since Init: the playlist screen logs the playlist.
    bool m_saved = false;
    ClsArray<ClsPointer<ClsPlaylistItem>> m_items;
};
