// ClsPlayingListView: the play queue on the playing panel, one table section per queued arrangement,
// picture or pause. The queue logic (which row plays, which follows, what is lined up, previews, modes)
// lives in the ClsPlayingQueue it owns; after every operation the table's rows take over the queue's labels
// and selectability and get their colours and the playing row's progress bar. Application thread only.
#pragma once

#include "playingListRow.h"
#include "playingQueue.h"
#include "playlist.h"
#include "widgets/tableView.h"

// What the playing panel and its list ask of the main window around them: its layout, its bottom inset,
// and the screens they open (the settings pages, the arrangement editor and the sign-in form). Without a
// host the window is narrow, has no inset and nothing opens. Application thread only.
class ClsPlayingPanelHost {
public:
    virtual ~ClsPlayingPanelHost() = default;
    // The main window is wide enough to show a lyric preview of its own.
    virtual bool CanShowLyrics() { return false; }
    virtual int BottomInset() { return 0; }
    virtual void ShowDisplaySettings() {}
    virtual void ShowAudioSettings() {}
    // Opens the arrangement editor on the arrangement with a fresh change record.
    virtual void ShowArrangement(ClsPointer<ClsArrangement> /*arrangement*/) {}
    // Opens the sign-in form (registration or sign-in) as a sheet; when it is done or cancelled it calls
    // done on target with itself as sender.
    virtual void ShowSignIn(bool /*registration*/, const ClsPointer<ClsView>& /*target*/, ClsViewCallback /*done*/) {}
};

class ClsPlayingListView : public ClsTableView {
public:
    using eMode = playing::eMode;
    using Item = playing::Item;

    ClsPlayingListView() = default;
    ~ClsPlayingListView() override;

    // Title "Velmora" in white on black, then the table's own set-up.
    void Init();
    void SetHost(ClsPlayingPanelHost* host) { m_pHost = host; }

    // Appends and lines up unless the player plays. True.
    bool AddArrangement(ClsPointer<ClsArrangement>& arrangement);
    // One entry per item: its arrangement (loaded by id with the defaults and the user's), else a picture
    // or pause. An arrangement played twice (a reprise) is loaded for each entry, so that a temporary change
    // made through one entry's information reaches only that entry. True.
    bool AddPlaylistItems(ClsList<ClsPointer<ClsPlaylistItem>>& items);
    bool Free() { return ClsTableView::Free(); }
    bool ClearArrangements();
    // Rebuilds every section and row from the queue.
    void ReloadAll();
    void LineUp();
    // Gives each row the queue's label and selectability, its colours and its progress.
    void UpdateAll();
    void MoveToNextSection();
    void MoveNextSection(bool back);
    void SetMode(eMode mode);
    bool SelectRow(Item item);
    // Jump to the end or back from it through the queue, then show the row handed over.
    bool GoToEnd();
    bool resumeFromEnd();

    // A click while stopped remembers or previews the row; always declined.
    bool OnRowClicked(unsigned long section, unsigned long row) override;
    bool OnRowSelected(unsigned long section, unsigned long row) override;
    // The info icon of an arrangement's header.
    bool OnInfo(ClsPointer<ClsView> sender);

    // The queue's state (what is queued, the modes, the end) is read here; changes go through the list.
    const ClsPlayingQueue& Queue() const { return m_queue; }
    // The table row of an item, or null.
    ClsPlayingListRowView* Row(const Item& item) const;

private:
    void ScrollTo(const Item& item, bool toTop);
    // Once the queue took or declined a jump to or back from the end: when accepted, scrolls to the row now
    // handed to the player (the lined-up one, else the next); refreshes the rows. Returns accepted.
    bool ShowHandedOver(bool accepted);

    ClsPlayingQueue m_queue;
    ClsPlayingPanelHost* m_pHost = nullptr;
};
