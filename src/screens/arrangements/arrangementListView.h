// ClsArrangementListView: the Arrangements tab. It lists the signed-in user's own arrangements by their
// songs' titles, makes a new one as a copy of a song's default arrangement chosen in the song chooser, asks
// for a synchronisation with the server on request (a spinner covers the tab until the data manager's next
// notification, and never when the request was dropped), and opens the arrangement editor for a row. An
// editor that logged a change rebuilds the list and asks for a deferred synchronisation when it closes.
// Application loop thread only; row actions block on the database.
#pragma once

#include "arrangement.h"
#include "arrangementSimple.h"
#include "array.h"
#include "change.h"
#include "dataManager.h"
#include "songListView.h"
#include "widgets/spinnerView.h"
#include "widgets/tableView.h"

class ClsArrangementListView : public ClsTableView, public ClsSongListViewTarget, public ClsDataManagerTarget {
public:
    // Registers with the data manager (the target base does).
    ClsArrangementListView() = default;
    // Takes the spinner off the view before the members go.
    ~ClsArrangementListView() override;

    // Once, when the tab is built. True.
    bool Init();
    // Removes every row and builds them again from the database. True.
    bool ReloadAll();
    bool Free() { return ClsTableView::Free(); }

    // Section 0: row 0 opens the chooser, row 1 synchronises; section 1: the row's arrangement in its editor.
    bool OnRowSelected(unsigned long section, unsigned long row) override;
    // The chooser's choice: a song's default arrangement, copied as the user's own and opened in the editor.
    bool OnSongClicked(ClsPointer<ClsArrangementSimple> chosen) override;
    bool OnPopView(ClsPointer<ClsStackableView> popped) override;
    void OnDataChange() override;
    bool OnResize(int width, int height) override;

    bool IsSpinnerShown() const { return !m_spinner.GetParent().IsNull(); }
    const ClsArray<ClsPointer<ClsArrangementSimple>>& Arrangements() const { return m_arrangements; }
    ClsSongListView& Chooser() { return m_chooser; }

private:
    void Synchronise();
    // The change record through which the editor logs its edits of arrangement (kind 1 for one just made).
    static ClsPointer<ClsChange> NewChange(const ClsArrangement& arrangement, long long kind);
    // The editor in stored mode on arrangement, logging through change, pushed onto this tab's stack.
    void OpenEditor(ClsPointer<ClsArrangement> arrangement, const ClsPointer<ClsChange>& change);

    ClsArray<ClsPointer<ClsArrangementSimple>> m_arrangements;
    ClsSongListView m_chooser;
    ClsSpinnerView m_spinner;
};
