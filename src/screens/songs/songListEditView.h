// ClsSongListEditView: the "Edit Songs" screen, on which the user removes downloaded songs from the
// computer. Every downloaded song has a red "Remove" button; removing deletes the song's track files below
// the data folder and stores the song as not downloaded, so the Songs tab offers it for download again.
// A song in play or in the playing list keeps its files (the user is asked to stop first or to take it
// out), removing a song cancels its download under way, and a removal that deletes only some files is
// reported and leaves the song stored as what remains on disk: not downloaded once any file went.
// Application loop thread only; operations block on the database and the file system.
#pragma once

#include "arrangementSimple.h"
#include "dataManager.h"
#include "widgets/tableView.h"

// A downloaded song with its "Remove" button.
class ClsSongListEditRowView : public ClsTableTextRowView {
public:
    static constexpr int s_button_height = 28;
    static constexpr int s_right_gap = 10;

    // Takes the member button off the row before it goes.
    ~ClsSongListEditRowView() override;

    bool Init();
    // The song's default arrangement and the button's callback (the button is the sender); the first time
    // the button is titled, sized, coloured and added to the row. The row must have its own handle. True.
    bool SetButton(const ClsPointer<ClsArrangementSimple>& arrangement, ClsPointer<ClsView> target,
                   ClsViewCallback callback);
    bool OnResize(int width, int height) override;

    ClsButtonView& Button() { return m_button; }

    ClsPointer<ClsArrangementSimple> m_pArrangement;

private:
    void PlaceButton(int width, int height);

    ClsButtonView m_button;
};

class ClsSongListEditView : public ClsTableView, public ClsDataManagerTarget {
public:
    // Registers with the data manager.
    ClsSongListEditView() = default;
    ~ClsSongListEditView() override = default;

    // Called each time the screen is opened. True.
    bool Init();
    // Builds the rows again, showing the former rows with a button again before making new ones.
    bool ReloadAll();
    void OnDataChange() override { ReloadAll(); }
    // The "Remove" button of a row: false when the song was refused because it is in play or lined up.
    bool OnRemove(ClsPointer<ClsView> sender);
    bool Free() { return ClsTableView::Free(); }
};
