// The change log (ClsChange, table Changes): one row per local edit of a play (table 1), song (2),
// arrangement (3) or playlist (4) that must reach the server, carrying the record's JSON; ClsChangeList
// loads the changes still to send and merges what the server returns, replaying received changes and
// the later local ones of the same records in datetime order, so the latest edit wins on every side.
// Application loop thread only; operations may block on the database and allocate.
#pragma once

#include "dataObject.h"

class ClsChange : public ClsDataObject<ClsChange> {
public:
    // The user's own change; otherwise the base rule.
    bool canChange() const override;

    // Records a change of record (idTable, idObject, idUser and change set by the caller): repeated calls
    // through one object rewrite its row until the server has returned it, and a save that leaves the
    // record's JSON unchanged writes nothing. idUser 0 records nothing (true); no table or object asserts.
    // A local edit is written whatever the cutoff.
    bool Add(ClsDataObjectBase& record);
    // Skipped (true) when datetime is before the cutoff. Server mode stamps uploaded with now.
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

    static ClsDateTime GetCutoff();
    static ClsDateTime GetLastSynchronization();
    static bool SetLastSynchronization(const ClsDateTime& when);
    // Deletes the changes older than the cutoff (with advance the cutoff first moves one day on). Local
    // changes not yet uploaded that fell behind it are first dated now, so offline edits are kept and sent.
    static bool Consolidate(bool advance);
    static bool Upgrade(long from, long to);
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
    void ReadUploaded();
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
    // The latest of since and the uploaded times in the list.
    ClsDateTime GetLatest() const;

    // Appends the current user's changes the server has not returned since `since` (or not at all).
    bool Load(const ClsDataCondition& where, const ClsString& order) override;
    // Appends the changes where selects (order: "datetime, id" when empty); a change without JSON gets
    // its record's present JSON.
    bool LoadInternal(const ClsDataCondition& where, const ClsString& order);
    // "since" sets since; other keys are ignored.
    bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where) override;
    // Stores the received changes (an already stored one is only rewritten) in one transaction, then
    // replays every stored change of the records changed elsewhere from the earliest received one on, in
    // datetime order, each in its own transaction (a failed one is rolled back and traced). False, with
    // nothing applied, when storing fails.
    bool Sync(const ClsDataObjectList<ClsChange>& incoming, int flags) override;

    // Arrays without consecutive repeats (same table, object, user and kind: the last one stays).
    ClsJson ToJson() const;
    bool FromJson(const ClsJson& json);

private:
    static bool AddSong(ClsChange& change, const ClsChangeRecords& records);

    ClsDateTime m_since;
};
