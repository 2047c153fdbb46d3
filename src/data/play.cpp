// Plays: the row, its request filters, the current user's loads and the one schema step (see play.h).
#include "play.h"

#include "session.h"

// Stores the plays of songs and lets a user load only that user's own. Both loaders pass the
// caller's condition through OwnPlays before the base class runs the query, so a new loader must
// do the same. On the server an insert also stamps the time of receipt.
const ClsDataTable<ClsPlay> ClsPlay::s_table("Plays", {
    {"idUser", &ClsPlay::idUser},
    {"idSong", &ClsPlay::idSong},
    {"datetime", &ClsPlay::datetime},
    {"length", &ClsPlay::length},
    {"externalScreen", &ClsPlay::externalScreen},
    {"subscribed", &ClsPlay::subscribed},
    {"uploaded", &ClsPlay::uploaded},
});

namespace {

ClsDataCondition OwnPlays(const ClsDataCondition& where)
{
    ClsString own;
    // The user comes from the session and not from the request; for user 7 the added restriction
    // reads "idUser = 7".
    own.Format("idUser = %lld", ClsSession::GetCurrentSession()->idUser);
    return where.Restrict(own);
}

} // namespace

bool ClsPlay::canChange() const
{
    // Without the test for 0, a play without a user would count as the user's own whenever the
    // session's idUser is 0 as well.
    if (idUser != 0 && idUser == ClsSession::GetCurrentSession()->idUser)
        return true;
    return ClsDataObjectBase::canChange();
}

bool ClsPlay::Insert()
{
    // Must come before the base insert, which writes the row. Any value the play arrived with is
    // replaced; outside server mode it is left alone.
    if (isServer())
        uploaded = ClsDateTime::GetSystemDateTime();
    return ClsDataObject::Insert();
}

bool ClsPlay::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    // Lower bounds exclude their value and upper bounds include it, so adjoining ranges never
    // share a play: with since=10, upto=20 and then since=20, upto=30, a play at 20 is only in the
    // first.
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"idSong", ClsFilterForm::eEquals},
                                            {"since", ClsFilterForm::eGreater, "datetime"},
                                            {"upto", ClsFilterForm::eAtMost, "datetime"},
                                            {"longer", ClsFilterForm::eGreater, "length"},
                                            {"shorter", ClsFilterForm::eAtMost, "length"},
                                            {"externalScreen", ClsFilterForm::eEquals},
                                            {"subscribed", ClsFilterForm::eEquals}});
}

bool ClsPlay::Upgrade(long from, long to)
{
    if (from != 45 || to != 46)
        return true;
    return ClsDataExecute({"CREATE TABLE Plays (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,idSong INTEGER NOT "
                           "NULL,datetime REAL NOT NULL,length REAL NOT NULL,externalScreen INTEGER NOT "
                           "NULL,subscribed INTEGER NOT NULL,uploaded REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES "
                           "Users(id),FOREIGN KEY(idSong) REFERENCES Songs(id))"});
}

bool ClsPlaySet::Load(const ClsDataCondition& where) { return ClsDataObjectSet::Load(OwnPlays(where)); }

bool ClsPlayList::Load(const ClsDataCondition& where, const ClsString& order)
{
    return ClsDataObjectList::Load(OwnPlays(where), order);
}
