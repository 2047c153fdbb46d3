// ClsSectionListEditView: the "Sections" editor of an arrangement. The upper group lists the arrangement's
// slots in play order, the lower one every section of the song; a section dragged up is added where it
// lands, an included slot dragged to another place moves, and one dragged down is removed. Every drop is
// judged by the song's section graph on a working copy, so no order that cannot be played from the start
// to an end is ever produced, and Save stores the working copy in one transaction.
// The rows always hold the working copy's own slot objects: the ids a save gives new slots reach them, so
// saving again after more drops updates those rows instead of adding them a second time.
// The arrangement may be read again under the editor (a synchronisation stored another installation's
// edit): Follow then keeps the drops only while the stored slots are still the ones the copy was taken from.
// Application loop thread only; Save blocks on the database.
#pragma once

#include "arrangement.h"
#include "widgets/tableEditView.h"

#include <vector>

// One slot of the arrangement, or a section of the song offered as a new slot.
class ClsSectionRowView : public ClsTableTextRowView {
public:
    // The hand over the drag handle at the right edge.
    bool OnSetCursor(int x, int y, eCursor& cursor) override;

    ClsPointer<ClsArrangementSection> m_pArrangementSection;
};

// A row for slot: its own name or else its section's, and the first line of its lyrics without chords.
ClsPointer<ClsSectionRowView> CreateRowFromArrangementSection(ClsPointer<ClsArrangementSection>& slot);
// A row for a new, unsaved slot of arrangement that plays section.
ClsPointer<ClsSectionRowView> CreateRowFromSection(ClsArrangement& arrangement, ClsPointer<ClsSection>& section);

class ClsSectionListEditView : public ClsTableEditView {
public:
    ClsSectionListEditView() = default;
    ~ClsSectionListEditView() override = default;

    // Takes a working copy of the arrangement (row, song and slots) and builds the rows. Called once by
    // the arrangement editor that owns this view; the copy and the changed flag then last across openings.
    bool Init(ClsPointer<ClsArrangement> arrangement);
    bool ReloadAll();
    // The arrangement was read again. A copy without drops starts again from it; one with drops keeps them
    // while the arrangement's slots are still those the copy was taken from, and otherwise starts again,
    // saying so under "Error". False when drops were given up.
    bool Follow();
    // Some drop left the slots different from the arrangement's since the last successful Save.
    bool Changed() const { return m_changed; }
    // Stores the working copy's slots: true when nothing changed or they were stored (the arrangement then
    // holds them and the flag is cleared); false for an order that cannot be played (nothing written, no
    // message) or a failed write ("Error" shown, the arrangement left as it was).
    bool Save();
    const ClsArrangement& WorkingCopy() const { return m_arrangement; }

    bool CanPickupRow(unsigned long section, unsigned long row, bool& copy) override;
    bool CanDropRow(unsigned long section, unsigned long row, bool& remove) override;
    ClsPointer<ClsTableRowView> CopyRow(unsigned long section, unsigned long row) override;
    void PickedRow(unsigned long section, unsigned long row, bool copy) override;
    void DroppedRow(unsigned long section, unsigned long row, bool unused) override;

private:
    static constexpr unsigned long s_none = static_cast<unsigned long>(-1);

    // The song's sections that no slot of the working copy plays, in the song's order.
    void RefreshUnusedSections();
    // The working copy taken from the arrangement again, without drops, and the rows built from it.
    void Restart();

    ClsPointer<ClsArrangement> m_pArrangement;
    ClsArrangement m_arrangement;
    unsigned long m_pickedSection = s_none;
    unsigned long m_pickedRow = s_none;
    ClsPointer<ClsArrangementSection> m_pDragged;
    bool m_changed = false;
    // The ids of the arrangement's slots when the copy was taken or last saved.
    std::vector<long long> m_base;
};
