// ClsPlaylistView: one playlist, pushed by the Playlists tab. It plays the playlist, renames it, shows its
// items, adds a song, an arrangement, a picture or a pause at the end, opens the items editor to reorder and
// delete items, and deletes the playlist. Each edit is written at once and logged through the change record
// the tab hands in; the tab asks hasDataChanged when the screen is closed. Playing changes nothing and logs
// nothing. Every edit, and the items editor as it opens, first read the playlist again (recordScreen.h), so
// that an item added after a synchronisation or a local deletion takes the place after the stored items and
// what is logged holds only those; a playlist deleted elsewhere closes the screen instead.
// Application loop thread only; operations block on the database.
#pragma once

#include <functional>

#include "change.h"
#include "playlist.h"
#include "playlistItemListEditView.h"
#include "recordScreen.h"
#include "songListView.h"
#include "widgets/tableView.h"

class ClsPlaylistView : public ClsTableView, public ClsSongListViewTarget, public ClsRecordScreen {
public:
    // The rows' tags, on which clicks and changes dispatch.
    enum eRow { eNone = 0, ePlay, eName, eItem, eAddSong, eAddArrangement, eAddPicture, eAddPause, eDelete };

    ClsPlaylistView();

    // Stores the playlist (shared with the tab) and the change record, titles the screen with the name and
    // builds the rows. True.
    bool Init(ClsPointer<ClsPlaylist> playlist, ClsPointer<ClsChange> change);
    bool ReloadAll();
    // An edit was logged through the change record; signed out (nothing is logged then), always.
    bool hasDataChanged() const;

    bool OnRowSelected(unsigned long section, unsigned long row) override;
    // The name row: the playlist is renamed.
    bool OnRowChanged(unsigned long section, unsigned long row) override;
    // The items editor closed with edits: they are saved and logged.
    bool OnPopView(ClsPointer<ClsStackableView> popped) override;
    // The chooser's choice becomes a new item at the end.
    bool OnSongClicked(ClsPointer<ClsArrangementSimple> arrangement) override;
    // The rows follow the playlist as stored now; the screen closes when it is gone.
    void OnStoredChange() override;

    // The "Edit" button of the items header.
    bool OnEdit(ClsPointer<ClsView> sender);
    // A background chosen: a new picture item at the end.
    bool OnBackgroundChange(ClsPointer<ClsView> sender);
    // The delete question's "Yes" and "No".
    bool OnDelete(ClsPointer<ClsView> sender);
    bool OnCancelDelete(ClsPointer<ClsView> sender);

    const ClsPointer<ClsPlaylist>& Playlist() const { return m_pPlaylist; }
    ClsPlaylistItemListEditView& ItemsEditor() { return *m_itemsEditor; }
    ClsSongListView& Chooser() { return *m_chooser; }

private:
    // The playlist read again before an edit (the items editor told when it changed); on eGone the screen
    // has closed.
    eStored Refresh();
    // Queues the items whose songs are on this computer in the playing panel and shows it.
    bool Play();
    // Inserts item at the end of the playlist; on success it is appended, logged and shown.
    bool InsertItem(const ClsPointer<ClsPlaylistItem>& item, const char* failure);
    // Writes through save and logs the playlist with it in one transaction (save may set the change record's
    // kind), so an edit is never kept without its log, which alone takes it to the server. A failure of either
    // undoes both and is shown with failure; true when stored.
    bool Save(const std::function<bool()>& save, const char* failure);

    ClsPointer<ClsPlaylist> m_pPlaylist;
    ClsPointer<ClsChange> m_pChange;
    // Both are presented on the main window's stack, which may still hold them after this screen has gone
    // (until their slide-out ends): they are counted, not members.
    ClsPointer<ClsPlaylistItemListEditView> m_itemsEditor;
    ClsPointer<ClsSongListView> m_chooser;
    ClsStoredMark m_stored;
};
