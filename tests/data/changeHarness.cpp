// Two installations and a fake change server (see changeHarness.h).
#include "changeHarness.h"

#include "arrangement.h"
#include "arrangementSimple.h"
#include "jsonParser.h"
#include "play.h"
#include "recordset.h"
#include "session.h"
#include "settings.h"
#include "song.h"
#include "songSimple.h"
#include "upgrade.h"

#include <algorithm>
#include <vector>

// Both directions of an exchange pass through this and ParseJson, so the client and the fake
// server share text and no JSON objects.
std::string JsonText(const ClsJson& json) { return static_cast<const char*>(json.GetString(false)); }

// A parse failure is recorded with the parser's message but does not stop the test; the caller
// still gets whatever the parser left in json.
ClsJson ParseJson(const std::string& text)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(parser.Parse(text.c_str(), json, error)) << static_cast<const char*>(error);
    return json;
}

// Stores the new changes first and picks the answer afterwards, so a client gets its own changes
// back in the reply when their receipt stamp is later than since.
std::string FakeChangeServer::Exchange(const std::string& body, const ClsDateTime& since)
{
    ClsChangeList received;
    EXPECT_TRUE(received.FromJson(ParseJson(body)));
    m_received += received.GetCount();
    received.ForEach([&](ClsChange& change) {
        // The callback returns false on a matching id, which ends the walk, so a false result from
        // ForEach means the id is already held.
        bool known = !m_changes.ForEach([&](ClsChange& stored) { return stored.m_id != change.m_id; });
        // Returning true only moves on to the next change. A skipped one has already been counted
        // in m_received, and one dated exactly at the cutoff is kept.
        if (known || (!m_cutoff.IsNull() && change.datetime < m_cutoff))
            return true;
        ClsPointer<ClsChange> stored(new ClsChange(change));
        stored->uploaded = ClsDateTime::GetSystemDateTime();
        m_changes.AddTail(stored);
        return true;
    });
    // In the server's order of loading: by datetime, then id.
    std::vector<ClsPointer<ClsChange>> answer;
    m_changes.ForEach([&](ClsChange& stored) {
        // The comparison is strict: with since at second 100, a change stamped 100 is left out and
        // one stamped 101 is sent. A null since selects every change of the user or of user 0.
        if ((stored.idUser == TwoInstallations::s_user || stored.idUser == 0) &&
            (since.IsNull() || stored.uploaded > since))
            answer.emplace_back(new ClsChange(stored));
        return true;
    });
    // Changes with equal datetimes go by id: (10, id 5), (10, id 2), (9, id 8) come out as ids 8,
    // 2, 5.
    std::stable_sort(answer.begin(), answer.end(), [](const ClsPointer<ClsChange>& a, const ClsPointer<ClsChange>& b) {
        return a->datetime < b->datetime || (a->datetime == b->datetime && a->m_id < b->m_id);
    });
    ClsChangeList reply;
    for (const ClsPointer<ClsChange>& change : answer) {
        ClsJson& object = change->object;
        long long idSong = 0;
        // The type is checked before the object is indexed by key. A song id missing from m_songs
        // leaves the change without a song.
        if (change->idTable == 3 && change->change == 1 && object.GetType() == ClsJson::eObject) {
            RetrieveJsonId(idSong, object["idSong"]);
            if (auto song = m_songs.find(idSong); song != m_songs.end())
                object["song"] = song->second;
        }
        reply.AddTail(change);
    }
    return JsonText(reply.ToJson());
}

TwoInstallations::TwoInstallations(const std::function<void(int installation)>& atVersion49)
{
    m_clock.SetUtcSeconds(1'780'000'000);   // 2026-05-28
    // Installation 2 is prepared first so that installation 1 is the one in use when the
    // constructor ends.
    for (int installation : {2, 1}) {
        Open(installation);
        ClsDatabase* database = ClsDatabase::GetSingleton();
        EXPECT_TRUE(database->ExecuteSQL("PRAGMA synchronous = OFF"));   // speed only
        ClsString error;
        EXPECT_TRUE(UpgradeDatabaseTo(49, error)) << static_cast<const char*>(error);
        // The ids 3 and 9 must match s_user and s_song. The rows go in at version 49, so the later
        // schema steps run over existing data.
        for (const char* sql : {"INSERT INTO Users(id, email, password, salt, name, stripeID, stripeSourceToken, "
                                "maxClients) VALUES(3, 'singer@example.org', '', '', 'Singer', '', '', 2)",
                                "INSERT INTO Songs(id, vlmID, productID, directory, title, subtitle, version) "
                                "VALUES(9, 9, 'song9', 'song9', 'Nine', '', 1)"})
            EXPECT_TRUE(database->ExecuteSQL(sql)) << sql;
        // The default argument is an empty function, and calling that would throw.
        if (atVersion49)
            atVersion49(installation);
        EXPECT_TRUE(UpgradeDatabase(error)) << static_cast<const char*>(error);
        EXPECT_TRUE(database->SetClientId(installation));
    }
}

// The body runs before the members are destroyed, so the database is let go before m_folder.
TwoInstallations::~TwoInstallations() { Release(); }

void TwoInstallations::Use(int installation)
{
    if (installation != m_current)
        Open(installation);
}

// Both installations can hold rows with the same id, such as song 9, so a cache entry left behind
// could answer for the wrong database. Setting m_current to 0 makes the next Use open a database
// whichever installation it names.
void TwoInstallations::Release()
{
    ClsSettings::Free();
    ClsDatabase::FreeSingleton();
    ClsSession::SetCurrentSession(ClsSession());
    GetSongCache().RemoveAll();
    GetSongSimpleCache().RemoveAll();
    GetDefaultArrangementCache().RemoveAll();
    GetDefaultArrangementSimpleCache().RemoveAll();
    m_current = 0;
}

// A failed assertion returns from here with m_current still 0 and no user signed in, but the
// caller carries on.
void TwoInstallations::Open(int installation)
{
    Release();
    ClsDatabase* database = ClsDatabase::GetSingleton();
    std::string path = m_folder.File(installation == 1 ? "a.db" : "b.db");
    ASSERT_TRUE(database->Connect(path.c_str(), 1000));
    ASSERT_TRUE(database->SetClientId(installation));
    // The tables' id counters live in the database object, so no installation reuses the other's.
    database->UseLastIdPointers(false);
    ClsSession session;
    session.idUser = s_user;
    ClsSession::SetCurrentSession(session);
    m_current = installation;
}

ClsJson TwoInstallations::Synchronise(bool replyLost)
{
    // Receipt times have whole seconds and a reply holds only what came after the last one received:
    // synchronisations a second apart, as real ones are, see each other's changes.
    Advance(1);
    // Read once before the exchange, because the same moment bounds what is sent, what the server
    // answers and what the reply is merged with.
    ClsDateTime since = ClsChange::GetLastSynchronization();
    ClsChangeList outgoing;
    outgoing.SetSince(since);
    EXPECT_TRUE(outgoing.Load("", ""));
    ClsJson sent = outgoing.ToJson();
    std::string reply = m_server.Exchange(JsonText(sent), since);
    // The last synchronisation stays where it was, so the next call sends the same changes again.
    // For one change lost this way, the server then has GetReceived() 2 but GetCount() 1, and
    // still answers with it.
    if (replyLost)
        return sent;

    ClsChangeList incoming;
    EXPECT_TRUE(incoming.FromJson(ParseJson(reply)));
    incoming.SetSince(since);
    // The local changes are loaded afresh as the side to merge into, and the flags ask for inserts
    // and updates only.
    ClsChangeList merge;
    merge.SetSince(since);
    EXPECT_TRUE(merge.Load("", ""));
    EXPECT_TRUE(merge.Sync(incoming, eSyncInsert | eSyncUpdate));
    // The new mark comes from the changes received, not from the client's clock, and is stored
    // after the merge.
    EXPECT_TRUE(ClsChange::SetLastSynchronization(incoming.GetLatest()));
    return sent;
}

// Gives one line per row, its columns parted by spaces after a label, as in "playlist 5 Evening".
// The fixed ordering lets two states be compared as plain strings. Playlist items show no id of
// their own, so a difference there goes unseen.
std::string TwoInstallations::State() const
{
    std::string state;
    for (const char* sql : {"SELECT 'play', id, length FROM Plays ORDER BY id",
                            "SELECT 'arrangement', id, idSong, name FROM Arrangements WHERE idUser IS NOT NULL "
                            "ORDER BY id",
                            "SELECT 'playlist', id, name FROM Playlists ORDER BY id",
                            "SELECT 'item', idPlaylist, sequence, idArrangement FROM PlaylistItems ORDER BY "
                            "idPlaylist, sequence"}) {
        ClsRecordset recordset;
        EXPECT_TRUE(recordset.Prepare(sql)) << sql;
        while (recordset.GetNextRow(true)) {
            for (int column = 0; column < recordset.GetColumns(); ++column) {
                ClsString value;
                recordset.GetColumn(column, value);
                state += std::string(column == 0 ? "" : " ") + static_cast<const char*>(value);
            }
            state += "\n";
        }
    }
    return state;
}

// Reads the first column of the first row. The result stays -1 when the statement cannot be
// prepared or gives no row, which keeps a failure apart from a true count of 0.
long long TwoInstallations::Count(const char* sql) const
{
    ClsRecordset recordset;
    long long count = -1;
    EXPECT_TRUE(recordset.Prepare(sql) && recordset.GetNextRow(true) && recordset.GetColumn(0, count)) << sql;
    return count;
}
