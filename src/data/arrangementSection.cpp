// Arrangement slots: storage with their overridden pages, JSON, and the lyric texts a slot shows (see
// arrangementSection.h).
#include "arrangementSection.h"

#include "arrangement.h"
#include "client.h"
#include "song.h"

// Keeps arrangement slots and the pages that override a state's lyrics, and works out which text a
// slot shows. The row methods carry the pages along: insert, sync, delete and JSON each handle the
// row and its page list together. A text lookup runs in two passes, first over the state's own
// pages and then over the slot's pages for that state, so a hit in the second pass replaces one
// from the first. Lookups called without a state find one through SectionState, which depends on
// the arrangement, its song and the section being set.
const ClsDataTable<ClsArrangementSection> ClsArrangementSection::s_table("ArrangementSections", {
    {"idArrangement", &ClsArrangementSection::idArrangement},
    {"idSection", &ClsArrangementSection::idSection},
    {"sequence", &ClsArrangementSection::sequence},
    {"name", &ClsArrangementSection::name},
    {"playVocals", &ClsArrangementSection::playVocals},
});

namespace {

// Installations of builds up to 134 show one page per state: each state's first page with the texts of
// its later pages appended after "\n".
bool SendsOnePagePerState()
{
    long build = ClsClient::GetCurrentClient()->buildVersion;
    // A build number below 1 gets the full page list, just as build 135 and later do.
    return ClsDataObjectBase::isServer() && build >= 1 && build <= 134;
}

// Pages are grouped by idState in order of first appearance: texts A (state 5), B (state 7), C
// (state 5) become "A\nC" for state 5 and B for state 7.
ClsJson OnePagePerStateJson(const ClsPageList& pages)
{
    ClsPageList merged;
    pages.ForEach([&](ClsPage& page) {
        for (auto* node = merged.GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value->idState == page.idState) {
                node->m_value->lyrics += "\n" + page.lyrics;
                return true;
            }
        }
        // A copy goes into merged, so the += above never changes the slot's own pages.
        return merged.AddTail(ClsPointer<ClsPage>(new ClsPage(page))) != nullptr;
    });
    return merged.ToJson();
}

// Calls visit(page) for this slot's pages of state, in order; stops at the first false.
template <class Visit>
void ForEachPageOf(const ClsPageList& pages, long long idState, Visit visit)
{
    pages.ForEach([&](ClsPage& page) { return page.idState != idState || visit(page); });
}

// Null when n is negative or the list has n or fewer pages. The result points into the list, so it
// must not outlive the page there.
const ClsPage* PageAt(const ClsPageList& pages, int n)
{
    int index = 0;
    const ClsPage* found = nullptr;
    pages.ForEach([&](ClsPage& page) {
        if (index++ != n)
            return true;
        found = &page;
        return false;
    });
    return found;
}

} // namespace

ClsArrangementReference& ClsArrangementReference::operator=(ClsArrangement* arrangement)
{
    // Shares the arrangement's cell instead of storing its address, so one clearing of the cell
    // shows in every copy of the reference.
    m_cell = arrangement != nullptr ? arrangement->GetReferenceCell() : ClsPointer<ClsArrangement*>();
    return *this;
}

// The members are listed by hand here and in operator=, so a new column has to be added to both.
ClsArrangementSection::ClsArrangementSection(const ClsArrangementSection& other)
    : ClsDataObject(other), idArrangement(other.idArrangement), idSection(other.idSection),
      sequence(other.sequence), name(other.name), playVocals(other.playVocals), m_pArrangement(other.m_pArrangement)
{
}

ClsArrangementSection& ClsArrangementSection::operator=(const ClsArrangementSection& other)
{
    if (this == &other)
        return *this;
    ClsDataObject::operator=(other);
    idArrangement = other.idArrangement;
    idSection = other.idSection;
    sequence = other.sequence;
    name = other.name;
    playVocals = other.playVocals;
    m_pArrangement = other.m_pArrangement;
    return *this;
}

bool ClsArrangementSection::Insert()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    // The row goes first because the pages are stored under m_id. A failed row skips the pages and
    // the first failed page ends the walk; both reach the end of the transaction as false.
    bool ok = InsertRow(s_table.GetInsert()) && m_overridden_pages.ForEach([&](ClsPage& page) {
        page.idArrangementSection = m_id;
        return page.Insert();
    });
    return ClsDataEndTransaction(ok);
}

bool ClsArrangementSection::Delete()
{
    ClsString pages, row;
    pages.Format("DELETE FROM Pages WHERE idArrangementSection = %lld", m_id);
    row.Format("DELETE FROM ArrangementSections WHERE id = %lld", m_id);
    ClsDatabase* database = ClsDatabase::GetSingleton();
    // The pages go before the row they refer to; if their statement fails, the row stays.
    return database->ExecuteSQL(pages) && database->ExecuteSQL(row);
}

bool ClsArrangementSection::SyncChildren(const ClsArrangementSection& other)
{
    // A page the editor added has no slot id yet; stored under 0 it would become a default page of
    // the song's state.
    other.m_overridden_pages.ForEach([&](ClsPage& page) {
        // Although other is const, its pages are changed in place and keep this id after the call.
        page.idArrangementSection = other.m_id;
        return true;
    });
    return m_overridden_pages.Sync(other.m_overridden_pages, eSyncAll);
}

bool ClsArrangementSection::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // Whatever the pages gave, the result stays true once the row's fields were read.
    m_overridden_pages.FromJson(json["overriddenPages"]);
    return true;
}

bool ClsArrangementSection::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    json["overriddenPages"] =
        SendsOnePagePerState() ? OnePagePerStateJson(m_overridden_pages) : m_overridden_pages.ToJson();
    return true;
}

bool ClsArrangementSection::operator!=(const ClsArrangementSection& other) const
{
    return ClsDataObject::operator!=(other) ||
           ClsDataRecords::ListsDiffer<ClsPage>(m_overridden_pages, other.m_overridden_pages);
}

ClsString ClsArrangementSection::lyrics(ClsPointer<ClsState> state, double t, bool first) const
{
    const ClsState& shown = *state;
    const ClsPage* candidate = nullptr;
    bool isFirst = true;
    auto consider = [&](ClsPage& page) {
        // The last match wins, which relies on pages ordered by offset: with offsets 0, 10 and 20
        // and t = 12, the page at 10 is kept.
        if (t >= page.offset || (isFirst && first))
            candidate = &page;
        isFirst = false;
        return true;
    };
    shown.pages.ForEach(consider);
    // The slot's first page gets the same first-page treatment, while candidate is kept: a slot
    // page that has not begun leaves the state's text showing.
    isFirst = true;
    ForEachPageOf(m_overridden_pages, shown.m_id, consider);
    return candidate != nullptr ? candidate->lyrics : ClsString();
}

ClsString ClsArrangementSection::lyrics(ClsPointer<ClsState> state, int n) const
{
    const ClsState& shown = *state;
    const ClsPage* candidate = PageAt(shown.pages, n);
    int index = 0;
    ForEachPageOf(m_overridden_pages, shown.m_id, [&](ClsPage& page) {
        // Only pages of this state are counted: if the slot's pages belong to states 5, 7 and 5, n
        // = 1 for state 5 is the third page.
        if (index++ != n)
            return true;
        candidate = &page;
        return false;
    });
    return candidate != nullptr ? candidate->lyrics : ClsString();
}

ClsPointer<ClsState> ClsArrangementSection::SectionState() const
{
    ClsArrangement* arrangement = m_pArrangement.Get();
    if (arrangement == nullptr || arrangement->m_pSong.IsNull() || m_pSection.IsNull())
        return ClsPointer<ClsState>();
    // The first state in the song's list with a chain for the section decides; the slot's place in
    // the arrangement plays no part. The chain's tail is taken, as in the walks of ClsArrangement.
    ClsPointer<ClsState> found;
    arrangement->m_pSong->states.ForEach([&](ClsState& state) {
        const ClsStateChain* chain = state.GetNextStatesForSection(m_pSection);
        if (chain == nullptr || chain->IsEmpty())
            return true;
        found = chain->GetTail()->m_value;
        return false;
    });
    return found;
}

ClsString ClsArrangementSection::bestLyrics() const
{
    ClsPointer<ClsState> state = SectionState();
    // Time 0 with first set yields a first page even if its offset is above 0.
    return state.IsNull() ? ClsString() : lyrics(state, 0.0, true);
}

ClsString ClsArrangementSection::lyrics(int n) const
{
    ClsPointer<ClsState> state = SectionState();
    return state.IsNull() ? ClsString() : lyrics(state, n);
}

bool ClsArrangementSection::Upgrade(long from, long to)
{
    // Works in single steps only: 3 to 4 adds the columns, while 3 to 5 changes nothing and still
    // returns true.
    if (to != from + 1)
        return true;
    switch (from) {
    case 0:
        return ClsDataExecute({"CREATE TABLE ArrangementSections (id INTEGER PRIMARY KEY,idArrangement INTEGER NOT "
                               "NULL,idSection INTEGER NOT NULL,sequence INTEGER NOT NULL,FOREIGN KEY(idArrangement) "
                               "REFERENCES Arrangements(id),FOREIGN KEY(idSection) REFERENCES Sections(id))"});
    case 3:
        // The defaults give rows that already exist an empty name and vocals switched on.
        return ClsDataExecute({"ALTER TABLE ArrangementSections ADD name TEXT NOT NULL default ''",
                               "ALTER TABLE ArrangementSections ADD playVocals INTEGER NOT NULL default 1"});
    default:
        return true;
    }
}
