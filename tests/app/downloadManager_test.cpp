// The download manager against real TLS servers on 127.0.0.1 (a test CA): a scripted main server answering
// the record requests and a content host serving generated Ogg files, into a real database and data folder.
#include "arrangementPlayer.h"
#include "audioFiles.h"
#include "coreControl.h"
#include "database.h"
#include "downloadManager.h"
#include "loopbackServer.h"
#include "playingView.h"
#include "recordset.h"
#include "session.h"
#include "settings.h"
#include "songLibrary.h"
#include "startUp.h"
#include "test_database.h"
#include "testPki.h"
#include "upgrade.h"
#include "widgets/messageView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> s_files = {"a_main.ogg", "b_acoustic.ogg", "c_vocals.ogg", "d_click.ogg"};

// The song record as the server sends it: one state whose regions name files.
std::string SongJson(long long id, const std::string& directory, const std::vector<std::string>& files,
                     long long version = 3)
{
    std::string regions;
    for (size_t i = 0; i < files.size(); i++)
        regions += (i ? "," : "") + std::string("{\"id\":") + std::to_string(id * 10 + static_cast<long long>(i)) +
                   ",\"idState\":" + std::to_string(id + 1) + ",\"type\":" + std::to_string(i % 3 + 1) +
                   ",\"filename\":\"" + files[i] + "\",\"offset\":0.0}";
    return "[{\"id\":" + std::to_string(id) + ",\"directory\":\"" + directory +
           "\",\"vlmID\":" + std::to_string(id + 3000) + ",\"productID\":\"com.example." + directory +
           "\",\"subtitle\":\"Live\",\"composer\":\"A. Writer\",\"title\":\"Song " + directory + "\",\"version\":" + std::to_string(version) + ",\"key\":\"G\",\"facts\":[],"
           "\"sections\":[{\"id\":" + std::to_string(id + 2) + ",\"idSong\":" + std::to_string(id) +
           ",\"name\":\"Verse\",\"sequence\":1}],"
           "\"states\":[{\"id\":" + std::to_string(id + 1) + ",\"idSong\":" + std::to_string(id) +
           ",\"name\":\"Verse\",\"duration\":1.0,\"levelAcoustic\":1.0,\"regions\":[" + regions +
           "],\"pages\":null}],\"transitions\":[]}]";
}

std::string ArrangementJson(long long id, long long song)
{
    return "[{\"id\":" + std::to_string(id) + ",\"idSong\":" + std::to_string(song) +
           ",\"idUser\":null,\"name\":\"Default\",\"background\":\"\",\"colourFrom\":0,\"colourTo\":0,"
           "\"capoPosition\":0,\"pitchChange\":0,\"tempoChange\":0,\"sections\":[]}]";
}

std::string FileListJson(const std::string& directory, const std::vector<std::string>& files,
                         const std::vector<long long>& sizes = {})
{
    std::string list = "[";
    for (size_t i = 0; i < files.size(); i++) {
        list += (i ? "," : "") + std::string("{\"url\":\"/audio/") + directory + "/" + files[i] +
                "\",\"filename\":\"" + files[i] + "\"";
        if (i < sizes.size())
            list += ",\"size\":" + std::to_string(sizes[i]);
        list += "}";
    }
    return list + "]";
}

// The routes of one song on the main server.
void AddSongRoutes(std::vector<LoopbackRoute>& routes, long long arrangement, long long song,
                   const std::string& directory, const std::string& fileList,
                   const std::vector<std::string>& files = s_files, long long version = 3)
{
    routes.push_back({"GET /arrangements/?id=" + std::to_string(arrangement) + " ", 200,
                      ArrangementJson(arrangement, song)});
    routes.push_back({"GET /songs/?id=" + std::to_string(song) + " ", 200,
                      SongJson(song, directory, files, version)});
    routes.push_back({"GET /songFiles?id=" + std::to_string(song) + " ", 200, fileList});
}

// A store row's arrangement: its id and a light song with id and directory.
ClsPointer<ClsArrangement> StoreRow(long long id, long long song, const char* directory)
{
    ClsPointer<ClsArrangement> arrangement(new ClsArrangement());
    arrangement->m_id = id;
    arrangement->idSong = song;
    arrangement->m_pSong = ClsPointer<ClsSong>(new ClsSong());
    arrangement->m_pSong->m_id = song;
    arrangement->m_pSong->directory = directory;
    return arrangement;
}

struct Recorder : ClsDownloadManagerTarget {
    void OnDownloadProgress(const ClsArrangement& arrangement, unsigned long done, unsigned long total) override
    {
        events.push_back("progress " + std::to_string(arrangement.m_id) + " " + std::to_string(done) + "/" +
                         std::to_string(total));
    }
    void OnDownloadFinish(const ClsArrangement& arrangement) override
    {
        events.push_back("finish " + std::to_string(arrangement.m_id));
    }
    void OnDownloadFailed(const ClsArrangement& arrangement) override
    {
        events.push_back("failed " + std::to_string(arrangement.m_id));
    }
    bool Ended() const
    {
        return !events.empty() && events.back().rfind("progress", 0) != 0;
    }
    std::vector<std::string> events;
};

class DownloadManagerTest : public ::testing::Test {
protected:
    // As the program does at start-up: a write to a peer that has gone must not end the process by SIGPIPE.
    static void SetUpTestSuite() { ClsFrameworkStartUp(); }
    void SetUp() override
    {
        ClsString error;
        ASSERT_TRUE(UpgradeDatabase(error)) << static_cast<const char*>(error);
        // An installation with its own id block, as after its first contact with the server.
        ASSERT_TRUE(m_database.Get().SetClientId(5));
        m_saved_host = g_host;
        m_saved_content = g_directoryContent;
        g_directoryContent = ClsString((m_content.Path().string() + "/").c_str());
        std::vector<float> samples(4000);
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
        const std::string ogg = m_scratch.File("tone.ogg");
        ASSERT_TRUE(WriteOggVorbis(ogg, samples, 1, 8000));
        m_ogg = ReadFileText(ogg);
        // Another recording, as a new version of a song brings.
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.11));
        const std::string other = m_scratch.File("other.ogg");
        ASSERT_TRUE(WriteOggVorbis(other, samples, 1, 8000));
        m_oggNew = ReadFileText(other);
    }
    void TearDown() override
    {
        Reset();
        ClsSettings::Free();
        ClsSession::SetCurrentSession(ClsSession());
        g_host = m_saved_host;
        g_directoryContent = m_saved_content;
    }

    // User 9 signed in with the session the main server's routes answer for.
    static void SignIn()
    {
        ClsSession session;
        session.idUser = 9;
        session.value = "cookie-4";
        ClsSession::SetCurrentSession(session);
    }
    // A fresh manager and recorder for the next case of a table; the folders and the database stay.
    void Reset()
    {
        m_recorder.reset();
        ClsDownloadManager::Free();
        ClsMessageView::Free();
    }

    // Starts the main server with routes and the content host with its own routes (or steps).
    void Serve(const std::vector<LoopbackRoute>& main, const std::vector<LoopbackRoute>& content)
    {
        m_main = std::make_unique<LoopbackServer>(&TestPki::Get().Localhost(), main);
        m_host = std::make_unique<LoopbackServer>(&TestPki::Get().Localhost(), content);
        Connect();
    }
    void ServeSteps(const std::vector<LoopbackRoute>& main, const std::vector<std::string>& contentSteps)
    {
        m_main = std::make_unique<LoopbackServer>(&TestPki::Get().Localhost(), main);
        m_host = std::make_unique<LoopbackServer>(contentSteps, &TestPki::Get().Localhost());
        Connect();
    }
    void Connect()
    {
        g_host.Format("localhost:%d", m_main->Port());
        ClsString dataHost;
        dataHost.Format("localhost:%d", m_host->Port());
        ASSERT_TRUE(ClsSettings::GetSingleton()->Set("data_host", dataHost));
        m_recorder = std::make_unique<Recorder>();
    }
    std::vector<LoopbackRoute> FileRoutes(const std::string& directory) const
    {
        std::vector<LoopbackRoute> routes;
        for (const std::string& file : s_files)
            routes.push_back({"GET /audio/" + directory + "/" + file + " ", 200, m_ogg});
        return routes;
    }
    std::string Audio(const std::string& directory, const std::string& file) const
    {
        return std::string(g_directoryContent) + "audio/" + directory + "/" + file;
    }
    long long Count(const char* sql) const
    {
        ClsRecordset recordset;
        long long value = -1;
        if (recordset.Prepare(sql) && recordset.GetNextRow(true))
            recordset.GetColumn(0, value);
        return value;
    }
    bool WaitForEnd()
    {
        return PollUntil([&] { return m_recorder->Ended(); });
    }

    TrustTestCa m_trust;
    TestDatabase m_database;
    TempFolder m_content;
    TempFolder m_scratch;
    std::string m_ogg;
    std::string m_oggNew;
    ClsString m_saved_host;
    ClsString m_saved_content;
    std::unique_ptr<LoopbackServer> m_main;
    std::unique_ptr<LoopbackServer> m_host;
    std::unique_ptr<Recorder> m_recorder;
};

// Signed in: the session check, the three records, four files in parallel with progress after the list and
// each file, then the song stored as downloaded with its default arrangement and its files in place.
TEST_F(DownloadManagerTest, DownloadsASongWithProgressAndStoresIt)
{
    std::vector<LoopbackRoute> main = {{"GET /sessions/ ", 200, "[{\"id\":4,\"value\":\"cookie-4\",\"idUser\":9}]"}};
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files));
    Serve(main, FileRoutes("MorningLight"));
    SignIn();

    ClsDownloadManager* manager = ClsDownloadManager::GetSingleton();
    ClsPointer<ClsArrangement> row = StoreRow(77, 1201, "MorningLight");
    ASSERT_TRUE(manager->AddSong(row));
    // A second arrangement of the same song is taken as already asked for.
    EXPECT_TRUE(manager->AddSong(StoreRow(78, 1201, "MorningLight")));
    EXPECT_TRUE(manager->IsDownloading("MorningLight"));
    EXPECT_FALSE(manager->AddSong(ClsPointer<ClsArrangement>()));
    ASSERT_TRUE(WaitForEnd());

    EXPECT_EQ(m_recorder->events, (std::vector<std::string> {"progress 77 0/4", "progress 77 1/4", "progress 77 2/4",
                                                              "progress 77 3/4", "finish 77"}));
    const std::vector<std::string> lines = m_main->RequestLines();
    EXPECT_EQ(lines, (std::vector<std::string> {"GET /sessions/ HTTP/1.1", "GET /arrangements/?id=77 HTTP/1.1",
                                                "GET /songs/?id=1201 HTTP/1.1", "GET /songFiles?id=1201 HTTP/1.1"}));
    EXPECT_NE(m_main->Received().find("SESSIONID=cookie-4"), std::string::npos);
    EXPECT_EQ(m_host->Received().find("SESSIONID"), std::string::npos);
    for (const std::string& file : s_files) {
        EXPECT_EQ(ReadFileText(Audio("MorningLight", file)), m_ogg) << file;
        EXPECT_FALSE(std::filesystem::exists(Audio("MorningLight", file) + ".part")) << file;
    }
    EXPECT_EQ(Count("SELECT downloaded FROM Songs WHERE id = 1201"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 77 AND idSong = 1201 AND idUser IS NULL"), 1);
    EXPECT_FALSE(manager->IsDownloading("MorningLight"));

    // Asked again with every file on disk: the list completes the song at once, without file requests.
    const size_t fileRequests = m_host->RequestLines().size();
    m_recorder->events.clear();
    ASSERT_TRUE(manager->AddSong(row));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder->events, (std::vector<std::string> {"finish 77"}));
    EXPECT_EQ(m_host->RequestLines().size(), fileRequests);
}

// Failures of one file: nothing of the song is stored, no partial file stays, and the song is failed. A file
// whose body is shorter than its stated length, or than the file list's size, is no file.
TEST_F(DownloadManagerTest, AFileThatDoesNotArriveWholeFailsTheSong)
{
    struct Case {
        const char* name;
        std::vector<long long> sizes;           // the file list's sizes
        bool cut;                               // the content host drops the connection mid-body
        int missingStatus;                      // status for the third file (0: served)
        const char* message;
    };
    const std::vector<Case> cases = {
        {"404 on one file", {}, false, 404, "Failed to download receive song file"},
        {"shorter than the list's size", {0, 0, 0, 0}, false, 0, "Failed to download receive song file"},
        {"cut without close_notify", {}, true, 0, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Reset();
        std::vector<LoopbackRoute> main;
        std::vector<long long> sizes = test.sizes;
        for (long long& size : sizes)
            size = static_cast<long long>(m_ogg.size()) + 7;
        AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files, sizes));
        if (test.cut) {
            const std::string head = "HTTP/1.1 200 OK\\r\\nContent-Length: 5000\\r\\n\\r\\n";
            ServeSteps(main, {"request", "send:" + head + "OggS partial", "cut"});
        } else {
            std::vector<LoopbackRoute> files = FileRoutes("MorningLight");
            if (test.missingStatus != 0)
                files[2] = {files[2].request, test.missingStatus, "{\"error\":\"Not Found\"}"};
            Serve(main, files);
        }
        ClsDownloadManager* manager = ClsDownloadManager::GetSingleton();
        ASSERT_TRUE(manager->AddSong(StoreRow(77, 1201, "MorningLight")));
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(m_recorder->events.back(), "failed 77");
        EXPECT_EQ(std::count(m_recorder->events.begin(), m_recorder->events.end(), "finish 77"), 0);
        EXPECT_STREQ(manager->GetLastError(), test.message);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM Songs WHERE id = 1201 AND downloaded = 1"), 0);
        const std::filesystem::path folder = std::string(g_directoryContent) + "audio/MorningLight";
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                EXPECT_NE(entry.path().extension(), ".part") << entry.path();
                EXPECT_EQ(ReadFileText(entry.path()), m_ogg) << entry.path();
            }
        std::filesystem::remove_all(folder);
    }
}

// A file name that leads out of the song's folder refuses the whole list: nothing is fetched or written,
// the song fails and the song queued behind it is downloaded.
TEST_F(DownloadManagerTest, AnUnsafeFileNameFailsTheSongAndTheQueueMovesOn)
{
    std::vector<LoopbackRoute> main;
    std::vector<std::string> bad = s_files;
    bad[1] = "../../escape.ogg";
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", bad));
    AddSongRoutes(main, 88, 1301, "Evening", FileListJson("Evening", s_files));
    std::vector<LoopbackRoute> files = FileRoutes("Evening");
    files.push_back({"GET /audio/MorningLight/", 200, m_ogg});
    Serve(main, files);

    ClsDownloadManager* manager = ClsDownloadManager::GetSingleton();
    ASSERT_TRUE(manager->AddSong(StoreRow(77, 1201, "MorningLight")));
    ASSERT_TRUE(manager->AddSong(StoreRow(88, 1301, "Evening")));
    ASSERT_TRUE(PollUntil([&] {
        return !m_recorder->events.empty() && m_recorder->events.back() == "finish 88";
    }));
    EXPECT_EQ(m_recorder->events.front(), "failed 77");
    EXPECT_NE(std::string(manager->GetLastError()).find("../../escape.ogg"), std::string::npos);
    for (const std::string& line : m_host->RequestLines())
        EXPECT_EQ(line.find("MorningLight"), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(std::string(g_directoryContent) + "escape.ogg"));
    EXPECT_FALSE(std::filesystem::exists(m_content.Path().parent_path() / "escape.ogg"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Songs WHERE id = 1201"), 0);
    EXPECT_EQ(Count("SELECT downloaded FROM Songs WHERE id = 1301"), 1);
}

// A 404 on one file fails that song alone: the song queued behind it stays queued without a request, and
// the next AddSong resumes the queue from that oldest song before the one it asks for.
TEST_F(DownloadManagerTest, AFailedSongLeavesTheQueueWaitingForTheNextAddSong)
{
    std::vector<LoopbackRoute> main;
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files));
    AddSongRoutes(main, 88, 1301, "Evening", FileListJson("Evening", s_files));
    AddSongRoutes(main, 99, 1401, "Noon", FileListJson("Noon", s_files));
    std::vector<LoopbackRoute> files = FileRoutes("MorningLight");
    files[2].status = 404;
    for (const char* directory : {"Evening", "Noon"})
        for (const LoopbackRoute& route : FileRoutes(directory))
            files.push_back(route);
    Serve(main, files);

    ClsDownloadManager* manager = ClsDownloadManager::GetSingleton();
    ASSERT_TRUE(manager->AddSong(StoreRow(77, 1201, "MorningLight")));
    ASSERT_TRUE(manager->AddSong(StoreRow(88, 1301, "Evening")));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder->events.back(), "failed 77");
    EXPECT_STREQ(manager->GetLastError(), "Failed to download receive song file");
    EXPECT_TRUE(manager->IsDownloading("Evening"));
    EXPECT_FALSE(manager->IsDownloading("MorningLight"));
    for (const std::string& line : m_main->RequestLines())
        EXPECT_EQ(line.find("id=88"), std::string::npos) << line;

    m_recorder->events.clear();
    ASSERT_TRUE(manager->AddSong(StoreRow(99, 1401, "Noon")));
    ASSERT_TRUE(PollUntil([&] { return m_recorder->Ended() && m_recorder->events.back() != "finish 88"; }));
    std::vector<std::string> ends;
    for (const std::string& event : m_recorder->events)
        if (event.rfind("progress", 0) != 0)
            ends.push_back(event);
    EXPECT_EQ(ends, (std::vector<std::string> {"finish 88", "finish 99"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Songs WHERE id = 1201 AND downloaded = 1"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Songs WHERE id IN (1301, 1401) AND downloaded = 1"), 2);
}

// Cancelling the song under way with another queued: the other one is downloaded, the cancelled one is not
// and its targets hear nothing of it.
TEST_F(DownloadManagerTest, CancelSongGoesOnWithTheQueuedSong)
{
    std::vector<LoopbackRoute> main;
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files));
    AddSongRoutes(main, 88, 1301, "Evening", FileListJson("Evening", s_files));
    std::vector<LoopbackRoute> files = FileRoutes("Evening");
    for (const LoopbackRoute& route : FileRoutes("MorningLight"))
        files.push_back(route);
    Serve(main, files);

    ClsDownloadManager* manager = ClsDownloadManager::GetSingleton();
    ClsPointer<ClsArrangement> first = StoreRow(77, 1201, "MorningLight");
    ASSERT_TRUE(manager->AddSong(first));
    ASSERT_TRUE(manager->AddSong(StoreRow(88, 1301, "Evening")));
    manager->CancelSong(first);
    EXPECT_FALSE(manager->IsDownloading("MorningLight"));
    EXPECT_TRUE(manager->IsDownloading("Evening"));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder->events.back(), "finish 88");
    for (const std::string& event : m_recorder->events)
        EXPECT_EQ(event.find(" 77"), std::string::npos) << event;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Songs WHERE id = 1201"), 0);
    EXPECT_EQ(Count("SELECT downloaded FROM Songs WHERE id = 1301"), 1);

    // Cancel with nothing running still tells the targets, with an empty arrangement.
    m_recorder->events.clear();
    EXPECT_TRUE(manager->Cancel());
    EXPECT_EQ(m_recorder->events, (std::vector<std::string> {"failed 0"}));
}

} // namespace

namespace {

// A stored older package whose default arrangement plays a section the new package drops: the stored song
// cannot simply follow, so the song's default arrangements are rebuilt. The user's own arrangement of the
// song stays, and the playlist item that played the old default arrangement plays the new one.
TEST_F(DownloadManagerTest, RebuildKeepsTheUsersOwnArrangements)
{
    m_database.Run("INSERT INTO Users (id, email, password, salt, name, stripeID, maxClients) "
                   "VALUES (9, 'user@example.com', '', '', 'User', '', 2)");
    m_database.Run("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded, key, "
                   "composer) VALUES (1201, 4201, 'com.example.MorningLight', 'MorningLight', 'Old', '', 2, 1, "
                   "'G', '')");
    m_database.Run("INSERT INTO Sections (id, idSong, name, sequence) VALUES (399, 1201, 'Bridge', 1)");
    m_database.Run("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                   "capoPosition, pitchChange, tempoChange) VALUES (70, 1201, NULL, 'Old default', '', 0, 0, 0, "
                   "0, 0), (90, 1201, 9, 'Mine', '', 0, 0, 0, 0, 0)");
    m_database.Run("INSERT INTO ArrangementSections (id, idArrangement, idSection, sequence) VALUES (700, 70, 399, 1)");
    m_database.Run("INSERT INTO Playlists (id, idUser, name) VALUES (60, 9, 'Sunday')");
    m_database.Run("INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement, background, colourFrom, "
                   "colourTo) VALUES (61, 60, 1, 70, '', 0, 0), (62, 60, 2, 90, '', 0, 0)");

    std::vector<LoopbackRoute> main;
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files));
    Serve(main, FileRoutes("MorningLight"));
    ASSERT_TRUE(ClsDownloadManager::GetSingleton()->AddSong(StoreRow(77, 1201, "MorningLight")));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder->events.back(), "finish 77");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 70"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 90 AND idUser = 9"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 77 AND idUser IS NULL"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE idPlaylist = 60 AND idArrangement = 77"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE id = 62 AND idArrangement = 90"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sections WHERE id = 399"), 0);
    EXPECT_EQ(Count("SELECT version FROM Songs WHERE id = 1201"), 3);
}

// The server knows the session no more: the user is signed out here too, and everything is cancelled
// before any record is asked for.
TEST_F(DownloadManagerTest, AnEmptySessionListSignsOutAndCancelsEverything)
{
    std::vector<LoopbackRoute> main = {{"GET /sessions/ ", 200, "[]"}};
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files));
    Serve(main, FileRoutes("MorningLight"));
    ASSERT_TRUE(ClsSettings::GetSingleton()->Set("session", "cookie-4"));
    SignIn();

    ClsDownloadManager* manager = ClsDownloadManager::GetSingleton();
    ASSERT_TRUE(manager->AddSong(StoreRow(77, 1201, "MorningLight")));
    ASSERT_TRUE(manager->AddSong(StoreRow(88, 1301, "Evening")));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder->events, (std::vector<std::string> {"failed 0"}));
    EXPECT_EQ(m_main->RequestLines(), (std::vector<std::string> {"GET /sessions/ HTTP/1.1"}));
    EXPECT_EQ(ClsSession::GetCurrentSession()->idUser, 0);
    ClsString value;
    EXPECT_FALSE(ClsSettings::GetSingleton()->Get("session", value));
    EXPECT_FALSE(manager->IsDownloading("MorningLight"));
    EXPECT_FALSE(manager->IsDownloading("Evening"));
    EXPECT_STREQ(manager->GetLastError(), "You have been logged out. Please log in again.");
}

} // namespace

// A screen told of a failure may free another screen that listens too: that one hears nothing more.
TEST_F(DownloadManagerTest, ATargetFreedByAnotherWhileTheyAreToldHearsNothingMore)
{
    struct Freeing : ClsDownloadManagerTarget {
        std::unique_ptr<Recorder>* victim = nullptr;
        void OnDownloadFailed(const ClsArrangement&) override { victim->reset(); }
    };
    Recorder first;
    Freeing freeing;
    auto victim = std::make_unique<Recorder>();
    freeing.victim = &victim;
    ClsDownloadManager::GetSingleton()->Cancel();
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(first.events, (std::vector<std::string> {"failed 0"}));
}

namespace {

// The host, or a proxy in front of it, answers one track with "200 OK" and something that is no track (it
// does not begin as Ogg or MP3 does): that file fails, nothing of the song is stored, and once the host is
// well again the next try fetches it.
TEST_F(DownloadManagerTest, AReplyThatIsNoTrackFailsTheSongAndTheNextTryFetchesTheFile)
{
    struct Case {
        const char* name;
        const char* type;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"an error page", "text/html; charset=utf-8",
         "<!DOCTYPE html><html><head><title>503 Service Unavailable</title></head><body>Later</body></html>"},
        {"an empty body", "audio/ogg", ""},
        {"a page under another type", "application/octet-stream", "\r\n  <html><body>Blocked</body></html>"},
        {"a JSON error", "application/json", "{\"error\":{\"code\":429,\"message\":\"Quota exceeded\"}}"},
        {"a plain-text error", "text/plain", "Service temporarily unavailable, try again later"},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.name);
        Reset();
        const long long arrangement = 77 + static_cast<long long>(i);
        const long long song = 1201 + 100 * static_cast<long long>(i);
        const std::string directory = "Hymn" + std::to_string(i);
        std::vector<LoopbackRoute> main;
        AddSongRoutes(main, arrangement, song, directory, FileListJson(directory, s_files));
        std::vector<LoopbackRoute> files = FileRoutes(directory);
        files.insert(files.begin(), {files[2].request, 200, test.body, 1, test.type});
        Serve(main, files);
        ClsDownloadManager* manager = ClsDownloadManager::GetSingleton();
        ASSERT_TRUE(manager->AddSong(StoreRow(arrangement, song, directory.c_str())));
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(m_recorder->events.back(), "failed " + std::to_string(arrangement));
        EXPECT_STREQ(manager->GetLastError(), "Failed to download receive song file");
        EXPECT_FALSE(std::filesystem::exists(Audio(directory, s_files[2])));
        const std::string downloaded = "SELECT COUNT(*) FROM Songs WHERE downloaded = 1 AND id = " + std::to_string(song);
        EXPECT_EQ(Count(downloaded.c_str()), 0);

        m_recorder->events.clear();
        ASSERT_TRUE(manager->AddSong(StoreRow(arrangement, song, directory.c_str())));
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(m_recorder->events.back(), "finish " + std::to_string(arrangement));
        for (const std::string& file : s_files)
            EXPECT_EQ(ReadFileText(Audio(directory, file)), m_ogg) << file;
        EXPECT_EQ(Count(downloaded.c_str()), 1);
    }
}

// A file already on disk spares its request only when it could be the track the list names: not empty, no
// page, the list's size where the list gives one, and of the version the song is stored at (an update may
// change a track under the same name). Any other is fetched again and replaced.
TEST_F(DownloadManagerTest, AFileOnDiskCountsOnlyWhenItIsTheListedTrackOfTheStoredVersion)
{
    struct Case {
        const char* name;
        long long stored;      // the version the song is stored at, 0: not stored
        bool sizes;            // the file list gives each file's size
        std::string onDisk;    // the first file, there before the download
        bool fetched;
    };
    const std::string old = "OggS the old recording";
    const std::vector<Case> cases = {
        {"the listed track", 0, true, m_ogg, false},
        {"another size than the list states", 0, true, old, true},
        {"an error page", 0, false, "<html><body>503 Service Unavailable</body></html>", true},
        {"an empty file", 0, false, "", true},
        {"a track of the stored version", 3, false, old, false},
        {"the old version's track under the same name", 2, false, old, true},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.name);
        Reset();
        const long long arrangement = 77 + static_cast<long long>(i);
        const long long song = 1201 + 100 * static_cast<long long>(i);
        const std::string directory = "Hymn" + std::to_string(i);
        if (test.stored != 0)
            m_database.Run(("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded, "
                            "key, composer) VALUES (" + std::to_string(song) + ", 1, 'com.example', '" + directory +
                            "', 'Old', '', " + std::to_string(test.stored) + ", 1, 'G', '')").c_str());
        std::filesystem::create_directories(std::string(g_directoryContent) + "audio/" + directory);
        WriteFileText(Audio(directory, s_files[0]), test.onDisk);
        std::vector<LoopbackRoute> main;
        const std::vector<long long> sizes(s_files.size(), static_cast<long long>(m_ogg.size()));
        AddSongRoutes(main, arrangement, song, directory,
                      FileListJson(directory, s_files, test.sizes ? sizes : std::vector<long long>()));
        Serve(main, FileRoutes(directory));
        ASSERT_TRUE(ClsDownloadManager::GetSingleton()->AddSong(StoreRow(arrangement, song, directory.c_str())));
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(m_recorder->events.back(), "finish " + std::to_string(arrangement));
        const std::vector<std::string> lines = m_host->RequestLines();
        const std::string first = "GET /audio/" + directory + "/" + s_files[0] + " HTTP/1.1";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), first), test.fetched ? 1 : 0);
        EXPECT_EQ(lines.size(), s_files.size() - (test.fetched ? 0 : 1));
        EXPECT_EQ(ReadFileText(Audio(directory, s_files[0])), test.fetched ? m_ogg : test.onDisk);
        const std::string stored = "SELECT version FROM Songs WHERE downloaded = 1 AND id = " + std::to_string(song);
        EXPECT_EQ(Count(stored.c_str()), 3);
    }
}

// A track name the file system takes although it leaves no room for a suffix (83 three-byte characters and
// ".ogg", or 255 bytes) is written all the same.
TEST_F(DownloadManagerTest, ATrackNameAsLongAsTheFileSystemAllowsIsWritten)
{
    std::string cjk;
    for (int i = 0; i < 83; i++)
        cjk += "\xe8\xa9\xa9";
    const std::vector<std::string> files = {cjk + ".ogg", std::string(251, 'a') + ".ogg"};
    ASSERT_EQ(files[0].size(), 253u);
    ASSERT_EQ(files[1].size(), 255u);
    std::string list = "[";
    std::vector<LoopbackRoute> content;
    for (size_t i = 0; i < files.size(); i++) {
        list += (i ? "," : "") + std::string("{\"url\":\"/audio/long") + std::to_string(i) +
                ".ogg\",\"filename\":\"" + files[i] + "\"}";
        content.push_back({"GET /audio/long" + std::to_string(i) + ".ogg ", 200, m_ogg});
    }
    std::vector<LoopbackRoute> main;
    AddSongRoutes(main, 77, 1201, "MorningLight", list + "]", files);
    Serve(main, content);
    ASSERT_TRUE(ClsDownloadManager::GetSingleton()->AddSong(StoreRow(77, 1201, "MorningLight")));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder->events.back(), "finish 77") << ClsDownloadManager::GetSingleton()->GetLastError();
    for (const std::string& file : files)
        EXPECT_EQ(ReadFileText(Audio("MorningLight", file)), m_ogg) << file.size();
    EXPECT_EQ(Count("SELECT downloaded FROM Songs WHERE id = 1201"), 1);
    const std::string folder = std::string(g_directoryContent) + "audio/MorningLight";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// The session check cannot be made, at once (the main server's name does not resolve, as when offline) or
// after connecting was refused: no song stays waiting behind it, so none shows a download that never comes,
// and asking again later downloads the song.
TEST_F(DownloadManagerTest, ASessionCheckThatCannotBeMadeLeavesNoSongWaiting)
{
    std::vector<LoopbackRoute> main = {{"GET /sessions/ ", 200, "[{\"id\":4,\"value\":\"cookie-4\",\"idUser\":9}]"}};
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files));
    Serve(main, FileRoutes("MorningLight"));
    SignIn();
    int closedPort = 0;
    {
        LoopbackServer gone({"close"});
        closedPort = gone.Port();
    }
    struct Case {
        const char* name;
        std::string host;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"the name does not resolve", "", "Failed to check signed in"},
        {"connecting is refused", "127.0.0.1:" + std::to_string(closedPort), "Failed to download session data"},
    };
    const ClsString server = g_host;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Reset();
        m_recorder = std::make_unique<Recorder>();
        g_host = test.host.c_str();
        ClsDownloadManager* manager = ClsDownloadManager::GetSingleton();
        LogCapture log;
        ASSERT_TRUE(manager->AddSong(StoreRow(77, 1201, "MorningLight")));
        ASSERT_TRUE(manager->AddSong(StoreRow(88, 1301, "Evening")));
        ASSERT_TRUE(WaitForEnd());
        for (const std::string& event : m_recorder->events)
            EXPECT_EQ(event, "failed 0");
        EXPECT_STREQ(manager->GetLastError(), test.message);
        // The failure reported at once, before the request had its id here, is no stray reply.
        EXPECT_FALSE(log.Contains("Unknown download received")) << log.Text();
        EXPECT_FALSE(manager->IsDownloading("MorningLight"));
        EXPECT_FALSE(manager->IsDownloading("Evening"));

        g_host = server;
        m_recorder->events.clear();
        ASSERT_TRUE(manager->AddSong(StoreRow(77, 1201, "MorningLight")));
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(m_recorder->events.back(), "finish 77");
        std::filesystem::remove_all(std::string(g_directoryContent) + "audio");
    }
}

// A new version of a downloaded song drops the bridge, which the song's default arrangement (under the id
// being downloaded) and the user's own arrangement play, and the bridge's state, one of whose pages the user
// gave a slot of the verse. The update is stored: the user's arrangement keeps everything but its bridge slot
// and that page, and the edit is logged for the user's other installations.
TEST_F(DownloadManagerTest, AnUpdateThatDropsASectionTheUsersArrangementPlaysIsStored)
{
    m_database.Run("INSERT INTO Users (id, email, password, salt, name, stripeID, maxClients) "
                   "VALUES (9, 'user@example.com', '', '', 'User', '', 2)");
    m_database.Run("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded, key, "
                   "composer) VALUES (1201, 4201, 'com.example.MorningLight', 'MorningLight', 'Old', '', 2, 1, "
                   "'G', '')");
    m_database.Run("INSERT INTO Sections (id, idSong, name, sequence) VALUES (1203, 1201, 'Verse', 1), "
                   "(399, 1201, 'Bridge', 2)");
    m_database.Run("INSERT INTO States (id, idSong, name, duration, levelAcoustic) VALUES (398, 1201, 'Bridge', 1.0, "
                   "1.0)");
    m_database.Run("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                   "capoPosition, pitchChange, tempoChange) VALUES (77, 1201, NULL, 'Default', '', 0, 0, 0, 0, 0), "
                   "(90, 1201, 9, 'Mine', 'hills.jpg', 0, 0, 2, 1, 5)");
    m_database.Run("INSERT INTO ArrangementSections (id, idArrangement, idSection, sequence) VALUES (771, 77, 1203, "
                   "1), (772, 77, 399, 2), (901, 90, 1203, 1), (902, 90, 399, 2), (903, 90, 1203, 3)");
    m_database.Run("INSERT INTO Pages (id, idState, idArrangementSection, lyrics, offset) VALUES "
                   "(950, 398, 903, 'My own words', 0.0)");
    SignIn();

    std::vector<LoopbackRoute> main = {{"GET /sessions/ ", 200, "[{\"id\":4,\"value\":\"cookie-4\",\"idUser\":9}]"}};
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files));
    Serve(main, FileRoutes("MorningLight"));
    ASSERT_TRUE(ClsDownloadManager::GetSingleton()->AddSong(StoreRow(77, 1201, "MorningLight")));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder->events.back(), "finish 77") << ClsDownloadManager::GetSingleton()->GetLastError();
    EXPECT_EQ(Count("SELECT version FROM Songs WHERE id = 1201 AND downloaded = 1"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sections WHERE id = 399"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM States WHERE id = 398"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Arrangements WHERE id = 90 AND idUser = 9 AND name = 'Mine' AND "
                    "background = 'hills.jpg' AND capoPosition = 2 AND pitchChange = 1 AND tempoChange = 5"),
              1);
    EXPECT_EQ(Count("SELECT CAST(group_concat(id, '') AS INTEGER) FROM (SELECT id FROM ArrangementSections WHERE "
                    "idArrangement = 90 ORDER BY sequence)"),
              901903);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Pages WHERE id = 950"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ArrangementSections WHERE idArrangement = 77"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Changes WHERE idTable = 3 AND idObject = 90 AND idUser = 9 AND change = 0 "
                    "AND object LIKE '%\"idSection\":1203%' AND object NOT LIKE '%\"idSection\":399%'"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Changes WHERE idObject <> 90"), 0);
}

// The server gave the downloaded song a new default arrangement, stored beside the old one (without slots)
// when its list arrived. Downloading it replaces the old one, whose playlist item plays the new one, so the
// song has one default arrangement again.
TEST_F(DownloadManagerTest, ANewDefaultArrangementReplacesTheOldOneOfTheSong)
{
    m_database.Run("INSERT INTO Users (id, email, password, salt, name, stripeID, maxClients) "
                   "VALUES (9, 'user@example.com', '', '', 'User', '', 2)");
    m_database.Run("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded, key, "
                   "composer) VALUES (1201, 4201, 'com.example.MorningLight', 'MorningLight', 'Song MorningLight', "
                   "'Live', 3, 1, 'G', 'A. Writer')");
    m_database.Run("INSERT INTO Sections (id, idSong, name, sequence) VALUES (1203, 1201, 'Verse', 1)");
    m_database.Run("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                   "capoPosition, pitchChange, tempoChange) VALUES (70, 1201, NULL, 'Default', '', 0, 0, 0, 0, 0), "
                   "(77, 1201, NULL, 'Default', '', 0, 0, 0, 0, 0)");
    m_database.Run("INSERT INTO ArrangementSections (id, idArrangement, idSection, sequence) VALUES (700, 70, 1203, "
                   "1)");
    m_database.Run("INSERT INTO Playlists (id, idUser, name) VALUES (60, 9, 'Sunday')");
    m_database.Run("INSERT INTO PlaylistItems (id, idPlaylist, sequence, idArrangement, background, colourFrom, "
                   "colourTo) VALUES (61, 60, 1, 70, '', 0, 0)");

    std::vector<LoopbackRoute> main;
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files));
    Serve(main, FileRoutes("MorningLight"));
    ASSERT_TRUE(ClsDownloadManager::GetSingleton()->AddSong(StoreRow(77, 1201, "MorningLight")));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(m_recorder->events.back(), "finish 77") << ClsDownloadManager::GetSingleton()->GetLastError();
    EXPECT_EQ(Count("SELECT CAST(group_concat(id, '') AS INTEGER) FROM Arrangements WHERE idSong = 1201 AND "
                    "idUser IS NULL"), 77);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlaylistItems WHERE idPlaylist = 60 AND idArrangement = 77"), 1);
}

} // namespace

namespace {

// A downloaded song at version 2 is updated to version 3, which renames two of its tracks. An update that
// fails part way (one file not found, while another already arrived) leaves version 2 stored, playable and
// whole; one whose file cannot take its place leaves the song to be downloaded again rather than stored as
// version 2 over tracks of both; the update that succeeds puts every new track in place and removes the
// tracks version 3 no longer names. No temporary file stays behind. While the playing list holds the song,
// its tracks stay as they are.
TEST_F(DownloadManagerTest, AnUpdateIsStoredWholeOrLeavesTheStoredVersionWhole)
{
    const std::vector<std::string> v3 = {"a_main.ogg", "b_acoustic.ogg", "e_piano.ogg", "f_bass.ogg"};
    const std::string folder = std::string(g_directoryContent) + "audio/MorningLight";
    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto update = [&](const std::vector<LoopbackRoute>& content) {
        Reset();
        std::vector<LoopbackRoute> main;
        AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", v3), v3, 3);
        Serve(main, content);
        EXPECT_TRUE(ClsDownloadManager::GetSingleton()->AddSong(StoreRow(77, 1201, "MorningLight")));
        EXPECT_TRUE(WaitForEnd());
    };
    std::vector<LoopbackRoute> main;
    AddSongRoutes(main, 77, 1201, "MorningLight", FileListJson("MorningLight", s_files), s_files, 2);
    Serve(main, FileRoutes("MorningLight"));
    ASSERT_TRUE(ClsDownloadManager::GetSingleton()->AddSong(StoreRow(77, 1201, "MorningLight")));
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(m_recorder->events.back(), "finish 77");
    const std::vector<std::string> version2 = files();

    std::vector<LoopbackRoute> content;
    for (const std::string& file : v3)
        content.push_back({"GET /audio/MorningLight/" + file + " ", 200, m_oggNew});
    // The new main track arrives well before the last file's answer.
    std::vector<LoopbackRoute> failing = content;
    failing[3] = {failing[3].request, 404, "{\"error\":\"Not Found\"}", 0, "application/json", 1000};
    update(failing);
    EXPECT_EQ(m_recorder->events.back(), "failed 77");
    EXPECT_EQ(Count("SELECT version FROM Songs WHERE id = 1201 AND downloaded = 1"), 2);
    EXPECT_EQ(files(), version2);
    for (const std::string& file : s_files)
        EXPECT_TRUE(ReadFileText(Audio("MorningLight", file)) == m_ogg) << file;

    // The song waits in the playing list, which holds version 2 (its arrangement plays the verse): the update
    // is refused and changes nothing.
    m_database.Run("INSERT INTO ArrangementSections (id, idArrangement, idSection, sequence) VALUES (771, 77, 1203, 1)");
    {
        ClsPlayingView panel;
        ClsPointer<ClsArrangement> listed = LoadFullArrangement(77);
        ASSERT_TRUE(panel.AddArrangement(listed));
        update(content);
        EXPECT_EQ(m_recorder->events.back(), "failed 77");
        EXPECT_STREQ(ClsDownloadManager::GetSingleton()->GetLastError(),
                     "Please stop playback and take this song out of the playing list before updating it.");
        EXPECT_EQ(Count("SELECT version FROM Songs WHERE id = 1201 AND downloaded = 1"), 2);
        EXPECT_EQ(files(), version2);
    }
    ClsArrangementPlayer::Free();

    // A folder stands where a new track goes: it cannot be put in place.
    std::filesystem::create_directories(Audio("MorningLight", v3[2]) + "/inside");
    update(content);
    EXPECT_EQ(m_recorder->events.back(), "failed 77");
    EXPECT_NE(std::string(ClsDownloadManager::GetSingleton()->GetLastError()).find("e_piano.ogg"), std::string::npos);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Songs WHERE id = 1201 AND downloaded = 1"), 0);
    std::filesystem::remove_all(Audio("MorningLight", v3[2]));

    update(content);
    EXPECT_EQ(m_recorder->events.back(), "finish 77") << ClsDownloadManager::GetSingleton()->GetLastError();
    EXPECT_EQ(Count("SELECT version FROM Songs WHERE id = 1201 AND downloaded = 1"), 3);
    std::vector<std::string> expected = v3;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
    for (const std::string& file : v3)
        EXPECT_TRUE(ReadFileText(Audio("MorningLight", file)) == m_oggNew) << file;
}

} // namespace
