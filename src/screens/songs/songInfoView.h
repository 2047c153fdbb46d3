// ClsSongInfoView: the read-only "Song" page of one song as the catalogue describes it: title and subtitle,
// writers and key, the description and themes under their own headers, the lyrics of an arrangement (with
// chords when the main window shows them) and every remaining fact in its stored order. The page keeps the
// arrangement it shows and rebuilds only when asked. Application loop thread only; the Init forms that
// take an id load from the database.
#pragma once

#include "arrangement.h"
#include "widgets/tableView.h"

class ClsSongInfoView : public ClsTableView {
public:
    ClsSongInfoView() = default;
    ~ClsSongInfoView() override = default;

    // Shows the arrangement's song (an empty pointer leaves the page empty). True.
    bool Init(ClsPointer<ClsArrangement> arrangement);
    // The same for the stored arrangement with this id, or for the song's default arrangement; false,
    // with an empty page, when it is not stored.
    bool InitWithArrangement(long long idArrangement);
    bool InitWithSong(long long idSong);
    // Makes a page for the stored arrangement and pushes it over from onto from's stack view; false when
    // the arrangement is not stored or from sits in no stack view.
    static bool PushFor(ClsStackableView& from, long long idArrangement);

    bool ReloadAll();
    bool Free() { return ClsTableView::Free(); }

    const ClsPointer<ClsArrangement>& Arrangement() const { return m_pArrangement; }

private:
    ClsPointer<ClsArrangement> m_pArrangement;
};
