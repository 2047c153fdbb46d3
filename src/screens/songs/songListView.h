// ClsSongListView: the user's songs to pick from. It lists either the downloaded songs (one row per song,
// standing for its default arrangement) or the user's own arrangements, in song-title order, searchable
// by title or lyrics (rows are shown and hidden, never rebuilt, while typing) or grouped by key or theme;
// a group opens a drill-down list of that key or theme. A list with an owner (the arrangement and playlist
// editors, which embed one and pop it up as a chooser) hands the chosen arrangement to the owner's
// OnSongClicked; a list without one plays the chosen song. Each song row's information button opens the
// song information page.
// Application loop thread only; the search timer's thread only posts its tick to that loop.
#pragma once

#include "arrangementSimple.h"
#include "array.h"
#include "dataManager.h"
#include "downloadManager.h"
#include "messageLoop.h"
#include "widgets/tableView.h"

// The owner of a chooser.
class ClsSongListViewTarget {
public:
    virtual ~ClsSongListViewTarget() = default;
    // The user chose arrangement; closing the chooser is the owner's business. Its result is the click's.
    virtual bool OnSongClicked(ClsPointer<ClsArrangementSimple> arrangement) = 0;
};

// A song row: the arrangement it stands for, its title and detail, and the information button.
class ClsSongListRowView : public ClsTableTextRowView {
public:
    // Shows arrangement, whose song is loaded; info is the button's callback on target. A row shown
    // before shows it as a new row would, keeping its button.
    void Show(const ClsPointer<ClsArrangementSimple>& arrangement, ClsPointer<ClsView> target, ClsViewCallback info);

    ClsPointer<ClsArrangementSimple> m_pArrangement;
};

class ClsSongListView : public ClsTableView,
                        public ClsDownloadManagerTarget,
                        public ClsDataManagerTarget,
                        public ClsMessageTarget {
public:
    // The numbers ClsSongSimple::passesFilter takes.
    enum eSearchType { eTitle = 0, eLyrics = 1, eKey = 2, eTheme = 3 };
    static constexpr int s_refilter_ms = 300;
    static constexpr int s_search_change_ms = 500;
    static constexpr int s_info_icon = 0xE88E;

    // Registers with the download and data managers.
    ClsSongListView();
    // Stops the timer and withdraws queued messages before the members go.
    ~ClsSongListView() override;

    // The chooser: the user's own arrangements or the downloaded songs. The search type and text stay as
    // the last use left them. True.
    bool Init(bool arrangements);
    // A drill-down list of the songs whose key equals text, or one of whose themes contains it. True.
    bool Init(bool arrangements, int searchType, const ClsString& text);
    // Removes every row and builds them again from the database.
    bool ReloadAll();
    // Shows the song rows that pass the search and hides the others.
    bool Refilter();
    bool Free() { return ClsTableView::Free(); }
    // The loop the timer and the rebuild message go to; the application's by default. With neither, the
    // owner delivers them by calling OnMessage.
    void SetMessageLoop(ClsMessageLoop* loop) { m_pLoop = loop; }

    bool OnPopView(ClsPointer<ClsStackableView> popped) override;
    // The hint row leads to the tab where songs are downloaded or arrangements made; a group row opens its
    // drill-down list; a song row is handed to the owner, or played without one.
    bool OnRowSelected(unsigned long section, unsigned long row) override;
    // The search-type toggle and the search row.
    bool OnRowChanged(unsigned long section, unsigned long row) override;
    // Both rebuild a list that was initialised, the data notification unless nothing changed.
    void OnDownloadFinish(const ClsArrangement& arrangement) override;
    void OnDataChange() override;
    // 0: rebuild; 1: refilter.
    void OnMessage(int id, void* data) override;
    // The information button of a song row.
    bool OnInfo(ClsPointer<ClsView> sender);

    bool IsDrillDown() const { return m_drill; }
    int SearchType() const { return m_search_type; }
    const ClsString& SearchText() const { return m_search_text; }
    const ClsArray<ClsPointer<ClsArrangementSimple>>& Items() const { return m_items; }

    // The owner; set by the owning screen before it shows the list, never owned.
    ClsSongListViewTarget* m_pTarget = nullptr;

private:
    static bool IsTextSearch(int type) { return type == eTitle || type == eLyrics; }
    // The search field's hint, as the Songs tab's field gives it.
    const char* SearchHint() const { return m_search_type == eLyrics ? "Search by lyrics" : "Search by title"; }
    bool Passes(const ClsSongSimple& song) const;
    void AddSearchRows();
    // Rows in spare are shown again, in order, before new ones are made.
    void AddSongRows(const ClsList<ClsPointer<ClsArrangementSimple>>& arrangements,
                     const ClsArray<ClsPointer<ClsSongListRowView>>& spare);
    void AddGroupRows(const ClsList<ClsPointer<ClsArrangementSimple>>& arrangements);
    bool OnHintSelected();
    bool OnGroupSelected(unsigned long row);
    ClsMessageLoop* Loop() const;

    bool m_initialised = false;
    bool m_arrangements = false;
    ClsArray<ClsPointer<ClsArrangementSimple>> m_items;
    bool m_drill = false;
    int m_search_type = eTitle;
    ClsString m_search_text;
    ClsTimer m_timer;
    ClsMessageLoop* m_pLoop = nullptr;
};
