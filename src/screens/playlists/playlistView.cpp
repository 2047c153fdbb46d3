// The playlist screen (see playlistView.h).
#include "playlistView.h"

#include "coreControl.h"
#include "playingView.h"
#include "playlistItems.h"
#include "session.h"
#include "settingsRows.h"
#include "songLibrary.h"
#include "viewHandles.h"
#include "widgets/controlRows.h"
#include "widgets/messageView.h"

namespace {

// Shows one playlist as a table and turns clicks, a new name and the choosers' results into stored
// edits. Rows carry eRow tags, on which the row handlers dispatch. An edit first calls Refresh,
// which brings the shared playlist object in line with the database, then Save, which runs the
// write and logs it when there is a change record. Refresh does not rebuild the rows, so callers
// do that through ReloadAll. m_stored is renewed after successful writes, so that the screen's own
// edits are not read back as foreign ones.
ClsPointer<ClsTableButtonRowView> ButtonRow(const char* text, ClsColour colour, int tag)
{
    ClsPointer<ClsTableButtonRowView> row(new ClsTableButtonRowView());
    row->SetText(text);
    row->SetColour(colour);
    row->SetSelectable(true);
    row->m_tag = tag;
    return row;
}

// The casts keep only the low eight bits, so each part must lie between 0 and 255; 256 would
// become 0.
ClsColour Rgb(int red, int green, int blue)
{
    return ClsColour(static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                     static_cast<unsigned char>(blue));
}

}  // namespace

ClsPlaylistView::ClsPlaylistView()
    : m_itemsEditor(new ClsPlaylistItemListEditView()), m_chooser(new ClsSongListView())
{
    m_itemsEditor->SetThis(m_itemsEditor);
    m_chooser->SetThis(m_chooser);
}

bool ClsPlaylistView::Init(ClsPointer<ClsPlaylist> playlist, ClsPointer<ClsChange> change)
{
    EnsureHandle(*this);
    m_pPlaylist = playlist;
    m_pChange = change;
    if (!m_pPlaylist.IsNull())
        SetTitle(m_pPlaylist->name);
    ReloadAll();
    // The chooser reports its choice to OnSongClicked through this pointer.
    m_chooser->m_pTarget = this;
    ClsTableView::Init();
    return true;
}

// Rebuilds every row from the playlist in memory without reading the database. The items section
// exists only when there are items, so section numbers shift: the "Add" rows are in section 2 of
// an empty playlist and in section 3 otherwise. Handlers must therefore go by the tag, not by the
// position.
bool ClsPlaylistView::ReloadAll()
{
    RemoveAllRows();
    if (m_pPlaylist.IsNull())
        return FinishedRows();
    AddHeader(settingsRows::EmptyHeader());
    AddRow(ButtonRow("Play Playlist", Rgb(50, 255, 50), ePlay));

    AddSection();
    AddHeader(settingsRows::EmptyHeader());
    ClsPointer<ClsTableEditRowView> name(new ClsTableEditRowView());
    name->SetText("Name");
    name->SetEditText(m_pPlaylist->name);
    name->m_tag = eName;
    AddRow(name);

    if (!m_pPlaylist->m_items.IsEmpty()) {
        AddSection();
        ClsPointer<ClsTableHeaderButtonView> header(new ClsTableHeaderButtonView(false, ""));
        header->SetText("Items");
        header->SetButton("Edit", GetThis(), Callback(&ClsPlaylistView::OnEdit));
        AddHeader(header);
        for (auto* node = m_pPlaylist->m_items.GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value.IsNull())
                continue;
            ClsPointer<ClsTableRowView> row = MakeItemRow<ClsTableTextRowView, ClsTableGenericRowView>(*node->m_value);
            // OnRowSelected has no case for this tag, so a click on an item does nothing; items
            // are edited through the header's button.
            row->m_tag = eItem;
            AddRow(row);
        }
    }

    AddSection();
    AddHeader(settingsRows::EmptyHeader());
    const std::pair<const char*, eRow> adds[] = {{"Add a song...", eAddSong},
                                                 {"Add an arrangement...", eAddArrangement},
                                                 {"Add a picture...", eAddPicture},
                                                 {"Add a pause", eAddPause}};
    for (const auto& [text, tag] : adds) {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView());
        row->SetText(text);
        row->SetSelectable(true);
        row->m_tag = tag;
        AddRow(row);
    }

    AddSection();
    AddHeader(settingsRows::EmptyHeader());
    AddRow(ButtonRow("Delete Playlist", Rgb(255, 50, 50), eDelete));
    AddFooter(ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(false, false)));
    return FinishedRows();
}

// On eGone a caller must stop, as the screen is being closed. On eChanged the title and the editor
// are up to date but the rows are not. A null playlist gives eSame, so callers that use the
// playlist test for null themselves.
eStored ClsPlaylistView::Refresh()
{
    // Once closing has begun, a further call must not show the message and pop the screens again.
    if (IsClosing())
        return eStored::eGone;
    if (m_pPlaylist.IsNull())
        return eStored::eSame;
    const eStored state = RefreshPlaylist(*m_pPlaylist, m_stored);
    if (state == eStored::eGone) {
        CloseGone(*this, s_playlist_gone);
    } else if (state == eStored::eChanged) {
        SetTitle(m_pPlaylist->name);
        m_itemsEditor->Follow();
    }
    return state;
}

void ClsPlaylistView::OnStoredChange()
{
    if (Refresh() == eStored::eChanged)
        ReloadAll();
}

// A playlist made by the tab's Create arrives with a record that is already saved, so closing its
// screen untouched also counts as a change and makes the tab rebuild its list.
bool ClsPlaylistView::hasDataChanged() const
{
    if (!m_pChange.IsNull() && m_pChange->m_id != 0)
        return true;
    return ClsSession::GetCurrentSession()->idUser == 0;
}

bool ClsPlaylistView::OnRowSelected(unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> selected;
    if (m_pPlaylist.IsNull() || !GetRow(section, row, selected))
        return true;
    switch (selected->m_tag) {
    case ePlay:
        Play();
        break;
    case eAddSong:
    case eAddArrangement:
        PresentSongChooser(*this, this, m_chooser, selected->m_tag == eAddArrangement);
        break;
    case eAddPicture:
        PushPictureChooser(*this, Callback(&ClsPlaylistView::OnBackgroundChange));
        break;
    case eAddPause:
        // Refresh comes before the count is taken, because it may add or remove items and the
        // count becomes the new item's place: with three items stored, the pause gets 3. Changed
        // rows need no reload here, since InsertItem rebuilds them once the item is in.
        if (Refresh() == eStored::eGone)
            break;
        InsertItem(NewPlaylistItem(m_pPlaylist->m_id, static_cast<long>(m_pPlaylist->m_items.GetCount())),
                   "Failed to insert pause.");
        break;
    case eDelete: {
        // Nothing is deleted yet: the answer arrives later in OnDelete or OnCancelDelete, and
        // OnDelete reads the playlist again because it may have changed in between.
        ClsPointer<ClsQuestionView> question = ClsQuestionView::Create();
        ClsString message;
        message.Format("Are you sure you want to delete the \"%s\" playlist?",
                       static_cast<const char*>(m_pPlaylist->name));
        question->SetTitle("Delete Playlist");
        question->SetMessage(message);
        question->AddButton("Yes", GetThis(), Callback(&ClsPlaylistView::OnDelete), true);
        question->AddButton("No", GetThis(), Callback(&ClsPlaylistView::OnCancelDelete), false);
        question->Show();
        break;
    }
    default:
        break;
    }
    return true;
}

bool ClsPlaylistView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> changed;
    if (m_pPlaylist.IsNull() || !GetRow(section, row, changed) || changed->m_tag != eName)
        return true;
    auto* name = dynamic_cast<ClsTableEditRowView*>(changed.GetData());
    if (name == nullptr)
        return true;
    const ClsString text = name->GetEditText();
    const eStored state = Refresh();
    if (state == eStored::eGone)
        return true;
    // Assigned after Refresh, which may have copied the stored name over the one in memory; the
    // typed text has to win.
    m_pPlaylist->name = text;
    if (Save([&] { return m_pPlaylist->UpdateInternal(); }, "Failed to update Playlist."))
        SetTitle(m_pPlaylist->name);
    // A plain rename leaves the rows alone. They are rebuilt only when Refresh took stored values,
    // such as items a synchronisation brought, and after the save so that the name row shows the
    // new name.
    if (state == eStored::eChanged)
        ReloadAll();
    return true;
}

bool ClsPlaylistView::OnPopView(ClsPointer<ClsStackableView> popped)
{
    // Other screens popped above this one are ignored. Refresh stands last in the test, so the
    // database is read only when the editor closed with edits.
    if (popped.GetData() != m_itemsEditor.GetData() || !m_itemsEditor->Changed() || Refresh() == eStored::eGone)
        return true;
    // The editor's own save reads the playlist too, may take stored values in place, and logs what it stores.
    const bool saved = m_itemsEditor->Save();
    SetTitle(m_pPlaylist->name);
    // Rebuilt whether or not the save worked, since the editor may have taken stored values into
    // the shared playlist either way.
    ReloadAll();
    if (saved)
        m_stored.Set();
    else
        ClsMessageView::Show("Error", "%s", "Failed to save playlist.");
    return true;
}

bool ClsPlaylistView::OnSongClicked(ClsPointer<ClsArrangementSimple> arrangement)
{
    // A playlist gone closes this screen and the chooser it presented.
    if (Refresh() == eStored::eGone)
        return true;
    // A null arrangement adds nothing, but the chooser is still closed below, as it is after a
    // failed insert.
    if (!arrangement.IsNull() && !m_pPlaylist.IsNull()) {
        ClsPointer<ClsPlaylistItem> item =
            NewPlaylistItem(m_pPlaylist->m_id, static_cast<long>(m_pPlaylist->m_items.GetCount()));
        item->idArrangement = arrangement->m_id;
        // Play takes an item without an arrangement object for one that needs no song, so the
        // object is attached along with its id.
        item->m_pArrangement = arrangement;
        InsertItem(item, "Failed to insert playlist item.");
    }
    if (ClsStackView* stack = MainWindowStack())
        stack->PopView(ClsPointer<ClsView>());
    return true;
}

bool ClsPlaylistView::OnEdit(ClsPointer<ClsView>)
{
    ClsStackView* stack = MainWindowStack();
    if (stack == nullptr || m_pPlaylist.IsNull())
        return true;
    // The editor starts from the playlist as stored: an arrangement deleted here since takes its items along.
    const eStored state = Refresh();
    if (state == eStored::eGone)
        return true;
    if (state == eStored::eChanged)
        ReloadAll();
    // The editor works on the same playlist object and the same change record, so its edits show
    // here and count in hasDataChanged.
    m_itemsEditor->Init(m_pPlaylist, m_pChange);
    stack->PopupView(m_itemsEditor, GetThis().DynamicCast<ClsStackableView>());
    return true;
}

bool ClsPlaylistView::OnBackgroundChange(ClsPointer<ClsView> sender)
{
    const auto* chooser = dynamic_cast<const ClsBackgroundChoiceView*>(sender.GetData());
    if (chooser == nullptr || m_pPlaylist.IsNull() || Refresh() == eStored::eGone)
        return true;
    InsertItem(NewPictureItem(m_pPlaylist->m_id, static_cast<long>(m_pPlaylist->m_items.GetCount()), *chooser),
               "Failed to insert playlist item.");
    // Pops everything above this screen, not just the top view, and does so even if the insert
    // failed.
    if (ClsStackView* stack = ParentStack(*sender))
        stack->PopToView(GetThis());
    return true;
}

bool ClsPlaylistView::OnDelete(ClsPointer<ClsView>)
{
    SetChanged(true);
    if (m_pPlaylist.IsNull() || Refresh() == eStored::eGone)
        return true;
    const bool deleted = Save(
        [&] {
            if (!m_pPlaylist->Delete())
                return false;
            // Set inside the save, after the delete worked and before the record is logged. It
            // replaces whatever kind was there: a record that said 1 for a playlist just created
            // now says -1.
            if (!m_pChange.IsNull())
                m_pChange->change = -1;
            return true;
        },
        "Failed to delete Playlist.");
    if (!deleted)
        return true;
    // Last: the tab hears of the pop and may let this screen go.
    if (ClsStackView* stack = ParentStack(*this))
        stack->PopView(ClsPointer<ClsView>());
    return true;
}

// The question changed nothing, so there is nothing to undo.
bool ClsPlaylistView::OnCancelDelete(ClsPointer<ClsView>) { return true; }

bool ClsPlaylistView::InsertItem(const ClsPointer<ClsPlaylistItem>& item, const char* failure)
{
    // The log carries the playlist with its items: the new one is appended before, and taken off again when
    // the insert or its log fails.
    bool appended = false;
    const bool inserted = Save(
        [&] {
            appended = item->Insert() && m_pPlaylist->m_items.AddTail(item) != nullptr;
            return appended;
        },
        failure);
    // The flag tells a failed insert from a failed log. If item->Insert() fails, nothing was
    // appended, and RemoveTail would take off an item that is still stored.
    if (!inserted && appended)
        m_pPlaylist->m_items.RemoveTail();
    if (inserted)
        ReloadAll();
    return inserted;
}

bool ClsPlaylistView::Save(const std::function<bool()>& save, const char* failure)
{
    // Without a change record the write runs alone and nothing is logged.
    const bool saved = m_pChange.IsNull() ? save() : m_pChange->SaveAndAdd(*m_pPlaylist, save);
    if (!saved) {
        ClsMessageView::Show("Error", "%s", failure);
        return false;
    }
    // Takes in the rows just written. If the mark stood at 40 and the edit raised the count to 42,
    // it becomes 42, and the next Refresh returns eSame without reading the playlist.
    m_stored.Set();
    return true;
}

// Works in two passes: the first collects the arrangement ids so that they load together, the
// second checks each item against the loaded songs. The download state thus comes from the
// database and not from the copies the items hold, which may be older.
bool ClsPlaylistView::Play()
{
    ClsList<long long> ids;
    for (auto* node = m_pPlaylist->m_items.GetHead(); node != nullptr; node = node->m_next) {
        if (!node->m_value.IsNull() && !node->m_value->m_pArrangement.IsNull())
            ids.AddTail(node->m_value->m_pArrangement->m_id);
    }
    ClsArrangementSet arrangements(false);
    arrangements.setInclude(true, true);
    if (!ids.IsEmpty())
        arrangements.LoadByIds(ids);

    // Playing changes nothing in the playlist, so nothing is logged here: a logged row would only make
    // the tab ask for a synchronisation that has nothing to send.
    ClsList<ClsPointer<ClsPlaylistItem>> playable;
    bool allAvailable = true;
    bool songsChanged = false;
    // With a pause, a song whose files are present and a song whose files are missing, the first
    // two are queued in playlist order, the third is marked as not downloaded, and the message
    // appears.
    for (auto* node = m_pPlaylist->m_items.GetHead(); node != nullptr; node = node->m_next) {
        const ClsPointer<ClsPlaylistItem>& item = node->m_value;
        if (item.IsNull())
            continue;
        // Pauses and pictures have no song to check and are queued as they are.
        if (item->m_pArrangement.IsNull()) {
            playable.AddTail(item);
            continue;
        }
        const auto* found = arrangements.Lookup(item->m_pArrangement->m_id);
        ClsSong* song = found != nullptr ? found->m_value->m_pSong.GetData() : nullptr;
        // Also covers an arrangement that was not loaded, whose lookup gives null. If the same
        // arrangement occurs again after its files were found missing, it stops here, since the
        // loaded song is already cleared, and is not written twice.
        if (song == nullptr || !song->downloaded) {
            allAvailable = false;
            continue;
        }
        if (song->filesOK(g_directoryContent)) {
            playable.AddTail(item);
            continue;
        }
        song->downloaded = false;
        song->Update();
        // The item holds its own copy of the song, which is cleared too so that the rows rebuilt
        // below do not work from the old state.
        if (!item->m_pArrangement->m_pSong.IsNull())
            item->m_pArrangement->m_pSong->downloaded = false;
        songsChanged = true;
        allAvailable = false;
    }
    if (songsChanged) {
        // Done once after the loop, so several missing songs cause a single announcement and a
        // single rebuild.
        AnnounceSongChange();
        ReloadAll();
    }
    if (!allAvailable)
        ClsMessageView::Show("Songs", "%s",
                             "Not all songs are available. Please download any again from the Velmora store.");
    ClsPlayingView* playing = ClsPlayingView::s_pSingleton;
    // The panel is shown only if it accepted the items. Items that can play are queued even after
    // the message about missing songs.
    if (playing != nullptr && playing->AddPlaylistItems(playable) && !ClsInternalView::s_pSingleton.IsNull())
        ClsInternalView::s_pSingleton->m_pages.ShowRight(ClsPointer<ClsView>());
    return true;
}
