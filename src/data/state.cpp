// Regions, states and sections: storage, JSON, the state loader and synchronisation, and the section's
// view of the song's chains (see state.h).
#include "state.h"

#include "client.h"
#include "session.h"
#include "song.h"

// Stores regions, states and sections as rows and ties them together in memory. The state loader
// reads states first, then hands each region and default page to its state by id; it does not fill
// the chains. Once chains exist, SetSectionIds derives each end state's section from them.
// Sections own no states: they find theirs by walking the chains of the song's states, so they
// need both the song reference and filled chains. The Upgrade methods each carry one table from
// one schema version to the next.
const ClsDataTable<ClsRegion> ClsRegion::s_table("Regions", {
    {"idState", &ClsRegion::idState},
    {"type", &ClsRegion::type},
    {"filename", &ClsRegion::filename},
    {"offset", &ClsRegion::offset},
});

// The section id is not a column: it follows from the chains and is neither stored nor compared.
const ClsDataTable<ClsState> ClsState::s_table("States", {
    {"idSong", &ClsState::idSong},
    {"name", &ClsState::name},
    {"duration", &ClsState::duration},
    {"levelAcoustic", &ClsState::levelAcoustic},
});

const ClsDataTable<ClsSection> ClsSection::s_table("Sections", {
    {"idSong", &ClsSection::idSong},
    {"name", &ClsSection::name},
    {"sequence", &ClsSection::sequence, eFieldInteger},
});

namespace {

// Both ends are included. The callers start at 1, so a version of 0 does not count as old.
bool InRange(long value, long low, long high) { return value >= low && value <= high; }

// Server mode answers installations of old builds in the forms they read: regions under "tracks" for
// database versions up to 37, and one page per state for builds up to 134.
const char* RegionsKey()
{
    // Version 37 with a signed-in user gets "tracks"; version 38, version 0 or user id 0 gets
    // "regions". Reading and writing both use this key, so a client gets back the form it sends.
    bool old = ClsDataObjectBase::isServer() && InRange(ClsClient::GetCurrentClient()->databaseVersion, 1, 37) &&
               ClsSession::GetCurrentSession()->idUser != 0;
    return old ? "tracks" : "regions";
}

bool SendsOnePage(const ClsPageList& pages)
{
    // Build 134 with two pages gets them merged; build 135, or a single page, gets the list as it
    // is. More than one page also means OnePageJson can rely on a first page.
    return ClsDataObjectBase::isServer() && InRange(ClsClient::GetCurrentClient()->buildVersion, 1, 134) &&
           pages.GetCount() > 1;
}

// The pages as one: the first page's ids and offset with every text, joined by "\n".
ClsJson OnePageJson(const ClsPageList& pages)
{
    // Works on a copy, since the joined text must not end up in the state's own page.
    ClsPointer<ClsPage> page(new ClsPage(*pages.GetHead()->m_value));
    bool first = true;
    pages.ForEach([&](ClsPage& next) {
        // The copy already holds the first text, so joining starts at the second page: "A", "B",
        // "C" become "A\nB\nC".
        if (!first)
            page->lyrics += "\n" + next.lyrics;
        first = false;
        return true;
    });
    // Goes through a page list so that the result has the same shape as an unmerged one.
    ClsPageList one;
    one.AddTail(page);
    return one.ToJson();
}

// An empty state condition leaves nothing to put into the frame, so the caller supplies a separate
// condition for that case.
ClsDataCondition ChildCondition(const ClsDataCondition& states, const char* all, const char* frame)
{
    return states.IsEmpty() ? ClsDataCondition(all) : states.Within(frame);
}

// Gives the sync an array it can sort; the entries point to the same state objects as the set.
ClsArray<ClsPointer<ClsState>> Pointers(const ClsDataObjectSet<ClsState>& states)
{
    ClsArray<ClsPointer<ClsState>> array;
    for (const auto* node = states.GetFirst(); node != nullptr; states.GetNext(node))
        array.Add(node->m_value);
    return array;
}

ClsString FirstPageLyrics(const ClsState& state)
{
    return state.pages.IsEmpty() || state.pages.GetHead()->m_value.IsNull() ? ClsString()
                                                                           : state.pages.GetHead()->m_value->lyrics;
}

} // namespace

// ---- regions ----

bool ClsRegion::Upgrade(long from, long to)
{
    // Acts on single steps only: 0 to 1 creates the table, 37 to 38 renames it, and a wider jump
    // does nothing and succeeds.
    if (to != from + 1)
        return true;
    switch (from) {
    case 0:
        // The table has to start as Tracks, because the step from 37 renames it by that name.
        return ClsDataExecute({"CREATE TABLE Tracks (id INTEGER PRIMARY KEY,idState INTEGER NOT NULL,type INTEGER "
                               "NOT NULL,filename TEXT NOT NULL,offset REAL NOT NULL,FOREIGN KEY(idState) "
                               "REFERENCES States(id))"});
    case 37:
        return ClsDataExecute({"ALTER TABLE Tracks RENAME TO Regions"});
    default:
        return true;
    }
}

// ---- states ----

ClsState::ClsState(const ClsState& other)
    : ClsDataObject(other), idSong(other.idSong), idSection(other.idSection), name(other.name),
      duration(other.duration), levelAcoustic(other.levelAcoustic)
{
}

ClsState& ClsState::operator=(const ClsState& other)
{
    // Without this check, assigning a state to itself would clear its song reference.
    if (this == &other)
        return *this;
    ClsDataObject::operator=(other);
    idSong = other.idSong;
    idSection = other.idSection;
    name = other.name;
    duration = other.duration;
    levelAcoustic = other.levelAcoustic;
    song = nullptr;
    return *this;
}

bool ClsState::Insert()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    // The row goes first: it gives the state its id, which the regions and pages then take in
    // place of any temporary one. The first failure skips the rest and is passed on to the end of
    // the transaction.
    bool ok = InsertRow(s_table.GetInsert()) && regions.ForEach([&](ClsRegion& region) {
        region.idState = m_id;
        return region.Insert();
    }) && pages.ForEach([&](ClsPage& page) {
        page.idState = m_id;
        return page.Insert();
    });
    return ClsDataEndTransaction(ok);
}

bool ClsState::Delete()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    ClsString regionRows, pageRows, row;
    // Deletes by state id rather than object by object, so rows that were never loaded into this
    // state go too.
    regionRows.Format("DELETE FROM Regions WHERE idState = %lld", m_id);
    pageRows.Format("DELETE FROM Pages WHERE idState = %lld", m_id);
    row.Format("DELETE FROM States WHERE id = %lld", m_id);
    ClsDatabase* database = ClsDatabase::GetSingleton();
    // Children before the row, as their foreign keys refer to it.
    if (!database->ExecuteSQL(regionRows) || !database->ExecuteSQL(pageRows) || !database->ExecuteSQL(row))
        return ClsDataEndTransaction(false);
    // Memory is let go only after all three statements succeeded; a failed delete leaves the
    // object as it was.
    regions.RemoveAll();
    pages.RemoveAll();
    song = nullptr;
    // Last: a chain may hold this state itself.
    ClsMap<long long, ClsStateChain> chains(std::move(transitions));
    // The result is computed before the local chains are destroyed, so no member is used after
    // this state may have been freed.
    return ClsDataEndTransaction(true);
}

bool ClsState::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // The results of the two list reads are not checked; only the row part can make the call fail.
    regions.FromJson(json[RegionsKey()]);
    pages.FromJson(json["pages"]);
    return true;
}

bool ClsState::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    json[RegionsKey()] = regions.ToJson();
    json["pages"] = SendsOnePage(pages) ? OnePageJson(pages) : pages.ToJson();
    return true;
}

bool ClsState::operator!=(const ClsState& other) const
{
    return ClsDataObject::operator!=(other) || ClsDataRecords::SetsDiffer<ClsRegion>(regions, other.regions) ||
           ClsDataRecords::ListsDiffer<ClsPage>(pages, other.pages);
}

bool ClsState::SyncChildren(const ClsState& other)
{
    // Regions first; if they fail, the pages are not tried.
    return regions.Sync(other.regions, eSyncAll) && pages.Sync(other.pages, eSyncAll);
}

const ClsStateChain* ClsState::GetNextStatesForSection(const ClsPointer<ClsSection>& section) const
{
    return section.IsNull() ? nullptr : GetNextStatesForSection(section->m_id);
}

const ClsStateChain* ClsState::GetNextStatesForSection(long long idSection) const
{
    const auto* node = transitions.Lookup(idSection);
    // The pointer leads into the map, so it must not be used after the chains are cleared. A
    // stored chain may also be empty, which callers have to check separately from null.
    return node != nullptr ? &node->m_value : nullptr;
}

ClsString ClsState::lyrics(double t) const
{
    const ClsPage* shown = nullptr;
    // Visits every page and keeps the last match, which is right only while the pages are in
    // ascending offset. With offsets 0, 10 and 10, t = 4 shows the first page and t = 10 the
    // third.
    pages.ForEach([&](ClsPage& page) {
        if (t >= page.offset)
            shown = &page;
        return true;
    });
    return shown != nullptr ? shown->lyrics : ClsString();
}

bool ClsState::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    switch (from) {
    case 0:
        return ClsDataExecute({"CREATE TABLE States (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT "
                               "NULL,lyrics TEXT NOT NULL,duration REAL NOT NULL,FOREIGN KEY(idSong) REFERENCES "
                               "Songs(id));"});
    case 6:
        // The lyrics live in Pages since the previous step.
        return ClsDataExecute({"UPDATE States SET lyrics = ''"});
    case 8:
        // Rebuilds the table to drop the lyrics column while keeping the ids. Foreign keys are off
        // meanwhile, because rows of other tables still refer to States when it is dropped.
        // levelAcoustic is absent from the copy since it only arrives with the step from 12.
        return ClsDataExecute({"PRAGMA foreign_keys = OFF",
                               "CREATE TABLE States_backup (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT "
                               "NOT NULL,duration REAL NOT NULL);",
                               "INSERT INTO States_backup SELECT id, idSong, name, duration FROM States;",
                               "DROP TABLE States;",
                               "CREATE TABLE States (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT "
                               "NULL,duration REAL NOT NULL,FOREIGN KEY(idSong) REFERENCES Songs(id));",
                               "INSERT INTO States SELECT id, idSong, name, duration FROM States_backup;",
                               "DROP TABLE States_backup;",
                               "PRAGMA foreign_keys = ON"});
    case 12:
        // Existing rows need a value for a NOT NULL column; 1.0 is also the field's initial value.
        return ClsDataExecute({"ALTER TABLE States ADD levelAcoustic REAL NOT NULL default 1.0;"});
    default:
        return true;
    }
}

int CompareStates(const ClsPointer<ClsState>& a, const ClsPointer<ClsState>& b)
{
    // Magnitudes in unsigned arithmetic: the most negative id has no negation in long long.
    auto magnitude = [](long long id) {
        // For -3 the conversion gives 2^64 - 3, and subtracting that from 0 wraps round to 3. The
        // most negative id gives 2^63.
        return id < 0 ? 0ull - static_cast<unsigned long long>(id) : static_cast<unsigned long long>(id);
    };
    unsigned long long left = magnitude(a->m_id);
    unsigned long long right = magnitude(b->m_id);
    return left > right ? 1 : left < right ? -1 : 0;
}

// ---- state sets ----

bool ClsStateSet::Load(const ClsDataCondition& where)
{
    bool ok = ClsDataRecords::Query<ClsState>(ClsDataSelect(ClsState::s_table.GetSelect(), where, ClsString()),
                                              where, 0, [&](const ClsPointer<ClsState>& state) { Add(state); });

    ClsRegionSet regions;
    // The load stands before "&& ok", so it runs even after a failed statement, while the earlier
    // failure is still reported.
    ok = regions.Load(ChildCondition(where, "", "idState IN (SELECT id FROM States WHERE %s)")) && ok;
    for (auto* node = regions.GetFirst(); node != nullptr; regions.GetNext(node)) {
        auto* state = Lookup(node->m_value->idState);
        if (state != nullptr)
            state->m_value->regions.Add(node->m_value);
        else
            Trace("Error: Orphaned region %lld\n", node->m_value->m_id);
    }

    ClsPageList pages;
    // Rows with an arrangement section are overrides and stay out. Sorting all pages by offset is
    // enough: rows (state 1, 0), (state 2, 0), (state 1, 8) still leave state 1 with 0, then 8.
    ok = pages.Load(ChildCondition(where, "idArrangementSection IS NULL",
                                   "idArrangementSection IS NULL AND idState IN (SELECT id FROM States WHERE %s)"),
                    "offset") &&
         ok;
    for (auto* node = pages.GetHead(); node != nullptr; node = node->m_next) {
        auto* state = Lookup(node->m_value->idState);
        if (state != nullptr)
            state->m_value->pages.AddTail(node->m_value);
        else
            Trace("Error: Orphaned page %lld\n", node->m_value->m_id);
    }
    return ok;
}

bool ClsStateSet::Sync(const ClsDataObjectSet<ClsState>& other, int flags)
{
    ClsArray<ClsPointer<ClsState>> incoming = Pointers(other);
    // Only the incoming side is sorted, because its order decides the order of the inserts.
    incoming.Sort(CompareStates, 0, incoming.GetCount());
    return ClsDataRecords::Sync<ClsState>(Pointers(*this), incoming, flags);
}

void ClsStateSet::SetSectionIds() const
{
    ForEach([](ClsState& state) {
        // If the chain into section 7 is B, C, then C gets section 7 and B is left alone. Ids are
        // not reset first, so a state that ends no chain keeps the one it had.
        for (const auto* chain = state.transitions.GetFirst(); chain != nullptr; state.transitions.GetNext(chain)) {
            if (!chain->m_value.IsEmpty())
                chain->m_value.GetTail()->m_value->idSection = chain->m_key;
        }
        return true;
    });
}

void ClsStateSet::ClearTransitions() const
{
    // The set itself still holds each state it visits, so emptying a chain cannot free the state
    // being worked on. Afterwards every state reports isEnd and sections find no states.
    ForEach([](ClsState& state) {
        state.transitions.RemoveAll();
        return true;
    });
}

// ---- sections ----

template <class Visit>
void ClsSection::ForEachEndState(Visit visit) const
{
    // Without a song there are no chains to walk: getStates then adds nothing and the lyrics are
    // empty.
    if (song.Get() == nullptr)
        return;
    song->states.ForEach([&](ClsState& state) {
        const ClsStateChain* chain = state.GetNextStatesForSection(m_id);
        // A missing or empty chain counts as "go on"; the emptiness check must come before
        // GetTail, which needs an element.
        return chain == nullptr || chain->IsEmpty() || visit(chain->GetTail()->m_value);
    });
}

void ClsSection::getStates(ClsMap<long long, ClsPointer<ClsState>>& states) const
{
    // The ends are collected first, and their outgoing chains are walked afterwards. An end
    // reached from several states is listed more than once, which does no harm as the result is
    // keyed by id.
    ClsList<ClsPointer<ClsState>> ends;
    ForEachEndState([&](const ClsPointer<ClsState>& end) {
        states.Insert(end->m_id, end);
        ends.AddTail(end);
        return true;
    });
    // The states that still belong to this section while the song moves on to the next one.
    for (auto* end = ends.GetHead(); end != nullptr; end = end->m_next) {
        const auto& chains = end->m_value->transitions;
        for (const auto* chain = chains.GetFirst(); chain != nullptr; chains.GetNext(chain)) {
            // Stops before the last element, which already belongs to the next section: a chain
            // S5, S6, S7 adds S5 and S6.
            for (auto* step = chain->m_value.GetHead(); step != nullptr && step->m_next != nullptr; step = step->m_next)
                states.Insert(step->m_value->m_id, step->m_value);
        }
    }
}

ClsString ClsSection::bestLyrics() const { return lyrics(0); }

ClsString ClsSection::lyrics(int n) const
{
    ClsString found;
    int index = 0;
    ForEachEndState([&](const ClsPointer<ClsState>& end) {
        ClsString text = FirstPageLyrics(*end);
        // Only non-empty texts advance the index: with "", "A", "B" and n = 1 the result is "B".
        // Counting goes by chain, so a state that two chains end in is counted twice. A negative n
        // matches nothing.
        if (text.IsEmpty() || index++ != n)
            return true;
        found = text;
        // Ends the walk at the match, so later states are not visited.
        return false;
    });
    return found;
}

bool ClsSection::Upgrade(long from, long to)
{
    // Creating the table is the only step; other version changes leave it as it is and succeed.
    if (from == 0 && to == 1)
        return ClsDataExecute({"CREATE TABLE Sections (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,name TEXT NOT "
                               "NULL,sequence INTEGER NOT NULL,FOREIGN KEY(idSong) REFERENCES Songs(id))"});
    return true;
}
