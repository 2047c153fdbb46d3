// The change log: writing rows with the cutoff, loading the unsent ones with their records' JSON, the
// lists' JSON without repeats, and the merge that stores the server's changes and replays them (see
// change.h).
#include "change.h"

#include "arrangement.h"
#include "dataObjectCache.h"
#include "play.h"
#include "playlist.h"
#include "session.h"
#include "settings.h"
#include "song.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>

// The record collections of the four tables, each loaded by the ids noted for it.
struct ClsChangeRecords {
    ClsPlaySet plays;
    ClsSongSet songs{false};
    ClsArrangementSet arrangements{false};
    ClsPlaylistSet playlists;
    ClsList<long long> ids[4];
    // The arrangements a replay stored anew (made, or back after a deletion that an edit overrides).
    std::set<long long> insertedArrangements;

    ClsChangeRecords() { arrangements.setInclude(false, true); }

    // Notes the record of a change; a table outside 1..4 asserts.
    void Note(const ClsChange& change)
    {
        if (change.idTable < ClsChange::s_table_plays || change.idTable > ClsChange::s_table_playlists) {
            Assert("false", "change.cpp", __LINE__);
            return;
        }
        ids[change.idTable - 1].AddTail(change.idObject);
    }
    bool Load()
    {
        return plays.LoadByIds(ids[0]) && songs.LoadByIds(ids[1]) && arrangements.LoadByIds(ids[2]) &&
               playlists.LoadByIds(ids[3]);
    }
    // The present JSON of a change's record; null when the record is not loaded.
    ClsJson RecordJson(const ClsChange& change) const
    {
        switch (change.idTable) {
        case ClsChange::s_table_plays: return JsonOf(plays, change.idObject);
        case ClsChange::s_table_songs: return JsonOf(songs, change.idObject);
        case ClsChange::s_table_arrangements: return JsonOf(arrangements, change.idObject);
        case ClsChange::s_table_playlists: return JsonOf(playlists, change.idObject);
        default: return ClsJson();
        }
    }

    template <class Set>
    static ClsJson JsonOf(const Set& set, long long id)
    {
        ClsJson json;
        const auto* node = set.Lookup(id);
        if (node != nullptr && !node->m_value.IsNull() && !node->m_value->ToJson(json))
            json.SetNull();
        return json;
    }
};

namespace {

const char* const s_columns = "id, idTable, idObject, idUser, datetime, change, object, uploaded";

// What became of one replayed change: applied; refused for good (no right, nothing to delete, no JSON),
// so it is passed over; or refused by the store (a parent row not there yet, a constraint), so the
// record waits and the change is tried again.
enum class Outcome { eApplied, eRefused, eFailed };

// A server replays a client's change as the record's REST resource would take the same edit from the
// sender: the JSON is the record the change names (not another one under its "id"), and the record as sent
// is the sender's to write as well as the stored one, so a change never gives a record another owner, or
// none. An installation replaying its server's changes keeps to the stored record's rights alone.
template <class T>
bool SenderMayWrite(const ClsChange& change, const T& incoming, bool stored)
{
    if (!ClsDataObjectBase::isServer())
        return true;
    return incoming.m_id == change.idObject && (!stored || incoming.canUpdate());
}

// Whether the log holds the deletion of the arrangement id.
bool ArrangementDeleted(long long id)
{
    ClsRecordset recordset;
    return recordset.Prepare("SELECT 1 FROM Changes WHERE idTable = ? AND idObject = ? AND change = -1 LIMIT 1") &&
           recordset.Bind(0, ClsChange::s_table_arrangements) && recordset.Bind(1, id) && recordset.GetNextRow(true);
}

// A record as a change brings it, fitted to what this side holds: a deleted arrangement took its
// playlist entries with it (no change of the playlist was logged for that), so a playlist's version from
// before the deletion leaves out the entries of arrangements the log shows deleted. An arrangement
// merely not here yet keeps its entry, which waits for it.
template <class T>
void Fit(T&)
{
}

void Fit(ClsPlaylist& playlist)
{
    for (auto* node = playlist.m_items.GetHead(); node != nullptr;) {
        auto* next = node->m_next;
        const long long id = node->m_value.IsNull() ? 0 : node->m_value->idArrangement;
        ClsRecordset stored;
        if (id != 0 && stored.Prepare("SELECT 1 FROM Arrangements WHERE id = ?") && stored.Bind(0, id) &&
            !stored.GetNextRow(true) && stored.GetLastErrorCode() == 0 && ArrangementDeleted(id)) {
            Trace("Playlist %lld leaves out the entry of deleted arrangement %lld\n", playlist.m_id, id);
            playlist.m_items.Remove(node);
        }
        node = next;
    }
}

// Applies one change to the record collection of its table, which follows so that later changes of the
// same record see its new state. Every outcome is traced.
template <class T, class Set>
Outcome ApplyChange(const ClsChange& change, Set& set)
{
    const long long id = change.m_id;
    const long long idObject = change.idObject;
    auto* node = set.Lookup(idObject);
    ClsPointer<T> local = node != nullptr ? node->m_value : ClsPointer<T>();
    ClsPointer<T> incoming;
    if (change.object.GetType() != ClsJson::eNull) {
        incoming = ClsPointer<T>(new T);
        incoming->FromJson(change.object);
        Fit(*incoming);
    }
    if (change.change == -1) {
        if (local.IsNull()) {
            Trace("Warning: change %lld no object %lld to delete\n", id, idObject);
            return Outcome::eRefused;
        }
        if (!local->canDelete()) {
            Trace("Warning: change %lld cannot delete object %lld\n", id, idObject);
            return Outcome::eRefused;
        }
        if (!local->Delete()) {
            Trace("Warning: change %lld failed to delete object %lld\n", id, idObject);
            return Outcome::eFailed;
        }
        Trace("Change %lld deleted object %lld\n", id, idObject);
        set.Remove(node);
        return Outcome::eApplied;
    }
    if (change.change != 0 && change.change != 1) {
        Assert("false", "change.cpp", __LINE__);
        return Outcome::eApplied;
    }
    if (incoming.IsNull()) {
        Trace("Warning: change %lld cannot update blank object %lld\n", id, idObject);
        return Outcome::eRefused;
    }
    if (!local.IsNull()) {
        if (!local->canSync(*incoming) || !SenderMayWrite(change, *incoming, true)) {
            Trace("Warning: change %lld cannot update object %lld\n", id, idObject);
            return Outcome::eRefused;
        }
        if (!local->Sync(*incoming)) {
            Trace("Warning: change %lld failed to update object %lld\n", id, idObject);
            return Outcome::eFailed;
        }
        Trace("Change %lld updated object %lld\n", id, idObject);
        node->m_value = incoming;
        return Outcome::eApplied;
    }
    // During a server's merge the block check is set: no record is created under another account's ids.
    if (!incoming->canInsert() || !SenderMayWrite(change, *incoming, false) ||
        !ClsDatabase::GetSingleton()->AcceptsId(incoming->m_id)) {
        Trace("Warning: change %lld cannot insert object %lld\n", id, idObject);
        return Outcome::eRefused;
    }
    if (!incoming->Insert()) {
        Trace("Warning: change %lld failed to insert object %lld\n", id, idObject);
        return Outcome::eFailed;
    }
    Trace("Change %lld inserted object %lld\n", id, idObject);
    set.Insert(idObject, incoming);
    return Outcome::eApplied;
}

Outcome ApplyChange(const ClsChange& change, ClsChangeRecords& records)
{
    switch (change.idTable) {
    case ClsChange::s_table_plays: return ApplyChange<ClsPlay>(change, records.plays);
    case ClsChange::s_table_songs: return ApplyChange<ClsSong>(change, records.songs);
    case ClsChange::s_table_arrangements: {
        const bool stored = records.arrangements.Lookup(change.idObject) != nullptr;
        const Outcome outcome = ApplyChange<ClsArrangement>(change, records.arrangements);
        if (outcome == Outcome::eApplied && !stored && change.change != -1)
            records.insertedArrangements.insert(change.idObject);
        return outcome;
    }
    case ClsChange::s_table_playlists: return ApplyChange<ClsPlaylist>(change, records.playlists);
    default: Assert("false", "change.cpp", __LINE__); return Outcome::eRefused;
    }
}

// The date-time of the latest deletion of the arrangement id in the log; null when none.
ClsDateTime LatestDeletion(long long id)
{
    ClsRecordset recordset;
    ClsDateTime latest;
    if (recordset.Prepare("SELECT MAX(datetime) FROM Changes WHERE idTable = ? AND idObject = ? AND change = -1") &&
        recordset.Bind(0, ClsChange::s_table_arrangements) && recordset.Bind(1, id) && recordset.GetNextRow(true) &&
        !recordset.isColumnNull(0))
        recordset.GetColumn(0, latest);
    return latest;
}

// A deletion replayed before an edit that overrides it took the arrangement's playlist entries with it,
// and the edit brings only the arrangement back: every playlist whose latest change names one of the
// arrangements stored anew, made after that arrangement's deletion, is brought in line with that change
// again, as it stands on the sides that applied it with the arrangement there. An entry from before the
// deletion stays gone, as on the side that deleted it. False when a change was rolled back.
bool RestoreEntries(const std::set<long long>& arrangements)
{
    std::map<long long, ClsDateTime> deleted;
    for (const long long id : arrangements)
        deleted[id] = LatestDeletion(id);
    ClsRecordset recordset;
    ClsString sql;
    sql.Format("SELECT %s FROM Changes c WHERE idTable = %lld AND change <> -1 AND object IS NOT NULL AND NOT EXISTS "
               "(SELECT 1 FROM Changes d WHERE d.idTable = c.idTable AND d.idObject = c.idObject AND d.idUser IS "
               "c.idUser AND (d.datetime > c.datetime OR (d.datetime = c.datetime AND d.id > c.id)))",
               s_columns, ClsChange::s_table_playlists);
    if (!recordset.Prepare(sql))
        return false;
    ClsList<ClsPointer<ClsChange>> latest;
    ClsChangeRecords records;
    while (recordset.GetNextRow(true)) {
        ClsPointer<ClsChange> change(new ClsChange);
        change->ReadRow(recordset);
        ClsPlaylist named;
        named.FromJson(change->object);
        const bool names = !named.m_items.ForEach([&](ClsPlaylistItem& item) {
            const auto found = deleted.find(item.idArrangement);
            return found == deleted.end() || (!found->second.IsNull() && change->datetime <= found->second);
        });
        if (names) {
            records.Note(*change);
            latest.AddTail(change);
        }
    }
    if (latest.IsEmpty())
        return true;
    records.Load();
    ClsDatabase* database = ClsDatabase::GetSingleton();
    bool clean = true;
    for (auto* node = latest.GetHead(); node != nullptr; node = node->m_next) {
        const Outcome outcome = database->BeginSavepoint() ? ApplyChange(*node->m_value, records) : Outcome::eFailed;
        clean &= database->EndSavepoint(outcome == Outcome::eApplied);
    }
    return clean;
}

ObjectKey KeyOf(const ClsChange& change) { return ObjectKey{change.idUser, change.idTable, change.idObject}; }

// Enters the change's record with the change's date-time; a record seen again keeps the earlier one.
bool NoteKey(ClsMap<ObjectKey, ClsDateTime>& keys, const ClsChange& change)
{
    auto* seen = keys.Lookup(KeyOf(change));
    if (seen == nullptr)
        return keys.Insert(KeyOf(change), change.datetime);
    if (change.datetime < seen->m_value)
        seen->m_value = change.datetime;
    return true;
}

// Every stored change of the records in keys made at or after the key's date-time, in replay order: by
// date-time, then by id, so that of two changes one installation made within a second the earlier runs
// first (ids count up within an installation's block).
void LoadChains(const ClsMap<ObjectKey, ClsDateTime>& keys, ClsList<ClsPointer<ClsChange>>& chains,
                ClsChangeRecords& records)
{
    ClsString values;
    for (auto* node = keys.GetFirst(); node != nullptr; keys.GetNext(node)) {
        ClsString value;
        value.Format("%s(%lld, %lld, %lld, '%s')", values.IsEmpty() ? "" : ",", node->m_key.idUser,
                     node->m_key.idTable, node->m_key.idObject, static_cast<const char*>(node->m_value.GetString()));
        values += value;
    }
    ClsString sql;
    sql.Format("WITH Changed (idUser, idTable, idObject, datetime) AS (VALUES %s) SELECT\tChanges.id, "
               "Changes.idTable, Changes.idObject, Changes.idUser, Changes.datetime, Changes.change, Changes.object, "
               "Changes.uploaded FROM Changes, Changed WHERE Changes.idUser = Changed.idUser AND Changes.idTable = "
               "Changed.idTable AND Changes.idObject = Changed.idObject AND Changes.datetime >= Changed.datetime "
               "ORDER BY Changes.datetime, Changes.id",
               static_cast<const char*>(values));
    ClsRecordset recordset;
    if (!recordset.Prepare(sql))
        return;
    while (recordset.GetNextRow(true)) {
        ClsPointer<ClsChange> change(new ClsChange);
        change->ReadRow(recordset);
        records.Note(*change);
        chains.AddTail(change);
    }
}

// Replays chains onto the records, each change in a savepoint of its own. A record one of whose changes
// the store refused stops there for this pass; its changes from that one on are tried again after the
// others, pass after pass while a pass applies anything (a playlist before its arrangement, a record
// before the song it needs). stopped receives the change each record still stops at. False when any
// change was rolled back.
bool Replay(const ClsList<ClsPointer<ClsChange>>& chains, ClsChangeRecords& records, ClsList<long long>& stopped)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    bool clean = true;
    ClsList<ClsPointer<ClsChange>> pass = chains;
    ClsMap<ObjectKey, long long> blocked;
    for (bool progress = true; progress && !pass.IsEmpty();) {
        progress = false;
        blocked.RemoveAll();
        ClsList<ClsPointer<ClsChange>> waiting;
        for (auto* node = pass.GetHead(); node != nullptr; node = node->m_next) {
            const ClsChange& change = *node->m_value;
            if (blocked.Lookup(KeyOf(change)) != nullptr) {
                waiting.AddTail(node->m_value);
                continue;
            }
            Outcome outcome = database->BeginSavepoint() ? ApplyChange(change, records) : Outcome::eFailed;
            bool kept = database->EndSavepoint(outcome == Outcome::eApplied);
            if (kept) {
                progress = true;
                continue;
            }
            clean = false;
            if (outcome == Outcome::eRefused)
                continue;
            blocked.Insert(KeyOf(change), change.m_id);
            waiting.AddTail(node->m_value);
        }
        pass = waiting;
    }
    for (auto* node = blocked.GetFirst(); node != nullptr; blocked.GetNext(node))
        stopped.AddTail(node->m_value);
    return clean;
}

// The changes whose replay the store refused, tried again by every merge until they apply or
// Consolidate removes them: their ids, comma-separated.
const char* const s_retryKey = "changeRetry";
// How far the server's clock is ahead of this computer's, in seconds, as the data manager last measured it.
const char* const s_clockOffsetKey = "changeClockOffset";

// A server keeps one list per account: a merge runs as its sender, who may change only the sender's own
// records, so another account's change replayed there would be passed over for good.
ClsString RetryKey()
{
    ClsString key(s_retryKey);
    if (ClsDataObjectBase::isServer()) {
        ClsString user;
        user.Format("%lld", CurrentUserId());
        key += user;
    }
    return key;
}

void LoadRetries(ClsString& text, ClsChangeList& retries)
{
    ClsSettings::GetSingleton()->Get(RetryKey(), text);
    ClsString ids;
    if (!text.IsEmpty() && ClsDataRecords::IdListText(text, ids))
        retries.LoadInternal("id IN (" + ids + ")", ClsString());
}

bool StoreRetries(const ClsString& before, const ClsList<long long>& ids)
{
    ClsString text;
    for (auto* node = ids.GetHead(); node != nullptr; node = node->m_next) {
        ClsString id;
        id.Format(text.IsEmpty() ? "%lld" : ",%lld", node->m_value);
        text += id;
    }
    return text == before || ClsSettings::GetSingleton()->Set(RetryKey(), text);
}

bool BindDateTime(ClsRecordset& recordset, int index, const ClsDateTime& value)
{
    return value.IsNull() ? recordset.Bind(index) : recordset.Bind(index, value.GetString());
}

// Only changes that have not come back from the server can stand for each other: a returned one tells
// the installation that made it that its row arrived, so a reply never loses one.
bool Repeats(const ClsChange& a, const ClsChange& b)
{
    return a.uploaded.IsNull() && b.uploaded.IsNull() && a.idTable == b.idTable && a.idObject == b.idObject && a.idUser == b.idUser && a.change == b.change;
}

// Calls keep(change) for every change of list that is not followed by a repeat of it, and drop(change)
// for the others, in list order.
template <class Keep, class Drop>
bool WithoutRepeats(const ClsList<ClsPointer<ClsChange>>& list, Keep keep, Drop drop)
{
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.IsNull())
            continue;
        auto* next = node->m_next;
        while (next != nullptr && next->m_value.IsNull())
            next = next->m_next;
        if (next != nullptr && Repeats(*node->m_value, *next->m_value)) {
            drop(*node->m_value);
            continue;
        }
        if (!keep(node->m_value))
            return false;
    }
    return true;
}

// Server: whether every change of an upload is the sender's to send: its id lies in the block of one of
// the sender's installations (the block check is set), or it is a change of the sender's account the server
// already holds (an installation sends back what it received after its last synchronisation, which may come
// from an installation of the account that has since signed out); and no change of another account is
// stored under any of them. Otherwise the upload would take ids another installation is yet to use, or pass
// for the delivery of another account's change and bring that change back in the answer.
bool IsOwnUpload(const ClsDataObjectList<ClsChange>& incoming)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    ClsList<long long> ids;
    std::set<long long> outside;   // the ids outside the sender's blocks, each once
    const bool listed = incoming.ForEach([&](ClsChange& change) {
        if (!database->AcceptsId(change.m_id))
            outside.insert(change.m_id);
        return ids.AddTail(change.m_id) != nullptr;
    });
    if (!listed)
        return false;
    const ClsString known = ClsDataRecords::IdCondition(ids);
    if (known.IsEmpty())
        return true;
    ClsString sql;
    sql.Format("SELECT 1 FROM Changes WHERE %s AND (idUser IS NULL OR idUser <> %lld) LIMIT 1",
               static_cast<const char*>(known), CurrentUserId());
    ClsRecordset recordset;
    if (!recordset.Prepare(sql) || recordset.GetNextRow(true) || recordset.GetLastErrorCode() != 0)
        return false;
    if (outside.empty())
        return true;
    ClsList<long long> heldIds;
    for (const long long id : outside)
        if (heldIds.AddTail(id) == nullptr)
            return false;
    const ClsString held = ClsDataRecords::IdCondition(heldIds);
    // Every id outside the sender's blocks must be one of its account's stored changes.
    sql.Format("SELECT COUNT(*) FROM Changes WHERE %s AND idUser = %lld", static_cast<const char*>(held),
               CurrentUserId());
    ClsRecordset count;
    long long found = 0;
    return count.Prepare(sql) && count.GetNextRow(true) && count.GetColumn(0, found) &&
           found == static_cast<long long>(outside.size());
}

// The latest date-time among the record's changes made elsewhere (ids outside this installation's block),
// or with own set among those made here; null when none is stored or it cannot be read.
ClsDateTime NewestChange(const ClsChange& change, bool own)
{
    const long long client = ClsDatabase::GetSingleton()->GetClientId();
    ClsRecordset recordset;
    ClsDateTime newest;
    if (recordset.Prepare(own ? "SELECT MAX(datetime) FROM Changes WHERE idUser = ? AND idTable = ? AND idObject = ? "
                                "AND (id >> 32) = ?"
                              : "SELECT MAX(datetime) FROM Changes WHERE idUser = ? AND idTable = ? AND idObject = ? "
                                "AND (id >> 32) <> ?") &&
        recordset.Bind(0, change.idUser) && recordset.Bind(1, change.idTable) && recordset.Bind(2, change.idObject) &&
        recordset.Bind(3, client) && recordset.GetNextRow(true) && !recordset.isColumnNull(0))
        recordset.GetColumn(0, newest);
    return newest;
}

} // namespace

unsigned long HashKey(const ObjectKey& key)
{
    unsigned long long sum = static_cast<unsigned long long>(key.idUser) + static_cast<unsigned long long>(key.idTable) +
                             static_cast<unsigned long long>(key.idObject);
    return static_cast<unsigned long>(sum);
}

bool ClsChange::canChange() const
{
    if (idUser == ClsSession::GetCurrentSession()->idUser)
        return true;
    return ClsDataObjectBase::canChange();
}

bool ClsChange::Add(ClsDataObjectBase& record)
{
    if (idUser == 0)
        return true;
    if (idObject == 0 || idTable == 0) {
        Assert("false", "change.cpp", __LINE__);
        return false;
    }
    if (change != -1) {
        ClsJson json;
        if (!record.ToJson(json)) {
            Assert("false", "change.cpp", __LINE__);
            return false;
        }
        if (m_id != 0 && object == json)
            return true;
        object = json;
    }
    // A written row may have reached the server although its reply was lost, and the server keeps the
    // first content it receives under an id: every further save is logged under a new id. A row the
    // server has not returned yet goes (it would be superseded anyway); a returned one stays as history,
    // and so does nothing when Consolidate has removed it already.
    const long long previous = m_id;
    const bool replace = previous != 0 && ReadUploaded() && uploaded.IsNull();
    m_id = 0;
    uploaded.Reset();
    datetime = ClsChange::Now();
    // Dates have whole seconds, and changes of one second replay in id order, which between installations
    // is the order of their blocks: an edit built on a change received from elsewhere must come after it
    // on every side, or an installation with a lower block loses it there while keeping it here.
    const ClsDateTime seen = NewestChange(*this, false);
    if (!seen.IsNull() && datetime <= seen)
        datetime = ClsDateTime(seen.GetInternal() + 1.0 / 86400.0);
    // Nor is it dated before an earlier edit made here, when the clock's correction against the server's
    // moved back between them: the later edit must stay the later one (within a second, ids keep order).
    const ClsDateTime mine = NewestChange(*this, true);
    if (!mine.IsNull() && datetime < mine)
        datetime = mine;
    // An edit made here is always kept, whatever the cutoff: a clock behind the server's must not lose it.
    if (!replace)
        return Write(true, false);
    ClsString sql;
    sql.Format("DELETE FROM Changes WHERE id = %lld", previous);
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    return ClsDataEndTransaction(ClsDatabase::GetSingleton()->ExecuteSQL(sql) && Write(true, false));
}

bool ClsChange::SaveAndAdd(ClsDataObjectBase& record, const std::function<bool()>& save)
{
    const ClsChange before = *this;
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->BeginTransaction())
        return false;
    if (ClsDataEndTransaction(save() && Add(record)))
        return true;
    *this = before;
    return false;
}

bool ClsChange::ReadUploaded()
{
    ClsRecordset recordset;
    if (!recordset.Prepare("SELECT uploaded FROM Changes WHERE id = ?") || !recordset.Bind(0, m_id) ||
        !recordset.GetNextRow(true))
        return false;
    uploaded.Reset();
    recordset.GetColumn(0, uploaded);
    return true;
}

bool ClsChange::LogCreations(long long table, const char* name)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    const long client = database->GetClientId();
    long own = client;
    // At start-up the database has no client id yet: the installation's registration gives it.
    ClsRecordset exists;
    ClsRecordset registered;
    if (own == 0 && exists.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Clients'") &&
        exists.GetNextRow(true) && registered.Prepare("SELECT MIN(id) FROM Clients") && registered.GetNextRow(true) &&
        !registered.isColumnNull(0)) {
        long long id = 0;
        registered.GetColumn(0, id);
        own = static_cast<long>(id);
    }
    exists.Close();
    registered.Close();
    if (own != client && !database->SetClientId(own))
        own = client;
    ClsString select;
    select.Format("SELECT id, idUser FROM %s WHERE idUser IS NOT NULL ORDER BY id", name);
    const ClsString now = ClsDateTime::GetSystemDateTime().GetString();
    ClsRecordset rows;
    ClsRecordset insert;
    bool ok = rows.Prepare(select) &&
              insert.Prepare("INSERT INTO Changes (id, idTable, idObject, idUser, datetime, change) VALUES(?, ?, ?, ?, "
                             "?, 1)");
    while (ok && rows.GetNextRow(true)) {
        long long id = 0;
        long long idObject = 0;
        long long idUser = 0;
        rows.GetColumn(0, idObject);
        rows.GetColumn(1, idUser);
        ok = database->GenerateId("Changes", id, s_idCounter) && insert.Bind(0, id) &&
             insert.Bind(1, static_cast<long>(table)) && insert.Bind(2, idObject) && insert.Bind(3, idUser) &&
             insert.Bind(4, now) && insert.Execute(false);
    }
    if (own != client)
        database->SetClientId(client);
    return ok && rows.GetLastErrorCode() == 0;
}

bool ClsChange::Insert() { return Write(true, true); }

bool ClsChange::Update() const
{
    if (m_id == 0)
        return false;
    if (isServer())
        return true;
    return const_cast<ClsChange*>(this)->Write(false, true);
}

bool ClsChange::Sync(const ClsChange& other)
{
    if (!(*this != other) || isServer())
        return true;
    if (other.m_id == 0)
        return false;
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    return ClsDataEndTransaction(const_cast<ClsChange&>(other).Write(false, false));
}

bool ClsChange::Write(bool insert, bool checkCutoff)
{
    if (checkCutoff && datetime < GetCutoff()) {
        if (!insert || !isServer())
            return true;
        // The server never answers a change it dropped: one dated before its cutoff (made on a computer
        // whose clock is behind) is kept, dated by its receipt, so it applies and comes back acknowledged.
        datetime = ClsDateTime::GetSystemDateTime();
    }
    ClsRecordset recordset;
    if (insert) {
        if (!ClsDatabase::GetSingleton()->GenerateId("Changes", m_id, s_idCounter))
            return false;
        ClsString sql;
        sql.Format("INSERT INTO Changes(%s) VALUES(?, ?, ?, ?, ?, ?, ?, ?)", s_columns);
        return recordset.Prepare(sql) && recordset.Bind(0, m_id, true) && Bind(recordset, 1, isServer()) &&
               recordset.Execute(true);
    }
    return recordset.Prepare("UPDATE Changes SET idTable = ?, idObject = ?, idUser = ?, datetime = ?, change = ?, "
                             "object = ?, uploaded = ? WHERE id = ?") &&
           Bind(recordset, 0, false) && recordset.Bind(7, m_id) && recordset.Execute(true);
}

// Binds the seven columns after the id from placeholder first on.
bool ClsChange::Bind(ClsRecordset& recordset, int first, bool serverStamp) const
{
    const long table = static_cast<long>(idTable);
    const long kind = static_cast<long>(change);
    const bool noObject = object.GetType() == ClsJson::eNull;
    ClsString text = noObject ? ClsString() : object.GetString(false);
    ClsDateTime receipt = serverStamp ? ClsDateTime::GetSystemDateTime() : uploaded;
    return recordset.Bind(first, table) && recordset.Bind(first + 1, idObject) &&
           recordset.Bind(first + 2, idUser, true) && BindDateTime(recordset, first + 3, datetime) &&
           recordset.Bind(first + 4, kind) &&
           (noObject || text.IsEmpty() ? recordset.Bind(first + 5) : recordset.Bind(first + 5, text)) &&
           BindDateTime(recordset, first + 6, receipt);
}

bool ClsChange::Delete()
{
    Assert("false", "change.cpp", __LINE__);
    return false;
}

bool ClsChange::FromJson(const ClsJson& json)
{
    RetrieveJsonId(m_id, json["id"]);
    RetrieveJsonId(idTable, json["idTable"]);
    RetrieveJsonId(idObject, json["idObject"]);
    RetrieveJsonId(idUser, json["idUser"]);
    datetime.Reset();
    RetrieveJsonDateTime(datetime, json["datetime"]);
    RetrieveJsonId(change, json["change"]);
    object = json["object"];
    uploaded.Reset();
    RetrieveJsonDateTime(uploaded, json["uploaded"]);
    return true;
}

bool ClsChange::ToJson(ClsJson& json) const
{
    json.SetNull();
    json["id"] = CreateJsonId(m_id);
    json["idTable"] = CreateJsonInteger(static_cast<long>(idTable));
    json["idObject"] = CreateJsonId(idObject);
    json["idUser"] = CreateJsonId(idUser);
    json["datetime"] = CreateJsonDateTime(datetime);
    json["change"] = CreateJsonInteger(static_cast<long>(change));
    json["object"] = object;
    json["uploaded"] = CreateJsonDateTime(uploaded);
    return true;
}

bool ClsChange::operator!=(const ClsChange& other) const
{
    return m_id != other.m_id || idTable != other.idTable || idObject != other.idObject || idUser != other.idUser ||
           datetime != other.datetime || change != other.change || object != other.object ||
           uploaded != other.uploaded;
}

void ClsChange::ReadRow(ClsRecordset& recordset)
{
    long table = 0;
    long kind = 0;
    recordset.GetColumn(0, m_id);
    recordset.GetColumn(1, table);
    recordset.GetColumn(2, idObject);
    recordset.GetColumn(3, idUser, true);
    recordset.GetColumn(4, datetime);
    recordset.GetColumn(5, kind);
    recordset.GetColumn(6, object, true);
    recordset.GetColumn(7, uploaded);
    idTable = table;
    change = kind;
}

bool ClsChange::LoadUnsentObjects(long long table, ClsMap<long long, bool>& ids)
{
    ClsRecordset recordset;
    if (!recordset.Prepare("SELECT DISTINCT idObject FROM Changes WHERE idTable = ? AND uploaded IS NULL AND "
                           "(idUser = ? OR idUser IS NULL)") ||
        !recordset.Bind(0, table) || !recordset.Bind(1, ClsSession::GetCurrentSession()->idUser))
        return false;
    while (recordset.GetNextRow(true)) {
        long long id = 0;
        recordset.GetColumn(0, id);
        ids.Insert(id, true);
    }
    return recordset.GetLastErrorCode() == 0;
}

ClsDateTime ClsChange::Now()
{
    double offset = 0;
    ClsSettings::GetSingleton()->Get(s_clockOffsetKey, offset);
    const ClsDateTime now = ClsDateTime::GetSystemDateTime();
    return offset == 0 ? now : ClsDateTime(now.GetInternal() + offset / 86400.0);
}

bool ClsChange::SetClockOffset(double seconds)
{
    double stored = 0;
    ClsSettings* settings = ClsSettings::GetSingleton();
    settings->Get(s_clockOffsetKey, stored);
    if (std::fabs(seconds - stored) <= s_clock_slack)
        return true;
    return settings->Set(s_clockOffsetKey, std::round(seconds));
}

ClsDateTime ClsChange::GetCutoff()
{
    ClsDateTime cutoff;
    ClsSettings::GetSingleton()->Get("changeCutoff", cutoff);
    return cutoff;
}

ClsDateTime ClsChange::GetLastSynchronization()
{
    ClsDateTime last;
    ClsSettings::GetSingleton()->Get("changeLastSychronization", last);
    return last;
}

bool ClsChange::SetLastSynchronization(const ClsDateTime& when)
{
    return ClsSettings::GetSingleton()->Set("changeLastSychronization", when);
}

bool ClsChange::Consolidate(bool advance)
{
    ClsDateTime cutoff = GetCutoff();
    if (cutoff.IsNull())
        return true;
    if (advance) {
        cutoff.SetDate(cutoff.GetDate() + 1);
        if (!ClsSettings::GetSingleton()->Set("changeCutoff", cutoff))
            return false;
    }
    // A change that never reached the server would be lost with the old rows: it is dated now instead,
    // so it stays, is sent next time and counts as the latest edit of its record.
    ClsString sql;
    sql.Format("UPDATE Changes SET datetime = '%s' WHERE uploaded IS NULL AND datetime < '%s'",
               static_cast<const char*>(ClsChange::Now().GetString()),
               static_cast<const char*>(cutoff.GetString()));
    if (!isServer() && !ClsDatabase::GetSingleton()->ExecuteSQL(sql))
        return false;
    // The newest row of each installation's block stays: ids are counted on from the block's highest
    // stored id, and an id handed out again would be one the server already holds and ignores. A row the
    // server has not returned stays whatever its date: "now" on a clock behind the cutoff is behind it too.
    sql.Format("DELETE FROM Changes WHERE datetime < '%s' AND uploaded IS NOT NULL AND id NOT IN (SELECT MAX(id) "
               "FROM Changes GROUP BY id >> 32)",
               static_cast<const char*>(cutoff.GetString()));
    return ClsDatabase::GetSingleton()->ExecuteSQL(sql);
}

bool ClsChange::Upgrade(long from, long to)
{
    if (from == 45 && to == 46)
        return ClsDataExecute({"CREATE TABLE Changes (id INTEGER PRIMARY KEY,idTable INTEGER NOT NULL,idObject INTEGER "
                               "NOT NULL,idUser INTEGER NULL,datetime REAL NOT NULL,change INTEGER NOT "
                               "NULL,FOREIGN KEY(idUser) REFERENCES Users(id))"});
    if (from != 67 || to != 68)
        return true;
    if (!isServer()) {
        ClsRecordset table;
        ClsRecordset last;
        ClsDateTime received;
        if (table.Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'Synchronisations'") &&
            table.GetNextRow(true) &&
            last.Prepare("SELECT receivedDateTime FROM Synchronisations WHERE idPeer = 0") && last.GetNextRow(true) &&
            last.GetColumn(0, received))
            SetLastSynchronization(received);
    }
    if (!ClsDataExecute({"DROP TABLE IF EXISTS Synchronisations", "ALTER TABLE Changes ADD object TEXT NULL",
                         "ALTER TABLE Changes ADD uploaded REAL NULL", "UPDATE Changes SET uploaded = datetime"}))
        return false;
    ClsSettings::GetSingleton()->Set("changeCutoff", ClsDateTime());
    return true;
}

bool ClsChange::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"since", ClsFilterForm::eGreater, "uploaded"},
                                            {"upto", ClsFilterForm::eAtMost, "uploaded"},
                                            {"idTable", ClsFilterForm::eEquals}});
}

ClsDateTime ClsChangeList::GetLatest(const ClsDateTime& upTo) const
{
    ClsDateTime latest = m_since;
    ForEach([&](ClsChange& change) {
        if (change.uploaded > latest && (upTo.IsNull() || change.uploaded <= upTo))
            latest = change.uploaded;
        return true;
    });
    return latest;
}

bool ClsChangeList::Load(const ClsDataCondition& where, const ClsString& order)
{
    ClsString own;
    own.Format("(idUser = %lld OR idUser IS NULL) AND (uploaded > '%s' OR uploaded IS NULL)",
               ClsSession::GetCurrentSession()->idUser, static_cast<const char*>(m_since.GetString()));
    ClsDataCondition condition(own);
    condition.AndCondition(where);
    LoadInternal(condition, order);
    return true;
}

bool ClsChangeList::LoadInternal(const ClsDataCondition& where, const ClsString& order)
{
    ClsString select;
    select.Format("SELECT %s FROM Changes", s_columns);
    ClsString sql = ClsDataSelect(select, where, order.IsEmpty() ? ClsString("datetime, id") : order);
    ClsRecordset recordset;
    if (!recordset.Prepare(sql) || !where.Bind(recordset, 0))
        return false;
    ClsChangeRecords records;
    ClsList<ClsPointer<ClsChange>> noted;
    while (recordset.GetNextRow(true)) {
        ClsPointer<ClsChange> change(new ClsChange);
        change->ReadRow(recordset);
        AddTail(change);
        if (change->object.GetType() == ClsJson::eNull && change->change != -1) {
            records.Note(*change);
            noted.AddTail(change);
        }
    }
    if (!noted.IsEmpty()) {
        records.Load();
        for (auto* node = noted.GetHead(); node != nullptr; node = node->m_next)
            node->m_value->object = records.RecordJson(*node->m_value);
    }
    if (ClsDataObjectBase::isServer())
        ForEach([&](ClsChange& change) { return AddSong(change, records); });
    return true;
}

// The server hands an arrangement's creation over with its song, which the receiving installation may
// not hold yet: the song of the loaded arrangement, else the song the JSON names.
bool ClsChangeList::AddSong(ClsChange& change, const ClsChangeRecords& records)
{
    const ClsJson& object = change.object;
    if (change.idTable != 3 || change.change != 1 || object.GetType() != ClsJson::eObject ||
        object["song"].GetType() != ClsJson::eNull)
        return true;
    ClsPointer<ClsSong> song;
    if (const auto* node = records.arrangements.Lookup(change.idObject); node != nullptr && !node->m_value.IsNull())
        song = node->m_value->m_pSong;
    long long idSong = 0;
    RetrieveJsonId(idSong, object["idSong"]);
    if (song.IsNull() && idSong != 0) {
        ClsSongSet songs(true);
        songs.LoadById(idSong, song);
    }
    ClsJson json;
    if (!song.IsNull() && song->ToJson(json))
        change.object["song"] = json;
    return true;
}

bool ClsChangeList::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    (void)where;
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.name == "since")
            m_since.SetString(node->m_value.value);
    }
    return true;
}

ClsJson ClsChangeList::ToJson() const
{
    ClsJson json = CreateJsonArray();
    bool ok = WithoutRepeats(
        *this,
        [&](const ClsPointer<ClsChange>& change) {
            ClsJson element;
            if (!change->ToJson(element))
                return false;
            json.SetCount(json.GetCount() + 1);
            json[json.GetCount() - 1] = element;
            return true;
        },
        [](const ClsChange& change) { Trace("\tIgnored outgoing change %lld\n", change.m_id); });
    return ok ? json : ClsJson();
}

bool ClsChangeList::Sync(const ClsDataObjectList<ClsChange>& incoming, int flags)
{
    // A server merges one account's upload: what it stores and replays keeps to that account's blocks.
    std::optional<ClsOwnIdBlocks> ownIds;
    if (ClsDataObjectBase::isServer()) {
        ownIds.emplace();
        if (!IsOwnUpload(incoming)) {
            m_error = "Forbidden";
            return false;
        }
    }
    ClsList<long long> incomingIds;
    incoming.ForEach([&](ClsChange& change) { return incomingIds.AddTail(change.m_id) != nullptr; });
    ClsString ids = ClsDataRecords::IdCondition(incomingIds);
    if (!ids.IsEmpty())
        LoadInternal(ids, ClsString());
    // Storing and replaying are one transaction, so a merge costs one commit however much it brings.
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->BeginTransaction())
        return false;
    if (!ClsDataObjectList<ClsChange>::Sync(incoming, flags)) {
        database->Rollback();
        return false;
    }

    ClsMap<long long, bool> known;
    ForEach([&](ClsChange& change) { return known.Insert(change.m_id, true); });
    ClsMap<ObjectKey, ClsDateTime> keys;
    incoming.ForEach([&](ClsChange& change) { return known.Lookup(change.m_id) != nullptr || NoteKey(keys, change); });
    ClsString retryText;
    ClsChangeList retries;
    LoadRetries(retryText, retries);
    retries.ForEach([&](ClsChange& change) { return NoteKey(keys, change); });

    ClsList<long long> stopped;
    bool clean = true;
    if (!keys.IsEmpty()) {
        ClsList<ClsPointer<ClsChange>> chains;
        ClsChangeRecords records;
        LoadChains(keys, chains, records);
        records.Load();
        clean = Replay(chains, records, stopped);
        if (!records.insertedArrangements.empty())
            clean &= RestoreEntries(records.insertedArrangements);
    }
    // What is left to apply is saved with what was applied: apart, a process ending between the two would
    // forget the changes still held back, which then never apply.
    bool committed = StoreRetries(retryText, stopped);
    if (committed) {
        committed = database->Commit();
    } else {
        database->Rollback();
    }
    // Records written in a part that was rolled back may have left copies in the object caches.
    if (!clean || !committed)
        ForgetCachedRecords();
    // The settings keep what was set even when the rollback took it from the table: the list as it was.
    if (!committed)
        ClsSettings::GetSingleton()->Set(RetryKey(), retryText);
    return committed;
}
