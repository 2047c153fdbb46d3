// The arrangement's section list editor (see sectionListEditView.h).
#include "sectionListEditView.h"

#include "chordUtilities.h"
#include "recordScreen.h"
#include "settingsRows.h"
#include "widgets/messageView.h"

namespace {

// The node at index of list, or null past its end.
template <class T>
typename ClsList<ClsPointer<T>>::Node* NodeAt(const ClsList<ClsPointer<T>>& list, unsigned long index)
{
    // An index equal to the node count or beyond runs off the end: in a list of three, index 2
    // gives the last node and index 3 gives null. Callers must test the result.
    auto* node = list.GetHead();
    for (unsigned long i = 0; node != nullptr && i < index; ++i)
        node = node->m_next;
    return node;
}

} // namespace

bool ClsSectionRowView::OnSetCursor(int x, int, eCursor& cursor)
{
    // Left of the handle strip the cursor argument stays untouched and false is returned.
    if (x <= Width() - ClsTableEditView::s_handle_width)
        return false;
    cursor = eCursorHand;
    return true;
}

ClsPointer<ClsSectionRowView> CreateRowFromArrangementSection(ClsPointer<ClsArrangementSection>& slot)
{
    ClsPointer<ClsSectionRowView> row(new ClsSectionRowView);
    row->m_pArrangementSection = slot;
    row->SetText(arrangementSectionName(slot));
    ClsString firstLine = stripChords(slot->bestLyrics());
    // A negative result means there is no line break, so the whole text is kept as the detail
    // line.
    const long end = firstLine.Find("\n", false);
    if (end >= 0)
        firstLine = firstLine.Left(static_cast<unsigned long>(end));
    firstLine.Trim(false);
    if (!firstLine.IsEmpty())
        row->SetDetailText(firstLine);
    row->SetIcon(3);
    return row;
}

ClsPointer<ClsSectionRowView> CreateRowFromSection(ClsArrangement& arrangement, ClsPointer<ClsSection>& section)
{
    // The slot gets no id here. Save recognises a new slot by its id 0 and does not look for a
    // stored counterpart.
    ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection);
    slot->idArrangement = arrangement.m_id;
    slot->m_pArrangement = &arrangement;
    slot->idSection = section->m_id;
    slot->m_pSection = section;
    return CreateRowFromArrangementSection(slot);
}

bool ClsSectionListEditView::Init(ClsPointer<ClsArrangement> arrangement)
{
    m_pArrangement = arrangement;
    SetTitle("Sections");
    Restart();
    ClsTableEditView::Init();
    return true;
}

void ClsSectionListEditView::Restart()
{
    // Copy, flag and m_base must be renewed together: Follow decides by comparing m_base with the
    // arrangement's current slots, so a stale one would keep or discard drops wrongly.
    m_arrangement = *m_pArrangement;
    m_changed = false;
    m_base = IdsOf(m_pArrangement->m_sections);
    ReloadAll();
}

bool ClsSectionListEditView::Follow()
{
    // Without drops the copy is always retaken, even when the ids match, because names or pages
    // may differ. With drops the ids decide: a copy taken from slots 4, 7, 9 survives while those
    // are still the slots, but not once slot 7 is gone.
    if (m_pArrangement.IsNull() || (m_changed && IdsOf(m_pArrangement->m_sections) == m_base))
        return true;
    // Read before Restart, which clears the flag.
    const bool dropped = m_changed;
    Restart();
    if (dropped)
        ClsMessageView::Show("Error", "%s",
                             "The sections of this arrangement were changed on another computer, so the order "
                             "made here was not saved.");
    return !dropped;
}

bool ClsSectionListEditView::ReloadAll()
{
    // The order of the two groups matters: the drag methods take section 0 as the included slots
    // and any other as the song's sections.
    RemoveAllRows();
    AddSection();
    settingsRows::AddHeaderText(*this, "Included...");
    for (auto* node = m_arrangement.m_sections.GetHead(); node != nullptr; node = node->m_next)
        AddRow(CreateRowFromArrangementSection(node->m_value));
    settingsRows::AddFooterText(*this, "(Drag rows up to add sections. Drag rows down to delete sections.)");
    AddSection();
    settingsRows::AddHeaderText(*this, "Available...");
    if (!m_arrangement.m_pSong.IsNull()) {
        // Sections already in use are listed too, so that one can be added again, such as a
        // repeated chorus.
        for (auto* node = m_arrangement.m_pSong->sections.GetHead(); node != nullptr; node = node->m_next)
            AddRow(CreateRowFromSection(m_arrangement, node->m_value));
    }
    return FinishedRows();
}

bool ClsSectionListEditView::CanPickupRow(unsigned long section, unsigned long, bool& copy)
{
    // A song section is copied and stays on offer; an included slot is moved.
    copy = section != 0;
    return true;
}

ClsPointer<ClsTableRowView> ClsSectionListEditView::CopyRow(unsigned long section, unsigned long row)
{
    ClsPointer<ClsSectionRowView> copy;
    if (section != 0) {
        if (m_arrangement.m_pSong.IsNull())
            return {};
        auto* node = NodeAt(m_arrangement.m_pSong->sections, row);
        if (node == nullptr)
            return {};
        // Builds a new slot for each drag, so adding the same section twice gives two separate
        // slots.
        copy = CreateRowFromSection(m_arrangement, node->m_value);
    } else {
        auto* node = NodeAt(m_arrangement.m_sections, row);
        if (node == nullptr)
            return {};
        copy = CreateRowFromArrangementSection(node->m_value);
    }
    // CanDropRow is told just the target, so the slot being dragged is kept here for its insertion
    // test.
    m_pDragged = copy->m_pArrangementSection;
    return copy;
}

void ClsSectionListEditView::PickedRow(unsigned long section, unsigned long row, bool)
{
    m_pickedSection = section;
    m_pickedRow = row;
}

bool ClsSectionListEditView::CanDropRow(unsigned long section, unsigned long row, bool& remove)
{
    if (section != 0) {
        remove = true;
        // A song section dropped back among the available ones changes nothing and is allowed. An
        // included slot may leave only if the order still works without it.
        return m_pickedSection != 0 || m_arrangement.canDeleteSectionFromPosition(m_pickedRow);
    }
    if (m_pickedSection != 0)
        return m_arrangement.canInsertSection(m_pDragged, row);
    remove = false;
    return row == m_pickedRow || m_arrangement.canMoveSectionFromPosition(m_pickedRow, row);
}

void ClsSectionListEditView::DroppedRow(unsigned long, unsigned long, bool)
{
    // The slots are read back from the rows as they now stand, so adding, moving and removing
    // share one path and the arguments are not needed.
    ClsArrangementSectionList rebuilt;
    for (unsigned long i = 0; i < GetRowCount(0); ++i) {
        ClsPointer<ClsTableRowView> found;
        GetRow(0, i, found);
        auto* row = dynamic_cast<ClsSectionRowView*>(found.GetData());
        if (row == nullptr)
            continue;
        const ClsArrangementSection& source = *row->m_pArrangementSection;
        // A copy of its own, so that nothing the arrangement holds changes before Save; the pages are
        // shared, and the row follows the copy so that the id Save gives it is the row's too.
        ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection(source));
        // Points at the shared arrangement, not the working copy, because a successful Save hands
        // these slots over to it.
        slot->m_pArrangement = m_pArrangement.GetData();
        slot->m_pSection = source.m_pSection;
        slot->m_overridden_pages = source.m_overridden_pages;
        slot->sequence = static_cast<long>(i);
        rebuilt.AddTail(slot);
        row->m_pArrangementSection = slot;
    }
    // The flag is set here but not cleared: dragging a slot away and back leaves it set until Save
    // or Restart.
    if (ClsDataRecords::ListsDiffer(rebuilt, m_pArrangement->m_sections))
        m_changed = true;
    m_arrangement.m_sections = rebuilt;
    // The collected lyrics belong to the previous order.
    m_arrangement.m_all_lyrics.RemoveAll();
    RefreshUnusedSections();
    m_pickedSection = m_pickedRow = s_none;
    m_pDragged.Free();
}

void ClsSectionListEditView::RefreshUnusedSections()
{
    m_arrangement.m_unused_sections.RemoveAll();
    if (m_arrangement.m_pSong.IsNull())
        return;
    for (auto* node = m_arrangement.m_pSong->sections.GetHead(); node != nullptr; node = node->m_next) {
        const long long id = node->m_value->m_id;
        // The callback returns false at the first slot that plays the section, which ends the walk
        // and makes ForEach return false; hence the negation.
        const bool used = !m_arrangement.m_sections.ForEach([&](ClsArrangementSection& slot) { return slot.idSection != id; });
        if (!used)
            m_arrangement.m_unused_sections.AddTail(node->m_value);
    }
}

bool ClsSectionListEditView::Save()
{
    if (!m_changed)
        return true;
    // Checked before anything is merged or written, so a refused order leaves both arrangements
    // untouched.
    if (!m_arrangement.isValid(m_arrangement.m_sections))
        return false;
    // Only the slots are this editor's: name, key, tempo and background may have been edited on the
    // arrangement since the working copy was taken, and must not be written back as they were then.
    // A drop copies the slots it keeps; while a failed Save leaves those copies waiting, the section screen
    // may rename a slot or give it pages of its own. Stored as copied, they would undo that edit.
    m_arrangement.m_sections.ForEach([&](ClsArrangementSection& copy) {
        m_pArrangement->m_sections.ForEach([&](ClsArrangementSection& current) {
            if (copy.m_id == 0 || current.m_id != copy.m_id || &current == &copy)
                return true;
            // The assignment below would overwrite the place given by the drop. If slot 7 is
            // stored at 2 and was dragged to 0, it takes the stored name but keeps sequence 0.
            const long sequence = copy.sequence;
            copy = current;
            copy.sequence = sequence;
            copy.m_overridden_pages = current.m_overridden_pages;
            return false;
        });
        return true;
    });
    // Set aside because the next assignment replaces the whole working copy, including its lists,
    // with the arrangement's current state.
    ClsArrangementSectionList slots = m_arrangement.m_sections;
    ClsSectionList unused = m_arrangement.m_unused_sections;
    m_arrangement = *m_pArrangement;
    m_arrangement.m_sections = slots;
    m_arrangement.m_unused_sections = unused;
    // On failure m_changed stays set and the working copy keeps the drops, so Save can be tried
    // again.
    if (!m_pArrangement->Sync(m_arrangement)) {
        ClsMessageView::Show("Error", "Failed to update arrangement correctly");
        return false;
    }
    *m_pArrangement = m_arrangement;
    m_changed = false;
    // Taken after Sync, when new slots have received their ids. Recorded earlier, they would count
    // as 0, and Follow would later see a difference and give up drops needlessly.
    m_base = IdsOf(m_pArrangement->m_sections);
    return true;
}
