// Arrangements: storage with their slots and pages, the user's copy, JSON, request filters, the loaders and
// the default-arrangement cache (see arrangement.h). The playability walk, the editor and the lyric
// texts are in arrangementEditing.cpp.
#include "arrangement.h"

#include "change.h"
#include "numeric.h"
#include "session.h"

// The row's statements for an owned arrangement: the table's own bind idUser 0 as NULL, but an owned
// arrangement keeps 0 (the placeholder user).
const char* const ClsArrangementRows::s_insertOwned =
    "INSERT INTO Arrangements(id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, "
    "pitchChange, tempoChange) VALUES(?, ?, IFNULL(?, 0), ?, ?, ?, ?, ?, ?, ?)";
// The placeholders follow the field order of s_table, with the id last here and first in the
// INSERT, so a column added to the table has to be added at the same place in both texts.
const char* const ClsArrangementRows::s_updateOwned =
    "UPDATE Arrangements SET idSong = ?, idUser = IFNULL(?, 0), name = ?, background = ?, colourFrom = ?, "
    "colourTo = ?, capoPosition = ?, pitchChange = ?, tempoChange = ? WHERE id = ?";

// The order matters beyond this table. ClsArrangementRows::Read takes column 2 (after id and
// idSong) as the owner, and the list's load writes its SELECT by hand in this same order. A field
// inserted before idUser would make that test look at the wrong column.
const ClsDataTable<ClsArrangement> ClsArrangement::s_table("Arrangements", {
    {"idSong", &ClsArrangement::idSong},
    {"idUser", &ClsArrangement::idUser, eFieldNullable},
    {"name", &ClsArrangement::name},
    {"background", &ClsArrangement::background},
    {"colourFrom", &ClsArrangement::colourFrom},
    {"colourTo", &ClsArrangement::colourTo},
    {"capoPosition", &ClsArrangement::capoPosition},
    {"pitchChange", &ClsArrangement::pitchChange},
    {"tempoChange", &ClsArrangement::tempoChange},
});

namespace {

// The format must hold exactly one %lld. Just a number is put into the text, so nothing needs
// quoting or binding.
bool Execute(const char* format, long long id)
{
    ClsString sql;
    sql.Format(format, id);
    return ClsDatabase::GetSingleton()->ExecuteSQL(sql);
}

// Every slot of slots given the arrangement's id.
void OwnSlots(const ClsArrangementSectionList& slots, long long idArrangement)
{
    // The list is const but its slot objects are shared and do change. That is how Update() and
    // Sync(), which see their source as const, can still stamp the id before the slots are
    // written.
    slots.ForEach([&](ClsArrangementSection& slot) {
        slot.idArrangement = idArrangement;
        return true;
    });
}

// The arrangement's song from the loaded songs; false (the row is dropped) when it was not loaded.
bool TakeSong(ClsArrangement& arrangement, const ClsSongSet& songs)
{
    // The pointer is shared, so arrangements of one song that are read in the same load refer to a
    // single ClsSong object.
    const auto* song = songs.Lookup(arrangement.idSong);
    if (song == nullptr || song->m_value.IsNull())
        return false;
    arrangement.m_pSong = song->m_value;
    return true;
}

// The slots, their sections, the unused sections and the overridden pages of the arrangements read, whose
// rows satisfy where.
bool LoadChildren(const ClsMap<long long, ClsArrangement*>& read, const ClsDataCondition& where)
{
    // The condition is nested into a subquery, so where may name columns of Arrangements but not
    // of Songs. Sorting by sequence within an arrangement lets the AddTail calls below produce
    // play order without sorting again.
    ClsArrangementSectionList slots;
    if (!slots.Load(where.Within("idArrangement IN (SELECT id FROM Arrangements WHERE %s)"), "idArrangement, sequence"))
        return false;
    // Finds a slot by id when the pages arrive. The plain pointers stay valid because the local
    // slots list holds the objects until the function returns.
    ClsMap<long long, ClsArrangementSection*> byId;
    for (auto* node = slots.GetHead(); node != nullptr; node = node->m_next) {
        const auto* owner = read.Lookup(node->m_value->idArrangement);
        // The condition can match more arrangements than were kept: one whose song was not loaded,
        // or one that the list's songWhere excluded. Their slots are passed over here, and their
        // pages later find no entry in byId.
        if (owner == nullptr)
            continue;
        owner->m_value->m_sections.AddTail(node->m_value);
        node->m_value->m_pArrangement = owner->m_value;
        byId.Insert(node->m_value->m_id, node->m_value.GetData());
    }

    // Joins slots and song sections in memory. For a song with sections A, B and C and slots A, B,
    // A, both A slots receive the same section object and C ends up in the unused list.
    for (const auto* node = read.GetFirst(); node != nullptr; read.GetNext(node)) {
        ClsArrangement& arrangement = *node->m_value;
        // Relies on TakeSong() having set the song: an arrangement without one must not be put
        // into read.
        const ClsSectionList& sections = arrangement.m_pSong->sections;
        for (auto* section = sections.GetHead(); section != nullptr; section = section->m_next) {
            if (section->m_value.IsNull())
                continue;
            bool used = false;
            arrangement.m_sections.ForEach([&](ClsArrangementSection& slot) {
                if (slot.idSection == section->m_value->m_id) {
                    slot.m_pSection = section->m_value;
                    used = true;
                }
                // Carries on after a match, because a section may be played by several slots and
                // each of them needs its pointer.
                return true;
            });
            if (!used)
                arrangement.m_unused_sections.AddTail(section->m_value);
        }
    }

    // Pages are found through two nested subqueries, so the number of statements stays the same
    // however many arrangements are read.
    ClsPageList pages;
    if (!pages.Load(where.Within("idArrangementSection IN (SELECT id FROM ArrangementSections WHERE idArrangement IN "
                                 "(SELECT id FROM Arrangements WHERE %s))"),
                    "idArrangementSection, offset"))
        return false;
    for (auto* node = pages.GetHead(); node != nullptr; node = node->m_next) {
        const auto* slot = byId.Lookup(node->m_value->idArrangementSection);
        if (slot != nullptr)
            slot->m_value->m_overridden_pages.AddTail(node->m_value);
    }
    return true;
}

} // namespace

// ---- arrangements ----

ClsArrangement::ClsArrangement() : m_pSelf(new ClsArrangement*(this)) {}

// The copy gets a reference cell of its own. With a shared cell, destroying either object would
// tell the slots of the other that their arrangement is gone.
ClsArrangement::ClsArrangement(const ClsArrangement& other)
    : ClsDataObject(other), m_pSelf(new ClsArrangement*(this))
{
    *this = other;
}

ClsArrangement& ClsArrangement::operator=(const ClsArrangement& other)
{
    if (this == &other)
        return *this;
    ClsDataObject::operator=(other);
    // Walks the column table, so a column added to s_table is copied without a change here.
    // Members outside the table have to be copied by hand, as below.
    s_table.ForEachField([&](const ClsDataField<ClsArrangement>&, auto member) {
        this->*member = other.*member;
        return true;
    });
    m_user_owned = other.m_user_owned;
    m_pSong = other.m_pSong;
    // The slot objects are shared with other and are not pointed at this arrangement: nothing here
    // touches their m_pArrangement. The reference cell is left alone too, since it belongs to this
    // object's identity.
    m_sections = other.m_sections;
    m_sections.m_error = other.m_sections.m_error;
    m_unused_sections = other.m_unused_sections;
    m_unused_sections.m_error = other.m_unused_sections.m_error;
    // The texts were those of the old slots.
    m_all_lyrics.RemoveAll();
    return *this;
}

// The cell is counted and can outlive the arrangement, so a slot that still holds it reads null
// instead of a dangling pointer.
ClsArrangement::~ClsArrangement() { *m_pSelf = nullptr; }

bool ClsArrangement::canChange() const
{
    const ClsSession* session = ClsSession::GetCurrentSession();
    // An idUser of 0 does not count as ownership, even when the session's own id is 0. With user 5
    // signed in to the application, an arrangement of user 5 may be changed, one of user 7 may
    // not, and for one without owner the base class decides.
    if (idUser != 0 && idUser == session->idUser)
        return true;
    if (isServer())
        return session->isAdmininstrator();
    // Another member's arrangement (one who signed in here before) is never written for the member signed
    // in now, so no reply can turn the user's row into someone else's.
    return idUser == 0 && ClsDataObjectBase::canChange();
}

bool ClsArrangement::canInsert() const { return ClsSession::GetCurrentSession()->isAdmininstrator() || canChange(); }

ClsString ClsArrangement::InsertText() const
{
    // With idUser 0 the flag makes the difference: an owned row is stored with 0, while the
    // table's own statement stores NULL and so makes a default arrangement.
    return m_user_owned ? ClsString(ClsArrangementRows::s_insertOwned) : s_table.GetInsert();
}

ClsString ClsArrangement::UpdateText() const
{
    return m_user_owned ? ClsString(ClsArrangementRows::s_updateOwned) : s_table.GetUpdate();
}

bool ClsArrangement::SyncStoredSong() const
{
    // On the server, or without a song in memory, there is nothing to bring in line and that
    // counts as success. A song that is not found is also passed over with true when its id is 0
    // or is not idSong.
    if (isServer() || m_pSong.IsNull())
        return true;
    ClsSongSet songs(false);
    ClsPointer<ClsSong> stored;
    // A creation from the server brings the song along for an installation that does not hold it yet:
    // without the song's row the arrangement's would break its foreign key.
    if (!songs.LoadById(m_pSong->m_id, stored))
        return m_pSong->m_id == 0 || m_pSong->m_id != idSong || m_pSong->Insert();
    // Whether the files are on this installation is known by the stored row, not by the incoming
    // song. The flag is carried over first so that the Sync() below does not overwrite it.
    m_pSong->downloaded = stored->downloaded;
    return stored->Sync(*m_pSong);
}

void ClsArrangement::CacheCopy(const ClsArrangement& source) const
{
    // The old entry goes in either case, so an owned arrangement leaves nothing behind under its
    // id. The key and the owned flag come from this object and the contents from source, which
    // differ when Sync() calls.
    ForgetCachedArrangement(m_id);
    if (!m_user_owned)
        GetDefaultArrangementCache().Set(m_id, ClsPointer<ClsArrangement>(new ClsArrangement(source)));
}

bool ClsArrangement::Insert()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    // The order is needed: the song's row must exist before the arrangement refers to it, and the
    // slots take m_id after the row is stored. The first failure skips the remaining steps.
    bool ok = SyncStoredSong() && InsertRow(InsertText()) && m_sections.ForEach([&](ClsArrangementSection& slot) {
        slot.idArrangement = m_id;
        return slot.Insert();
    });
    // The cache is touched after the transaction has ended well, so it does not offer an
    // arrangement that was rolled back.
    if (!ClsDataEndTransaction(ok))
        return false;
    CacheCopy(*this);
    return true;
}

bool ClsArrangement::InsertCopy(const ClsArrangement& other)
{
    // Insert() opens its own transaction inside this one, so the row and the slots copied after it
    // are kept or dropped together.
    if (!ClsDatabase::GetSingleton()->BeginTransaction()) {
        idSong = 0;
        return false;
    }
    idSong = other.idSong;
    // Set before Insert(), which picks its statement by this flag: an idUser of 0 is then stored
    // as 0 and the copy does not become a default arrangement.
    m_user_owned = true;
    // Call InsertCopy() on a fresh object, since Insert() also stores slots already in m_sections.
    // The song is assigned further down, so on a fresh object the stored song is not synchronised
    // here.
    bool ok = Insert();
    ClsArrangementSectionList copies;
    ok = ok && other.m_sections.ForEach([&](ClsArrangementSection& source) {
        ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection(source));
        // An id of 0 makes this a new slot; the copied id would collide with the source's row. The
        // pages are cloned with id 0 for the same reason.
        slot->m_id = 0;
        slot->idArrangement = m_id;
        slot->m_pArrangement = this;
        slot->m_pSection = source.m_pSection;
        source.m_overridden_pages.ForEach([&](ClsPage& page) {
            ClsPointer<ClsPage> mine(new ClsPage(page));
            mine->m_id = 0;
            return slot->m_overridden_pages.AddTail(mine) != nullptr;
        });
        // The slot is inserted after its pages were attached, so that they are stored with it.
        return copies.AddTail(slot) != nullptr && slot->Insert();
    });
    if (!ok) {
        idSong = 0;
        ClsDataEndTransaction(false);
        return false;
    }
    // The members are replaced once every slot is stored. Until then the new slots live in the
    // local list, and a failure leaves m_sections as it was.
    m_sections = copies;
    m_pSong = other.m_pSong;
    m_unused_sections = other.m_unused_sections;
    m_all_lyrics.RemoveAll();
    if (ClsDataEndTransaction(true))
        return true;
    // The transaction did not end well, so the slots taken over above have no rows and are let go
    // again.
    idSong = 0;
    m_sections.RemoveAll();
    return false;
}

bool ClsArrangement::UpdateInternal() const { return UpdateRow(UpdateText()); }

bool ClsArrangement::Update() const
{
    // Without an id there is no stored row to update, and the slot queries below would look for
    // arrangement 0.
    if (m_id == 0 || !ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    if (!UpdateInternal())
        return ClsDataEndTransaction(false);

    ClsString slotsWhere, pagesWhere;
    slotsWhere.Format("idArrangement = %lld", m_id);
    pagesWhere.Format("idArrangementSection IN (SELECT id FROM ArrangementSections WHERE idArrangement = %lld)", m_id);
    // The stored state is read back because the differences are computed against it. A slot that
    // was removed from m_sections can be recognised for deletion just by being present here.
    ClsArrangementSectionList stored;
    ClsPageList pages;
    if (!stored.Load(slotsWhere, "sequence") || !pages.Load(pagesWhere, "idArrangementSection, offset"))
        return ClsDataEndTransaction(false);
    for (auto* page = pages.GetHead(); page != nullptr; page = page->m_next) {
        // Returning false at the matching slot ends the search, as a page belongs to one slot.
        // Without its pages a stored slot would look as if it had none, and the comparison would
        // go wrong.
        stored.ForEach([&](ClsArrangementSection& slot) {
            if (slot.m_id == page->m_value->idArrangementSection)
                slot.m_overridden_pages.AddTail(page->m_value);
            return slot.m_id != page->m_value->idArrangementSection;
        });
    }
    // Must come before the Sync() below, so that slots added in memory are written with this
    // arrangement's id.
    OwnSlots(m_sections, m_id);
    if (!ClsDataEndTransaction(stored.Sync(m_sections, eSyncAll)))
        return false;
    CacheCopy(*this);
    return true;
}

bool ClsArrangement::Sync(const ClsArrangement& other)
{
    // The comparison covers the row and the slots, so a difference in the song or the unused
    // sections alone writes nothing.
    if (!(*this != other))
        return true;
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    OwnSlots(other.m_sections, other.m_id);
    // The row is written by other, under other's id and with the statement other's owned flag
    // selects. This object's slots serve as the stored side of the comparison, so they must have
    // been loaded with their pages.
    if (!ClsDataEndTransaction(other.UpdateInternal() && m_sections.Sync(other.m_sections, eSyncAll)))
        return false;
    CacheCopy(other);
    return true;
}

bool ClsArrangement::Delete()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    // Children go before parents. The pages are found through the slots' rows, so deleting
    // ArrangementSections first would leave pages that this subquery can no longer find.
    bool ok = Execute("DELETE FROM PlaylistItems WHERE idArrangement = %lld", m_id) &&
              Execute("DELETE FROM Pages WHERE idArrangementSection IN (SELECT id FROM ArrangementSections WHERE "
                      "idArrangement = %lld)",
                      m_id) &&
              Execute("DELETE FROM ArrangementSections WHERE idArrangement = %lld", m_id) &&
              Execute("DELETE FROM Arrangements WHERE id = %lld", m_id);
    if (!ClsDataEndTransaction(ok))
        return false;
    // The object is emptied after the rows are gone for good; a failed delete leaves it usable.
    // Its m_id stays, and the cache is cleared by it.
    m_pSong = ClsPointer<ClsSong>();
    m_sections.RemoveAll();
    m_unused_sections.RemoveAll();
    ForgetCachedArrangement(m_id);
    return true;
}

bool ClsArrangement::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // A record from JSON follows the plain owner rule again: with idUser 0 it is written with
    // NULL, as a default arrangement.
    m_user_owned = false;
    m_sections.FromJson(json["sections"]);
    m_sections.ForEach([&](ClsArrangementSection& slot) {
        slot.m_pArrangement = this;
        return true;
    });
    m_unused_sections.FromJson(json["unusedSections"]);
    m_all_lyrics.RemoveAll();
    const ClsJson& song = json["song"];
    // The server does not take song data from an arrangement's JSON. In the application a null
    // song leaves m_pSong as it was.
    if (isServer() || song.GetType() == ClsJson::eNull)
        return true;
    // An existing song object is filled in place, so other arrangements that share it see the new
    // values too.
    if (m_pSong.IsNull())
        m_pSong = ClsPointer<ClsSong>(new ClsSong);
    if (m_pSong->FromJson(song))
        return true;
    m_error = m_pSong->m_error;
    return false;
}

bool ClsArrangement::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    json["sections"] = m_sections.ToJson();
    json["unsedSections"] = m_unused_sections.ToJson();
    return true;
}

bool ClsArrangement::operator!=(const ClsArrangement& other) const
{
    return ClsDataObject::operator!=(other) ||
           ClsDataRecords::ListsDiffer<ClsArrangementSection>(m_sections, other.m_sections);
}

bool ClsArrangement::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    // The conditions are joined with AND. Owner "0" is tested ahead of the general idUser case
    // because default arrangements hold NULL, which an equality test does not match.
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        const ClsHttpParameter& parameter = node->m_value;
        const ClsString& name = parameter.name;
        if (name == "id") {
            where.And("id", ClsFilterForm::eEquals, parameter.value);
        } else if (name == "name") {
            where.And("name", ClsFilterForm::eContains, parameter.value);
        } else if (name == "isDefault" || (name == "idUser" && parameter.value == "0")) {
            where.And(ClsString("idUser IS NULL"));
        } else if (name == "idUser") {
            where.And("idUser", ClsFilterForm::eEquals, parameter.value);
        } else if (name == "idSong") {
            // The list becomes part of the SQL text instead of being bound, so it has to pass
            // IdListText() first. A value such as "3,8" restricts the load to those two songs.
            ClsString ids;
            if (!ClsDataRecords::IdListText(parameter.value, ids))
                return false;
            where.And("idSong IN (" + ids + ")");
        } else {
            // For the parameters id, limit, name in that order, id is applied and name is not
            // looked at.
            break;
        }
    }
    return true;
}

bool ClsArrangement::Upgrade(long from, long to)
{
    // Each case moves the schema from version from to the next one. Any other span does nothing
    // and reports success, so a longer upgrade has to be requested step by step.
    if (to != from + 1)
        return true;
    switch (from) {
    case 0:
        return ClsDataExecute({"CREATE TABLE Arrangements (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,FOREIGN "
                               "KEY(idSong) REFERENCES Songs(id))"});
    case 2:
        // Rows already stored get isDefault 1, so they count as default arrangements. The step
        // from 27 splits the table by this column.
        return ClsDataExecute({"ALTER TABLE Arrangements ADD isDefault INTEGER NOT NULL default 1",
                               "ALTER TABLE Arrangements ADD name TEXT NOT NULL default ''",
                               "ALTER TABLE Arrangements ADD background TEXT NOT NULL default ''",
                               "ALTER TABLE Arrangements ADD colourFrom INTEGER NOT NULL default 0",
                               "ALTER TABLE Arrangements ADD colourTo INTEGER NOT NULL default 0",
                               "ALTER TABLE Arrangements ADD capoPosition INTEGER NOT NULL default 0",
                               "ALTER TABLE Arrangements ADD pitchChange INTEGER NOT NULL default 0"});
    // Replaces isDefault by the owner column. Default rows are copied with a NULL owner first; the
    // others follow once the first user's id is known. TempArrangements stays behind after this
    // step.
    case 27: {
        // Own arrangements go to the first user of the installation.
        if (!ClsDataExecute(
                {"PRAGMA foreign_keys = OFF", "ALTER TABLE Arrangements RENAME TO TempArrangements",
                 "CREATE TABLE Arrangements (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,idUser INTEGER NULL,name "
                 "TEXT NOT NULL,background TEXT NOT NULL,colourFrom INTEGER NOT NULL,colourTo INTEGER NOT "
                 "NULL,capoPosition INTEGER NOT NULL,pitchChange INTEGER NOT NULL,FOREIGN KEY(idSong) REFERENCES "
                 "Songs(id),FOREIGN KEY(idUser) REFERENCES Users(id))",
                 "INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, capoPosition, "
                 "pitchChange) SELECT id, idSong, NULL, name, background, colourFrom, colourTo, capoPosition, "
                 "pitchChange FROM TempArrangements WHERE isDefault = 1"}))
            return false;
        long long firstUser = 0;
        ClsRecordset recordset;
        if (!recordset.Prepare("SELECT MIN(id) FROM Users") || !recordset.GetNextRow(true) ||
            !recordset.GetColumn(0, firstUser, true))
            return false;
        // Ends the read before the table is written.
        recordset.Close();
        return Execute("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                       "capoPosition, pitchChange) SELECT id, idSong, %lld, name, background, colourFrom, colourTo, "
                       "capoPosition, pitchChange FROM TempArrangements WHERE isDefault = 0",
                       firstUser) &&
               ClsDataExecute({"PRAGMA foreign_keys = ON"});
    }
    case 49:
        // Removes the TempArrangements that the step from 27 leaves, since the rebuild needs that
        // name. Existing rows are copied with a tempoChange of 0.
        return ClsDataExecute({"PRAGMA foreign_keys = OFF", "DROP TABLE IF EXISTS TempArrangements"}) &&
               ClsDataRebuildTable(
                   "Arrangements", "TempArrangements",
                   "CREATE TABLE Arrangements (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,idUser INTEGER NULL,name "
                   "TEXT NOT NULL,background TEXT NOT NULL,colourFrom INTEGER NOT NULL,colourTo INTEGER NOT "
                   "NULL,capoPosition INTEGER NOT NULL,pitchChange INTEGER NOT NULL,tempoChange INTEGER NOT "
                   "NULL,FOREIGN KEY(idSong) REFERENCES Songs(id),FOREIGN KEY(idUser) REFERENCES Users(id))",
                   "INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                   "capoPosition, pitchChange, tempoChange) SELECT id, idSong, idUser, name, background, colourFrom, "
                   "colourTo, capoPosition, pitchChange, 0 FROM TempArrangements");
    case 50:
        // Own arrangements are uploaded once: each gets an insert in the change log (table 3, change 1).
        return ClsChange::LogCreations(3, "Arrangements");
    default:
        return true;
    }
}

bool ClsArrangementRows::OwnerCondition(bool defaults, bool user, ClsDataCondition& where, const char* source)
{
    // The result replaces where, so callers start from it and add their own conditions afterwards.
    // For user 7 and both kinds it is "(idUser IS NULL OR idUser = 7)"; the brackets keep the OR
    // together when more is joined with AND.
    long long idUser = ClsSession::GetCurrentSession()->idUser;
    ClsString sql;
    if (defaults && user)
        sql.Format("(idUser IS NULL OR idUser = %lld)", idUser);
    else if (defaults)
        sql = "idUser IS NULL";
    else if (user)
        sql.Format("idUser = %lld", idUser);
    else {
        Assert("false", source, __LINE__);
        return false;
    }
    where = ClsDataCondition(sql);
    return true;
}

void ClsArrangementRows::AndNeeded(ClsDataCondition& where)
{
    // Applied on top of the owner condition: a default arrangement passes when one of the user's
    // playlists plays it, while the user's own pass either way.
    long long user = ClsSession::GetCurrentSession()->idUser;
    ClsString needed;
    needed.Format("(idUser = %lld OR id IN (SELECT idArrangement FROM PlaylistItems WHERE idPlaylist IN (SELECT id "
                  "FROM Playlists WHERE idUser = %lld)))",
                  user, user);
    where.And(needed);
}

ClsString arrangementSectionName(ClsPointer<ClsArrangementSection>& slot)
{
    // A slot without its section loaded gives its own name, even when that is empty.
    if (!slot->name.IsEmpty() || slot->m_pSection.IsNull())
        return slot->name;
    return slot->m_pSection->name;
}

ClsDataObjectCache<ClsArrangement>& GetDefaultArrangementCache()
{
    static ClsDataObjectCache<ClsArrangement> s_cache;
    return s_cache;
}

// ---- collections ----

bool ClsArrangementSet::Load(const ClsDataCondition& where)
{
    ClsDataCondition w;
    if (!ClsArrangementRows::OwnerCondition(m_default, m_user, w, "arrangement.cpp"))
        return false;
    // The owner condition comes first and the caller's is added to it, so a request can narrow the
    // included arrangements but not widen them.
    w.AndCondition(where);
    if (m_needed)
        ClsArrangementRows::AndNeeded(w);

    // Songs come first: both the cache step and TakeSong() skip arrangements whose song is not in
    // this set. The condition must still be the full one here, since the cache step narrows it.
    ClsSongSet songs(m_useCache);
    if (!songs.Load(w.Within("id IN (SELECT idSong FROM Arrangements WHERE %s)")))
        return false;

    // Hands over the cached arrangements and leaves the rest in w. If 4, 9 and 12 match and the
    // cache holds 9, w becomes a condition on 4 and 12. With everything cached it is "id IN ()",
    // which matches no row in SQLite, so the reads below find nothing.
    if (m_useCache && !ClsArrangementRows::Uncached(GetDefaultArrangementCache(), songs, w,
                                                    [&](long long id, const ClsPointer<ClsArrangement>& cached) {
                                                        Insert(id, cached);
                                                    }))
        return false;

    // Holds the arrangements read from the database, not the cached ones, which would otherwise
    // receive their slots a second time.
    ClsMap<long long, ClsArrangement*> read;
    ClsString select = ClsDataSelect(ClsArrangement::s_table.GetSelect(), w, ClsString());
    bool ok = ClsArrangementRows::Read<ClsArrangement>(select, w, 0, [&](const ClsPointer<ClsArrangement>& arrangement) {
        if (!TakeSong(*arrangement, songs))
            return;
        Insert(arrangement->m_id, arrangement);
        read.Insert(arrangement->m_id, arrangement.GetData());
        if (!arrangement->m_user_owned)
            GetDefaultArrangementCache().Set(arrangement->m_id, arrangement);
    });
    return ok && LoadChildren(read, w);
}

bool ClsArrangementSet::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    (void)where;
    // Naming an option counts whatever its value. Without "default" and "user" both kinds are
    // included; "default=true" gives the defaults alone; "default=false" alone includes neither,
    // and Load() then refuses.
    bool named = false;
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next)
        named = named || node->m_value.name == "user" || node->m_value.name == "default";
    m_default = m_user = !named;
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        const ClsHttpParameter& parameter = node->m_value;
        // Just the exact text "true" switches an option on. useCache also accepts "false"; other
        // values leave it as it was set.
        bool on = parameter.value == "true";
        if (parameter.name == "default" && on)
            m_default = true;
        else if (parameter.name == "user" && on)
            m_user = true;
        else if (parameter.name == "needed" && on)
            m_needed = true;
        else if (parameter.name == "useCache" && (on || parameter.value == "false"))
            m_useCache = on;
    }
    return true;
}

bool ClsArrangementList::Load(const ClsDataCondition& where, const ClsDataCondition& songWhere, const ClsString& order)
{
    ClsDataCondition w;
    if (!ClsArrangementRows::OwnerCondition(m_default, m_user, w, "arrangement.cpp"))
        return false;
    w.AndCondition(where);

    // The songs are limited by both conditions, as the rows below are, so those rows find their
    // song here.
    ClsDataCondition songCondition = w.Within("id IN (SELECT idSong FROM Arrangements WHERE %s)");
    songCondition.AndCondition(songWhere);
    ClsSongSet songs(false);
    if (!songs.Load(songCondition))
        return false;

    ClsDataCondition rows("Arrangements.idSong = Songs.id");
    // Conditions are added in the order their placeholders appear in the statement, because the
    // values are bound in that order.
    rows.AndCondition(w);
    rows.AndCondition(songWhere);
    // The id is qualified because Songs has an id as well. The columns must stay in the order of
    // s_table behind it, as the row is read by position.
    ClsString select = ClsDataSelect("SELECT Arrangements.id, idSong, idUser, name, background, colourFrom, colourTo, "
                                     "capoPosition, pitchChange, tempoChange FROM Arrangements, Songs",
                                     rows, order);
    ClsMap<long long, ClsArrangement*> read;
    using Record = ClsPointer<ClsArrangement>;
    bool ok = ClsArrangementRows::Read<ClsArrangement>(select, rows, 0, [&](const Record& arrangement) {
        if (!TakeSong(*arrangement, songs))
            return;
        AddTail(arrangement);
        read.Insert(arrangement->m_id, arrangement.GetData());
    });
    // The children are loaded with w, not rows, since songWhere may name columns that the
    // subqueries on Arrangements do not know. Slots of arrangements outside read are skipped
    // there.
    return ok && LoadChildren(read, w);
}

bool ClsArrangementList::Load(const ClsDataCondition& where, const ClsString& order)
{
    (void)where;
    (void)order;
    Assert("false", "arrangement.cpp", __LINE__);
    return false;
}
