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

#include <algorithm>
#include <vector>

std::string JsonText(const ClsJson& json) { return static_cast<const char*>(json.GetString(false)); }

ClsJson ParseJson(const std::string& text)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(parser.Parse(text.c_str(), json, error)) << static_cast<const char*>(error);
    return json;
}

std::string FakeChangeServer::Exchange(const std::string& body, const ClsDateTime& since)
{
    ClsChangeList received;
    EXPECT_TRUE(received.FromJson(ParseJson(body)));
    m_received += received.GetCount();
    received.ForEach([&](ClsChange& change) {
        bool known = !m_changes.ForEach([&](ClsChange& stored) { return stored.m_id != change.m_id; });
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
        if ((stored.idUser == TwoInstallations::s_user || stored.idUser == 0) &&
            (since.IsNull() || stored.uploaded > since))
            answer.emplace_back(new ClsChange(stored));
        return true;
    });
    std::stable_sort(answer.begin(), answer.end(), [](const ClsPointer<ClsChange>& a, const ClsPointer<ClsChange>& b) {
        return a->datetime < b->datetime || (a->datetime == b->datetime && a->m_id < b->m_id);
    });
    ClsChangeList reply;
    for (const ClsPointer<ClsChange>& change : answer)
        reply.AddTail(change);
    return JsonText(reply.ToJson());
}

TwoInstallations::TwoInstallations()
{
    m_clock.SetUtcSeconds(1'780'000'000);   // 2026-05-28
    for (int installation : {2, 1}) {
        Open(installation);
        for (const char* sql : {"CREATE TABLE Settings (key TEXT NOT NULL,value TEXT NOT NULL)",
                                "CREATE TABLE Users (id INTEGER PRIMARY KEY)", "INSERT INTO Users(id) VALUES(3)",
                                "CREATE TABLE Songs (id INTEGER PRIMARY KEY)", "INSERT INTO Songs(id) VALUES(9)"})
            EXPECT_TRUE(ClsDatabase::GetSingleton()->ExecuteSQL(sql)) << sql;
        for (long v = 0; v < 69; ++v)
            EXPECT_TRUE(ClsChange::Upgrade(v, v + 1) && ClsPlay::Upgrade(v, v + 1)) << v;
    }
}

TwoInstallations::~TwoInstallations() { Release(); }

void TwoInstallations::Use(int installation)
{
    if (installation != m_current)
        Open(installation);
}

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

ClsJson TwoInstallations::Synchronise()
{
    // Receipt times have whole seconds and a reply holds only what came after the last one received:
    // synchronisations a second apart, as real ones are, see each other's changes.
    Advance(1);
    ClsDateTime since = ClsChange::GetLastSynchronization();
    ClsChangeList outgoing;
    outgoing.SetSince(since);
    EXPECT_TRUE(outgoing.Load("", ""));
    ClsJson sent = outgoing.ToJson();
    std::string reply = m_server.Exchange(JsonText(sent), since);

    ClsChangeList incoming;
    EXPECT_TRUE(incoming.FromJson(ParseJson(reply)));
    incoming.SetSince(since);
    ClsChangeList merge;
    merge.SetSince(since);
    EXPECT_TRUE(merge.Load("", ""));
    EXPECT_TRUE(merge.Sync(incoming, eSyncInsert | eSyncUpdate));
    EXPECT_TRUE(ClsChange::SetLastSynchronization(incoming.GetLatest()));
    return sent;
}

long long TwoInstallations::Count(const char* sql) const
{
    ClsRecordset recordset;
    long long count = -1;
    EXPECT_TRUE(recordset.Prepare(sql) && recordset.GetNextRow(true) && recordset.GetColumn(0, count)) << sql;
    return count;
}
