// Transitions (ClsTransition, table Transitions): one row is one element of one chain, the states that
// play after fromState to arrive in toSection, in ascending sequence. The loaders turn the rows into the
// chains that every state keeps per target section (state.h); the last state of a chain "is" its section.
// A walk starts at the song's start state; a section can follow the current state when the state has a
// non-empty chain into it, and an arrangement must end on a state without chains (ClsState::isEnd).
// Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsStateSet;

class ClsTransition : public ClsDataObject<ClsTransition> {
public:
    // Reads the compact array [id, fromState, toSection, state, sequence] or an object with those keys;
    // any other value leaves the record as it is. Always true.
    bool FromJson(const ClsJson& json) override;
    // The compact array; the object form for installations of builds 1 to 221, which read only that.
    bool ToJson(ClsJson& json) const override;

    // Appends state to fromState's chain into toSection (the chain is made when missing). False, with
    // nothing changed, when either state is not among states.
    bool AddToChain(const ClsStateSet& states) const;

    static bool Upgrade(long from, long to);

    long long fromState = 0;
    long long toSection = 0;
    long long state = 0;
    long long sequence = 0;

    static const ClsDataTable<ClsTransition> s_table;
};

class ClsTransitionSet : public ClsDataObjectSet<ClsTransition> {};
class ClsTransitionList : public ClsDataObjectList<ClsTransition> {};
