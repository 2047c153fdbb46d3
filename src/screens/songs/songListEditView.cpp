// The Edit Songs screen (see songListEditView.h).
#include "songListEditView.h"

#include "coreControl.h"
#include "downloadManager.h"
#include "songLibrary.h"
#include "widgets/messageView.h"

ClsSongListEditRowView::~ClsSongListEditRowView()
{
    ClsPointer<ClsView> handle;
    handle.Attach(&m_button);
    RemoveChild(handle);
}

bool ClsSongListEditRowView::Init() { return m_button.Init(); }

bool ClsSongListEditRowView::SetButton(const ClsPointer<ClsArrangementSimple>& arrangement, ClsPointer<ClsView> target,
                                       ClsViewCallback callback)
{
    m_pArrangement = arrangement;
    m_button.SetCallback(target, callback);
    if (!m_button.GetParent().IsNull())
        return true;
    m_button.Init();
    m_button.SetTitle("Remove");
    m_button.SetWidthToFit(s_button_height);
    PlaceButton(Width(), Height());
    m_button.SetColour(ClsColour(0.0f, 0.7f, 0.9f));
    ClsPointer<ClsView> handle;
    handle.Attach(&m_button);   // a member: owned by the row, never counted
    AddChild(handle);
    return true;
}

bool ClsSongListEditRowView::OnResize(int width, int height)
{
    PlaceButton(width, height);
    return ClsTableTextRowView::OnResize(width, height);
}

void ClsSongListEditRowView::PlaceButton(int width, int height)
{
    const int buttonWidth = static_cast<int>(m_button.GetWidth().FinalValue());
    m_button.SetPosition(width - buttonWidth - s_right_gap, (height - s_button_height) / 2);
}

bool ClsSongListEditView::Init()
{
    EnsureHandle(*this);
    SetTitle("Edit Songs");
    ReloadAll();
    ClsTableView::Init();
    return true;
}

bool ClsSongListEditView::ReloadAll()
{
    // Former rows with a button are shown again rather than freed and made anew, as in the song chooser:
    // freeing and allocating thousands of rows leaves the allocator merging blocks across a heap larger
    // than the processor's cache.
    const ClsArray<ClsPointer<ClsSongListEditRowView>> spare = FormerRows<ClsSongListEditRowView>(0);
    unsigned long used = 0;
    RemoveAllRows();
    ClsArrangementSimpleList list;
    list.SetInclude(true, false);
    list.Load(ClsDataCondition(), ClsDataCondition("downloaded=1"), "Songs.title, name");
    KeepOneDefaultPerSong(list);
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next) {
        const ClsPointer<ClsArrangementSimple>& arrangement = node->m_value;
        if (arrangement->m_pSong.IsNull())
            continue;
        const ClsSongSimple& song = *arrangement->m_pSong;
        ClsPointer<ClsSongListEditRowView> row;
        while (song.downloaded && row.IsNull() && used < spare.GetCount()) {
            const ClsPointer<ClsSongListEditRowView>& former = spare[used++];
            if (!former->m_pArrangement.IsNull())   // it has its button
                row = former;
        }
        if (!row.IsNull()) {
            row->Reuse();
        } else {
            row = ClsPointer<ClsSongListEditRowView>(new ClsSongListEditRowView());
            row->SetThis(row);   // before the button takes the row as its parent
            row->Init();
        }
        row->SetText(song.title);
        row->SetDetailText(song.subtitle);
        if (song.downloaded)
            row->SetButton(arrangement, GetThis(), static_cast<ClsViewCallback>(&ClsSongListEditView::OnRemove));
        else
            row->SetTextColour(ClsColour(static_cast<unsigned char>(128), static_cast<unsigned char>(128),
                                         static_cast<unsigned char>(128)));
        AddRow(row);
    }
    ClsPointer<ClsTableHeaderFooterView> footer(new ClsTableHeaderFooterView(false, false));
    footer->SetText(" ");
    AddFooter(footer);
    return FinishedRows();
}

bool ClsSongListEditView::OnRemove(ClsPointer<ClsView> sender)
{
    auto* row = sender.IsNull() ? nullptr : dynamic_cast<ClsSongListEditRowView*>(sender->GetParent().GetData());
    if (row == nullptr || row->m_pArrangement.IsNull())
        return true;
    ClsPointer<ClsArrangement> arrangement = LoadFullArrangement(row->m_pArrangement->m_id);
    if (arrangement.IsNull() || arrangement->m_pSong.IsNull()) {
        ClsMessageView::Show("Error", "This song could not be read from the database.");
        return true;
    }
    ClsSong& song = *arrangement->m_pSong;
    if (IsSongInPlay(song.m_id)) {
        ClsMessageView::Show(g_applicationTitle, "Please stop playback before removing this song.");
        return false;
    }
    if (IsSongInPlayingList(song.m_id)) {
        ClsMessageView::Show(g_applicationTitle, "This song is in the playing list. Please take it out of the "
                                                 "playing list before removing it.");
        return false;
    }
    // A download of the song still under way would bring its files back.
    if (ClsDownloadManager* downloads = ClsDownloadManager::GetExisting())
        downloads->CancelSong(arrangement);
    // A removal that stops part way has deleted the files before the one that failed: the song is
    // downloaded only while every file is still there.
    const bool removed = song.removeFiles(g_directoryContent);
    const bool downloaded = !removed && song.filesOK(g_directoryContent);
    if (!removed)
        ClsMessageView::Show("Error", "Some files of \"%s\" could not be removed.", static_cast<const char*>(song.title));
    if (downloaded == song.downloaded)
        return true;
    song.downloaded = downloaded;
    if (!song.Update())
        ClsMessageView::Show("Error", "The song \"%s\" could not be stored.", static_cast<const char*>(song.title));
    AnnounceSongChange();
    return true;
}
