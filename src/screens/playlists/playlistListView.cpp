// The Playlists tab (see playlistListView.h).
#include "playlistListView.h"

#include "change.h"
#include "playlistView.h"
#include "recordScreen.h"
#include "session.h"
#include "songLibrary.h"
#include "viewHandles.h"
#include "widgets/messageView.h"

// Lists the stored playlists under two fixed command rows and turns row clicks into playlist
// screens or synchronisation requests. ReloadAll fills the rows and m_playlists in the same order,
// and OnRowSelected finds the clicked playlist by that shared index. Open hands the playlist's
// screen a change record, and OnPopView later asks that screen whether anything was logged.
// Synchronise puts the spinner up and OnDataChange takes it down; since the spinner is a member,
// the destructor detaches it too, before the member is destroyed.
ClsPlaylistListView::~ClsPlaylistListView() { HideSpinner(); }

bool ClsPlaylistListView::Init()
{
    EnsureHandle(*this);
    SetTitle("Playlists");
    ReloadAll();
    m_spinner.Init();
    ClsTableView::Init();
    return true;
}

// Row n of section 1 is m_playlists[n], so a row added or skipped here needs the same done to the
// array: a click on section 1, row 2 opens m_playlists[2].
bool ClsPlaylistListView::ReloadAll()
{
    RemoveAllRows();
    for (const char* text : {"Create New Playlist...", "Synchronize with cloud"}) {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView());
        row->SetText(text);
        row->SetSelectable(true);
        AddRow(row);
    }
    AddSection();
    AddHeader(ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false)));
    m_playlists.RemoveAll();
    ClsPlaylistList playlists;
    playlists.Load(ClsDataCondition(), "name");
    for (auto* node = playlists.GetHead(); node != nullptr; node = node->m_next) {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView());
        row->SetText(node->m_value->name);
        row->SetIcon(1);
        row->SetSelectable(true);
        AddRow(row);
        m_playlists.Add(node->m_value);
    }
    return FinishedRows();
}

bool ClsPlaylistListView::OnRowSelected(unsigned long section, unsigned long row)
{
    if (section != 0) {
        if (row < m_playlists.GetCount() && !m_playlists[row].IsNull())
            Open(m_playlists[row], NewChange(*m_playlists[row], 0));
    } else if (row == 0) {
        Create();
    } else {
        Synchronise();
    }
    return true;
}

void ClsPlaylistListView::Create()
{
    ClsPointer<ClsPlaylist> playlist(new ClsPlaylist());
    playlist->idUser = ClsSession::GetCurrentSession()->idUser;
    ClsPointer<ClsChange> record = NewChange(*playlist, 1);
    // A new playlist is logged at once, with its row, so that it reaches the server even when nothing more
    // is done: a creation that is not logged never reaches it.
    if (!record->SaveAndAdd(*playlist, [&] {
            if (!playlist->Insert())
                return false;
            // The record copied the id before the playlist had a row, so it takes the new one
            // here, inside the save and before it is logged.
            record->idObject = playlist->m_id;
            return true;
        })) {
        ClsMessageView::Show("Error", "%s", "Failed to insert playlist.");
        return;
    }
    // The screen goes on with the record that already says 1, so later edits do not start a second
    // one.
    Open(playlist, record);
}

ClsPointer<ClsChange> ClsPlaylistListView::NewChange(const ClsPlaylist& playlist, long long change)
{
    ClsPointer<ClsChange> record(new ClsChange());
    record->change = change;
    record->idTable = ClsChange::s_table_playlists;
    record->idObject = playlist.m_id;
    record->idUser = playlist.idUser;
    return record;
}

void ClsPlaylistListView::Open(const ClsPointer<ClsPlaylist>& playlist, const ClsPointer<ClsChange>& record)
{
    ClsStackView* stack = ParentStack(*this);
    if (playlist.IsNull() || stack == nullptr)
        return;
    ClsPointer<ClsPlaylistView> view(new ClsPlaylistView());
    view->SetThis(view);
    view->Init(playlist, record);
    stack->PushView(view, GetThis().DynamicCast<ClsStackableView>());
}

// The request goes out even when nobody is signed in; the user test only decides whether the
// spinner appears.
void ClsPlaylistListView::Synchronise()
{
    // A request the manager drops (a song plays, no network) brings no notification, and nobody signed in
    // has nothing to exchange: the spinner would stay until some other change came.
    if (!ClsDataManager::GetSingleton()->SyncChanges(false, true) || ClsSession::GetCurrentSession()->idUser == 0)
        return;
    // A second request while the spinner is up must not add it as a child twice.
    if (!IsSpinnerShown()) {
        m_spinner.SetPosition(0, 0);
        m_spinner.SetSize(Width(), Height());
        AddChild(MemberHandle<ClsView>(m_spinner));
    }
    SetChanged(true);
}

void ClsPlaylistListView::HideSpinner()
{
    if (IsSpinnerShown())
        RemoveChild(MemberHandle<ClsView>(m_spinner));
}

bool ClsPlaylistListView::OnPopView(ClsPointer<ClsStackableView> popped)
{
    const auto* view = dynamic_cast<const ClsPlaylistView*>(popped.GetData());
    if (view == nullptr || !view->hasDataChanged())
        return true;
    ReloadAll();
    ClsDataManager::GetSingleton()->SyncChanges(false, false);
    return true;
}

void ClsPlaylistListView::OnDataChange()
{
    // This comes before the NothingChanged test because a synchronisation that brought nothing
    // must end the spinner as well.
    HideSpinner();
    SetChanged(true);
    if (ClsDataManager::GetSingleton()->NothingChanged())
        return;
    ReloadAll();
    // An open playlist screen follows the playlist as a synchronisation may have stored it.
    TellRecordScreens(*this);
}

bool ClsPlaylistListView::OnResize(int width, int height)
{
    m_spinner.SetSize(width, height);
    return ClsTableView::OnResize(width, height);
}
