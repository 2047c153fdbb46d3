// Plays (ClsPlay, table Plays): one song played to the end or stopped by a user, when, for how many
// seconds, whether the external screen was in use, and the player's subscribed flag. The arrangement
// player inserts one per song and logs it as a change of table 1; plays of other installations arrive
// through the change log. Loads see only the current session's user's plays.
// Application loop thread only; operations may block on the database and allocate.
#pragma once

#include "dataObject.h"

class ClsPlay : public ClsDataObject<ClsPlay> {
public:
    // The current user's own play, otherwise the base rule.
    bool canChange() const override;
    // A new id unless the play has one; in server mode uploaded becomes now (UTC) before the row is written.
    bool Insert() override;

    // "id", "idSong", "since" (datetime after), "upto" (datetime at or before), "longer" (length greater),
    // "shorter" (length at most), "externalScreen" and "subscribed"; values are bound. Any other name
    // refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idUser = 0;
    long long idSong = 0;
    ClsDateTime datetime;        // start of the song
    double length = 0;           // seconds played
    bool externalScreen = false;
    bool subscribed = false;
    ClsDateTime uploaded;        // the server's time of receipt; stored as '' when null

    static const ClsDataTable<ClsPlay> s_table;
};

// The current user's plays by id.
class ClsPlaySet : public ClsDataObjectSet<ClsPlay> {
public:
    // The current user's plays that satisfy where (which cannot widen the user restriction).
    bool Load(const ClsDataCondition& where) override;
};

// The same in the order of an order clause (program text; empty: the database's).
class ClsPlayList : public ClsDataObjectList<ClsPlay> {
public:
    bool Load(const ClsDataCondition& where, const ClsString& order) override;
};
