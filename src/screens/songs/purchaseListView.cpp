// The Songs tab (see purchaseListView.h). Sections never change their numbers: 0 the store and account rows
// (empty in a drill-down list), 1 the toggles and the search row, 2 the song or group rows, 3 an empty
// section whose header may carry "Edit...". Hidden song rows stay in section 2 so a refilter can show them.
#include "purchaseListView.h"

#include "arrangementPlayer.h"
#include "coreControl.h"
#include "internalView.h"
#include "playingView.h"
#include "previewPlayer.h"
#include "resourceFolder.h"
#include "session.h"
#include "songInfoView.h"
#include "songListEditView.h"
#include "userLoginView.h"
#include "viewHandles.h"
#include "view/platform.h"
#include "widgets/messageView.h"

#include <utility>

namespace {

const char* const sz_icon_font = "material_icons.ttf";

float MainHue()
{
    float hue = 0, saturation = 0, brightness = 0;
    ClsView::s_main_colour.getHSB(hue, saturation, brightness);
    return hue;
}

ClsPointer<ClsTableHeaderFooterView> GapHeader()
{
    return ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(true, false));
}

ClsPointer<ClsTableButtonRowView> StoreButtonRow(const char* text, int tag)
{
    ClsPointer<ClsTableButtonRowView> row(new ClsTableButtonRowView);
    row->SetText(text);
    row->SetSelectable(true);
    row->m_tag = tag;
    return row;
}

// The value is the index of the chosen segment. Callers pass an enum cast to a number and
// OnRowChanged casts it back, so the order of the items must match the order of that enum.
ClsPointer<ClsTableToggleRowView> ToggleRow(const std::initializer_list<const char*>& items, ClsColour first,
                                            ClsColour others, unsigned long value, int tag)
{
    ClsPointer<ClsTableToggleRowView> row(new ClsTableToggleRowView);
    row->SetCount(items.size());
    unsigned long index = 0;
    for (const char* item : items) {
        row->SetItem(index, item, index == 0 ? first : others);
        ++index;
    }
    row->SetValue(value);
    row->m_tag = tag;
    return row;
}

// The progress of a song with done of total files: the share done now, and where the next file ends.
void ShowProgress(ClsPurchaseRowView& row, unsigned long done, unsigned long total)
{
    // A total of 0 would divide by zero; the row then keeps the progress it had.
    if (total == 0)
        return;
    const double whole = static_cast<double>(total);
    // With 2 of 8 files done the share is 0.25 and the next file ends at 0.375.
    row.SetProgress(static_cast<double>(done) / whole, 500, static_cast<double>(done + 1) / whole);
}

}  // namespace

// Not const, unlike the three below: the constructor sets it again with the main colour's hue, and
// the lists share it.
ClsColour ClsPurchaseListView::blue_colour(0.0f, 0.7f, 0.9f);
const ClsColour ClsPurchaseListView::green_colour(120.0f, 0.7f, 0.7f);
const ClsColour ClsPurchaseListView::red_colour(0.0f, 0.7f, 0.9f);
const ClsColour ClsPurchaseListView::yellow_colour(60.0f, 0.9f, 0.8f);

// ---- Free functions ----

ClsSongSimple::eSearchType translateSearchType(ClsPurchaseListView::eSearchType type)
{
    switch (type) {
    case ClsPurchaseListView::eLyrics:
        return ClsSongSimple::eLyrics;
    case ClsPurchaseListView::eGenre:
        return ClsSongSimple::eGenre;
    case ClsPurchaseListView::eKey:
        return ClsSongSimple::eKey;
    case ClsPurchaseListView::eTheme:
        return ClsSongSimple::eThemes;
    // Title has no case of its own, so it comes out here together with any value not listed.
    default:
        return ClsSongSimple::eTitle;
    }
}

bool SearchNeedsTextFilter(ClsPurchaseListView::eSearchType type)
{
    // Relies on the numbering of the enum: the kinds that use a typed text come before eGenre. A
    // text search numbered after it would be shown as a list of groups.
    return type < ClsPurchaseListView::eGenre;
}

int CompareStrings(const ClsString& a, const ClsString& b)
{
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    return 0;
}

int CompareItems(const purchaseListItem& a, const purchaseListItem& b)
{
    const ClsSongSimple* songA = a.server ? a.server->m_pSong.GetData() : nullptr;
    const ClsSongSimple* songB = b.server ? b.server->m_pSong.GetData() : nullptr;
    // An item without a song compares lower than one with a song (0 - 1 = -1), and two without are
    // equal, which keeps the order consistent for the sort.
    if (songA == nullptr || songB == nullptr)
        return (songA != nullptr) - (songB != nullptr);
    // Higher ids come first: id 5 against id 9 gives 1, so 9 goes ahead. The kind of order is read
    // from a alone, which works because CollectEntries gives the items of one list the same value.
    if (a.sort == 1) {
        if (songA->m_id < songB->m_id)
            return 1;
        return songA->m_id > songB->m_id ? -1 : 0;
    }
    if (a.sort != 0) {
        Assert("sort == 0", "purchaseListView.cpp", __LINE__);
        return 0;
    }
    const int titles = CompareStrings(songA->title, songB->title);
    return titles != 0 ? titles : CompareStrings(songA->subtitle, songB->subtitle);
}

// The subtitle is added in brackets unless the title already contains it: "Hymn" with "Live" or
// with "(Live)" gives "Hymn (Live)", and "Hymn" with "Acoustic Version" gives "Hymn (Acoustic)".
// An empty subtitle returns the title untouched, without the shortening at the end.
ClsString SongRowText(const ClsString& title, const ClsString& subtitle)
{
    ClsString text = title;
    if (subtitle.IsEmpty())
        return text;
    if (title.Find(subtitle, false) < 0) {
        if (static_cast<const char*>(subtitle)[0] == '(') {
            text += " ";
            text += subtitle;
        } else {
            text += " (";
            text += subtitle;
            text += ")";
        }
    }
    text.Replace("Acoustic Version", "Acoustic");
    return text;
}

// A page that cannot be set up comes back as an empty handle, which PushOnParentStack refuses, so
// the click has no effect.
ClsPointer<ClsStackableView> MakeSongInfoView(const ClsPointer<ClsArrangement>& arrangement)
{
    ClsPointer<ClsSongInfoView> page(new ClsSongInfoView());
    if (!page->Init(arrangement))
        return ClsPointer<ClsStackableView>();
    return page.DynamicCast<ClsStackableView>();
}

ClsPointer<ClsStackableView> MakeEditSongsView()
{
    ClsPointer<ClsSongListEditView> screen(new ClsSongListEditView());
    if (!screen->Init())
        return ClsPointer<ClsStackableView>();
    return screen.DynamicCast<ClsStackableView>();
}

// ---- The song row ----

void ClsPurchaseRowView::Init()
{
    m_button.Init(sz_icon_font);
    m_button2.Init(sz_icon_font);
}

// The common part of both buttons; button and shown must belong to the same one. It detaches but
// does not attach: the caller does that, as the two buttons have different end slots.
bool ClsPurchaseRowView::Place(ClsIconView& button, int& shown, const ClsPointer<ClsArrangementSimple>& arrangement,
                               bool attach, int icon, ClsColour colour, ClsPointer<ClsView> target,
                               ClsViewCallback callback)
{
    // RowOf treats a row without an arrangement as no row, so the buttons' callbacks depend on
    // this being set.
    m_pArrangement = arrangement;
    if (!attach && !button.GetParent().IsNull())
        RemoveChild(MemberHandle(button));
    shown = icon;
    button.SetIcon(icon);
    button.SetBackground(colour);
    button.ClearBackground();
    button.SetSize(40, 40);
    // In a row 600 wide and 60 high the button goes to x 540, y 10, until OnResize places it anew.
    button.SetPosition(Width() - 40 - 20, (Height() - 40) / 2);
    button.SetCallback(target, callback);
    return true;
}

bool ClsPurchaseRowView::SetButton(const ClsPointer<ClsArrangementSimple>& arrangement, bool attach, int icon,
                                   ClsColour colour, ClsPointer<ClsView> target, ClsViewCallback callback)
{
    Place(m_button, m_icon, arrangement, attach, icon, colour, target, callback);
    if (attach)
        SetEndView(MemberHandle(m_button));
    return true;
}

bool ClsPurchaseRowView::SetButton2(const ClsPointer<ClsArrangementSimple>& arrangement, bool attach, int icon,
                                    ClsColour colour, ClsPointer<ClsView> target, ClsViewCallback callback)
{
    Place(m_button2, m_icon2, arrangement, attach, icon, colour, target, callback);
    if (attach)
        SetEndView2(MemberHandle(m_button2));
    return true;
}

bool ClsPurchaseRowView::OnResize(int width, int height)
{
    const int first = static_cast<int>(m_button.GetWidth().FinalValue());
    const int second = static_cast<int>(m_button2.GetWidth().FinalValue());
    // With both buttons 40 wide and a row of 800, the first goes to x 440 and the second to 380,
    // so 20 stays free between them and 320 to the right of the first.
    m_button.SetPosition(width - first - 320, (height - 40) / 2);
    m_button2.SetPosition(width - first - second - 340, (height - 40) / 2);
    return ClsProgressRowView::OnResize(width, height);
}

// ---- The list ----

ClsPurchaseListView::ClsPurchaseListView()
{
    blue_colour = ClsColour(MainHue(), 0.7f, 0.9f);
    m_icon_font.Init(FindResourceFolder() + sz_icon_font, 20);
}

ClsPurchaseListView::~ClsPurchaseListView()
{
    // OnPreview hands the preview player a function that holds a bare pointer to this list, so it
    // has to be withdrawn before the list goes.
    if (ClsPreviewPlayer* preview = ClsPreviewPlayer::GetExisting())
        preview->ForgetFailed(this);
    ClsMessageTarget::Free();
    m_timer.Stop();
    // The rows' buttons call back into this list: none may outlive it in a draw walk's hands.
    m_downloads.RemoveAll();
    if (m_pSearchRow && !m_pSearchRow->GetParent().IsNull())
        m_pSearchRow->GetParent()->RemoveChild(m_pSearchRow);
    // The spinner is a member that the child list refers to, so it is detached while it still
    // exists.
    if (!m_spinner.GetParent().IsNull())
        RemoveChild(MemberHandle(m_spinner));
}

bool ClsPurchaseListView::Init()
{
    SetTitle("Songs");
    m_spinner.Init();
    // Building thousands of rows is the longest part of the start; the window shows first.
    ClsMessageLoop* loop = Loop();
    // The rows wait only if the loop is holding back later work and accepts the message. In any
    // other case Build makes them right here, since no message would come to do it.
    m_rows_waiting = loop != nullptr && loop->IsHoldingLater() && loop->PostLater(this, eWaitingRows, nullptr);
    Build(!m_rows_waiting);
    ClsTableView::Init();
    return true;
}

bool ClsPurchaseListView::Init(const ClsArrangementSimpleSet& songs, const ClsString& title, eDownloadType type)
{
    m_songs.RemoveAll();
    // The entries are copied into the list's own set because the caller's may be a local one, as
    // in OpenGroup, while m_songs is read again at each rebuild.
    for (const auto* node = songs.GetFirst(); node != nullptr; songs.GetNext(node))
        m_songs.Insert(node->m_key, node->m_value);
    m_songs.m_error = songs.m_error;
    m_songs.setInclude(songs.m_default, songs.m_user);
    m_download_type = type;
    SetTitle(title);
    m_spinner.Init();
    ReloadAll();
    ClsTableView::Init();
    return true;
}

bool ClsPurchaseListView::Free()
{
    return ClsTableView::Free();
}

ClsMessageLoop* ClsPurchaseListView::Loop() const
{
    // A loop given to the list wins over the application's. The result is null when there is
    // neither, so callers have to test it.
    if (m_pLoop != nullptr)
        return m_pLoop;
    ClsCoreControl* application = ClsCoreControl::GetSingleton();
    return application != nullptr ? &application->m_messageLoop : nullptr;
}

void ClsPurchaseListView::Post(int id)
{
    if (ClsMessageLoop* loop = Loop())
        loop->AddMessage(this, id, nullptr, false, 0);
}

void ClsPurchaseListView::StartSearchTimer()
{
    // Stopping first restarts the wait at each change of the text, so the refilter runs
    // s_refilter_ms after the last one and not once per change.
    m_timer.Stop();
    ClsMessageLoop* loop = Loop();
    m_timer_running = loop != nullptr && m_timer.Start(loop, this, eRefilter, nullptr, s_refilter_ms);
}

void ClsPurchaseListView::StopSearchTimer()
{
    m_timer.Stop();
    m_timer_running = false;
}

// Leaves the rows alone, because AddSongRows and BuildSongRow call it in the middle of a build. A
// caller outside a build follows it with ReloadAll to bring the play button back.
void ClsPurchaseListView::StopPreview()
{
    ClsPreviewPlayer::GetSingleton()->Stop();
    m_preview_song = 0;
}

ClsPointer<ClsPurchaseRowView> ClsPurchaseListView::DownloadRow(const ClsString& directory) const
{
    // BuildSongRow enters a row here, under its song's directory, while that song is downloading.
    // A song without such a row gives an empty handle.
    const auto* node = m_downloads.Lookup(directory);
    return node != nullptr ? node->m_value : ClsPointer<ClsPurchaseRowView>();
}

ClsString ClsPurchaseListView::EditButtonTitle() const
{
    // The button sits in the header of section 3, so there must be four sections before it can be
    // read.
    if (m_sections.GetCount() < 4)
        return ClsString();
    auto* header = dynamic_cast<const ClsTableHeaderButtonView*>(m_sections[3].m_header.GetData());
    return header != nullptr ? header->GetButton().Title().Text() : ClsString();
}

// ---- Rebuilding ----

bool ClsPurchaseListView::ReloadAll()
{
    // Cleared before Build, so that PlaceSpinner no longer counts the rows as waiting and an
    // eWaitingRows message still on its way does nothing.
    m_rows_waiting = false;
    Build(true);
    return true;
}

void ClsPurchaseListView::Build(bool songs)
{
    // The search row outlives a rebuild, so it leaves its old parent here before AddTopRows adds
    // it again.
    if (m_pSearchRow && !m_pSearchRow->GetParent().IsNull())
        m_pSearchRow->GetParent()->RemoveChild(m_pSearchRow);
    // The old headers and top rows go only once the new ones are built: their font handles keep the shared
    // faces open, which the last handle's release would otherwise close for the new ones to open again. The
    // song rows go at once, so the new ones reuse their memory.
    ClsArray<ClsTableSection> previous(std::move(m_sections));
    if (previous.GetCount() > 2)
        previous[2].m_rows.RemoveAll();
    RemoveAllRows();
    // These handles point at the old rows; if they stayed, progress would go to rows that are no
    // longer in the list.
    m_downloads.RemoveAll();
    AddTopRows();

    AddSection();
    AddHeader(GapHeader());
    // Without songs section 2 is still there but empty, so the section numbers hold while the rows
    // wait.
    if (songs)
        AddSongRows();

    AddSection();
    ClsPointer<ClsTableHeaderButtonView> footer(new ClsTableHeaderButtonView(false, ""));
    // Reads the row count of section 2, so the song rows have to be in place by now.
    if (m_download_type == eDownloaded && SearchNeedsTextFilter(m_search_type) && GetRowCount(2) > 0) {
        footer->SetText(" ");
        footer->SetButton("Edit...", GetThis(), Callback(&ClsPurchaseListView::OnEdit));
    }
    AddHeader(footer);
    FinishedRows();
    PlaceSpinner();
}

void ClsPurchaseListView::PlaceSpinner()
{
    if (IsSpinnerShown())
        RemoveChild(MemberHandle(m_spinner));
    // Two separate reasons keep the spinner up, a running data request and rows still to be built;
    // it stays away once neither holds.
    if (m_data_requested || m_rows_waiting)
        AddChild(MemberHandle(m_spinner));
}

void ClsPurchaseListView::AddSongRows()
{
    ClsArray<purchaseListItem> items;
    CollectEntries(items);
    // The sort takes the index of the last item. The count is unsigned, so for an empty list 0 - 1
    // would wrap to a huge index; the test rules that out.
    if (items.GetCount() > 1)
        items.Sort(CompareItems, 0, items.GetCount() - 1);
    bool previewShown = false;
    if (SearchNeedsTextFilter(m_search_type)) {
        const ClsSongSimple::eSearchType search = translateSearchType(m_search_type);
        for (unsigned long i = 0; i < items.GetCount(); i++) {
            const purchaseListItem& item = items[i];
            // An arrangement may come without its song. BuildSongRow dereferences both songs, so
            // such an entry gets no row.
            if (!item.server->m_pSong || !item.local->m_pSong)
                continue;
            ClsPointer<ClsPurchaseRowView> row = BuildSongRow(item);
            previewShown |= m_preview_song != 0 && item.local->m_pSong->m_id == m_preview_song;
            // The filter reads the server's record because the local one was loaded without its
            // texts.
            AddRow(row, item.server->m_pSong->passesFilter(m_search_text, search));
        }
    } else {
        AddGroupRows(items);
    }
    // A preview whose song got no row would play on with no button to stop it. In a list of groups
    // previewShown stays false, so changing to one ends the preview too.
    if (m_preview_song != 0 && !previewShown)
        StopPreview();
}

void ClsPurchaseListView::AddTopRows()
{
    AddSection();
    const ClsSession* session = ClsSession::GetCurrentSession();
    if (!IsDrillDown()) {
        if (canOpenStore())
            AddRow(StoreButtonRow("Visit the Velmora Song Store...", eStoreRow));
        AddRow(StoreButtonRow(session->m_id != 0 ? "Refresh from your Velmora account"
                                            : "Please login to your Velmora account...",
                         eAccountRow));
    }
    AddSection();
    if (!IsDrillDown() && (canOpenStore() || session->idUser != 0))
        AddHeader(GapHeader());

    const ClsColour grey(MainHue(), 0.1f, 0.5f);
    ClsPointer<ClsTableToggleRowView> mode;
    if (!IsDrillDown()) {
        mode = ToggleRow({"      All       ", "     Latest    ", "Downloaded"}, ClsView::s_main_colour, grey,
                         static_cast<unsigned long>(m_download_type), eModeRow);
        AddRow(mode);
    }
    ClsPointer<ClsTableToggleRowView> type = ToggleRow({"Title", "Lyrics", "Genre", "Key", "Theme"}, grey, grey,
                                                       static_cast<unsigned long>(m_search_type), eSearchTypeRow);
    AddRow(type);
    // The dividers go between rows that belong together: under the mode row here, and under the
    // kind row when the search row follows it.
    if (mode)
        mode->SetDivider(false);
    if (!SearchNeedsTextFilter(m_search_type))
        return;
    type->SetDivider(false);
    // Made once and then reused, so the text typed into it is still there after a rebuild.
    if (!m_pSearchRow) {
        m_pSearchRow = ClsPointer<ClsTableEditRowView>(new ClsTableEditRowView);
        m_pSearchRow->SetChangeTime(s_search_change_ms);
    }
    m_pSearchRow->SetHintText(m_search_type == eLyrics ? "Search by lyrics" : "Search by title");
    m_pSearchRow->m_tag = eSearchRow;
    AddRow(m_pSearchRow);
}

// Joins two lists by arrangement id: the server's, or the drill-down list's own songs, and those
// in the local database. An id must be in both: with server ids 1, 2, 3 and local ids 2, 3, 4 the
// items are 2 and 3.
void ClsPurchaseListView::CollectEntries(ClsArray<purchaseListItem>& items) const
{
    ClsArrangementSimpleSet local(false);
    local.setInclude(true, false);
    local.m_texts = false;  // searches and groups read the server's records
    local.Load(ClsDataCondition());
    const ClsArrangementSimpleSet& source =
        IsDrillDown() ? m_songs : ClsDataManager::GetSingleton()->GetServerDefaultArrangements();
    for (const auto* node = source.GetFirst(); node != nullptr; source.GetNext(node)) {
        const auto* mine = local.Lookup(node->m_key);
        if (mine == nullptr || !node->m_value)
            continue;
        const ClsPointer<ClsArrangementSimple>& stored = mine->m_value;
        // The local record is the one asked whether the song is downloaded; with no song it counts
        // as not downloaded.
        if (m_download_type == eDownloaded && !(stored->m_pSong && stored->m_pSong->downloaded))
            continue;
        purchaseListItem item;
        // The value picks the order in CompareItems: 1 puts the highest song id first, 0 sorts by
        // title and then subtitle.
        item.sort = m_download_type == eLatest ? 1 : 0;
        item.server = node->m_value;
        item.local = stored;
        items.Add(item);
    }
}

ClsPointer<ClsPurchaseRowView> ClsPurchaseListView::BuildSongRow(const purchaseListItem& item)
{
    const ClsSongSimple& server = *item.server->m_pSong;
    const ClsSongSimple& local = *item.local->m_pSong;
    ClsPointer<ClsPurchaseRowView> row(new ClsPurchaseRowView);
    row->Init();
    // The casts choose the constructor that takes red, green and blue as bytes, not the one with
    // hue, saturation and brightness as floats.
    row->SetColour(ClsColour(static_cast<unsigned char>(0), static_cast<unsigned char>(255),
                             static_cast<unsigned char>(0)));
    row->SetText(SongRowText(local.title, local.subtitle));
    if (!local.composer.IsEmpty())
        row->SetDetailText(local.composer);

    const ClsPointer<ClsView> self = GetThis();
    const bool previewing = local.m_id == m_preview_song;
    ClsDownloadManager* downloads = ClsDownloadManager::GetSingleton();
    // Tested before the downloaded flag, because a song being updated may still carry that flag,
    // and its row has to offer the cancel button.
    if (downloads->IsDownloading(local.directory)) {
        row->SetButton(item.local, true, stop_icon, red_colour, self, Callback(&ClsPurchaseListView::OnCancelDownload));
        // Lets OnDownloadProgress find this row and move its bar without a rebuild.
        m_downloads.Insert(local.directory, row);
        unsigned long done = 0, total = 0;
        if (downloads->GetProgress(local.directory, done, total))
            ShowProgress(*row, done, total);
        // A downloading row has no button to stop a preview, so the preview ends here.
        if (previewing)
            StopPreview();
    } else if (local.downloaded) {
        // Any difference in version counts, for example 2 here and 3 on the server, and the update
        // button then takes the place of the preview button.
        if (local.version != server.version)
            row->SetButton2(item.local, true, refresh_icon, yellow_colour, self, Callback(&ClsPurchaseListView::OnDownload));
        else if (previewing)
            row->SetButton2(item.local, true, stop_icon, red_colour, self, Callback(&ClsPurchaseListView::OnStopPreview));
        else
            row->SetButton2(item.local, true, preview_icon, green_colour, self, Callback(&ClsPurchaseListView::OnPreview));
        row->SetButton(item.local, true, info_icon, blue_colour, self, Callback(&ClsPurchaseListView::OnInfo));
        // Downloaded songs alone can be clicked, which matches the test at the start of PlaySong.
        row->SetSelectable(true);
    } else {
        if (previewing)
            row->SetButton2(item.local, true, stop_icon, red_colour, self, Callback(&ClsPurchaseListView::OnStopPreview));
        else
            row->SetButton2(item.local, true, preview_icon, green_colour, self, Callback(&ClsPurchaseListView::OnPreview));
        row->SetButton(item.local, true, download_icon, blue_colour, self, Callback(&ClsPurchaseListView::OnDownload));
    }
    row->m_tag = eSongRow;
    return row;
}

void ClsPurchaseListView::AddGroupRows(const ClsArray<purchaseListItem>& items)
{
    // The map serves as a set: two songs with the genre "Gospel" give one row. A song can add
    // several themes but just one genre or key, and empty texts add nothing.
    ClsMap<ClsString, ClsString> groups;
    auto note = [&groups](const ClsString& text) {
        if (!text.IsEmpty())
            groups.Insert(text, text);
    };
    for (unsigned long i = 0; i < items.GetCount(); i++) {
        const ClsSongSimple* song = items[i].server->m_pSong.GetData();
        if (song == nullptr)
            continue;
        if (m_search_type == eGenre)
            note(song->genre);
        else if (m_search_type == eKey)
            note(song->key);
        else
            for (auto* theme = song->themes.GetHead(); theme != nullptr; theme = theme->m_next)
                note(theme->m_value);
    }
    ClsArray<ClsString> texts;
    for (const auto* node = groups.GetFirst(); node != nullptr; groups.GetNext(node))
        texts.Add(node->m_value);
    if (texts.GetCount() > 1)
        texts.Sort(CompareStrings, 0, texts.GetCount() - 1);
    for (unsigned long i = 0; i < texts.GetCount(); i++) {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
        row->SetText(texts[i]);
        row->SetIcon(1);
        row->SetSelectable(true);
        row->m_tag = eGroupRow;
        AddRow(row);
    }
}

// ---- Search ----

ClsPointer<ClsSongSimple> ClsPurchaseListView::SearchedSong(const ClsArrangementSimple& arrangement) const
{
    const ClsArrangementSimpleSet& server = ClsDataManager::GetSingleton()->GetServerDefaultArrangements();
    // The rows hold local arrangements, which were loaded without texts, so the search goes to the
    // server's record with the same id. The row's own song is used when the server's list has no
    // such record.
    const auto* node = server.Lookup(arrangement.m_id);
    if (node != nullptr && node->m_value)
        return node->m_value->m_pSong;
    return arrangement.m_pSong;
}

bool ClsPurchaseListView::Refilter()
{
    if (m_pSearchRow)
        m_pSearchRow->SetHintText(m_search_type == eLyrics ? "Search by lyrics" : "Search by title");
    const ClsArray<ClsPointer<ClsTableRowView>>* rows = nullptr;
    if (!GetRows(2, rows))
        return true;
    HoldChanges();
    const ClsSongSimple::eSearchType search = translateSearchType(m_search_type);
    bool previewShown = false;
    // The first pass only decides and counts, so that the cheaper way of applying the result can
    // be chosen before the first row changes.
    std::vector<char> shown(rows->GetCount());
    unsigned long changes = 0;
    for (unsigned long i = 0; i < rows->GetCount(); i++) {
        const ClsPointer<ClsTableRowView>& row = (*rows)[i];
        auto* song = dynamic_cast<ClsPurchaseRowView*>(row.GetData());
        if (song == nullptr || !song->m_pArrangement) {
            // A row that is no song row keeps its present state and does not count as a change.
            shown[i] = !row->GetParent().IsNull();
            continue;
        }
        const ClsPointer<ClsSongSimple> searched = SearchedSong(*song->m_pArrangement);
        shown[i] = searched && searched->passesFilter(m_search_text, search);
        previewShown |= shown[i] && searched->m_id == m_preview_song;
        // A row is attached to a parent exactly while it is visible, so this counts the rows that
        // have to flip: 300 rows of which 10 differ give 10.
        changes += shown[i] != !row->GetParent().IsNull();
    }
    // Many flips are applied in one pass over the child list, a few are done row by row.
    if (changes > s_refilter_batch) {
        ReattachRows(shown);
    } else if (changes > 0) {
        for (unsigned long i = 0; i < rows->GetCount(); i++)
            ShowRow((*rows)[i], shown[i] != 0);
    }
    FinishedRows();
    // Unlike in AddSongRows, a row hidden by the filter does not count as shown, so its preview
    // ends. The rebuild cannot come back here for the same preview, as StopPreview has set the id
    // to 0.
    if (m_preview_song != 0 && !previewShown) {
        StopPreview();
        ReloadAll();
    }
    return true;
}

// Rebuilds the scroll view's child list in the order of the sections: header, rows, footer.
// Section 2 follows shown, which needs one entry per row there; the views of the other sections
// stay as visible as they were.
void ClsPurchaseListView::ReattachRows(const std::vector<char>& shown)
{
    std::vector<ClsPointer<ClsView>> attached;
    auto keep = [&attached](const ClsPointer<ClsView>& view, bool show) {
        if (view && show)
            attached.push_back(view);
    };
    for (unsigned long s = 0; s < m_sections.GetCount(); s++) {
        const ClsTableSection& section = m_sections[s];
        keep(section.m_header, !section.m_header.IsNull() && !section.m_header->GetParent().IsNull());
        for (unsigned long r = 0; r < section.m_rows.GetCount(); r++) {
            const ClsPointer<ClsTableRowView>& row = section.m_rows[r];
            keep(row, s == 2 ? shown[r] != 0 : !row->GetParent().IsNull());
        }
        keep(section.m_footer, !section.m_footer.IsNull() && !section.m_footer->GetParent().IsNull());
    }
    // The parents tell which views are visible, and emptying the scroll view clears them, so the
    // loop above has to finish first.
    GetScrollView().RemoveAllChilds();
    for (const ClsPointer<ClsView>& view : attached)
        GetScrollView().AddChild(view);
}

bool ClsPurchaseListView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> changed;
    if (!GetRow(section, row, changed))
        return true;
    switch (changed->m_tag) {
    case eSearchRow:
        m_search_text = m_pSearchRow->GetEditText();
        // The text is kept at once, but the filter waits for the timer so that fast typing does
        // not run it over the whole list again and again.
        StartSearchTimer();
        break;
    case eSearchTypeRow: {
        const auto chosen = static_cast<eSearchType>(static_cast<ClsTableToggleRowView&>(*changed).GetValue());
        StopSearchTimer();
        // Compares the old kind with the new one, so it must run before m_search_type is replaced.
        // Title to Lyrics keeps the rows and refilters; Title to Genre or Genre to Key needs other
        // rows. It is posted because a rebuild drops the toggle row whose change is being handled.
        Post(SearchNeedsTextFilter(m_search_type) && SearchNeedsTextFilter(chosen) ? eRefilter : eRebuild);
        m_search_type = chosen;
        break;
    }
    case eModeRow:
        m_download_type = static_cast<eDownloadType>(static_cast<ClsTableToggleRowView&>(*changed).GetValue());
        StopSearchTimer();
        Post(eRebuild);
        break;
    default:
        break;
    }
    return true;
}

void ClsPurchaseListView::OnMessage(int id, void*)
{
    if (id == eWaitingRows) {
        // If something else has called ReloadAll since the message was posted, the rows are there
        // already and building them twice would be wasted work.
        if (m_rows_waiting)
            ReloadAll();
        return;
    }
    // Makes the timer fire once per start. A waiting refilter may be dropped here, since a
    // refilter or a rebuild uses the latest search text anyway.
    StopSearchTimer();
    if (id == eRefilter)
        Refilter();
    else if (id == eRebuild)
        ReloadAll();
}

// ---- Clicks ----

bool ClsPurchaseListView::OnRowSelected(unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> clicked;
    if (!GetRow(section, row, clicked))
        return true;
    switch (clicked->m_tag) {
    case eStoreRow:
        openURL("https://" + g_host + "/store");
        break;
    case eAccountRow:
        // Both the refresh and the login need the network, so this is tested before the session
        // decides between them.
        if (!networkAvailable()) {
            ClsMessageView::ShowText("Network offline", "Please connect to internet and try again.");
        } else if (ClsSession::GetCurrentSession()->m_id != 0) {
            ClsDataManager::GetSingleton()->CheckStillLoggedIn();
            ClsDataManager::GetSingleton()->OnChangeUser();
        } else if (ClsView::s_pDefaultModal) {
            ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
            form->Init(false);
            // The form reports back through one of these two methods, and both take it off the
            // modal host again.
            form->SetCallback(GetThis(), Callback(&ClsPurchaseListView::OnLogin),
                              Callback(&ClsPurchaseListView::OnCancel));
            ClsView::s_pDefaultModal->PushModal(form->GetThis());
        }
        break;
    case eSongRow:
        if (auto* song = dynamic_cast<ClsPurchaseRowView*>(clicked.GetData()); song != nullptr && song->m_pArrangement)
            PlaySong(*song);
        break;
    case eGroupRow:
        OpenGroup(static_cast<ClsTableTextRowView&>(*clicked).GetText());
        break;
    default:
        break;
    }
    return true;
}

// The rows carry a light form of the arrangement; playing, downloading and the info page need the
// full one, which is read by id at that moment. An unknown id gives an empty handle, so callers
// test it.
ClsPointer<ClsArrangement> ClsPurchaseListView::LoadFull(long long id)
{
    ClsArrangementSet set(false);
    set.setInclude(true, true);
    ClsPointer<ClsArrangement> arrangement;
    if (!set.LoadById(id, arrangement))
        return ClsPointer<ClsArrangement>();
    return arrangement;
}

void ClsPurchaseListView::PlaySong(const ClsPurchaseRowView& row)
{
    const ClsPointer<ClsSongSimple>& song = row.m_pArrangement->m_pSong;
    if (!song || !song->downloaded)
        return;
    ClsPointer<ClsArrangement> arrangement = LoadFull(row.m_pArrangement->m_id);
    if (!arrangement)
        return;
    // The flag in the database may outlive the files, so the disk is checked before playing. The
    // playing page opens if it accepts the arrangement.
    if (arrangement->m_pSong && arrangement->m_pSong->filesOK(g_directoryContent)) {
        if (ClsPlayingView::s_pSingleton != nullptr && ClsPlayingView::s_pSingleton->AddArrangement(arrangement) &&
            ClsInternalView::s_pSingleton)
            ClsInternalView::s_pSingleton->m_pages.ShowRight(GetThis());
        return;
    }
    // The files are gone, so the flag is cleared and saved before ReloadAll, which reads the local
    // records again and then offers the download. The row passed in stays alive through the
    // rebuild because OnRowSelected holds a handle to it.
    song->downloaded = false;
    song->Update();
    ClsDataManager::GetSingleton()->OnChangeSong();
    ClsMessageView::ShowText("Error", "Some songs files are missing. Please download again from the Velmora store.");
    ReloadAll();
}

void ClsPurchaseListView::OpenGroup(const ClsString& text)
{
    const ClsSongSimple::eSearchType search = translateSearchType(m_search_type);
    ClsArrangementSimpleSet group(false);
    // A group inside a drill-down list is cut from that list's own songs. At the top level the
    // tests below mirror those in CollectEntries and must change with them, or a group would open
    // with other songs than the list it came from.
    if (IsDrillDown()) {
        for (const auto* node = m_songs.GetFirst(); node != nullptr; m_songs.GetNext(node))
            if (node->m_value && node->m_value->m_pSong && node->m_value->m_pSong->passesFilter(text, search))
                group.Insert(node->m_key, node->m_value);
    } else {
        ClsArrangementSimpleSet local(false);
        local.setInclude(true, false);
        local.m_texts = false;
        local.Load(ClsDataCondition());
        const ClsArrangementSimpleSet& server = ClsDataManager::GetSingleton()->GetServerDefaultArrangements();
        for (const auto* node = server.GetFirst(); node != nullptr; server.GetNext(node)) {
            const auto* mine = local.Lookup(node->m_key);
            if (mine == nullptr || !node->m_value || !node->m_value->m_pSong)
                continue;
            const ClsPointer<ClsSongSimple>& stored = mine->m_value->m_pSong;
            if (m_download_type == eDownloaded && !(stored && stored->downloaded))
                continue;
            if (node->m_value->m_pSong->passesFilter(text, search))
                group.Insert(node->m_key, node->m_value);
        }
    }
    ClsString title(m_search_type == eGenre ? "Genre: " : m_search_type == eKey ? "Key: " : "Theme: ");
    title += text;
    ClsPointer<ClsPurchaseListView> list(new ClsPurchaseListView);
    // Set before Init so that the new list has the same loop from the start. The mode is passed
    // along as well, because a drill-down list has no mode row to choose it.
    list->SetMessageLoop(m_pLoop);
    list->Init(group, title, m_download_type);
    PushOnParentStack(list);
}

bool ClsPurchaseListView::PushOnParentStack(ClsPointer<ClsStackableView> view)
{
    auto* stack = dynamic_cast<ClsStackView*>(GetParent().GetData());
    // An empty view or a parent that is no stack gives false and leaves the screen as it is.
    if (stack == nullptr || !view)
        return false;
    return stack->PushView(view, GetThis().DynamicCast<ClsStackableView>());
}

// ---- Row buttons ----

ClsPurchaseRowView* ClsPurchaseListView::RowOf(const ClsPointer<ClsView>& sender)
{
    if (!sender)
        return nullptr;
    // The buttons are direct children of their row, so the sender's parent is the row.
    auto* row = dynamic_cast<ClsPurchaseRowView*>(sender->GetParent().GetData());
    return row != nullptr && row->m_pArrangement ? row : nullptr;
}

bool ClsPurchaseListView::OnPreview(ClsPointer<ClsView> sender)
{
    ClsPurchaseRowView* row = RowOf(sender);
    if (row == nullptr || !row->m_pArrangement->m_pSong)
        return true;
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    // A preview is refused while an arrangement plays, so the two do not sound together.
    if (player != nullptr && player->isPlaying()) {
        ClsMessageView::ShowText("Velmora", "Please stop playback before listening to previews.");
        return false;
    }
    const ClsSongSimple& song = *row->m_pArrangement->m_pSong;
    // A preview that could not be fetched has ended: its row shows the play button again.
    ClsPreviewPlayer::GetSingleton()->SetFailed(this, [this] { OnStopPreview(ClsPointer<ClsView>()); });
    ClsPreviewPlayer::GetSingleton()->Play(song.version, song.directory);
    // Set before the rebuild, because BuildSongRow compares it with the song's id to give this row
    // the stop button. The song is read through the old row, which the rebuild replaces.
    m_preview_song = song.m_id;
    ReloadAll();
    return true;
}

bool ClsPurchaseListView::OnStopPreview(ClsPointer<ClsView>)
{
    StopPreview();
    ReloadAll();
    return true;
}

bool ClsPurchaseListView::OnDownload(ClsPointer<ClsView> sender)
{
    ClsPurchaseRowView* row = RowOf(sender);
    if (row == nullptr)
        return true;
    ClsPointer<ClsArrangement> arrangement = LoadFull(row->m_pArrangement->m_id);
    // Serves the update button as well as the download button. The rows are rebuilt only if the
    // download manager takes the song; otherwise nothing about them has changed.
    if (arrangement && ClsDownloadManager::GetSingleton()->AddSong(arrangement))
        ReloadAll();
    return true;
}

bool ClsPurchaseListView::OnCancelDownload(ClsPointer<ClsView> sender)
{
    if (ClsPurchaseRowView* row = RowOf(sender)) {
        ClsPointer<ClsArrangement> arrangement = LoadFull(row->m_pArrangement->m_id);
        if (arrangement)
            ClsDownloadManager::GetSingleton()->CancelSong(arrangement);
    }
    // Runs even if there was nothing to cancel, so a cancel button left over from a finished
    // download goes away.
    ReloadAll();
    return true;
}

bool ClsPurchaseListView::OnInfo(ClsPointer<ClsView> sender)
{
    ClsPurchaseRowView* row = RowOf(sender);
    if (row == nullptr)
        return true;
    ClsPointer<ClsArrangement> arrangement = LoadFull(row->m_pArrangement->m_id);
    if (arrangement)
        PushOnParentStack(MakeSongInfoView(arrangement));
    return true;
}

bool ClsPurchaseListView::OnEdit(ClsPointer<ClsView>)
{
    ClsPointer<ClsStackableView> screen = MakeEditSongsView();
    if (screen && ClsInternalView::s_pSingleton)
        ClsInternalView::s_pSingleton->m_panel.PopupView(screen, GetThis().DynamicCast<ClsStackableView>());
    return true;
}

void ClsPurchaseListView::ClosePresenter(const ClsPointer<ClsView>& sender)
{
    // The sender is the login form and its parent the view that presents it; a form that is no
    // longer shown has no parent and is left alone.
    if (sender && !sender->GetParent().IsNull())
        sender->GetParent()->PopModal();
}

bool ClsPurchaseListView::OnLogin(ClsPointer<ClsView> sender)
{
    ClosePresenter(sender);
    // The text of the account row depends on the session, so a login needs a rebuild.
    ReloadAll();
    return true;
}

bool ClsPurchaseListView::OnCancel(ClsPointer<ClsView> sender)
{
    ClosePresenter(sender);
    // A cancelled login changes no row, so marking the view as changed is enough.
    SetChanged(true);
    return true;
}

// ---- Notifications ----

void ClsPurchaseListView::OnDataRequest()
{
    // The flag, not the spinner itself, records the request: a rebuild in the meantime reads it in
    // PlaceSpinner and puts the spinner back.
    m_data_requested = true;
    if (!IsSpinnerShown())
        AddChild(MemberHandle(m_spinner));
    SetChanged(true);
}

void ClsPurchaseListView::OnDataChange()
{
    // Cleared on both paths below, so the spinner goes even if the batch brought nothing, unless
    // the rows are still waiting to be built.
    m_data_requested = false;
    // A batch that brought nothing (the connection failed) leaves every row as it is.
    if (ClsDataManager::GetSingleton()->NothingChanged()) {
        PlaceSpinner();
        SetChanged(true);
        return;
    }
    ReloadAll();
}

void ClsPurchaseListView::OnDownloadStart(const ClsArrangement&)
{
    // The rebuild gives the song its cancel button and enters its row in m_downloads, which the
    // progress calls depend on.
    ReloadAll();
}

void ClsPurchaseListView::OnDownloadProgress(const ClsArrangement& arrangement, unsigned long done,
                                             unsigned long total)
{
    if (!arrangement.m_pSong)
        return;
    // Moves the bar of one row and rebuilds nothing, as these calls can come often. A song with no
    // row in this list is ignored.
    if (ClsPointer<ClsPurchaseRowView> row = DownloadRow(arrangement.m_pSong->directory))
        ShowProgress(*row, done, total);
}

void ClsPurchaseListView::OnDownloadFinish(const ClsArrangement&)
{
    ReloadAll();
}

void ClsPurchaseListView::OnDownloadFailed(const ClsArrangement&)
{
    // A failed download is no longer running, so BuildSongRow goes by the stored record again and
    // offers preview and download, or the buttons of the copy that was there before.
    ReloadAll();
}

bool ClsPurchaseListView::OnShow(bool shown)
{
    // Only a playing preview makes hiding change the rows (its stop button goes).
    if (!shown && m_preview_song != 0) {
        // The preview id has to be 0 before the rebuild, or the row would get its stop button
        // again.
        StopPreview();
        ReloadAll();
    }
    return true;
}

bool ClsPurchaseListView::OnPopView(ClsPointer<ClsStackableView>)
{
    // The page that was on top may have changed the songs, so the rows are read again.
    ReloadAll();
    return true;
}

bool ClsPurchaseListView::OnResize(int width, int height)
{
    m_spinner.SetPosition(0, 0);
    // The spinner covers the whole list, so it follows the list's size even while it is not shown.
    m_spinner.SetSize(width, height);
    PlaceSpinner();
    return ClsTableView::OnResize(width, height);
}
