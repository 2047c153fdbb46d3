// Shared by the tests of the library screens (song list and chooser, song information, Edit Songs): a
// started application object over its own data folder and database, songs stored as the download manager
// stores them (a package of one verse state with two Ogg tracks on disk, a default arrangement playing it),
// the user's own arrangements, and readers of what a table shows.
#pragma once

#include "appFixture.h"
#include "arrangement.h"
#include "audioFiles.h"
#include "change.h"
#include "dataManager.h"
#include "database.h"
#include "jsonParser.h"
#include "loopbackServer.h"
#include "recordset.h"
#include "sampleHymn.h"
#include "session.h"
#include "songLibrary.h"
#include "socket.h"
#include "songSimple.h"
#include "support.h"
#include "testPki.h"
#include "velmoraApplication.h"
#include "widgets/controlRows.h"
#include "widgets/tableView.h"

#include <cctype>
#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// One catalogue song. Its child records take ids from id + 1, its default arrangement id + 50.
struct LibrarySong {
    long long id = 0;
    std::string title {};
    std::string key {};
    std::string themes {};   // the song's "Theme" fact; none when empty
    bool downloaded = true;
    std::string subtitle {};
    std::string composer {};
    std::vector<std::pair<std::string, std::string>> facts {};   // further facts, after the theme
    std::string lyrics = "[%B]Amazing [%4]grace";
};

// Reads protected parts of the tables and rows the screens build.
struct TablePeek : ClsTableView {
    static const ClsArray<ClsTableSection>& Sections(const ClsTableView& table) { return table.*(&TablePeek::m_sections); }
    static std::string Title(const ClsTableView& table)
    {
        return std::string(static_cast<const char*>((table.*(&TablePeek::m_title)).Text()));
    }
};
struct RowPeek : ClsTableTextRowView {
    static const ClsString& Detail(const ClsTableTextRowView& row) { return (row.*(&RowPeek::m_detail)).Text(); }
    static bool IsGrey(const ClsTableTextRowView& row)
    {
        const unsigned char grey = 128;
        return row.*(&RowPeek::m_text_colour) == ClsColour(grey, grey, grey);
    }
};


// A header's text as the table stores it (capitals while the style asks for them).
inline std::string HeaderText(std::string text)
{
    if (ClsTableHeaderFooterView::s_use_uppercase) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The texts of a section's rows; only the shown ones unless all.
inline std::vector<std::string> RowTexts(const ClsTableView& table, unsigned long section, bool all = false)
{
    std::vector<std::string> texts;
    const ClsArray<ClsPointer<ClsTableRowView>>* rows = nullptr;
    if (!table.GetRows(section, rows))
        return texts;
    for (unsigned long i = 0; i < rows->GetCount(); i++) {
        const auto* row = dynamic_cast<const ClsTableTextRowView*>((*rows)[i].GetData());
        if (row != nullptr && (all || !row->GetParent().IsNull()))
            texts.push_back(Text(row->GetText()));
    }
    return texts;
}

class LibraryTest : public AppTest {
protected:
    static constexpr long long s_user = 9;

    void SetUp() override
    {
        ASSERT_TRUE(Start());
        // An installation with its own block of ids, as after its first contact with the server; the
        // catalogue's ids lie outside it.
        ASSERT_TRUE(OnApp([] { return ClsDatabase::GetSingleton()->SetClientId(5); }));
    }
    void TearDown() override
    {
        if (m_app)
            OnApp([] {
                ClsMessageView::Free();
                return ClsSession::SetCurrentSession(ClsSession());
            });
        AppTest::TearDown();
    }

    static std::string Directory(long long id) { return "Song" + std::to_string(id); }
    std::string SongFolder(long long id) const { return m_folder.Data() + "audio/" + Directory(id) + "/"; }
    static std::vector<std::string> TrackFiles() { return {"verse_main.ogg", "verse_vocals.ogg"}; }

    // Stores the song and its default arrangement; a downloaded song gets its track files.
    void Store(const LibrarySong& song)
    {
        if (song.downloaded) {
            std::filesystem::create_directories(SongFolder(song.id));
            for (const std::string& file : TrackFiles())
                ASSERT_TRUE(WriteOggVorbis(SongFolder(song.id) + file, std::vector<float>(4410, 0.1f), 1, 44100));
        }
        const std::string stored = OnApp([&] {
            ClsPointer<ClsSong> package(new ClsSong());
            ClsJsonParser parser;
            ClsJson json;
            ClsString error;
            if (!parser.Parse(PackageJson(song).c_str(), json, error))
                return Text(error);
            if (!package->FromJson(json))
                return Text(package->m_error);
            package->downloaded = song.downloaded;
            if (!package->Insert())
                return "song: " + Text(package->m_error);
            ClsArrangement arrangement;
            arrangement.m_id = song.id + 50;
            arrangement.idSong = song.id;
            arrangement.m_pSong = package;
            AddVerseSlot(arrangement, *package, song.id + 51);
            return arrangement.Insert() ? std::string() : "arrangement: " + Text(arrangement.m_error);
        });
        ASSERT_EQ(stored, "") << song.title;
    }

    // Stores the test user (s_user) and makes it the signed-in one. Application thread.
    static void SignInTestUser() { SignInStoredUser(s_user); }

    // Stores a user's own arrangement of a stored song and makes that user the signed-in one.
    void StoreOwn(long long id, long long idSong, const std::string& name)
    {
        const bool stored = OnApp([&] {
            SignInTestUser();
            ClsPointer<ClsArrangement> song = LoadDefaultArrangement(idSong);
            if (song.IsNull())
                return false;
            ClsArrangement own;
            own.m_id = id;
            own.idSong = idSong;
            own.idUser = s_user;
            own.m_user_owned = true;
            own.name = name.c_str();
            own.m_pSong = song->m_pSong;
            AddVerseSlot(own, *song->m_pSong, id + 1);
            return own.Insert();
        });
        ASSERT_TRUE(stored) << name;
    }

    // The song's row as the lists read it.
    bool StoredDownloaded(long long id)
    {
        return OnApp([&] {
            ClsSongSimpleSet songs;
            ClsPointer<ClsSongSimple> song;
            return songs.LoadById(id, song) && song->downloaded;
        });
    }

    // The first column of the first row sql reads, "<none>" when there is none.
    std::string Query(const std::string& sql)
    {
        return OnApp([&] {
            ClsRecordset recordset;
            ClsString value;
            if (!recordset.Prepare(sql.c_str()) || !recordset.GetNextRow(true) || !recordset.GetColumn(0, value))
                return std::string("<none>");
            return Text(value);
        });
    }

    // Runs the statements in turn, as a synchronisation's merge stores another installation's edits (the
    // database takes one statement per call); false at the first that fails.
    bool Execute(std::initializer_list<std::string> statements)
    {
        return OnApp([&] {
            for (const std::string& sql : statements)
                if (!ClsDatabase::GetSingleton()->ExecuteSQL(sql.c_str()))
                    return false;
            return true;
        });
    }

    // Stores another installation's edit of a record (a change of table for object, carrying its JSON as
    // edited there) as a synchronisation merges the server's reply, then announces it as the data manager
    // does when the exchange ends. False when the merge failed.
    bool MergeAndAnnounce(long long table, long long object, const ClsJson& json)
    {
        return OnApp([&] {
            ClsPointer<ClsChange> change(new ClsChange);
            change->m_id = OtherId();
            change->idTable = table;
            change->idObject = object;
            change->idUser = s_user;
            change->change = 0;
            change->datetime = ClsChange::Now();
            change->uploaded = change->datetime;
            change->object = json;
            ClsChangeList incoming;
            incoming.AddTail(change);
            const ClsDateTime since = ClsChange::GetLastSynchronization();
            incoming.SetSince(since);
            ClsChangeList local;
            local.SetSince(since);
            if (!local.Load(ClsDataCondition(), ClsString()) || !local.Sync(incoming, eSyncInsert | eSyncUpdate))
                return false;
            return ClsDataManager::GetSingleton()->OnChangeSong();
        });
    }
    // An id in the other installation's block.
    long long OtherId() { return (s_other_client << 32) + ++m_otherIds; }

    // Signs out as the settings screen's "Logout" does: its request to a server that agrees (a loopback
    // one), then the sign-out here. Offline, so that nothing is fetched for the signed-out user.
    void SignOutAsTheSettingsScreenDoes()
    {
        // The session stored, as a sign-in through the form leaves it.
        OnApp([] {
            ClsSession stored = *ClsSession::GetCurrentSession();
            if (stored.m_id != 0)
                return;
            stored.value = "SIGNEDIN";
            ASSERT_TRUE(stored.Insert());
            ClsSession::SetCurrentSession(stored);
        });
        TrustTestCa trust;
        ScopedOffline offline;
        LoopbackServer server(&TestPki::Get().Localhost(), {{"DELETE /sessions/", 200, "{}"}});
        ClsSettingsView& settings = m_app->m_internalView.m_data.m_settings;
        const ClsString saved = OnApp([&] {
            const ClsString host = g_host;
            g_host.Format("127.0.0.1:%d", server.Port());
            settings.OnLogout(ClsPointer<ClsView>());
            return host;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool busy = true;
        while (busy && std::chrono::steady_clock::now() < end)
            busy = OnApp([&] {
                ClsSocket::Poll(10);
                return settings.IsBusy();
            });
        OnApp([&] { g_host = saved; });
        ASSERT_FALSE(busy) << "the sign-out never ended";
        ASSERT_EQ(OnApp([] { return ClsSession::GetCurrentSession()->idUser; }), 0);
    }

    // The text of the message sheet, empty when none shows.
    std::string MessageText()
    {
        return OnApp([] {
            return ClsMessageView::isShown() ? Text(ClsMessageView::Get()->Text().Text()) : std::string();
        });
    }

private:
    static constexpr long long s_other_client = 6;
    long long m_otherIds = 0;

    static void AddVerseSlot(ClsArrangement& arrangement, ClsSong& song, long long id)
    {
        ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection());
        slot->m_id = id;
        slot->idSection = song.sections.GetHead()->m_value->m_id;
        slot->m_pSection = song.sections.GetHead()->m_value;
        slot->sequence = 1;
        slot->m_pArrangement = &arrangement;
        arrangement.m_sections.AddTail(slot);
    }

    // A package of one section played by one state after the start state, with two tracks.
    static std::string PackageJson(const LibrarySong& song)
    {
        auto id = [&](int offset) { return std::to_string(song.id + offset); };
        std::vector<std::pair<std::string, std::string>> facts = song.facts;
        if (!song.themes.empty())
            facts.insert(facts.begin(), {"Theme", song.themes});
        std::string factJson;
        for (size_t i = 0; i < facts.size(); i++)
            factJson += (i ? "," : "") + std::string("{\"id\":") + id(20 + static_cast<int>(i)) + ",\"idSong\":" +
                        id(0) + ",\"name\":\"" + facts[i].first + "\",\"value\":\"" + facts[i].second +
                        "\",\"sequence\":" + std::to_string(i + 1) + "}";
        std::string regions;
        const std::vector<std::string> files = TrackFiles();
        for (size_t i = 0; i < files.size(); i++)
            regions += (i ? "," : "") + std::string("{\"id\":") + id(5 + static_cast<int>(i)) + ",\"idState\":" + id(4) +
                       ",\"type\":" + std::to_string(i == 0 ? 1 : 3) + ",\"filename\":\"" + files[i] +
                       "\",\"offset\":0.0}";
        return "{\"id\":" + id(0) + ",\"directory\":\"" + Directory(song.id) + "\",\"title\":\"" + song.title +
               "\",\"subtitle\":\"" + song.subtitle + "\",\"composer\":\"" + song.composer +
               "\",\"version\":1,\"key\":\"" + song.key + "\",\"facts\":[" + factJson +
               "],\"sections\":[{\"id\":" + id(2) + ",\"idSong\":" + id(0) +
               ",\"name\":\"Verse\",\"sequence\":1}],\"states\":[{\"id\":" + id(3) + ",\"idSong\":" + id(0) +
               ",\"name\":\"Start\",\"duration\":0.0,\"levelAcoustic\":1.0,\"regions\":[],\"pages\":null},"
               "{\"id\":" + id(4) + ",\"idSong\":" + id(0) +
               ",\"name\":\"Verse\",\"duration\":2.0,\"levelAcoustic\":1.0,\"regions\":[" + regions +
               "],\"pages\":[{\"id\":" + id(8) + ",\"idState\":" + id(4) +
               ",\"idArrangementSection\":null,\"lyrics\":\"" + song.lyrics +
               "\",\"offset\":0.0}]}],\"transitions\":[[" + id(9) + "," + id(3) + "," + id(2) + "," + id(4) +
               ",1]]}";
    }
};
