// ClsPlaylistListView: the Playlists tab, the first screen of the tab's navigation stack. It lists the
// signed-in user's playlists by name, creates a new empty one, asks for a synchronisation with the server,
// and opens a playlist's screen (playlistView.h) for a row. Every data-manager change notification rebuilds
// it; a spinner covers it from a synchronisation request to the next notification, and goes at once when the
// request is dropped (a song plays, the network is down) or nobody is signed in to synchronise.
// Application loop thread only; operations block on the database.
#pragma once

#include "array.h"
#include "change.h"
#include "dataManager.h"
#include "playlist.h"
#include "widgets/spinnerView.h"
#include "widgets/tableView.h"

class ClsPlaylistListView : public ClsTableView, public ClsDataManagerTarget {
public:
    // Registers with the data manager.
    ClsPlaylistListView() = default;
    ~ClsPlaylistListView() override;

    // Once, before the tab shows it. True.
    bool Init();
    bool ReloadAll();
    bool Free() { return ClsTableView::Free(); }

    // Section 0: create, synchronise; section 1: open that playlist.
    bool OnRowSelected(unsigned long section, unsigned long row) override;
    // A playlist screen that logged a change: the list is rebuilt and a deferred synchronisation asked for.
    bool OnPopView(ClsPointer<ClsStackableView> popped) override;
    void OnDataChange() override;
    bool OnResize(int width, int height) override;

    bool IsSpinnerShown() const { return !m_spinner.GetParent().IsNull(); }
    const ClsArray<ClsPointer<ClsPlaylist>>& Playlists() const { return m_playlists; }

private:
    // The change record through which the playlist's screen logs its edits (change 1 for one just made).
    static ClsPointer<ClsChange> NewChange(const ClsPlaylist& playlist, long long change);
    // Pushes the screen of playlist, whose edits go through record.
    void Open(const ClsPointer<ClsPlaylist>& playlist, const ClsPointer<ClsChange>& record);
    void Create();
    void Synchronise();
    void HideSpinner();

    ClsArray<ClsPointer<ClsPlaylist>> m_playlists;
    ClsSpinnerView m_spinner;
};
