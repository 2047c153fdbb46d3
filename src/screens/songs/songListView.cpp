// The song list and chooser (see songListView.h).
#include "songListView.h"

#include "coreControl.h"
#include "internalView.h"
#include "songInfoView.h"
#include "songLibrary.h"
#include "widgets/controlRows.h"
#include "widgets/messageView.h"

#include <set>

namespace {

// Builds the list of songs or arrangements, narrows it and passes a choice on. ReloadAll loads the
// database into m_items and the rows: section 0 holds the search controls, section 1 the songs or,
// for a key or theme search, the groups. Changes to the controls set the search members first and
// then go through the timer or a message to OnMessage, which either refilters the existing rows or
// rebuilds them. Selecting a group opens a second list of this same class with m_drill set. Song
// rows and m_items must stay in step, because a click is resolved by its index.
const ClsColour& GreyText()
{
    static const ClsColour grey(static_cast<unsigned char>(128), static_cast<unsigned char>(128),
                                static_cast<unsigned char>(128));
    return grey;
}

// The greyed shade of the theme colour the toggle's items take.
ClsColour ToggleColour()
{
    // Only the hue is taken from the theme colour; saturation and brightness are replaced by 0.1
    // and 0.5.
    float hue = 0, saturation = 0, brightness = 0;
    ClsView::s_main_colour.getHSB(hue, saturation, brightness);
    return ClsColour(hue, 0.1f, 0.5f);
}

}  // namespace

void ClsSongListRowView::Show(const ClsPointer<ClsArrangementSimple>& arrangement, ClsPointer<ClsView> target,
                              ClsViewCallback info)
{
    // The song is dereferenced without a test; AddSongRows leaves out arrangements that have none.
    const ClsSongSimple& song = *arrangement->m_pSong;
    m_pArrangement = arrangement;
    SetText(song.title);
    // A named arrangement shows its name, an unnamed one the song's subtitle.
    SetDetailText(arrangement->name.IsEmpty() ? song.subtitle : arrangement->name);
    // Set in both cases, because a row used before may still carry the grey of the song it showed
    // last.
    SetTextColour(song.downloaded ? DefaultTextColour() : GreyText());
    SetSelectable(true);
    Reuse();
    // A row shown before keeps its button and callback. The callback needs no update for a new
    // song, as OnInfo reads m_pArrangement from the row when the button is pressed.
    if (!m_end_view.IsNull())
        return;
    ClsPointer<ClsIconView> button(new ClsIconView());
    button->Init("material_icons.ttf");
    button->SetSize(25, 25);
    button->SetIcon(ClsSongListView::s_info_icon);
    button->ClearBackground();
    button->SetCallback(target, info);
    SetEndView(button);
}

ClsSongListView::ClsSongListView() = default;

ClsSongListView::~ClsSongListView()
{
    ClsMessageTarget::Free();
    m_timer.Stop();
}

bool ClsSongListView::Init(bool arrangements)
{
    EnsureHandle(*this);
    // From here on OnDownloadFinish and OnDataChange rebuild the list; before this they do
    // nothing.
    m_initialised = true;
    m_drill = false;
    m_arrangements = arrangements;
    SetTitle(arrangements ? "Choose arrangement..." : "Choose song...");
    ReloadAll();
    ClsTableView::Init();
    return true;
}

bool ClsSongListView::Init(bool arrangements, int searchType, const ClsString& text)
{
    EnsureHandle(*this);
    m_initialised = true;
    // The mode, search type and text all have to be in place before ReloadAll, which picks the
    // kind of rows by them and tests each song against them.
    m_drill = true;
    m_arrangements = arrangements;
    m_search_type = searchType;
    m_search_text = text;
    SetTitle(text);
    ReloadAll();
    ClsTableView::Init();
    return true;
}

bool ClsSongListView::ReloadAll()
{
    // The rows of the last build are shown again rather than freed and made anew: freeing thousands of
    // rows and allocating as many again left the allocator merging their freed blocks all over a heap
    // larger than the processor's cache, which made a rebuild of 20,000 songs take far more than twice
    // the time of 10,000.
    const ClsArray<ClsPointer<ClsSongListRowView>> spare = FormerRows<ClsSongListRowView>(1);
    // Comes after the former rows were collected into spare, which holds on to them while the
    // table is emptied.
    RemoveAllRows();
    // Emptied together with the rows, so that an index from a click cannot meet the arrangements
    // of an earlier build.
    m_items.RemoveAll();

    ClsArrangementSimpleList list;
    list.SetInclude(!m_arrangements, m_arrangements);
    // Only the song list is limited to downloaded songs. An arrangement is listed even if its
    // song's files are gone, and its row is then grey.
    const ClsDataCondition songs = m_arrangements ? ClsDataCondition() : ClsDataCondition("downloaded=1");
    list.Load(ClsDataCondition(), songs, "Songs.title, name");
    if (!m_arrangements)
        KeepOneDefaultPerSong(list);

    // m_items stays empty on this path, which is how OnRowSelected recognises the hint row.
    if (list.IsEmpty()) {
        ClsPointer<ClsTableTextRowView> hint(new ClsTableTextRowView());
        hint->SetText(m_arrangements ? "Please first create an arrangement in the arrangements view..."
                                     : "Please first download songs from the songs view...");
        hint->SetSelectable(true);
        AddRow(hint);
        return FinishedRows();
    }

    // Added for a drill-down too, where it stays empty: the songs must be in section 1 in both
    // modes, since FormerRows, Refilter and OnRowSelected all use that number.
    AddSection();
    if (!m_drill)
        AddSearchRows();
    AddSection();
    if (m_drill || IsTextSearch(m_search_type))
        AddSongRows(list, spare);
    else
        AddGroupRows(list);
    AddSection();
    ClsPointer<ClsTableHeaderButtonView> gap(new ClsTableHeaderButtonView(false, ""));
    gap->SetText(" ");
    AddHeader(gap);
    return FinishedRows();
}

void ClsSongListView::AddSearchRows()
{
    const ClsColour colour = ToggleColour();
    ClsPointer<ClsTableToggleRowView> toggle(new ClsTableToggleRowView());
    toggle->SetText("Search by");
    toggle->SetToggleWidth(260);
    const char* const names[] = {"Title", "Lyrics", "Key", "Theme"};
    // The position of each name is its eSearchType value, "Key" being item 2 and eKey 2, so the
    // toggle's value and m_search_type convert by a plain cast. Keep both orders the same.
    for (unsigned long i = 0; i < 4; i++)
        toggle->SetItem(i, names[i], colour);
    toggle->SetValue(static_cast<unsigned long>(m_search_type));
    AddRow(toggle);
    // Key and theme searches are made by picking a group, so they get no text field.
    if (IsTextSearch(m_search_type)) {
        ClsPointer<ClsTableEditRowView> search(new ClsTableEditRowView());
        search->SetText(ClsString());
        search->SetHintText(SearchHint());
        search->SetEditText(m_search_text);
        search->SetChangeTime(s_search_change_ms);
        AddRow(search);
    }
    AddFooter(ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(false, false)));
}

void ClsSongListView::AddSongRows(const ClsList<ClsPointer<ClsArrangementSimple>>& arrangements,
                                  const ClsArray<ClsPointer<ClsSongListRowView>>& spare)
{
    // Counts the spare rows handed out. With 3 spare rows and 5 songs, the first three songs take
    // the old rows and the last two get new ones.
    unsigned long used = 0;
    for (auto* node = arrangements.GetHead(); node != nullptr; node = node->m_next) {
        const ClsPointer<ClsArrangementSimple>& arrangement = node->m_value;
        if (arrangement->m_pSong.IsNull())
            continue;
        // Each arrangement added here gets exactly one row below, and those skipped get neither,
        // so row n of section 1 belongs to m_items[n].
        m_items.Add(arrangement);
        ClsPointer<ClsSongListRowView> row = used < spare.GetCount() ? spare[used++] : ClsPointer<ClsSongListRowView>();
        if (row.IsNull()) {
            row = ClsPointer<ClsSongListRowView>(new ClsSongListRowView());
            row->SetThis(row);   // before the button takes the row as its parent
        }
        row->Show(arrangement, GetThis(), static_cast<ClsViewCallback>(&ClsSongListView::OnInfo));
        // A song that fails the search still gets its row, only hidden, so Refilter can bring it
        // back and the indexes do not shift.
        AddRow(row, Passes(*arrangement->m_pSong));
    }
}

void ClsSongListView::AddGroupRows(const ClsList<ClsPointer<ClsArrangementSimple>>& arrangements)
{
    // The set drops duplicates and puts the groups in order. Songs in the keys G, C and G give two
    // rows, C and G.
    std::set<ClsString> groups;
    for (auto* node = arrangements.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value->m_pSong.IsNull())
            continue;
        // Filled although the rows here are groups: a filled m_items tells OnRowSelected that this
        // is not the hint. Its indexes do not match the group rows.
        m_items.Add(node->m_value);
        const ClsSongSimple& song = *node->m_value->m_pSong;
        if (m_search_type == eKey) {
            // An empty key is kept as a group of its own, whereas empty themes are left out below.
            groups.insert(song.key);
        } else if (m_search_type == eTheme) {
            for (auto* theme = song.themes.GetHead(); theme != nullptr; theme = theme->m_next) {
                if (!theme->m_value.IsEmpty())
                    groups.insert(theme->m_value);
            }
        }
    }
    for (const ClsString& group : groups) {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView());
        row->SetText(group);
        row->SetIcon(1);
        row->SetSelectable(true);
        AddRow(row);
    }
}

bool ClsSongListView::Passes(const ClsSongSimple& song) const
{
    // A key group matches exactly, also the group of songs without a key (an empty search text would pass
    // every song).
    if (m_drill && m_search_type == eKey)
        return song.key == m_search_text;
    return song.passesFilter(m_search_text, static_cast<ClsSongSimple::eSearchType>(m_search_type));
}

bool ClsSongListView::Refilter()
{
    const ClsArray<ClsPointer<ClsTableRowView>>* rows = nullptr;
    // Leaves before HoldChanges when there is no section 1, so that changes are not held without
    // the FinishedRows that ends the pass.
    if (!GetRows(1, rows))
        return true;
    HoldChanges();
    for (unsigned long i = 0; i < rows->GetCount(); i++) {
        // The cast passes over rows of another kind, such as groups, which have no song to test.
        auto* row = dynamic_cast<ClsSongListRowView*>((*rows)[i].GetData());
        if (row != nullptr && !row->m_pArrangement.IsNull() && !row->m_pArrangement->m_pSong.IsNull())
            ShowRow((*rows)[i], Passes(*row->m_pArrangement->m_pSong));
    }
    return FinishedRows();
}

bool ClsSongListView::OnPopView(ClsPointer<ClsStackableView>)
{
    ReloadAll();
    return true;
}

bool ClsSongListView::OnRowSelected(unsigned long section, unsigned long row)
{
    // Tested before the section, because the hint row is added without the sections of a filled
    // list.
    if (m_items.IsEmpty())
        return OnHintSelected();
    if (section != 1)
        return true;
    // Has to come before m_items is indexed: here row counts groups, not songs.
    if (!m_drill && !IsTextSearch(m_search_type))
        return OnGroupSelected(row);
    ClsPointer<ClsArrangementSimple> arrangement = m_items[row];
    if (arrangement.IsNull() || arrangement->m_pSong.IsNull())
        return true;
    if (m_pTarget != nullptr) {
        // A drill-down takes itself off the stack before the owner hears of the choice; the
        // chooser beneath it is left to the owner.
        if (ClsStackView* stack = ParentStack(*this); m_drill && stack != nullptr)
            stack->PopView(GetThis());
        return m_pTarget->OnSongClicked(arrangement);
    }
    // Without an owner the song is played, provided its files are there. An arrangement can be
    // listed without them.
    if (arrangement->m_pSong->downloaded)
        PlayFromLibrary(arrangement);
    else
        ClsMessageView::Show("Songs", "Please download this song again from the Velmora store.");
    return true;
}

bool ClsSongListView::OnHintSelected()
{
    if (ClsStackView* stack = ParentStack(*this))
        stack->PopView(GetThis());
    if (!ClsInternalView::s_pSingleton.IsNull()) {
        ClsDataView& tabs = ClsInternalView::s_pSingleton->m_data;
        if (m_arrangements)
            tabs.ShowArrangements();
        else
            tabs.ShowSongs();
    }
    return true;
}

bool ClsSongListView::OnGroupSelected(unsigned long row)
{
    ClsPointer<ClsTableRowView> clicked;
    ClsStackView* stack = ParentStack(*this);
    if (stack == nullptr || !GetRow(1, row, clicked))
        return true;
    auto* group = dynamic_cast<ClsTableTextRowView*>(clicked.GetData());
    if (group == nullptr)
        return true;
    ClsPointer<ClsSongListView> list(new ClsSongListView());
    list->SetThis(list);
    // The new list reports to the same owner and loop, so a song picked there arrives as if picked
    // here.
    list->m_pTarget = m_pTarget;
    list->m_pLoop = m_pLoop;
    // The row's text is the search itself: clicking "G" under Key opens a list with type eKey and
    // text "G", which Passes compares with each song's key.
    list->Init(m_arrangements, m_search_type, group->GetText());
    stack->PushView(list, GetThis().DynamicCast<ClsStackableView>());
    return true;
}

bool ClsSongListView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> changed;
    if (section != 0 || !GetRow(section, row, changed))
        return true;
    if (auto* toggle = dynamic_cast<ClsTableToggleRowView*>(changed.GetData())) {
        const int type = static_cast<int>(toggle->GetValue());
        m_timer.Stop();
        // Worked out before m_search_type is overwritten, as it needs the old and the new type.
        // Title to Lyrics keeps the rows and only refilters; Lyrics to Key swaps songs for groups
        // and needs a rebuild.
        const bool refilter = IsTextSearch(m_search_type) && IsTextSearch(type);
        m_search_type = type;
        ClsPointer<ClsTableRowView> next;
        // The search field is the row right after the toggle, as AddSearchRows lays them out.
        if (refilter && GetRow(section, row + 1, next))
            if (auto* search = dynamic_cast<ClsTableEditRowView*>(next.GetData()))
                search->SetHintText(SearchHint());
        ClsMessageLoop* loop = Loop();
        if (loop == nullptr)
            return true;
        // The rebuild is posted rather than called, because ReloadAll removes the very toggle row
        // whose change is being handled.
        if (refilter)
            m_timer.Start(loop, this, 1, nullptr, s_refilter_ms);
        else
            loop->AddMessage(this, 0, nullptr, false, 0);
    } else if (auto* search = dynamic_cast<ClsTableEditRowView*>(changed.GetData())) {
        m_search_text = search->GetEditText();
        // Each further change starts the wait again, so the rows are filtered s_refilter_ms after
        // the last one and not for every change.
        m_timer.Stop();
        if (ClsMessageLoop* loop = Loop())
            m_timer.Start(loop, this, 1, nullptr, s_refilter_ms);
    }
    return true;
}

void ClsSongListView::OnMessage(int id, void*)
{
    // One tick is enough for a refilter, and a rebuild applies the current search itself, so
    // neither needs the timer any longer.
    m_timer.Stop();
    if (id == 1)
        Refilter();
    else if (id == 0)
        ReloadAll();
}

bool ClsSongListView::OnInfo(ClsPointer<ClsView> sender)
{
    // The sender is the icon button, whose parent is the song row that carries the arrangement.
    auto* row = sender.IsNull() ? nullptr : dynamic_cast<ClsSongListRowView*>(sender->GetParent().GetData());
    if (row != nullptr && !row->m_pArrangement.IsNull())
        ClsSongInfoView::PushFor(*this, row->m_pArrangement->m_id);
    return true;
}

// A chooser not opened yet is built when it opens.
void ClsSongListView::OnDownloadFinish(const ClsArrangement&)
{
    if (m_initialised)
        ReloadAll();
}

void ClsSongListView::OnDataChange()
{
    if (m_initialised && !ClsDataManager::GetSingleton()->NothingChanged())
        ReloadAll();
}

ClsMessageLoop* ClsSongListView::Loop() const
{
    // A loop set by the owner comes before the application's. Callers must expect null when there
    // is neither.
    if (m_pLoop != nullptr)
        return m_pLoop;
    return ClsApplication::GetSingleton() != nullptr ? &ClsApplication::GetSingleton()->m_messageLoop : nullptr;
}
