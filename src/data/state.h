// Sections, states and regions of a song package. Sections are the named parts a user orders; states are
// the recorded stretches that play one after another, each with its audio files (ClsRegion) and default
// lyric pages, and with one chain of states per section it can lead into (transition.h). Chains hold the
// song's own state objects, so states refer to one another in cycles (a chain may hold its own state):
// their owner breaks them with ClsStateSet::ClearTransitions. Application loop thread only; may block.
#pragma once

#include "dataObject.h"
#include "page.h"

class ClsSong;
class ClsSection;
class ClsState;

// A plain reference back to the owning object, set by the loader. A copy does not take it.
template <class T>
class ClsOwnerReference {
public:
    ClsOwnerReference() = default;
    ClsOwnerReference(const ClsOwnerReference&) {}
    ClsOwnerReference& operator=(const ClsOwnerReference&)
    {
        m_owner = nullptr;
        return *this;
    }
    ClsOwnerReference& operator=(T* owner)
    {
        m_owner = owner;
        return *this;
    }
    T* operator->() const { return m_owner; }
    T* Get() const { return m_owner; }

private:
    T* m_owner = nullptr;
};

// One audio file of a state.
class ClsRegion : public ClsDataObject<ClsRegion> {
public:
    enum Type : long { eMain = 1, eAcoustic = 2, eVocals = 3 };

    static bool Upgrade(long from, long to);

    long long idState = 0;
    long type = eMain;
    ClsString filename;   // below "audio/" and the song's directory
    double offset = 0.0;  // seconds from the start of the state; negative starts before it (pre-roll)

    static const ClsDataTable<ClsRegion> s_table;
};

class ClsRegionSet : public ClsDataObjectSet<ClsRegion> {};

// The chain of states that leads from a state into a section; its last state is in that section.
using ClsStateChain = ClsList<ClsPointer<ClsState>>;

// A recorded stretch of a song: its audio files, its default pages and its chains.
class ClsState : public ClsDataObject<ClsState> {
public:
    ClsState() = default;
    // Copies and assignments take the row and the section id only: the song reference is cleared and the
    // regions, pages and chains stay those of the target (empty for a copy).
    ClsState(const ClsState& other);
    ClsState& operator=(const ClsState& other);

    // The row, then every region and every page with this state's id, in one nested transaction.
    bool Insert() override;
    // Regions, every page of the state (arrangement overrides too) and the row in one nested transaction;
    // on success the state also lets go of its regions, pages, chains and song.
    bool Delete() override;
    // The row's fields, then "regions" and "pages" (the chains and the section id are not read).
    bool FromJson(const ClsJson& json) override;
    bool ToJson(ClsJson& json) const override;
    // The row, the regions (by id) and the pages (in order) compared; the chains are not.
    bool operator!=(const ClsState& other) const;

    // The chain from this state into the section, or null when there is none (nor for an empty pointer).
    // It is the list inside the state: copy it before changing it.
    const ClsStateChain* GetNextStatesForSection(const ClsPointer<ClsSection>& section) const;
    const ClsStateChain* GetNextStatesForSection(long long idSection) const;
    // No section can follow this state: its chains are empty.
    bool isEnd() const { return transitions.IsEmpty(); }
    // The lyrics shown t seconds into the state: the last default page whose offset t has reached (of
    // equal offsets the later page); empty before the first page and for a t that is not a number.
    ClsString lyrics(double t) const;

    static bool Upgrade(long from, long to);

    long long idSong = 0;
    long long idSection = 0;   // memory only: the section whose chain this state ends (0: none)
    ClsString name;
    double duration = 0.0;     // seconds; the next state starts where this one ends
    double levelAcoustic = 1.0;
    ClsRegionSet regions;
    ClsPageList pages;         // default pages by ascending offset
    ClsMap<long long, ClsStateChain> transitions;   // target section id -> chain
    ClsOwnerReference<ClsSong> song;

    static const ClsDataTable<ClsState> s_table;

protected:
    bool SyncChildren(const ClsState& other) override;
};

// 1, -1 or 0 as the absolute value of a's id is greater, smaller or equal to b's.
int CompareStates(const ClsPointer<ClsState>& a, const ClsPointer<ClsState>& b);

class ClsStateSet : public ClsDataObjectSet<ClsState> {
public:
    // Adds the states that satisfy where with their regions and default pages (ascending offset). Regions
    // and pages whose state is not in the set are dropped with a trace line. False when a statement fails.
    bool Load(const ClsDataCondition& where) override;
    // As for every set, but the other set's states are updated and inserted in ascending absolute id, so
    // temporary ids -1, -2, -3 are stored in that order.
    bool Sync(const ClsDataObjectSet<ClsState>& other, int flags) override;

    // Gives the last state of every chain of these states that chain's section as its section id; of
    // several chains ending in one state the last visited decides.
    void SetSectionIds() const;
    // Empties the chains of every state, which frees states that only the chains still held.
    void ClearTransitions() const;
};

// A named part of a song (an intro, a verse, a chorus).
class ClsSection : public ClsDataObject<ClsSection> {
public:
    // Adds by id every state of the song that is this section (ends a chain into it) and every state
    // those states play on their way out of it (every chain element but the last). Needs the song.
    void getStates(ClsMap<long long, ClsPointer<ClsState>>& states) const;
    // A representative text: the first non-empty first default page of a state that is this section.
    ClsString bestLyrics() const;
    // The n-th (from 0) such text; empty when there are fewer.
    ClsString lyrics(int n) const;

    static bool Upgrade(long from, long to);

    long long idSong = 0;
    ClsString name;
    long long sequence = 0;   // position in the song
    ClsOwnerReference<ClsSong> song;

    static const ClsDataTable<ClsSection> s_table;

private:
    // Calls visit(state) for the end state of each non-empty chain into this section from the song's
    // states, in state-set order; stops at the first false.
    template <class Visit>
    void ForEachEndState(Visit visit) const;
};

class ClsSectionList : public ClsDataObjectList<ClsSection> {};
