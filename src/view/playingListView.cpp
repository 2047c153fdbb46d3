/*
 * Shows the play queue as a table and passes the user's operations on to it. Operations change
 * m_queue first; those that alter its contents then rebuild the table through ReloadAll, and the
 * others only refresh it through UpdateAll, some after scrolling to the row concerned. Table and
 * queue share no row objects: a section and row index means the same entry in both. That holds
 * only while the table is rebuilt after each change to the queue's groups.
 */
#include "playingListView.h"

#include "arrangement.h"
#include "clock.h"

#include <algorithm>

namespace {

const char* const s_list_icon_font = "material_icons.ttf";
constexpr int s_info_glyph = 0xE88E;
constexpr int s_extra_glyph = 0xE147;
constexpr int s_extra_icon_size = 25;

// Recognises a playing row by the exact text of the queue's label. A label reworded in the queue
// but not here would lose the highlight and the progress bar.
bool IsPlayingLabel(const ClsString& label)
{
    for (const char* text : {"Playing", "Showing", "Pausing", "Keep Repeating", "Play & Repeat"}) {
        if (label == text)
            return true;
    }
    return false;
}

float Hue(const ClsColour& colour)
{
    float h = 0, s = 0, b = 0;
    colour.getHSB(h, s, b);
    return h;
}

}   // namespace

ClsPlayingListView::~ClsPlayingListView()
{
    RemoveAllRows();
    ReleaseChanges();
}

void ClsPlayingListView::Init()
{
    SetTitle("Velmora");
    SetTitleColours(ClsColour(static_cast<unsigned char>(0), 0, 0), ClsColour(static_cast<unsigned char>(255), 255, 255));
    ClsTableView::Init();
}

bool ClsPlayingListView::AddArrangement(ClsPointer<ClsArrangement>& arrangement)
{
    m_queue.AddArrangement(arrangement);
    ReloadAll();
    return true;
}

bool ClsPlayingListView::AddPlaylistItems(ClsList<ClsPointer<ClsPlaylistItem>>& items)
{
    // Ids are gathered first so that one load serves the whole list. An id of 0 marks an item
    // without an arrangement.
    ClsList<long long> ids;
    for (auto* node = items.GetHead(); node != nullptr; node = node->m_next) {
        if (!node->m_value.IsNull() && node->m_value->idArrangement != 0)
            ids.AddTail(node->m_value->idArrangement);
    }
    ClsArrangementSet arrangements(false);
    arrangements.setInclude(true, true);
    arrangements.LoadByIds(ids);
    // Remembers which ids have already taken their object from the common set. For the ids 7, 9, 7
    // the first two entries use that set, and the third loads 7 again to get an object of its own.
    ClsMap<long long, bool> queued;
    for (auto* node = items.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.IsNull())
            continue;
        const ClsPlaylistItem& item = *node->m_value;
        ClsPlayingListEntry entry;
        if (item.idArrangement != 0) {
            if (queued.Lookup(item.idArrangement) == nullptr) {
                if (auto* found = arrangements.Lookup(item.idArrangement))
                    entry.m_pArrangement = found->m_value;
                // Noted even when the lookup found nothing, so a later item with the same id tries
                // its own load.
                queued.Insert(item.idArrangement, true);
            } else {
                ClsArrangementSet again(false);
                again.setInclude(true, true);
                ClsPointer<ClsArrangement> own;
                if (again.LoadById(item.idArrangement, own))
                    entry.m_pArrangement = own;
            }
        }
        entry.m_picture = item.background;
        longtoRGB(item.colourFrom, entry.m_colour_from);
        longtoRGB(item.colourTo, entry.m_colour_to);
        // Added even when no arrangement was found; the entry then carries just the picture name
        // and colours.
        m_queue.AddEntry(entry);
    }
    ReloadAll();
    return true;
}

bool ClsPlayingListView::ClearArrangements()
{
    if (!m_queue.HasArrangements())
        return true;
    m_queue.ClearArrangements();
    // Qualified because this class's own ScrollTo, which takes an item, hides the base method of
    // the same name.
    ClsTableView::ScrollTo(0);
    ReloadAll();
    SetChanged(true);
    return true;
}

void ClsPlayingListView::ReloadAll()
{
    // Every group of the queue gets one table section and every queued row one table row, in the
    // same order, even if the group is empty. UpdateAll and the scrolling methods depend on this
    // match of indices.
    RemoveAllRows();
    const auto& groups = m_queue.Rows();
    for (const auto& group : groups) {
        AddSection();
        ClsPointer<ClsPlayingListHeaderView> header(new ClsPlayingListHeaderView);
        // The first row speaks for the whole group. Without an arrangement there the header keeps
        // no text, no icon and a null m_pArrangement, which OnInfo checks for.
        const ClsPointer<ClsArrangement> arrangement = group.empty() ? ClsPointer<ClsArrangement>()
                                                                     : group.front().m_pArrangement;
        if (!arrangement.IsNull()) {
            if (!arrangement->m_pSong.IsNull())
                header->SetText(arrangement->m_pSong->title);
            header->SetDetailText(arrangement->name);
            header->m_pArrangement = arrangement;
            header->SetIcon(s_info_glyph, GetThis(), static_cast<ClsViewCallback>(&ClsPlayingListView::OnInfo));
        }
        AddHeader(header);
        for (const ClsPlayingQueueRow& queued : group) {
            ClsPointer<ClsPlayingListRowView> row;
            // The kind is tested before m_extra, because only the remaining rows are built from an
            // arrangement, either with a left-out section or with a slot.
            if (queued.m_kind == ClsPlayingQueueRow::PictureRow)
                row = ClsPointer<ClsPlayingListRowView>(
                    new ClsPlayingListRowView(queued.m_picture, queued.m_colour_from, queued.m_colour_to));
            else if (queued.m_kind == ClsPlayingQueueRow::PauseRow)
                row = ClsPointer<ClsPlayingListRowView>(new ClsPlayingListRowView());
            else if (queued.m_extra)
                row = ClsPointer<ClsPlayingListRowView>(new ClsPlayingListRowView(queued.m_pArrangement, queued.m_pSection));
            else
                row = ClsPointer<ClsPlayingListRowView>(
                    new ClsPlayingListRowView(queued.m_pArrangement, queued.m_pArrangementSection));
            if (queued.m_extra) {
                ClsPointer<ClsIconView> icon(new ClsIconView);
                icon->Init(s_list_icon_font);
                icon->SetIcon(s_extra_glyph);
                icon->ClearBackground();
                icon->SetSize(s_extra_icon_size, s_extra_icon_size);
                row->SetBeginView(icon);
            }
            AddRow(row, true);
        }
    }
    // Has to follow the loop: it finds the rows through GetRow and fills in labels, colours and
    // progress that the constructors leave unset.
    UpdateAll();
    FinishedRows();
}

// The pointer is not an owning one. ReloadAll removes all rows, so fetch it anew after a reload
// instead of keeping it.
ClsPlayingListRowView* ClsPlayingListView::Row(const Item& item) const
{
    ClsPointer<ClsTableRowView> row;
    if (item.IsEmpty() || !GetRow(static_cast<unsigned long>(item.m_section), static_cast<unsigned long>(item.m_row), row))
        return nullptr;
    return dynamic_cast<ClsPlayingListRowView*>(row.GetData());
}

void ClsPlayingListView::ScrollTo(const Item& item, bool toTop)
{
    ClsPointer<ClsTableRowView> row;
    if (item.IsEmpty() || !GetRow(static_cast<unsigned long>(item.m_section), static_cast<unsigned long>(item.m_row), row))
        return;
    if (toTop)
        ScrollRowToTop(row);
    else
        ScrollRowIntoView(row);
}

// Can be called at any time after a change, since it derives everything from the queue and the
// player and keeps no state of its own. The loops skip rows but never return early, so HoldChanges
// is matched by ReleaseChanges at the end.
void ClsPlayingListView::UpdateAll()
{
    HoldChanges();
    // Only the hue comes from the theme; saturation and brightness are fixed, so the three row
    // backgrounds keep their strength when the theme colours change.
    const ClsColour highlight(Hue(ClsView::s_main_colour), 0.7f, 0.8f);
    float hue = 0, saturation = 0, brightness = 0;
    ClsView::s_background_colour.getHSB(hue, saturation, brightness);
    const ClsColour queued(hue, saturation, 0.4f);
    const ClsColour previewed(Hue(ClsView::s_main_colour), 0.1f, 0.3f);
    const ClsColour lightGrey(static_cast<unsigned char>(192), 192, 192);
    const ClsColour darkGrey(static_cast<unsigned char>(96), 96, 96);
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetSingleton();
    const auto& groups = m_queue.Rows();
    // Bounded by both counts, so a table with fewer sections than the queue is not read past its
    // end.
    for (unsigned long s = 0; s < groups.size() && s < GetSectionCount(); ++s) {
        for (unsigned long r = 0; r < groups[s].size(); ++r) {
            ClsPointer<ClsTableRowView> handle;
            if (!GetRow(s, r, handle))
                continue;
            auto* row = dynamic_cast<ClsPlayingListRowView*>(handle.GetData());
            if (row == nullptr)
                continue;
            const ClsPlayingQueueRow& queuedRow = groups[s][r];
            row->SetSelectable(queuedRow.m_selectable);
            row->SetTextColour(queuedRow.m_selectable ? lightGrey : darkGrey);
            row->SetDetailTextColour(queuedRow.m_selectable ? highlight : darkGrey);
            const ClsString& label = queuedRow.m_label;
            // Compared by index with the queue's current item; it decides further down whether the
            // row may keep its progress.
            const bool current = m_queue.Current().m_section == s && m_queue.Current().m_row == r;
            if (IsPlayingLabel(label)) {
                row->SetBackground(highlight);
                // Replaces the highlight colour set above, which would be unreadable on a
                // background of the same colour.
                row->SetDetailTextColour(lightGrey);
                // Signed values let end - now drop below zero once a section has run past its end,
                // and max turns that into 0. With now 4000 and end 10000 the remaining time passed
                // on is 6000.
                const long long now = static_cast<long long>(player->currentTime());
                const long long start = static_cast<long long>(player->sectionStartTime());
                const long long end = static_cast<long long>(player->sectionEndTime());
                row->SetProgress(playing::ProgressFraction(now, start, end), static_cast<int>(std::max(0LL, end - now)),
                                 1.0);
            } else if (label == "Next" || label == "Lined Up") {
                row->SetBackground(queued);
            } else if (label == "Preview") {
                row->SetBackground(previewed);
            } else {
                row->ClearBackground();
            }
            // Comes after the label branches so that it also undoes progress given to a row with a
            // playing label that is not the current one. The current row is left alone whatever
            // its label.
            if (!current)
                row->SetProgress(0, 0, 1.0);
            row->SetExtraText(label);
        }
    }
    ReleaseChanges();
}

void ClsPlayingListView::LineUp()
{
    m_queue.LineUp();
    ScrollTo(m_queue.Upcoming(), false);
    // UpdateAll does not reset the current row's progress, so a bar left over from playing has to
    // be cleared here on all rows.
    for (unsigned long s = 0; s < GetSectionCount(); ++s) {
        for (unsigned long r = 0; r < GetRowCount(s); ++r) {
            Item item;
            item.m_section = s;
            item.m_row = r;
            if (ClsPlayingListRowView* row = Row(item))
                row->SetProgress(0, 0, 1.0);
        }
    }
    UpdateAll();
}

void ClsPlayingListView::MoveToNextSection()
{
    m_queue.MoveToNextSection();
    const Item& current = m_queue.Current();
    // The first row of a group goes to the top of the table; a later one is only brought into
    // view, so the list does not jump with each section.
    ScrollTo(current, current.m_row == 0);
    UpdateAll();
}

void ClsPlayingListView::MoveNextSection(bool back)
{
    // Copies taken before the move, to find out afterwards what it changed. If both the upcoming
    // and the lined-up row changed, the upcoming one is scrolled to; if neither did, the table
    // stays where it is.
    const Item upcoming = m_queue.Upcoming();
    const Item linedUp = m_queue.LinedUp();
    m_queue.MoveNextSection(back);
    if (!m_queue.Upcoming().SameRow(upcoming))
        ScrollTo(m_queue.Upcoming(), false);
    else if (!m_queue.LinedUp().SameRow(linedUp))
        ScrollTo(m_queue.LinedUp(), false);
    UpdateAll();
}

void ClsPlayingListView::SetMode(eMode mode)
{
    m_queue.SetMode(mode);
    UpdateAll();
}

bool ClsPlayingListView::SelectRow(Item item)
{
    // The rows are refreshed whether or not the queue accepted the row; the caller learns the
    // outcome from the result.
    const bool accepted = m_queue.SelectRow(item);
    UpdateAll();
    return accepted;
}

bool ClsPlayingListView::ShowHandedOver(bool accepted)
{
    if (accepted)
        ScrollTo(m_queue.LinedUp().IsEmpty() ? m_queue.Upcoming() : m_queue.LinedUp(), false);
    UpdateAll();
    return accepted;
}

bool ClsPlayingListView::GoToEnd()
{
    return ShowHandedOver(m_queue.GoToEnd());
}

bool ClsPlayingListView::resumeFromEnd()
{
    return ShowHandedOver(m_queue.resumeFromEnd());
}

bool ClsPlayingListView::OnRowClicked(unsigned long section, unsigned long row)
{
    m_queue.OnRowClicked(section, row, ClsClockMilliseconds());
    UpdateAll();
    return false;
}

bool ClsPlayingListView::OnRowSelected(unsigned long section, unsigned long row)
{
    const bool exists = m_queue.OnRowSelected(section, row);
    UpdateAll();
    return exists;
}

// ReloadAll registers this as the icon's callback, so the sender is the icon and its parent the
// header that holds the arrangement. A missing sender, another kind of parent, an empty header or
// no host gives false.
bool ClsPlayingListView::OnInfo(ClsPointer<ClsView> sender)
{
    auto* header = sender.IsNull() ? nullptr : dynamic_cast<ClsPlayingListHeaderView*>(sender->GetParent().GetData());
    if (header == nullptr || header->m_pArrangement.IsNull() || m_pHost == nullptr)
        return false;
    m_pHost->ShowArrangement(header->m_pArrangement);
    return true;
}
