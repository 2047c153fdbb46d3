// ClsPlaylistItemListEditView: the "Items" editor of one playlist. It works on a copy of the playlist: item
// rows are dragged by their handle to reorder them or down onto the add rows to delete them, and songs,
// arrangements, pictures and pauses are added at the end. The playlist screen saves the copy when the editor
// is closed; choosing a song or an arrangement saves the edits made so far first. A save writes the new
// items' ids into the copy and then the copy into the playlist, so saving again never inserts an item twice,
// and logs the playlist with the write, so that no stored edit waits for the editor to close to be sent.
// A save reads the playlist again first (a synchronisation may have stored another installation's edit):
// the copy's order, removals and additions are stored over the playlist as stored only while its items are
// still the ones the copy was taken from; otherwise the copy starts again from it, saying so.
// Application loop thread only; saving blocks on the database.
#pragma once

#include "change.h"
#include "playlist.h"
#include "recordScreen.h"
#include "songListView.h"
#include "widgets/tableEditView.h"

#include <vector>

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

    // Starts a new copy of the playlist (shared with the playlist screen) and builds the rows; saves are
    // logged through change (null logs nothing). True.
    bool Init(ClsPointer<ClsPlaylist> playlist, ClsPointer<ClsChange> change = ClsPointer<ClsChange>());
    bool ReloadAll();
    // The playlist was read again. A copy without edits starts again from it; one with edits keeps them
    // while the playlist's items are still those the copy was taken from, and otherwise starts again,
    // saying so under "Error". False when edits were given up.
    bool Follow();
    // Appends the row of item (which the row then stands for) to the table; the row.
    ClsPointer<ClsTableRowView> CreateRowFromPlaylistItem(ClsPointer<ClsPlaylistItem>& item);
    // Edits not yet saved, or saved since Init.
    bool Changed() const { return m_changed || m_saved; }
    // Stores the unsaved edits over the playlist as stored now (nothing when the copy equals it), logs it and
    // gives the playlist the copy's values; false, with "Failed to update playlist correctly" shown, when the
    // database refuses, and with the reason shown when the playlist is gone. True, storing nothing, when
    // Follow gave the edits up.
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
    // The copy taken from the playlist again, without edits, and the rows built from it.
    void Restart();
    // The playlist read again: false, with the reason shown, when it is gone; Follow when it changed.
    bool Reread();

    ClsPointer<ClsPlaylist> m_pPlaylist;
    ClsPointer<ClsChange> m_pChange;
    ClsPlaylist m_playlist;
    // Presented on the main window's stack, which may hold it after this editor has gone: counted.
    ClsPointer<ClsSongListView> m_chooser;
    bool m_changed = false;
    // Something reached the database since Init.
    bool m_saved = false;
    ClsArray<ClsPointer<ClsPlaylistItem>> m_items;
    // The ids of the playlist's items when the copy was taken or last saved.
    std::vector<long long> m_base;
    ClsStoredMark m_stored;
};
