// The change log (ClsChange, table Changes): one row per local edit of a play (table 1), song (2),
// arrangement (3) or playlist (4) that must reach the server, carrying the record's JSON; ClsChangeList
// loads the changes still to send and merges what the server returns, replaying received changes and
// the later local ones of the same records in datetime order (then id order), so the latest edit wins on
// every side. A row that may have been sent is never rewritten: the server keeps the first content an id
// brings, so a further edit goes out under a new id.
// Application loop thread only; operations may block on the database and allocate.
#pragma once

#include "dataObject.h"

#include <functional>

class ClsChange : public ClsDataObject<ClsChange> {
public:
    // The tables a change's idTable names.
    static constexpr long long s_table_plays = 1;
    static constexpr long long s_table_songs = 2;
    static constexpr long long s_table_arrangements = 3;
    static constexpr long long s_table_playlists = 4;

    // The user's own change; otherwise the base rule.
    bool canChange() const override;

    // Records a change of record (idTable, idObject, idUser and change set by the caller): every call that
    // changes the record's JSON logs a row under a new id, which replaces this object's earlier row while
    // the server has not returned it; a save that leaves the JSON unchanged writes nothing. idUser 0
    // records nothing (true); no table or object asserts. A local edit is written whatever the cutoff,
    // dated by Now().
    bool Add(ClsDataObjectBase& record);
    // Writes record through save and logs it through Add in one transaction, so that neither is ever kept
    // without the other: a process that ends between the two would otherwise keep an edit that never
    // reaches the server. save may set fields of this change the log needs from the write (idObject of a
    // new record, change -1 of a deletion). When save or Add fails, both are undone, this change is left as
    // it was before the call and false is returned.
    bool SaveAndAdd(ClsDataObjectBase& record, const std::function<bool()>& save);
    // Skipped (true) when datetime is before the cutoff. Server mode stamps uploaded with now, and dates a
    // change from before the cutoff by that receipt instead of skipping it.
    bool Insert() override;
    // Skipped (true) in server mode and before the cutoff.
    bool Update() const override;
    // A change row is never deleted one by one (asserts, false): Consolidate removes old rows.
    bool Delete() override;
    bool FromJson(const ClsJson& json) override;
    bool ToJson(ClsJson& json) const override;
    // Writes other's values when they differ, whatever the cutoff: this is how the server's receipt time
    // reaches a local row, so an old unsent change is not sent again.
    bool Sync(const ClsChange& other) override;
    bool operator!=(const ClsChange& other) const;

    void ReadRow(ClsRecordset& recordset);

    // The ids of table's records (s_table_plays .. s_table_playlists) that changes of the current user name which the
    // server has not returned yet, each as a key of ids. False when they cannot be read.
    static bool LoadUnsentObjects(long long table, ClsMap<long long, bool>& ids);
    // This computer's clock set to the server's: UTC now plus the offset last measured against the server's
    // replies (0 until then). Edits are dated by it, so of two edits on computers whose clocks differ the
    // later one still wins.
    static ClsDateTime Now();
    // Records how many seconds the server's clock is ahead of this computer's; a change within
    // s_clock_slack of the stored offset (the replies' whole seconds and their travel) is not written.
    static bool SetClockOffset(double seconds);
    static constexpr double s_clock_slack = 2.0;
    static ClsDateTime GetCutoff();
    static ClsDateTime GetLastSynchronization();
    static bool SetLastSynchronization(const ClsDateTime& when);
    // Deletes the changes older than the cutoff (with advance the cutoff first moves one day on), except
    // the newest of each installation's id block, so no id is ever handed out twice. Local changes not
    // yet uploaded that fell behind it are first dated now and never deleted, so offline edits are kept
    // and sent.
    static bool Consolidate(bool advance);
    static bool Upgrade(long from, long to);
    // Logs the creation (change 1, no JSON) of every row of the table name (program text) that has an
    // owner, as the schema step that first uploads a table's rows does. The ids come from this
    // installation's block: the database's client id, or before it is set, the installation's
    // registration in Clients. Called inside the upgrade's transaction.
    static bool LogCreations(long long table, const char* name);
    // "id", "since" (uploaded after), "upto" (uploaded at or before), "idTable"; values are bound.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);

    long long idTable = 0;
    long long idObject = 0;
    long long idUser = 0;
    ClsDateTime datetime;
    long long change = 1;   // 1 created, 0 edited, -1 deleted
    ClsJson object;
    ClsDateTime uploaded;   // the server's receipt time; null until the change has come back

private:
    bool Write(bool insert, bool checkCutoff);
    // The stored row's uploaded into uploaded; false when the row is gone (or unreadable).
    bool ReadUploaded();
    bool Bind(ClsRecordset& recordset, int first, bool serverStamp) const;
};

// The identity of one record across installations.
struct ObjectKey {
    long long idUser = 0;
    long long idTable = 0;
    long long idObject = 0;

    bool operator==(const ObjectKey& other) const
    {
        return idUser == other.idUser && idTable == other.idTable && idObject == other.idObject;
    }
    bool operator!=(const ObjectKey& other) const { return !(*this == other); }
};

unsigned long HashKey(const ObjectKey& key);

struct ClsChangeRecords;

class ClsChangeList : public ClsDataObjectList<ClsChange> {
public:
    void SetSince(const ClsDateTime& since) { m_since = since; }
    // The latest of since and the uploaded times in the list; with upTo, of those not after it.
    ClsDateTime GetLatest(const ClsDateTime& upTo = ClsDateTime()) const;

    // Appends the current user's changes the server has not returned since `since` (or not at all).
    bool Load(const ClsDataCondition& where, const ClsString& order) override;
    // Appends the changes where selects (order: "datetime, id" when empty); a change without JSON gets
    // its record's present JSON.
    bool LoadInternal(const ClsDataCondition& where, const ClsString& order);
    // "since" sets since; other keys are ignored.
    bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where) override;
    // In one transaction: stores the received changes (an already stored one is only rewritten, which
    // is how the server's receipt time reaches a local row), then replays every stored change of the
    // records changed elsewhere from the earliest received one on, by datetime and then id, each in a
    // savepoint of its own (a failed one is rolled back alone and traced). A change the store refuses
    // (its parent row is missing) holds its record back: it is tried again after the others and by later
    // merges until it applies. False, with nothing applied, when storing or the commit fails.
    // A server merges the upload of the signed-in account: it is refused whole (false, m_error
    // "Forbidden") when a change's id lies outside the blocks of the account's installations or names
    // another account's stored change, a replay never inserts a record under another block's id, and each
    // account has a retry list of its own.
    bool Sync(const ClsDataObjectList<ClsChange>& incoming, int flags) override;

    // An array without consecutive repeats (same table, object, user and kind, neither returned by the
    // server yet: the last one stays).
    // Received lists keep every change (the template's FromJson): each one acknowledges a local row.
    ClsJson ToJson() const;

private:
    static bool AddSong(ClsChange& change, const ClsChangeRecords& records);

    ClsDateTime m_since;
};
