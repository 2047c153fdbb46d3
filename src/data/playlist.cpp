// Playlists and their items: storage with the items numbered or synchronised, JSON with the items nested,
// request filters, the current user's loads with the light arrangements, and the schema steps (see
// playlist.h).
#include "playlist.h"

#include "change.h"
#include "session.h"

// Stores playlists together with their items, so that a playlist is loaded, compared, copied and
// saved as one family. Loading fetches arrangements, playlists and items in one query each and
// joins them in memory. Insert numbers the items, while Update and Sync bring the stored items in
// line with a list inside a transaction that also covers the playlist row. Loads are limited to
// the current user, and canChange refuses playlists of other users. Both classes have their own
// schema steps, which start at the same version.
const ClsDataTable<ClsPlaylist> ClsPlaylist::s_table("Playlists", {
    {"idUser", &ClsPlaylist::idUser},
    {"name", &ClsPlaylist::name},
});

// idArrangement is nullable because an item may be a picture or a pause, which has no arrangement.
const ClsDataTable<ClsPlaylistItem> ClsPlaylistItem::s_table("PlaylistItems", {
    {"idPlaylist", &ClsPlaylistItem::idPlaylist},
    {"sequence", &ClsPlaylistItem::sequence},
    {"idArrangement", &ClsPlaylistItem::idArrangement, eFieldNullable},
    {"background", &ClsPlaylistItem::background},
    {"colourFrom", &ClsPlaylistItem::colourFrom},
    {"colourTo", &ClsPlaylistItem::colourTo},
});

namespace {

// Every item of items given the playlist's id.
void OwnItems(const ClsPlaylistItemList& items, long long idPlaylist)
{
    // The list is const but the items it points to are not, so this also works on the lists of
    // const playlists in Update and Sync.
    items.ForEach([&](ClsPlaylistItem& item) {
        item.idPlaylist = idPlaylist;
        return true;
    });
}

// The current user's playlists that satisfy where, in the order of order (empty: the database's), each
// handed to add() with its items in sequence order and each item's light arrangement when it was loaded.
template <class Add>
bool LoadPlaylists(const ClsDataCondition& where, const ClsString& order, Add add)
{
    ClsString own;
    own.Format("idUser = %lld", ClsSession::GetCurrentSession()->idUser);
    ClsDataCondition w = where.Restrict(own);
    // The playlist condition is nested, not repeated. For user 7 without further filters w is
    // "idUser = 7", items is "idPlaylist IN (SELECT id FROM Playlists WHERE idUser = 7)", and the
    // arrangements are those named by PlaylistItems rows that satisfy items.
    ClsDataCondition items = w.Within("idPlaylist IN (SELECT id FROM Playlists WHERE %s)");

    ClsArrangementSimpleSet arrangements(ClsDataObjectBase::isServer());
    arrangements.setInclude(true, true);
    // Loaded before the first add(), so a failure here leaves the caller's collection as it was.
    // If the items fail to load later, playlists without items have already been added.
    if (!arrangements.Load(items.Within("id IN (SELECT idArrangement FROM PlaylistItems WHERE %s)")))
        return false;

    // Holds plain pointers for finding a playlist by id while the items are handed out. They stay
    // valid because the collection behind add() keeps the playlists alive, so add() must not drop
    // one.
    ClsMap<long long, ClsPlaylist*> read;
    bool ok = ClsDataRecords::Query<ClsPlaylist>(ClsDataSelect(ClsPlaylist::s_table.GetSelect(), w, order), w, 0,
                                                 [&](const ClsPointer<ClsPlaylist>& playlist) {
                                                     read.Insert(playlist->m_id, playlist.GetData());
                                                     add(playlist);
                                                 });
    ClsPlaylistItemList loaded;
    // One query brings the items of all the playlists. Sorting by sequence within each playlist
    // means that appending them below already gives the right order.
    if (!ok || !loaded.Load(items, "idPlaylist, sequence"))
        return false;
    for (auto* node = loaded.GetHead(); node != nullptr; node = node->m_next) {
        const ClsPointer<ClsPlaylistItem>& item = node->m_value;
        const auto* playlist = read.Lookup(item->idPlaylist);
        // Playlists and items come from separate queries, so an item may name a playlist that was
        // not read. It is traced and skipped, and the rest of the load goes on.
        if (playlist == nullptr) {
            Trace("Error: Orphaned playlistItem %lld\n", item->m_id);
            continue;
        }
        // An item without an arrangement, or with one that was not loaded, stays in the playlist
        // with m_pArrangement unset.
        if (const auto* arrangement = arrangements.Lookup(item->idArrangement))
            item->m_pArrangement = arrangement->m_value;
        playlist->m_value->m_items.AddTail(item);
    }
    return true;
}

// The id and the stored fields of from.
template <class T>
void CopyStored(T& to, const T& from)
{
    to.m_id = from.m_id;
    // Going through s_table means a newly listed field is copied without a change here. Members
    // outside the table, such as m_pArrangement or m_items, are left to the caller.
    T::s_table.ForEachField([&](const ClsDataField<T>&, auto member) {
        to.*member = from.*member;
        return true;
    });
}

// The format must contain exactly one %lld, which takes the value.
bool Execute(const char* format, long long value)
{
    ClsString sql;
    sql.Format(format, value);
    return ClsDatabase::GetSingleton()->ExecuteSQL(sql);
}

} // namespace

// ---- items ----

ClsPlaylistItem::ClsPlaylistItem(const ClsPlaylistItem& other) : ClsDataObject(other) { *this = other; }

ClsPlaylistItem& ClsPlaylistItem::operator=(const ClsPlaylistItem& other)
{
    if (this == &other)
        return *this;
    // m_pArrangement is not a stored field, so a copied item does not take over the light
    // arrangement; the playlist's assignment sets it separately.
    CopyStored(*this, other);
    return *this;
}

bool ClsPlaylistItem::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"idPlaylist", ClsFilterForm::eEquals},
                                            {"sequence", ClsFilterForm::eEquals},
                                            {"idArrangement", ClsFilterForm::eEquals}});
}

bool ClsPlaylistItem::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    switch (from) {
    case 7:
        return ClsDataExecute({"CREATE TABLE PlaylistItems (id INTEGER PRIMARY KEY,idPlaylist INTEGER NOT "
                               "NULL,sequence INTEGER NOT NULL,idArrangement INTEGER NOT NULL,FOREIGN KEY(idPlaylist) "
                               "REFERENCES Playlists(id),FOREIGN KEY(idArrangement) REFERENCES Arrangements(id))"});
    // SQLite cannot lift NOT NULL from an existing column, so the table is renamed, created anew,
    // refilled with the same ids and the old one dropped. Foreign key checks are off during the
    // rebuild.
    case 22:
        // Pictures and pauses have no arrangement.
        return ClsDataExecute(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE PlaylistItems RENAME TO Temps",
             "CREATE TABLE PlaylistItems (id INTEGER PRIMARY KEY,idPlaylist INTEGER NOT NULL,sequence INTEGER NOT "
             "NULL,idArrangement INTEGER NULL,FOREIGN KEY(idPlaylist) REFERENCES Playlists(id),FOREIGN "
             "KEY(idArrangement) REFERENCES Arrangements(id))",
             "INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement) SELECT id, idPlaylist, sequence, "
             "idArrangement FROM Temps",
             "DROP TABLE Temps", "PRAGMA foreign_keys = ON"});
    // The same rebuild, adding three NOT NULL columns; existing items get an empty background and
    // 0 for both colours.
    case 48:
        return ClsDataExecute(
            {"PRAGMA foreign_keys = OFF", "ALTER TABLE PlaylistItems RENAME TO TempPlaylistItems",
             "CREATE TABLE PlaylistItems (id INTEGER PRIMARY KEY,idPlaylist INTEGER NOT NULL,sequence INTEGER NOT "
             "NULL,idArrangement INTEGER NULL,background TEXT NOT NULL,colourFrom INTEGER NOT NULL,colourTo INTEGER "
             "NOT NULL,FOREIGN KEY(idPlaylist) REFERENCES Playlists(id),FOREIGN KEY(idArrangement) REFERENCES "
             "Arrangements(id))",
             "INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement, background, colourFrom, colourTo) "
             "SELECT id, idPlaylist, sequence, idArrangement, '', 0, 0 FROM TempPlaylistItems",
             "DROP TABLE TempPlaylistItems", "PRAGMA foreign_keys = ON"});
    default:
        return true;
    }
}

// ---- playlists ----

ClsPlaylist::ClsPlaylist(const ClsPlaylist& other) : ClsDataObject(other) { *this = other; }

// Makes new item objects, so editing the items of a copy leaves the source alone. The items keep
// their ids and therefore still stand for the same rows.
ClsPlaylist& ClsPlaylist::operator=(const ClsPlaylist& other)
{
    // Needed for more than speed: RemoveAll below would empty the very list that is about to be
    // copied.
    if (this == &other)
        return *this;
    CopyStored(*this, other);
    m_items.RemoveAll();
    for (auto* node = other.m_items.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.IsNull())
            continue;
        ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem(*node->m_value));
        // The light arrangement is shared between both items, not duplicated.
        item->m_pArrangement = node->m_value->m_pArrangement;
        m_items.AddTail(item);
    }
    return *this;
}

bool ClsPlaylist::canChange() const
{
    // For user 7, a playlist of user 7 may be changed and one of user 8 may not, whatever the base
    // rule says. Only a playlist without an owner, idUser 0, is left to the base rule.
    if (idUser != 0 && idUser == ClsSession::GetCurrentSession()->idUser)
        return true;
    // Another member's playlist is never written for the member signed in now.
    return idUser == 0 && ClsDataObjectBase::canChange();
}

bool ClsPlaylist::Insert()
{
    long sequence = 0;
    // Items are numbered from 0 in list order whatever they held before: sequences 5, 5, 9 become
    // 0, 1, 2, in the objects as well as in the table.
    return ClsDataInsertFamily([&] { return InsertRow(s_table.GetInsert()); }, m_items,
                               [&](ClsPlaylistItem& item) {
                                   item.idPlaylist = m_id;
                                   item.sequence = sequence++;
                               });
}

// Writes only the playlist's own row and opens no transaction. Update and Sync call it inside
// theirs and touch the items only after it succeeds.
bool ClsPlaylist::UpdateInternal() const
{
    if (!UpdateRow(s_table.GetUpdate()))
        return false;
    // An UPDATE of a row that is gone (the playlist was deleted on another installation and the
    // synchronisation took it away here) succeeds without storing anything.
    ClsRecordset recordset;
    return recordset.PrepareKept("SELECT 1 FROM Playlists WHERE id = ?") && recordset.Bind(0, m_id) &&
           recordset.GetNextRow(true);
}

bool ClsPlaylist::Update() const
{
    // Id 0 is refused before a transaction is opened. From here on each way out must pass through
    // ClsDataEndTransaction, or the transaction would stay open.
    if (m_id == 0 || !ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    if (!UpdateInternal())
        return ClsDataEndTransaction(false);
    ClsString where;
    where.Format("idPlaylist = %lld", m_id);
    // The items are read back from the table, so the comparison does not depend on what the caller
    // loaded earlier.
    ClsPlaylistItemList stored;
    if (!stored.Load(where, "sequence"))
        return ClsDataEndTransaction(false);
    // Items added since the load may not carry the playlist's id yet, and idPlaylist is NOT NULL.
    // Unlike Insert, this method does not renumber: sequence must already be right.
    OwnItems(m_items, m_id);
    return ClsDataEndTransaction(stored.Sync(m_items, eSyncAll));
}

// This object stands for the stored state and other for the wanted one. Unlike Update, the stored
// items are not read again, so m_items must match the table when this is called.
bool ClsPlaylist::Sync(const ClsPlaylist& other)
{
    if (!(*this != other))
        return true;
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    OwnItems(other.m_items, other.m_id);
    // Inserts give other's new items their ids as they go; a rollback takes the rows away again, so the
    // items become new again too (an id of a row that never stayed would make the next save refuse them).
    ClsList<long long> ids;
    // Notes the ids in list order before anything is written, with 0 for new items.
    other.m_items.ForEach([&](ClsPlaylistItem& item) {
        ids.AddTail(item.m_id);
        return true;
    });
    if (ClsDataEndTransaction(other.UpdateInternal() && m_items.Sync(other.m_items, eSyncAll)))
        return true;
    // Walks both lists in step, which relies on other's items keeping their number and order since
    // the ids were noted. With ids 4, 0, 9 the second item may have become 31 during the attempt;
    // afterwards it is 0 again.
    auto* id = ids.GetHead();
    other.m_items.ForEach([&](ClsPlaylistItem& item) {
        item.m_id = id->m_value;
        id = id->m_next;
        return true;
    });
    return false;
}

bool ClsPlaylist::Delete() { return ClsDataDeleteFamily("Playlists", "PlaylistItems", "idPlaylist", m_id); }

bool ClsPlaylist::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // The idPlaylist an item brings along does not matter for saving: Insert, Update and Sync each
    // overwrite it with the playlist's id.
    m_items.FromJson(json["items"]);
    return true;
}

bool ClsPlaylist::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    json["items"] = m_items.ToJson();
    return true;
}

bool ClsPlaylist::operator!=(const ClsPlaylist& other) const
{
    // Items count as part of the value, so a playlist in which only one item changed is still seen
    // as different and Sync does not skip it.
    return ClsDataObject::operator!=(other) || ClsDataRecords::ListsDiffer<ClsPlaylistItem>(m_items, other.m_items);
}

bool ClsPlaylist::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        const ClsHttpParameter& parameter = node->m_value;
        if (parameter.name == "id") {
            where.And("id", ClsFilterForm::eEquals, parameter.value);
        } else if (parameter.name == "name") {
            where.And("name", ClsFilterForm::eContains, parameter.value);
        } else if (parameter.name == "idArrangement") {
            ClsString ids;
            // The ids become part of the SQL text instead of being bound, so a value that
            // IdListText rejects refuses the whole request. The condition keeps playlists with no
            // arrangement outside the list: for 3,5 a playlist of 3 and 5 stays and one of 3 and 8
            // goes. Items with a NULL arrangement never satisfy the inner NOT IN, so pictures and
            // pauses do not exclude a playlist, and an empty playlist passes.
            if (!ClsDataRecords::IdListText(parameter.value, ids))
                return false;
            where.And("id NOT IN (SELECT idPlaylist FROM PlaylistItems WHERE idArrangement NOT IN (" + ids + "))");
        } else {
            // One unknown name refuses everything. Conditions from earlier parameters may already
            // be in where, so the caller must not use it after false.
            return false;
        }
    }
    return true;
}

bool ClsPlaylist::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    switch (from) {
    case 7:
        return ClsDataExecute({"CREATE TABLE Playlists (id INTEGER PRIMARY KEY,name TEXT NOT NULL)"});
    case 28: {
        // Existing playlists go to the first user of the installation.
        if (!ClsDataExecute({"PRAGMA foreign_keys = OFF", "ALTER TABLE Playlists RENAME TO TempPlaylists",
                             "CREATE TABLE Playlists (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,name TEXT NOT "
                             "NULL,FOREIGN KEY(idUser) REFERENCES Users(id))"}))
            return false;
        long long firstUser = 0;
        ClsRecordset recordset;
        if (!recordset.Prepare("SELECT MIN(id) FROM Users") || !recordset.GetNextRow(true) ||
            !recordset.GetColumn(0, firstUser, true))
            return false;
        // Ends the SELECT on Users before the next statement writes to the database.
        recordset.Close();
        // The playlists keep their ids, so the idPlaylist values of existing items still fit.
        return Execute("INSERT INTO Playlists (id, idUser, name) SELECT id, %lld, name FROM TempPlaylists",
                       firstUser) &&
               ClsDataExecute({"PRAGMA foreign_keys = ON"});
    }
    case 50:
        // Own playlists are uploaded once: each gets an insert in the change log (table 4, change 1).
        return ClsChange::LogCreations(4, "Playlists");
    default:
        return true;
    }
}

// ---- collections ----

bool ClsPlaylistSet::Load(const ClsDataCondition& where)
{
    // A set is looked up by id, so no order is asked for; the items inside each playlist are still
    // in sequence order.
    return LoadPlaylists(where, ClsString(), [&](const ClsPointer<ClsPlaylist>& playlist) { Add(playlist); });
}

bool ClsPlaylistList::Load(const ClsDataCondition& where, const ClsString& order)
{
    // Rows are appended as they arrive, so the list keeps the order the query was given.
    return LoadPlaylists(where, order, [&](const ClsPointer<ClsPlaylist>& playlist) { AddTail(playlist); });
}
