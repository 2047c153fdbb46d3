// ClsPurchaseListView: the Songs tab, and the drill-down lists of one genre, key or theme that it opens. A row
// stands for a catalogue default arrangement the data manager knows from the server and the database holds
// too: it is labelled from the local record and compared with the server's (a differing version offers an
// update; search and groups use the server's texts). Every change of data rebuilds all rows (ReloadAll);
// typing a search only shows and hides the rows already built (Refilter), so a long catalogue stays quick.
// At start-up the song rows wait for the window's first frame (the loop's later work), under the spinner.
// Application loop thread only: clicks, notifications and the search timer's ticks all arrive there.
#pragma once

#include "arrangement.h"
#include "arrangementSimple.h"
#include "dataManager.h"
#include "downloadManager.h"
#include "map.h"
#include "messageLoop.h"
#include "widgets/controlRows.h"
#include "widgets/spinnerView.h"
#include "widgets/tableView.h"

#include <vector>

// A song row: text and composer, a download bar, and two icon buttons at its right end whose callbacks find
// the row as their sender's parent.
class ClsPurchaseRowView : public ClsProgressRowView {
public:
    // Both buttons take the icon font.
    void Init();
    // Stores arrangement as the row's, and shows icon in colour on the right-hand button, which calls
    // callback on target; attach makes it the row's end view. True.
    bool SetButton(const ClsPointer<ClsArrangementSimple>& arrangement, bool attach, int icon, ClsColour colour,
                   ClsPointer<ClsView> target, ClsViewCallback callback);
    // The same for the button to its left (the second end view).
    bool SetButton2(const ClsPointer<ClsArrangementSimple>& arrangement, bool attach, int icon, ClsColour colour,
                    ClsPointer<ClsView> target, ClsViewCallback callback);

    bool OnResize(int width, int height) override;

    int ButtonIcon() const { return m_icon; }
    int Button2Icon() const { return m_icon2; }
    ClsIconView& Button() { return m_button; }
    ClsIconView& Button2() { return m_button2; }

    ClsPointer<ClsArrangementSimple> m_pArrangement;

private:
    bool Place(ClsIconView& button, int& shown, const ClsPointer<ClsArrangementSimple>& arrangement, bool attach,
               int icon, ClsColour colour, ClsPointer<ClsView> target, ClsViewCallback callback);

    ClsIconView m_button;
    ClsIconView m_button2;
    int m_icon = 0;
    int m_icon2 = 0;
};

// One entry of the list while it is built.
struct purchaseListItem {
    int sort = 0;                                 // 1: newest song first; 0: by title and subtitle
    ClsPointer<ClsArrangementSimple> server;      // the server's record (or the drill-down list's)
    ClsPointer<ClsArrangementSimple> local;       // the database's default arrangement with the same id
};

class ClsPurchaseListView : public ClsTableView,
                            public ClsDataManagerTarget,
                            public ClsDownloadManagerTarget,
                            public ClsMessageTarget {
public:
    enum eDownloadType { eAll = 0, eLatest = 1, eDownloaded = 2 };
    enum eSearchType { eTitle = 0, eLyrics = 1, eGenre = 2, eKey = 3, eTheme = 4 };
    // The rows' m_tag.
    enum eTag { eStoreRow = 0, eAccountRow = 1, eModeRow = 2, eSearchTypeRow = 3, eSearchRow = 4, eSongRow = 5,
                eGroupRow = 6 };
    // The tab's messages to itself; eWaitingRows builds the rows Init left for later, unless a rebuild came first.
    enum eMessage { eRebuild = 0, eRefilter = 1, eWaitingRows = 2 };

    static constexpr int s_search_change_ms = 500;   // quiet time before the search row reports
    static constexpr int s_refilter_ms = 300;        // then this before the rows are filtered
    // A refilter that shows or hides more rows than this re-adds the shown ones in one pass: taking rows
    // off one by one costs a walk of the table's views each.
    static constexpr unsigned long s_refilter_batch = 32;

    static constexpr int info_icon = 0xE88E;
    static constexpr int preview_icon = 0xE1C4;
    static constexpr int stop_icon = 0xEF71;
    static constexpr int download_icon = 0xF000;
    static constexpr int refresh_icon = 0xE923;
    static ClsColour blue_colour;     // the theme's hue; set again by every constructor
    static const ClsColour green_colour;
    static const ClsColour red_colour;
    static const ClsColour yellow_colour;

    // Registers with the data and download managers (creating them).
    ClsPurchaseListView();
    // Withdraws every message and tick still queued for this list before anything of it goes, so a list
    // popped and freed while a rebuild or refilter waited is never reached.
    ~ClsPurchaseListView() override;

    // The tab's own list, titled "Songs". While the loop holds work that can wait (ClsMessageLoop::HoldLater:
    // the window has not shown its first frame), only the top rows are built and the spinner shows; the song
    // rows follow once the loop lets that work run.
    bool Init();
    // A drill-down list of songs (the server's records), titled title, in mode type.
    bool Init(const ClsArrangementSimpleSet& songs, const ClsString& title, eDownloadType type);
    // Removes every row and builds all again from the database and the data manager. True.
    bool ReloadAll();
    // Shows the song rows that pass the search and hides the others, without rebuilding. True.
    bool Refilter();
    bool Free();
    // The loop the messages and the search timer post to; the application's by default.
    void SetMessageLoop(ClsMessageLoop* loop) { m_pLoop = loop; }

    bool OnRowChanged(unsigned long section, unsigned long row) override;
    bool OnRowSelected(unsigned long section, unsigned long row) override;
    void OnMessage(int id, void* data) override;

    // Song row buttons: the sender is the icon view, its parent the row.
    bool OnPreview(ClsPointer<ClsView> sender);
    bool OnStopPreview(ClsPointer<ClsView> sender);
    bool OnDownload(ClsPointer<ClsView> sender);
    bool OnCancelDownload(ClsPointer<ClsView> sender);
    bool OnInfo(ClsPointer<ClsView> sender);
    bool OnEdit(ClsPointer<ClsView> sender);
    // The sign-in form's done and cancel callbacks.
    bool OnLogin(ClsPointer<ClsView> sender);
    bool OnCancel(ClsPointer<ClsView> sender);

    void OnDataRequest() override;
    void OnDataChange() override;
    void OnDownloadStart(const ClsArrangement& arrangement) override;
    void OnDownloadProgress(const ClsArrangement& arrangement, unsigned long done, unsigned long total) override;
    void OnDownloadFinish(const ClsArrangement& arrangement) override;
    void OnDownloadFailed(const ClsArrangement& arrangement) override;

    bool OnShow(bool shown) override;
    bool OnPopView(ClsPointer<ClsStackableView> popped) override;
    bool OnResize(int width, int height) override;

    eDownloadType DownloadType() const { return m_download_type; }
    eSearchType SearchType() const { return m_search_type; }
    const ClsString& SearchText() const { return m_search_text; }
    long long PreviewSong() const { return m_preview_song; }
    bool IsDrillDown() const { return !m_songs.IsEmpty(); }
    bool IsSpinnerShown() const { return !m_spinner.GetParent().IsNull(); }
    // Init left the song rows for later and no rebuild has built them yet.
    bool AreRowsWaiting() const { return m_rows_waiting; }
    // Whether the refilter after a search change is still to come.
    bool IsSearchTimerRunning() const { return m_timer_running; }
    ClsPointer<ClsTableEditRowView> SearchRow() const { return m_pSearchRow; }
    // The title of the last section header's button: "Edit..." or empty.
    ClsString EditButtonTitle() const;
    // The row of a song being downloaded, by the song's directory.
    ClsPointer<ClsPurchaseRowView> DownloadRow(const ClsString& directory) const;

private:
    ClsMessageLoop* Loop() const;
    void Post(int id);
    void StartSearchTimer();
    void StopSearchTimer();
    void StopPreview();
    // Every section; the song or group rows only with songs.
    void Build(bool songs);
    // The spinner shows while data is requested or the song rows wait; it stays above the rows.
    void PlaceSpinner();
    // Sections 0 and 1: the store and account rows, the toggles and the search row.
    void AddTopRows();
    // Section 2's song or group rows.
    void AddSongRows();
    // The entries of section 2, joined and sorted.
    void CollectEntries(ClsArray<purchaseListItem>& items) const;
    ClsPointer<ClsPurchaseRowView> BuildSongRow(const purchaseListItem& item);
    void AddGroupRows(const ClsArray<purchaseListItem>& items);
    // The row a button belongs to, when it is a song row with an arrangement.
    static ClsPurchaseRowView* RowOf(const ClsPointer<ClsView>& sender);
    // The full arrangement of a light one, from the database.
    static ClsPointer<ClsArrangement> LoadFull(long long id);
    // The song a row is searched by: the server's record of its arrangement, else the row's own.
    ClsPointer<ClsSongSimple> SearchedSong(const ClsArrangementSimple& arrangement) const;
    void PlaySong(const ClsPurchaseRowView& row);
    // Re-adds the headers, footers and the rows to show (shown: section 2's choice by row) in one pass.
    void ReattachRows(const std::vector<char>& shown);
    void OpenGroup(const ClsString& text);
    bool PushOnParentStack(ClsPointer<ClsStackableView> view);
    void ClosePresenter(const ClsPointer<ClsView>& sender);

    ClsMap<ClsString, ClsPointer<ClsPurchaseRowView>> m_downloads;
    ClsSpinnerView m_spinner;
    ClsArrangementSimpleSet m_songs {false};
    eDownloadType m_download_type = eAll;
    eSearchType m_search_type = eTitle;
    ClsString m_search_text;
    ClsTimer m_timer;
    ClsPointer<ClsTableEditRowView> m_pSearchRow;
    long long m_preview_song = 0;
    ClsMessageLoop* m_pLoop = nullptr;
    bool m_timer_running = false;
    bool m_data_requested = false;
    bool m_rows_waiting = false;
    // The icon font at the size icon views open it with, so that each row's buttons, resized at once to
    // 40 points, share one open face instead of opening and closing it per button.
    ClsDisplayFont m_icon_font;
};

// The song search a search type stands for.
ClsSongSimple::eSearchType translateSearchType(ClsPurchaseListView::eSearchType type);
// Title and Lyrics list song rows under a search row; the others list groups.
bool SearchNeedsTextFilter(ClsPurchaseListView::eSearchType type);
// 1, -1 or 0 for an ascending sort: by descending song id when a's sort is 1, else by title then subtitle,
// byte-wise.
int CompareItems(const purchaseListItem& a, const purchaseListItem& b);
int CompareStrings(const ClsString& a, const ClsString& b);
// A song row's text: the title with the subtitle unless the title holds it already, in parentheses unless it
// brings its own, and "Acoustic Version" shortened to "Acoustic" whenever there is a subtitle.
ClsString SongRowText(const ClsString& title, const ClsString& subtitle);

// Screens built apart from this one that its buttons open: the song information page pushed on the tab's
// stack, and the Edit Songs screen popped up over the main window. An empty handle: the button does nothing.
ClsPointer<ClsStackableView> MakeSongInfoView(const ClsPointer<ClsArrangement>& arrangement);
ClsPointer<ClsStackableView> MakeEditSongsView();
