// Arrangement slots (ClsArrangementSection, table ArrangementSections): one place in an arrangement's play
// order, naming the song section that plays there, an optional name of its own, whether the vocals track
// plays, and the lyric pages that stand in for the state's default pages while this slot plays (rows of
// Pages naming the slot). One section may fill several slots, each with its own pages.
// A slot refers back to its arrangement without keeping it alive; that reference reads null once the
// arrangement is gone, so a slot that outlives it never reaches freed memory.
// Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"
#include "page.h"
#include "state.h"

class ClsArrangement;

// The arrangement that holds a slot: null once that arrangement has been destroyed. Copies refer to the
// same arrangement.
class ClsArrangementReference {
public:
    ClsArrangementReference& operator=(ClsArrangement* arrangement);
    ClsArrangement* Get() const { return m_cell.IsNull() ? nullptr : *m_cell; }
    ClsArrangement* operator->() const { return Get(); }

private:
    ClsPointer<ClsArrangement*> m_cell;   // the arrangement's own cell, cleared by its destructor
};

class ClsArrangementSection : public ClsDataObject<ClsArrangementSection> {
public:
    ClsArrangementSection() = default;
    // Copies and assignments take the row and the arrangement reference; a copy starts without section
    // and pages, an assigned slot keeps its own.
    ClsArrangementSection(const ClsArrangementSection& other);
    ClsArrangementSection& operator=(const ClsArrangementSection& other);

    // The row, then every overridden page under this slot's id, in one nested transaction.
    bool Insert() override;
    // The slot's overridden pages, then the row; no transaction of its own (the caller's holds both).
    bool Delete() override;
    // The row's fields, then "overriddenPages" (a malformed element empties the pages).
    bool FromJson(const ClsJson& json) override;
    // The row and "overriddenPages"; in server mode, installations of builds 1 to 134 get one page per
    // state (the texts joined by "\n").
    bool ToJson(ClsJson& json) const override;
    // The row and the overridden pages in order; the section and the arrangement are not compared.
    bool operator!=(const ClsArrangementSection& other) const;

    // The text shown t seconds into state: the latest page begun, a page of this slot for the state
    // winning over the state's own once it has begun; with first, the first page counts as begun from
    // the start. Empty when none has begun. A null state asserts and gives the empty text.
    ClsString lyrics(ClsPointer<ClsState> state, double t, bool first) const;
    // Page n (from 0) of state for this slot: this slot's n-th page for the state, else the state's own.
    ClsString lyrics(ClsPointer<ClsState> state, int n) const;
    // The first text / page n of the state that plays this slot's section on the arrangement's song;
    // empty without arrangement, song or section, or when no state leads into the section.
    ClsString bestLyrics() const;
    ClsString lyrics(int n) const;

    static bool Upgrade(long from, long to);

    long long idArrangement = 0;
    long long idSection = 0;
    long sequence = 0;            // position in the arrangement; loads order by it
    ClsString name;               // empty: the section's name is shown
    bool playVocals = true;
    ClsPointer<ClsSection> m_pSection;   // set by the arrangement loaders
    ClsArrangementReference m_pArrangement;
    ClsPageList m_overridden_pages;      // by offset when loaded

    static const ClsDataTable<ClsArrangementSection> s_table;

protected:
    // The overridden pages follow other's, each under other's id (a new page has no slot id yet).
    bool SyncChildren(const ClsArrangementSection& other) override;

private:
    // The state that plays this slot's section, found through the arrangement's song; null if none.
    ClsPointer<ClsState> SectionState() const;
};

// Slots in the order of the order clause.
class ClsArrangementSectionList : public ClsDataObjectList<ClsArrangementSection> {};
