// The synchronisation tests' fixture over the development server: installations of one account that make,
// edit and delete arrangements and playlists the way the editors do, synchronise as the screens ask, and
// compare what each of them and the server hold.
#pragma once

#include "arrangement.h"
#include "devServerFixture.h"
#include "loopbackServer.h"
#include "playlist.h"
#include "user.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

inline constexpr long long s_sync_song = 1001;

// The system HTTP proxy set to a loopback port while it lives.
class ScopedSyncProxy {
public:
    explicit ScopedSyncProxy(int port) : m_proxy(g_strProxy), m_port(g_nProxyPort)
    {
        g_strProxy = "127.0.0.1";
        g_nProxyPort = port;
    }
    ~ScopedSyncProxy()
    {
        g_strProxy = m_proxy;
        g_nProxyPort = m_port;
    }
    ScopedSyncProxy(const ScopedSyncProxy&) = delete;
    ScopedSyncProxy& operator=(const ScopedSyncProxy&) = delete;

private:
    ClsString m_proxy;
    int m_port;
};

class SynchronisationTest : public DevServerTest {
protected:
    // An arrangement of the user's own made on this installation and logged for the server, as the
    // Arrangements tab makes one; its id.
    long long MakeArrangement(const char* name)
    {
        return OnApp([&] {
            ClsArrangement arrangement;
            arrangement.idSong = s_sync_song;
            arrangement.idUser = ClsSession::GetCurrentSession()->idUser;
            arrangement.m_user_owned = true;
            arrangement.name = name;
            if (!arrangement.Insert())
                return 0LL;
            ClsChange change;
            change.idTable = 3;
            change.idObject = arrangement.m_id;
            change.idUser = arrangement.idUser;
            change.change = 1;
            return change.Add(arrangement) ? arrangement.m_id : 0LL;
        });
    }
    // The editor's way: the stored arrangement changed, saved and logged as an edit.
    template <class Edit>
    void EditArrangement(long long id, Edit edit)
    {
        ASSERT_TRUE(OnApp([&] {
            ClsArrangementSet arrangements(false);
            arrangements.setInclude(false, true);
            ClsPointer<ClsArrangement> arrangement;
            if (!arrangements.LoadById(id, arrangement))
                return false;
            edit(*arrangement);
            ClsChange change;
            change.idTable = 3;
            change.idObject = id;
            change.idUser = arrangement->idUser;
            change.change = 0;
            return arrangement->Update() && change.Add(*arrangement);
        }));
    }
    void Rename(long long id, const char* name)
    {
        EditArrangement(id, [&](ClsArrangement& arrangement) { arrangement.name = name; });
    }
    std::string Arrangements()
    {
        return Query("SELECT group_concat(name, ',') FROM (SELECT name FROM Arrangements WHERE idUser IS NOT NULL "
                     "AND idUser != 0 ORDER BY name)");
    }
    std::string Arrangement(long long id)
    {
        return Query("SELECT name || ' ' || pitchChange FROM Arrangements WHERE id = " + std::to_string(id));
    }
    // "Synchronize with cloud", settled.
    void SyncNow()
    {
        OnApp([] { Manager()->SyncChanges(false, true); });
        ASSERT_TRUE(Settle());
    }
    // "Refresh All Data", settled.
    void RefreshAll()
    {
        OnApp([] { Manager()->SyncChanges(true, true); });
        ASSERT_TRUE(Settle());
    }
    bool SignedIn()
    {
        return OnApp([] { return ClsSession::GetCurrentSession()->idUser != 0; });
    }
    // Both installations signed in to the account, the first in use.
    void SignInBoth()
    {
        for (TempFolder* folder : {&m_second, &m_first}) {
            StartIn(*folder, true);
            SignInThroughTheForm();
        }
    }
    static double RealUtcSeconds()
    {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
    // Signs every installation of the account out at the server, as the account page does.
    void SignOutEverywhere()
    {
        const int status = OnApp([] {
            ClsSocketHttp socket;
            ClsHttpRequest request;
            request.method = "DELETE";
            request.host = g_host;
            request.path = "/sessions/";
            request.setCookie("SESSIONID", ClsSession::GetCurrentSession()->value);
            ClsHttpResponse response;
            unsigned char* body = nullptr;
            unsigned long length = 0;
            if (socket.Open(true, false) && socket.Connect(g_host, false) && socket.SendRequest(request, nullptr, 0))
                socket.ReceiveResponse(&response, &body, &length);
            free(body);
            socket.Close3();
            return response.status;
        });
        ASSERT_EQ(status, 200);
    }
    // Runs one statement on the server's own database, as a fault of the server would leave it.
    void ServerSql(const std::string& sql)
    {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(m_server.DataFile("server.db").c_str(), &database), SQLITE_OK);
        sqlite3_busy_timeout(database, 5000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(database);
    }
    // A playlist of the user's own playing arrangements in that order, logged as the Playlists tab logs one.
    long long MakePlaylist(const char* name, const std::vector<long long>& arrangements)
    {
        return OnApp([&] {
            ClsPlaylist playlist;
            playlist.idUser = ClsSession::GetCurrentSession()->idUser;
            playlist.name = name;
            for (const long long id : arrangements) {
                ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
                item->idArrangement = id;
                item->sequence = static_cast<long>(playlist.m_items.GetCount());
                playlist.m_items.AddTail(item);
            }
            if (!playlist.Insert())
                return 0LL;
            ClsChange change;
            change.idTable = ClsChange::s_table_playlists;
            change.idObject = playlist.m_id;
            change.idUser = playlist.idUser;
            change.change = 1;
            return change.Add(playlist) ? playlist.m_id : 0LL;
        });
    }
    // The playlist editor's way: the stored playlist changed, its items numbered again, saved and logged.
    template <class Edit>
    void EditPlaylist(long long id, Edit edit)
    {
        ASSERT_TRUE(OnApp([&] {
            ClsPlaylistSet playlists;
            if (!playlists.Load(ClsDataCondition()))
                return false;
            const auto* node = playlists.Lookup(id);
            if (node == nullptr)
                return false;
            ClsPlaylist playlist(*node->m_value);
            edit(playlist);
            long sequence = 0;
            playlist.m_items.ForEach([&](ClsPlaylistItem& item) {
                item.sequence = sequence++;
                return true;
            });
            ClsChange change;
            change.idTable = ClsChange::s_table_playlists;
            change.idObject = id;
            change.idUser = playlist.idUser;
            change.change = 0;
            return playlist.Update() && change.Add(playlist);
        }));
    }
    // Deletes one of the user's arrangements (table 3) or playlists (table 4) as its editor's Delete does.
    void DeleteRecord(long long table, long long id)
    {
        ASSERT_TRUE(OnApp([&] {
            ClsChange change;
            change.idTable = table;
            change.idObject = id;
            change.idUser = ClsSession::GetCurrentSession()->idUser;
            change.change = -1;
            if (table == ClsChange::s_table_arrangements) {
                ClsArrangement arrangement;
                arrangement.m_id = id;
                return arrangement.Delete() && change.Add(arrangement);
            }
            ClsPlaylistSet playlists;
            const auto* node = playlists.Load(ClsDataCondition()) ? playlists.Lookup(id) : nullptr;
            return node != nullptr && node->m_value->Delete() && change.Add(*node->m_value);
        }));
    }
    // The user's arrangements and playlists (with the arrangements of their entries in order) as one text,
    // read by the same statement from an installation's database and the server's.
    static std::string StateSql(long long user)
    {
        const std::string owner = std::to_string(user);
        return "SELECT coalesce((SELECT group_concat(line, ' | ') FROM (SELECT id || ' ' || name || ' ' || pitchChange "
               "AS line FROM Arrangements WHERE idUser = " + owner + " ORDER BY id)), '') || ' || ' || "
               "coalesce((SELECT group_concat(line, ' | ') FROM (SELECT p.id || ' ' || p.name || ': ' || "
               "coalesce((SELECT group_concat(idArrangement, ',') FROM (SELECT idArrangement FROM PlaylistItems i "
               "WHERE i.idPlaylist = p.id ORDER BY sequence)), '') AS line FROM Playlists p WHERE idUser = " + owner +
               " ORDER BY p.id)), '')";
    }
    long long User()
    {
        return OnApp([] { return ClsSession::GetCurrentSession()->idUser; });
    }
    // What the installation in use holds of the user's records.
    std::string State() { return Query(StateSql(User())); }
    // What the server holds of the user's records.
    std::string ServerState(long long user)
    {
        sqlite3* database = nullptr;
        std::string text = "<none>";
        if (sqlite3_open_v2(m_server.DataFile("server.db").c_str(), &database, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(database, 5000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, StateSql(user).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            sqlite3_finalize(statement);
        }
        sqlite3_close(database);
        return text;
    }
    // The server and each installation of folders (each started online, the last stays in use) hold
    // expected.
    void ExpectEverySide(const std::vector<TempFolder*>& folders, const std::string& expected)
    {
        EXPECT_EQ(ServerState(User()), expected) << "the server";
        for (TempFolder* folder : folders) {
            StartIn(*folder, true);
            EXPECT_EQ(State(), expected) << (folder == &m_first ? "first" : folder == &m_second ? "second" : "third");
        }
    }
    bool Shown(const std::string& text) const { return m_log.Contains("ClsMessageView::Show(\"" + text); }

    // A third computer of the account.
    TempFolder m_third;
};
