/*
 * Builds one group of rows per queue entry and keeps the arrangement player supplied with the row
 * after the one that sounds. The items hold only group and row indexes into m_rows, so a lookup
 * goes through GetRow or a bounds check. A choice comes in through SelectRow or MoveNextSection,
 * which hand the row to the player or, once the player is committed, keep it in m_lined_up. When
 * the player moves on, MoveToNextSection shifts the items by one and hands over the next row.
 * UpdateAll then derives labels and selectability from the items, so it has to follow a change to
 * them.
 */
#include "playingQueue.h"

#include "settings.h"

namespace {

using playing::Item;

// IsSongSection compares this with the whole name, while isTalkAllowed accepts a name that merely
// contains the talk text.
const char* const s_end_name = "End";
const char* const s_talk_name = "Soft Break Down";

// The default's type picks the type that is read: 0L reads a long, 0.5 a double.
template <class T>
T QueueSetting(const char* key, T value)
{
    ClsSettings::GetSingleton()->Get(key, value);
    return value;
}

// Asked only for entries without an arrangement. With no file and both colours still as
// default-constructed, the entry counts as a pause.
bool IsPicture(const ClsPlayingListEntry& entry)
{
    const colourRGB black;
    return !entry.m_picture.IsEmpty() || !(entry.m_colour_from == black) || !(entry.m_colour_to == black);
}

// Items built only to ask about or compare a row can leave the time at 0, because SameRow does not
// look at it.
Item At(unsigned long long section, unsigned long long row, playing::eMode mode, long long time = 0)
{
    Item item;
    item.m_section = section;
    item.m_row = row;
    item.m_mode = mode;
    item.m_time = time;
    return item;
}

}   // namespace

void ClsPlayingQueue::AddArrangement(const ClsPointer<ClsArrangement>& arrangement)
{
    ClsPlayingListEntry entry;
    entry.m_pArrangement = arrangement;
    AddEntry(entry);
}

// Appending leaves the group indexes held by the items as they were. LineUp clears the player, so
// it must not run while something plays; the new entry is then reached through MoveToNextSection.
void ClsPlayingQueue::AddEntry(const ClsPlayingListEntry& entry)
{
    m_queue.push_back(entry);
    ReloadAll();
    if (!Player()->isPlaying())
        LineUp();
}

// An empty queue returns early and leaves the player untouched.
void ClsPlayingQueue::ClearArrangements()
{
    if (m_queue.empty())
        return;
    m_queue.clear();
    // The preview has to be ended while m_preview still tells that there is one; the loop below
    // empties it in any case.
    if (!m_preview.IsEmpty()) {
        Player()->ClearPreview();
        m_preview.Empty(m_upcoming.m_mode);
    }
    Player()->Clear();
    // All items take over the mode of the next row, so the chosen mode survives the clearing and
    // LineUp finds it again when an entry is added.
    const eMode mode = m_upcoming.m_mode;
    for (Item* item : {&m_current, &m_upcoming, &m_lined_up, &m_position, &m_remembered, &m_preview})
        item->Empty(mode);
    m_preview_clicks = 0;
    ReloadAll();
}

void ClsPlayingQueue::ReloadAll()
{
    const bool extras = QueueSetting("alwaysShowExtraSections", 0L) != 0;
    m_rows.clear();
    for (const ClsPlayingListEntry& entry : m_queue) {
        // An arrangement without sections still gets its (empty) group, so that group n belongs to
        // queue entry n. MoveToNextSection relies on this when it compares a group index with
        // m_queue.size().
        std::vector<ClsPlayingQueueRow>& group = m_rows.emplace_back();
        if (!entry.m_pArrangement.IsNull()) {
            for (auto* node = entry.m_pArrangement->m_sections.GetHead(); node != nullptr; node = node->m_next) {
                ClsPlayingQueueRow& row = group.emplace_back();
                row.m_pArrangement = entry.m_pArrangement;
                row.m_pArrangementSection = node->m_value;
                row.m_pSection = node->m_value->m_pSection;
            }
            // Extra rows come after the arrangement's own ones. MoveToNextSection depends on that
            // order: an extra row right after the current position means that the arrangement has
            // run out.
            for (auto* node = entry.m_pArrangement->m_unused_sections.GetHead(); extras && node != nullptr;
                 node = node->m_next) {
                ClsPlayingQueueRow& row = group.emplace_back();
                row.m_pArrangement = entry.m_pArrangement;
                row.m_pSection = node->m_value;
                row.m_extra = true;
            }
            continue;
        }
        ClsPlayingQueueRow& row = group.emplace_back();
        row.m_kind = IsPicture(entry) ? ClsPlayingQueueRow::PictureRow : ClsPlayingQueueRow::PauseRow;
        if (row.m_kind == ClsPlayingQueueRow::PictureRow) {
            row.m_picture = entry.m_picture;
            row.m_colour_from = entry.m_colour_from;
            row.m_colour_to = entry.m_colour_to;
        }
    }
    // The new rows start unselectable and without a label, so they need a refresh at once.
    UpdateAll();
}

// An emptied item holds all-ones, which is never below a size, so it gives null like an index past
// the end. The pointer holds until the next ReloadAll.
const ClsPlayingQueueRow* ClsPlayingQueue::GetRow(unsigned long long section, unsigned long long row) const
{
    if (section >= m_rows.size() || row >= m_rows[section].size())
        return nullptr;
    return &m_rows[section][row];
}

// The mode is applied to the copies in out, so the row keeps its own slot and section. When the
// row does not exist, out is left as it was.
bool ClsPlayingQueue::Translate(const Item& item, HandOver& out) const
{
    const ClsPlayingQueueRow* row = GetRow(item.m_section, item.m_row);
    if (row == nullptr)
        return false;
    out.arrangement = row->m_pArrangement;
    out.slot = row->m_pArrangementSection;
    out.section = row->m_pSection;
    out.picture = row->m_picture;
    out.from = row->m_colour_from;
    out.to = row->m_colour_to;
    out.volume = playing::TranslateSection(item.m_mode, out.arrangement, out.slot, out.section,
                                           QueueSetting("talkVolume", 0.5));
    return true;
}

// Only asks the player: the translated volume is dropped. UpdateAll calls this for every row at
// each refresh.
bool ClsPlayingQueue::CanFollow(const Item& item) const
{
    HandOver h;
    return Translate(item, h) && Player()->CanBeNextSection(h.arrangement, h.slot, h.section, h.picture, h.from, h.to);
}

// The section volume goes to the player only with a hand-over, so that asking about a row never changes
// what sounds.
bool ClsPlayingQueue::HandNext(const Item& item)
{
    HandOver h;
    if (!Translate(item, h) || !Player()->SetNextSection(h.arrangement, h.slot, h.section, h.picture, h.from, h.to))
        return false;
    Player()->SetVolume(h.volume);
    return true;
}

// Looks at the row's own section, before the mode replaces it. Picture and pause rows have no
// section and give false.
bool ClsPlayingQueue::IsSongSection(const Item& item, const char* name) const
{
    const ClsPlayingQueueRow* row = GetRow(item.m_section, item.m_row);
    return row != nullptr && !row->m_pSection.IsNull() && row->m_pSection->name == name;
}

// Keeps the group of the next item but goes back to its first row: with the next item at group 2,
// row 5, the play is lined up at group 2, row 0. An emptied next item means group 0.
void ClsPlayingQueue::LineUp()
{
    Player()->Clear();
    const unsigned long long section = m_upcoming.IsEmpty() ? 0 : m_upcoming.m_section;
    const eMode mode = m_upcoming.m_mode;
    for (Item* item : {&m_current, &m_lined_up, &m_remembered, &m_preview})
        item->Empty(mode);
    m_upcoming = At(section, 0, mode);
    m_position = m_upcoming;
    m_preview_clicks = 0;
    m_repeat = false;
    HandNext(m_upcoming);
    UpdateAll();
}

// A refused row returns before anything changes, also without a refresh of the labels.
bool ClsPlayingQueue::SelectRow(Item item)
{
    if (!CanFollow(item))
        return false;
    bool accepted = true;
    // The player's next section is fixed, so the choice waits in m_lined_up until
    // MoveToNextSection takes it. Choosing the fixed row itself withdraws a row that was waiting.
    if (Player()->isCommitted()) {
        if (item.SameRow(m_upcoming))
            m_lined_up.Empty(m_lined_up.m_mode);
        else
            m_lined_up = At(item.m_section, item.m_row, item.m_mode, ChangeTime());
        // A repeat goes before a lined-up row in MoveToNextSection, so it must end here or the
        // choice would not be played.
        m_repeat = false;
    } else if (Player()->isPlaying() && m_current.m_mode == playing::Talk && !m_current.IsEmpty()) {
        // A talk-over repeats until something else is chosen, so the choice starts now instead of
        // after the section. Only m_upcoming is set; m_current follows in MoveToNextSection.
        HandOver h;
        accepted = Translate(item, h) &&
                   Player()->StartSectionNow(h.arrangement, h.slot, h.section, h.picture, h.from, h.to);
        if (accepted) {
            Player()->SetVolume(h.volume);
            m_upcoming = At(item.m_section, item.m_row, item.m_mode, ChangeTime());
            m_repeat = false;
        }
    } else if (!HandNext(item)) {
        accepted = false;
    } else if (item.SameRow(m_upcoming)) {
        // The first choice of the playing row makes it next, the second keeps it repeating. With
        // row 3 playing and row 4 next, choosing row 3 sets m_upcoming to 3 ("Play & Repeat");
        // choosing it again finds it both next and current and sets m_repeat ("Keep Repeating").
        if (Player()->isPlaying() && item.SameRow(m_current))
            m_repeat = true;
    } else {
        m_upcoming = At(item.m_section, item.m_row, item.m_mode, ChangeTime());
        m_repeat = false;
    }
    UpdateAll();
    return accepted;
}

// Talk is left by choosing a row: the click uses the mode that was set before Talk.
playing::eMode ClsPlayingQueue::ClickMode() const
{
    return m_upcoming.m_mode == playing::Talk ? m_talk_return_mode : m_upcoming.m_mode;
}

bool ClsPlayingQueue::OnRowSelected(unsigned long long section, unsigned long long row)
{
    if (GetRow(section, row) == nullptr)
        return false;
    // The result is not passed on, since true only says that the row exists. The refresh after it
    // covers a refusal, where SelectRow returns without one.
    SelectRow(At(section, row, ClickMode()));
    UpdateAll();
    Player()->informControllerOfChange();
    return true;
}

void ClsPlayingQueue::SetMode(eMode mode)
{
    // Stored only on entering Talk. A second Talk would otherwise store Talk itself, and ClickMode
    // could no longer lead out of it.
    if (mode == playing::Talk && m_upcoming.m_mode != playing::Talk)
        m_talk_return_mode = m_upcoming.m_mode;
    SelectRow(At(m_upcoming.m_section, m_upcoming.m_row, mode));
}

// Walks from the next item until the player accepts a row; at either end of the queue it returns
// with nothing changed.
void ClsPlayingQueue::MoveNextSection(bool back)
{
    unsigned long long section = m_upcoming.m_section;
    unsigned long long row = m_upcoming.m_row;
    const eMode mode = m_upcoming.m_mode;
    while (GetRow(section, row) != nullptr) {
        if (back) {
            if (row > 0) {
                --row;
            } else if (section > 0) {
                --section;
                // With groups of 3 and 2 rows, going back from group 1, row 0 lands on group 0,
                // row 2. An empty group needs its own case, as size() - 1 would wrap around.
                row = m_rows[section].empty() ? 0 : m_rows[section].size() - 1;
            } else {
                return;
            }
        } else if (row + 1 < m_rows[section].size()) {
            ++row;
        } else if (section + 1 < m_rows.size()) {
            ++section;
            row = 0;
        } else {
            return;
        }
        const Item candidate = At(section, row, mode);
        // section and row have moved already, so the next turn goes on from the refused row.
        if (!CanFollow(candidate))
            continue;
        if (Player()->isCommitted()) {
            if (row + 1 < m_rows[section].size())
                m_lined_up = At(section, row + 1, mode);
            else if (section + 1 < m_rows.size())
                m_lined_up = At(section + 1, 0, mode);
            else
                m_lined_up.Empty(mode);
            m_repeat = false;
        } else if (HandNext(candidate)) {
            m_upcoming = At(section, row, mode, ChangeTime());
            m_repeat = false;
        }
        UpdateAll();
        return;
    }
}

// The old next item becomes current before a new one is worked out, so everything below that reads
// m_current means the row starting now.
void ClsPlayingQueue::MoveToNextSection()
{
    m_current = m_upcoming;
    m_preview.Empty(m_upcoming.m_mode);
    m_preview_clicks = 0;
    const ClsPlayingQueueRow* current = GetRow(m_current.m_section, m_current.m_row);
    // An extra row has no place in the arrangement's order, so m_position stays on the last own
    // row. If row 2 was followed by extra row 6, the play goes on with row 3.
    if (current == nullptr || !current->m_extra)
        m_position = m_current;

    // An arrangement without an End runs out after its last own row; the play then goes on as after an End.
    const ClsPlayingQueueRow* after = GetRow(m_position.m_section, m_position.m_row + 1);
    const bool talking = !m_current.IsEmpty() && m_current.m_mode == playing::Talk;
    // False after an End, after the last own row, and for pictures and pauses, which have no
    // section; the play then moves to the next entry. A talk-over goes on even on the last own
    // row, because it repeats.
    const bool arrangementGoesOn = m_current.IsEmpty() ||
                                   (current != nullptr && !current->m_pSection.IsNull() &&
                                    current->m_pSection->name != s_end_name &&
                                    (talking || (after != nullptr && !after->m_extra)));
    // The order of the tests is the precedence: repeat, lined-up row, the arrangement's own order,
    // next entry.
    if (m_repeat) {
        m_upcoming = m_current;
    } else if (!m_lined_up.IsEmpty()) {
        m_upcoming = m_lined_up;
        m_lined_up.Empty(m_lined_up.m_mode);
    } else if (arrangementGoesOn) {
        if (!m_current.IsEmpty() && !talking)
            m_upcoming = At(m_position.m_section, m_position.m_row + 1, m_position.m_mode);
        // else nothing current (the player stops below when nothing follows either), or the talk repeats
    } else if (m_current.m_section + 1 < m_queue.size()) {
        m_upcoming = At(m_current.m_section + 1, 0, m_current.m_mode);
    } else {
        // The last row still plays with nothing behind it. The next call makes this empty item
        // current, finds both empty and stops the player.
        m_upcoming.Empty(m_current.m_mode);
    }

    if (m_current.IsEmpty() && m_upcoming.IsEmpty()) {
        Player()->Stop(false);
    } else {
        // A picture or pause row holds the play when it becomes current; the row behind it is
        // handed over all the same.
        if (current != nullptr && current->m_kind != ClsPlayingQueueRow::ArrangementRow)
            Player()->Pause();
        // The time is read after the hand-over, as it is the player's end of section for the row
        // now lined up; until then m_upcoming carries 0 or an older time.
        if (GetRow(m_upcoming.m_section, m_upcoming.m_row) != nullptr && HandNext(m_upcoming))
            m_upcoming.m_time = ChangeTime();
    }
    UpdateAll();
}

// Shows the row as it is, without Translate: neither the mode's replacement section nor its volume
// takes part.
void ClsPlayingQueue::Preview(const Item& item)
{
    HandOver h;
    const ClsPlayingQueueRow* row = GetRow(item.m_section, item.m_row);
    if (row == nullptr)
        return;
    h.arrangement = row->m_pArrangement;
    h.slot = row->m_pArrangementSection;
    h.section = row->m_pSection;
    h.picture = row->m_picture;
    Player()->PreviewSection(h.arrangement, h.slot, h.section, h.picture, row->m_colour_from, row->m_colour_to,
                             m_preview_clicks);
}

void ClsPlayingQueue::OnRowClicked(unsigned long long section, unsigned long long row, long long now)
{
    if (Player()->isPlaying())
        return;
    const eMode mode = ClickMode();
    const Item clicked = At(section, row, mode);
    // With a click remembered at 1000, one at 1399 toggles the preview and one at 1400 counts as a
    // new single click.
    if (!m_remembered.IsEmpty() && now < m_remembered.m_time + s_double_click) {
        m_preview_clicks = 0;
        if (!m_preview.IsEmpty()) {
            m_preview.Empty(mode);
            Player()->ClearPreview();
        } else {
            m_preview = clicked;
            Preview(m_preview);
        }
    } else {
        // Must be worked out before m_remembered is overwritten. Slow clicks on the same row count
        // up 0, 1, 2 and so on, another row starts again at 0; Preview passes the count to the
        // player.
        m_preview_clicks = clicked.SameRow(m_remembered) ? m_preview_clicks + 1 : 0;
        m_remembered = At(section, row, mode, now);
        // While a preview is shown, a single click moves it to the clicked row.
        if (m_preview.IsEmpty()) {
            Player()->ClearPreview();
        } else {
            m_preview = clicked;
            Preview(m_preview);
        }
    }
    UpdateAll();
}

void ClsPlayingQueue::UpdateAll()
{
    // Lined-up and preview labels appear only for items in the mode being played; during a
    // talk-over that is the mode it will return to.
    const eMode shown = m_current.m_mode == playing::Talk ? m_talk_return_mode : m_current.m_mode;
    for (unsigned long long s = 0; s < m_rows.size(); ++s) {
        for (unsigned long long r = 0; r < m_rows[s].size(); ++r) {
            ClsPlayingQueueRow& row = m_rows[s][r];
            const Item here = At(s, r, m_upcoming.m_mode);
            row.m_selectable = CanFollow(here);
            auto at = [&](const Item& item) { return item.m_section == s && item.m_row == r; };
            // The first match wins, so a row that is both current and next gets the label of the
            // current one. During a talk-over the current row is not shown as playing.
            if (at(m_current) && m_current.m_mode != playing::Talk) {
                // SameRow includes the mode, so a playing row whose softer version comes next
                // still reads "Playing".
                if (m_upcoming.SameRow(m_current))
                    row.m_label = m_repeat ? "Keep Repeating" : "Play & Repeat";
                else if (row.m_kind == ClsPlayingQueueRow::PictureRow)
                    row.m_label = "Showing";
                else if (row.m_kind == ClsPlayingQueueRow::PauseRow)
                    row.m_label = "Pausing";
                else
                    row.m_label = "Playing";
            } else if (at(m_upcoming) && (m_upcoming.m_mode != playing::Talk || m_current.m_mode == playing::Talk)) {
                row.m_label = "Next";
            } else if (at(m_lined_up) && m_lined_up.m_mode == shown) {
                row.m_label = "Lined Up";
            } else if (at(m_preview) && m_preview.m_mode == shown) {
                row.m_label = "Preview";
            } else {
                row.m_label = ClsString();
            }
        }
    }
}

playing::eMode ClsPlayingQueue::getCurrentMode() const
{
    // While stopped, the upcoming row is the one that would be heard first, so its mode counts.
    return Player()->isPlaying() ? m_current.m_mode : m_upcoming.m_mode;
}

playing::eMode ClsPlayingQueue::getNextMode() const { return NextItem().m_mode; }

long long ClsPlayingQueue::getModeChangeTime() const { return NextItem().m_time; }

long long ClsPlayingQueue::ChangeTime() const { return static_cast<long long>(Player()->sectionEndClockTime()); }

// Searches the arrangement's own sections, then the unused ones, whether or not extra rows are
// shown. Find gives a position, so 0 is a match too.
bool ClsPlayingQueue::isTalkAllowed() const
{
    const Item& item = Player()->isPlaying() ? m_current : m_upcoming;
    const ClsPlayingQueueRow* row = GetRow(item.m_section, item.m_row);
    if (row == nullptr || row->m_pArrangement.IsNull())
        return false;
    const ClsString talk(s_talk_name);
    for (auto* node = row->m_pArrangement->m_sections.GetHead(); node != nullptr; node = node->m_next) {
        if (!node->m_value->m_pSection.IsNull() && node->m_value->m_pSection->name.Find(talk, false) >= 0)
            return true;
    }
    for (auto* node = row->m_pArrangement->m_unused_sections.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value->name.Find(talk, false) >= 0)
            return true;
    }
    return false;
}

bool ClsPlayingQueue::isEndNext() const { return IsSongSection(NextItem(), s_end_name); }

bool ClsPlayingQueue::canGoToEnd() const
{
    // An emptied item has an all-ones group and fails this test. Only the first End of the group
    // is considered.
    const Item& next = NextItem();
    if (next.m_section >= m_rows.size())
        return false;
    for (unsigned long long r = 0; r < m_rows[next.m_section].size(); ++r) {
        const Item end = At(next.m_section, r, next.m_mode);
        if (IsSongSection(end, s_end_name))
            return CanFollow(end);
    }
    return false;
}

bool ClsPlayingQueue::GoToEnd()
{
    // A copy, because SelectRow may overwrite the very item that NextItem refers to.
    const Item replaced = NextItem();
    if (replaced.m_section >= m_rows.size())
        return false;
    for (unsigned long long r = 0; r < m_rows[replaced.m_section].size(); ++r) {
        const Item end = At(replaced.m_section, r, replaced.m_mode);
        if (IsSongSection(end, s_end_name) && SelectRow(end)) {
            // Kept only once the End was accepted; resumeFromEnd selects this row again, in its
            // old mode.
            m_remembered = replaced;
            return true;
        }
    }
    return false;
}

// If End was next already when GoToEnd ran, the remembered row is the End itself and there is
// nothing to go back to.
bool ClsPlayingQueue::canResumeFromEnd() const
{
    return GetRow(m_remembered.m_section, m_remembered.m_row) != nullptr && !IsSongSection(m_remembered, s_end_name);
}

bool ClsPlayingQueue::resumeFromEnd() { return SelectRow(m_remembered); }
