// The application object's start-up over a real data folder and database: a fresh start at the final
// schema with the default settings applied, stored settings applied, databases that cannot be opened or
// upgraded (moved aside, the "Error" sheet over the crash-dump question), databases that another process
// holds, that a full disk keeps from being upgraded or that may not be written (left where they are, the
// sheet says why), a setting a full disk refuses, a second process on the same data folder also beside an
// odd lock file, a lock that cannot be taken, the crash-dump question, moved-aside names that never replace
// one another, a fresh start after a run killed inside a write, private files behind a link and folders
// made on the way, the close query while a song plays, and the work a start leaves for after the window's
// first frame.
#include "appFixture.h"
#include "childProcess.h"
#include "devServerFixture.h"
#include "instanceLock.h"
#include "loopbackServer.h"
#include "multiPlayer.h"
#include "playingFixture.h"
#include "settings.h"
#include "styles.h"
#include "upgrade.h"
#include "widgets/controlRows.h"
#include "widgets/valueViews.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <memory>

namespace {

class CoreControlTest : public AppTest {
protected:
    void SetUp() override { ClsCoreControl::s_busy_timeout_ms = 200; }
    void TearDown() override
    {
        AppTest::TearDown();
        ClsCoreControl::s_busy_timeout_ms = m_busy_timeout;
    }

    // The single sheet over the main view, as "title: message"; what there is otherwise.
    std::string OnlySheet()
    {
        const std::vector<Sheet> sheets = OnApp([&] { return Sheets(*m_app); });
        if (sheets.size() != 1)
            return std::to_string(sheets.size()) + " sheets";
        return sheets[0].title + ": " + sheets[0].message;
    }
    std::string Ccli() { return std::string(Stored("ccliNumber", ClsString())); }
    // Starts in a child process that first runs prepare (as another account, under a file size limit) and
    // answers the start's only sheet; the child must end well.
    std::string SheetOfAStartAfter(const std::function<bool()>& prepare)
    {
        ForkedChild start([&](ForkedChild& self) {
            if (!prepare() || !Start())
                return 1;
            self.Send(OnlySheet());
            Stop();
            return 0;
        });
        std::string sheet;
        EXPECT_TRUE(start.Receive(sheet, 60000));
        EXPECT_EQ(start.Wait(), 0);
        return sheet;
    }

private:
    const int m_busy_timeout = ClsCoreControl::s_busy_timeout_ms;
};

// What the start-up sheet says of a database that was left where it is.
const std::string s_left_alone = "The database has been left as it was; start Velmora again once this is resolved.";

TEST_F(CoreControlTest, FreshStartCreatesTheDatabaseAtTheFinalVersionAndAppliesTheDefaults)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(std::filesystem::exists(m_folder.Database()));
    EXPECT_EQ(Stored("version", 0L), s_final_schema_version);
    EXPECT_TRUE(OnApp([&] { return Sheets(*m_app); }).empty());
    OnApp([&] {
        const ClsExternalView& external = m_app->m_externalView;
        EXPECT_TRUE(external.m_shouldShow);
        EXPECT_EQ(external.m_monitor, 1);
        EXPECT_TRUE(external.m_fullScreen);
        EXPECT_EQ(external.m_zoom, 1.0);
        EXPECT_TRUE(external.m_lyrics.ShowsLyrics());
        EXPECT_FALSE(external.m_lyrics.ShowsChords());
        EXPECT_EQ(external.m_lyrics.Brightness(), 1.0);
        EXPECT_FALSE(m_app->m_internalView.ShowChords());
        EXPECT_EQ(m_app->m_internalView.Brightness(), 1.0);
        ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
        for (auto type : {ClsRegion::eMain, ClsRegion::eAcoustic, ClsRegion::eVocals})
            EXPECT_EQ(player->getVolume(type), 1.0f) << type;
        EXPECT_EQ(player->getVolume(), 1.0f);
    });
}

TEST_F(CoreControlTest, StoredSettingsAreAppliedAtTheNextStart)
{
    ASSERT_TRUE(Start());
    OnApp([] {
        ClsSettings* settings = ClsSettings::GetSingleton();
        settings->Set("showChordsInternal", 1L);
        settings->Set("brightnessInternal", 0.5);
        settings->Set("showLyrics", 0L);
        settings->Set("showExternalAlways", 0L);
        settings->Set("monitorSelection", 3L);
        settings->Set("monitorFullScreen", 0L);
        settings->Set("showChordsExternal", 1L);
        settings->Set("brightnessExternal", 0.25);
        settings->Set("trackMain", 0L);
        settings->Set("trackVocals", 0.75);
        settings->Set("mainVolume", 0.5);
        settings->Set("zoom", 0.9);
    });
    Stop();
    ASSERT_TRUE(Start());
    OnApp([&] {
        const ClsExternalView& external = m_app->m_externalView;
        EXPECT_FALSE(external.m_shouldShow);
        EXPECT_EQ(external.m_monitor, 3);
        EXPECT_FALSE(external.m_fullScreen);
        EXPECT_EQ(external.m_zoom, 0.9);
        EXPECT_FALSE(external.m_lyrics.ShowsLyrics());
        EXPECT_TRUE(external.m_lyrics.ShowsChords());
        EXPECT_EQ(external.m_lyrics.Brightness(), 0.25);
        EXPECT_TRUE(m_app->m_internalView.ShowChords());
        EXPECT_EQ(m_app->m_internalView.Brightness(), 0.5);
        ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
        EXPECT_EQ(player->getVolume(ClsRegion::eMain), 0.0f);
        EXPECT_EQ(player->getVolume(ClsRegion::eAcoustic), 1.0f);
        EXPECT_EQ(player->getVolume(ClsRegion::eVocals), 0.75f);
        EXPECT_EQ(player->getVolume(), 0.5f);
    });
}

// The setting may come from elsewhere than the settings page (a copied database, the server): a value outside
// 0 to 1 would give the lyric area a negative or oversized frame, so it is brought to the nearest end.
TEST_F(CoreControlTest, StoredZoomOutsideZeroToOneIsClampedAtStart)
{
    ASSERT_TRUE(Start());
    for (auto [stored, used] : {std::pair {1.5, 1.0}, {-0.2, 0.0}, {0.95, 0.95}}) {
        OnApp([&] { return ClsSettings::GetSingleton()->Set("zoom", stored); });
        Stop();
        ASSERT_TRUE(Start());
        EXPECT_EQ(OnApp([&] { return m_app->m_externalView.m_zoom; }), used) << stored;
    }
}

// A file that is no database, and a database whose schema cannot be brought up (its version names tables
// it does not have): either is moved aside unchanged, and only the "Error" sheet with "Quit" runs, naming
// the stored support address or, without one, the support page. A crash dump is offered over it.
TEST_F(CoreControlTest, DatabaseThatCannotBeOpenedOrUpgradedIsMovedAsideBehindTheErrorSheet)
{
    const std::string support = "\n\nPlease contact Velmora support at ";
    const struct Case {
        const char* name;
        std::vector<const char*> sql;   // builds the file when given
        const char* bytes;   // else the file's bytes
        const char* text;    // the sheet's text before the support address
        const char* address;
    } cases[] = {
        {"not a database", {}, "this is no database, only some text that is long enough to be read\n",
         "Failed to open database", nullptr},
        {"cannot upgrade",
         {"CREATE TABLE Settings (key TEXT NOT NULL,value TEXT NOT NULL)",
          "INSERT INTO Settings VALUES ('version','30'),('email_address_support','help@example.org')"},
         nullptr, nullptr, "help@example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_folder.Database());
        for (const std::string& name : m_folder.Files("client_"))
            std::filesystem::remove(m_folder.Data() + name);
        if (!c.sql.empty()) {
            ClsDatabase* database = ClsDatabase::GetSingleton();
            ASSERT_TRUE(database->Connect(m_folder.Database().c_str(), 1000));
            for (const char* statement : c.sql)
                ASSERT_TRUE(database->ExecuteSQL(statement)) << statement;
            ClsDatabase::FreeSingleton();
        } else {
            m_folder.Write(s_databaseName, c.bytes);
        }
        m_folder.Write(s_crashDumpName, "frame 0\n");
        const std::string before = ReadBytes(m_folder.Database());

        ASSERT_TRUE(Start());
        const std::vector<Sheet> sheets = OnApp([&] { return Sheets(*m_app); });
        ASSERT_EQ(sheets.size(), 2u);
        EXPECT_EQ(sheets[1].title, "Diagnostics");
        EXPECT_EQ(sheets[0].title, "Error");
        EXPECT_EQ(sheets[0].buttons, std::vector<std::string> {"Quit"});
        const std::string address = c.address != nullptr ? c.address : "https://" + std::string(g_host) + "/support";
        if (c.text != nullptr)
            EXPECT_EQ(sheets[0].message, c.text + support + address);
        else
            EXPECT_TRUE(sheets[0].message.size() > support.size() + address.size() &&
                        sheets[0].message.ends_with(support + address)) << sheets[0].message;
        // Nothing runs on the given-up database: no connection, no external screen, no player.
        EXPECT_TRUE(OnApp([] { return ClsDatabase::GetSingleton()->GetConnection() == nullptr; }));
        EXPECT_FALSE(OnApp([&] { return m_app->m_externalView.m_shouldShow; }));
        EXPECT_EQ(ClsArrangementPlayer::GetExisting(), nullptr);
        Stop();

        EXPECT_FALSE(std::filesystem::exists(m_folder.Database()));
        const std::vector<std::string> aside = m_folder.Files("client_");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadBytes(m_folder.Data() + aside[0]), before);
        EXPECT_TRUE(std::filesystem::exists(m_folder.Data() + s_crashDumpName));

        // The next start begins with a fresh database.
        ASSERT_TRUE(Start());
        EXPECT_EQ(Stored("version", 0L), s_final_schema_version);
        Stop();
        std::filesystem::remove(m_folder.Data() + s_crashDumpName);
    }
}

// The shell holds the work that can wait until its window has shown the first frame: the start builds the
// Songs tab without its song rows (under the spinner) and sends nothing to the server. Once the hold ends the
// rows are built, and the start-up chain goes out to a server that refuses it; that failure brought nothing,
// so the rows stay the ones built.
TEST_F(CoreControlTest, SongRowsAndTheServerWaitForTheFirstFrameAndARefusedStartRebuildsNothing)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(OnApp([] {
        bool stored = true;
        for (int id = 1; id <= 3; id++) {
            ClsString sql;
            sql.Format("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version, downloaded) "
                       "VALUES (%d, %d, 'p%d', 'D%d', 'Song %d', '', 1, 1)",
                       id, id, id, id, id);
            stored = stored && ClsDatabase::GetSingleton()->ExecuteSQL(sql);
            sql.Format("INSERT INTO Arrangements (id, idSong, idUser, name, background, colourFrom, colourTo, "
                       "capoPosition, pitchChange, tempoChange) VALUES (%d, %d, NULL, 'Default', '', 0, 0, 0, 0, "
                       "0)", 100 + id, id);
            stored = stored && ClsDatabase::GetSingleton()->ExecuteSQL(sql);
        }
        return stored;
    }));
    Stop();
    Network network;
    network.Set(true);
    int port = 0;
    {
        LoopbackServer gone({"close"});
        port = gone.Port();
    }
    const ClsString host = g_host;
    g_host.Format("127.0.0.1:%d", port);

    m_app = std::make_unique<ClsVelmoraApplication>();
    m_app->m_messageLoop.HoldLater(true);
    ASSERT_TRUE(m_app->Init());
    auto songRows = [&] {
        std::vector<ClsTableRowView*> rows;
        const ClsArray<ClsPointer<ClsTableRowView>>* all = nullptr;
        if (m_app->m_internalView.m_data.Songs().GetRows(2, all))
            for (unsigned long i = 0; i < all->GetCount(); i++)
                rows.push_back((*all)[i].GetData());
        return rows;
    };
    OnApp([&] {
        EXPECT_TRUE(songRows().empty());
        EXPECT_TRUE(m_app->m_internalView.m_data.Songs().IsSpinnerShown());
        EXPECT_TRUE(ClsDataManager::GetSingleton()->IsSendingHeld());
        EXPECT_GT(ClsDataManager::GetSingleton()->Pending(), 0u) << "queued, not sent";
    });
    m_app->m_messageLoop.HoldLater(false);
    const std::vector<ClsTableRowView*> built = OnApp([&] { return songRows(); });
    EXPECT_EQ(built.size(), 3u);
    OnApp([&] {
        EXPECT_TRUE(PollUntil([] { return ClsDataManager::GetSingleton()->Pending() == 0; }));
        EXPECT_EQ(songRows(), built);
        EXPECT_FALSE(m_app->m_internalView.m_data.Songs().IsSpinnerShown());
    });
    g_host = host;
}

// Another program holds client.db: a second process inside a write (BEGIN EXCLUSIVE) or a database browser
// with unsaved edits (BEGIN IMMEDIATE, which lets the start read but not consolidate the change log of a
// signed-in installation). The start gives up after the busy time-out and says why, but the file stays where
// it is, so the next start finds everything as it was.
TEST_F(CoreControlTest, DatabaseThatAnotherProcessHoldsIsNeverMovedAside)
{
    ForkedChild holder([&](ForkedChild& self) {
        sqlite3* database = nullptr;
        std::string statement;
        while (self.Receive(statement, 60000)) {
            if (database == nullptr && sqlite3_open(m_folder.Database().c_str(), &database) != SQLITE_OK)
                return 1;
            self.Send(sqlite3_exec(database, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK
                          ? "done"
                          : sqlite3_errmsg(database));
        }
        sqlite3_close(database);
        return 0;
    });
    ASSERT_TRUE(Start());
    ASSERT_TRUE(OnApp([] {
        return ClsSettings::GetSingleton()->Set("ccliNumber", ClsString("12345")) &&
               ClsSettings::GetSingleton()->Set("changeCutoff", ClsDateTime(2026, 1, 1, 0, 0, 0));
    }));
    Stop();

    for (const char* lock : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE"}) {
        SCOPED_TRACE(lock);
        ASSERT_EQ(holder.Ask(lock), "done");
        ASSERT_TRUE(Start());
        const std::string sheet = OnlySheet();
        EXPECT_EQ(sheet.rfind("Error: ", 0), 0u) << sheet;
        EXPECT_NE(sheet.find("\n\nAnother program is using the database. " + s_left_alone), std::string::npos) << sheet;
        Stop();
        EXPECT_TRUE(std::filesystem::exists(m_folder.Database()));
        EXPECT_TRUE(m_folder.Files("client_").empty());

        ASSERT_EQ(holder.Ask("ROLLBACK"), "done");
        ASSERT_TRUE(Start());
        EXPECT_EQ(OnlySheet(), "0 sheets");
        EXPECT_EQ(Ccli(), "12345");
        Stop();
    }
    EXPECT_EQ(holder.Wait(), 0);
}

// A new release started on a full disk cannot write its upgrade's journal. Here the start runs in a process
// whose files may not grow past 16 KiB, which SQLite reports as a failed write (on a full file system it
// reports the disk full, which the sheet then says). The database stays where it is and the sheet says why;
// once the write can be made, the next start upgrades it with everything in it.
TEST_F(CoreControlTest, UpgradeOnAFullDiskLeavesTheDatabaseWhereItIs)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    ASSERT_TRUE(database->Connect(m_folder.Database().c_str(), 1000));
    ClsString error;
    ASSERT_TRUE(UpgradeDatabaseTo(s_final_schema_version - 1, error)) << static_cast<const char*>(error);
    ASSERT_TRUE(ClsSettings::GetSingleton()->Set("ccliNumber", ClsString("12345")));
    ClsSettings::Free();
    ClsDatabase::FreeSingleton();
    ASSERT_GT(std::filesystem::file_size(m_folder.Database()), 16384u);

    const std::string sheet = SheetOfAStartAfter([] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 16384;
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    EXPECT_EQ(sheet.rfind("Error: Failed to upgrade from 68 to 69\n\nThe disk could not be read or written. " +
                              s_left_alone + "\n\nPlease contact Velmora support at ",
                          0),
              0u)
        << sheet;
    EXPECT_TRUE(m_folder.Files("client_").empty());

    ASSERT_TRUE(Start());
    EXPECT_EQ(OnlySheet(), "0 sheets");
    EXPECT_EQ(Stored("version", 0L), s_final_schema_version);
    EXPECT_EQ(Ccli(), "12345");
}

// A database that can be read but not written (its mode, or another account's file) would start without a
// word and refuse every change after it. The start finds it and says so, and the file stays as it was. Each
// start runs as another account (nobody) that owns the data folder, since root passes by every mode.
TEST_F(CoreControlTest, DatabaseThatMayNotBeWrittenIsFoundAtStartAndKept)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(OnApp([] { return ClsSettings::GetSingleton()->Set("ccliNumber", ClsString("12345")); }));
    Stop();
    const OtherAccount nobody = Nobody();
    const std::string home = std::filesystem::path(m_folder.Data()).parent_path().parent_path().string();
    const std::string before = ReadBytes(m_folder.Database());
    const struct {
        const char* name;
        bool own;
        mode_t mode;
    } cases[] = {
        {"read-only", true, 0444},
        {"another account's", false, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GiveTo(home, nobody, true));
        if (!c.own) {
            ASSERT_EQ(chown(m_folder.Database().c_str(), 0, 0), 0);
        }
        ASSERT_EQ(chmod(m_folder.Database().c_str(), c.mode), 0);
        const std::string sheet = SheetOfAStartAfter([&] { return BecomeAccount(nobody); });
        EXPECT_EQ(sheet.rfind("Error: Failed to open database\n\nThe database file may not be written. " + s_left_alone +
                                  "\n\nPlease contact Velmora support at ",
                              0),
                  0u)
            << sheet;
        EXPECT_EQ(ReadBytes(m_folder.Database()), before);
        EXPECT_TRUE(m_folder.Files("client_").empty());
    }
}

// A change the database refuses while running (here the disk is full: the process's files may not grow) is
// said to the user at once, not shown as done; the value in use stays the stored one.
TEST_F(CoreControlTest, SettingRefusedByAFullDiskIsSaid)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(OnApp([] { return ClsSettings::GetSingleton()->Set("ccliNumber", ClsString("12345")); }));
    Stop();
    ForkedChild start([&](ForkedChild& self) {
        std::signal(SIGXFSZ, SIG_IGN);
        if (!Start())
            return 1;
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = std::filesystem::file_size(m_folder.Database());
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 1;
        const bool stored = OnApp([] {
            return ClsSettings::GetSingleton()->Set("ccliNumber", ClsString(std::string(100000, '7').c_str()));
        });
        self.Send(std::string(stored ? "stored" : "refused") + ": " + Ccli() + ": " +
                  OnApp([] { return ClsMessageView::isShown() ? std::string(ClsMessageView::Get()->Text().Text()) : ""; }));
        Stop();
        return 0;
    });
    std::string said;
    ASSERT_TRUE(start.Receive(said, 60000));
    EXPECT_EQ(start.Wait(), 0);
    EXPECT_EQ(said.rfind("refused: 12345: The change could not be saved.\n\nThe disk ", 0), 0u) << said;
}

// One Velmora per data folder: a second start while another process runs on the folder opens nothing there
// (not the database, not the crash dump) and only says that Velmora is already running. Once the first has
// ended the folder starts as usual.
TEST_F(CoreControlTest, SecondStartOnARunningDataFolderTouchesNothingAndSaysSo)
{
    ForkedChild first([&](ForkedChild& self) {
        if (!Start())
            return 1;
        self.Send("running");
        std::string end;
        self.Receive(end, 60000);
        Stop();
        return 0;
    });
    std::string running;
    ASSERT_TRUE(first.Receive(running, 60000));
    m_folder.Write(s_crashDumpName, "frame 0\n");
    const std::string before = ReadBytes(m_folder.Database());

    ASSERT_TRUE(Start());
    const std::vector<Sheet> sheets = OnApp([&] { return Sheets(*m_app); });
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].title, "Velmora");
    EXPECT_EQ(sheets[0].message, "Velmora is already running.");
    EXPECT_EQ(sheets[0].buttons, std::vector<std::string> {"Quit"});
    EXPECT_TRUE(OnApp([] { return ClsDatabase::GetSingleton()->GetConnection() == nullptr; }));
    EXPECT_FALSE(OnApp([&] { return m_app->m_externalView.m_shouldShow; }));
    Stop();
    EXPECT_EQ(ReadBytes(m_folder.Database()), before);
    EXPECT_TRUE(m_folder.Files("client_").empty());

    EXPECT_EQ(first.Wait(), 0);
    ASSERT_TRUE(Start());
    EXPECT_EQ(OnApp([&] { return Sheets(*m_app); }).size(), 1u) << "the crash-dump question only";
    EXPECT_TRUE(OnApp([] { return ClsDatabase::GetSingleton()->GetConnection() != nullptr; }));
}

// A lock file that is no plain file (a link to a file elsewhere, a dangling link, a folder) is put out of
// the way by the first start, which then holds the lock: a second start beside it still finds it running.
// What the entry pointed to or held is kept.
TEST_F(CoreControlTest, OddLockFileStillLetsOnlyOneStartRun)
{
    TempFolder elsewhere;
    const std::string lock = m_folder.Data() + s_instance_lock_name;
    const std::string target = elsewhere.File("target");
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"link to a file", [&] {
             std::ofstream(target) << "kept";
             std::filesystem::create_symlink(target, lock);
         }},
        {"dangling link", [&] { std::filesystem::create_symlink(elsewhere.File("missing"), lock); }},
        {"folder", [&] {
             std::filesystem::create_directory(lock);
             std::ofstream(lock + "/inside") << "kept";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(lock);
        std::filesystem::remove_all(lock + ".1");
        c.make();
        ForkedChild first([&](ForkedChild& self) {
            if (!Start())
                return 1;
            self.Send(OnlySheet());
            std::string end;
            self.Receive(end, 60000);
            Stop();
            return 0;
        });
        std::string sheet;
        ASSERT_TRUE(first.Receive(sheet, 60000));
        EXPECT_EQ(sheet, "0 sheets");

        ASSERT_TRUE(Start());
        EXPECT_EQ(OnlySheet(), "Velmora: Velmora is already running.");
        EXPECT_TRUE(OnApp([] { return ClsDatabase::GetSingleton()->GetConnection() == nullptr; }));
        Stop();
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lock)));
    }
    EXPECT_EQ(ReadBytes(target), "kept");
    EXPECT_EQ(ReadBytes(lock + ".1/inside"), "kept");
}

// A start that cannot take the lock at all (here the lock file belongs to another account) cannot know
// whether another one runs: it opens nothing and says why.
TEST_F(CoreControlTest, StartThatCannotTakeTheLockOpensNothingAndSaysWhy)
{
    const std::string lock = m_folder.Data() + s_instance_lock_name;
    m_folder.Write(s_instance_lock_name, "");
    ASSERT_TRUE(std::filesystem::exists(lock));
    chmod(lock.c_str(), 0600);
    const OtherAccount nobody = Nobody();
    ASSERT_TRUE(GiveTo(std::filesystem::path(m_folder.Data()).parent_path().parent_path().string(), nobody, true));
    ASSERT_EQ(lchown(lock.c_str(), 0, 0), 0);
    const std::string sheet = SheetOfAStartAfter([&] { return BecomeAccount(nobody); });
    EXPECT_EQ(sheet.rfind("Velmora: Velmora cannot lock its data folder", 0), 0u) << sheet;
    EXPECT_NE(sheet.find(lock + ": Permission denied"), std::string::npos) << sheet;
    EXPECT_FALSE(std::filesystem::exists(m_folder.Database()));
}

// A run killed inside a commit left the database written in full and the way back in its journal, which the
// next open takes. A fresh start (Shift and Control held) moves the copy aside as it was last committed,
// whole, and leaves no journal behind for the new database. The commit is held there by a data folder that
// no longer lets its journal go, which takes another account (nobody) than root.
TEST_F(CoreControlTest, FreshStartMovesTheDatabaseAsideAsLastCommitted)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(OnApp([] {
        return ClsDatabase::GetSingleton()->ExecuteSQL("CREATE TABLE Notes (text TEXT)") &&
               ClsSettings::GetSingleton()->Set("ccliNumber", ClsString("12345"));
    }));
    Stop();
    const OtherAccount nobody = Nobody();
    ASSERT_TRUE(GiveTo(std::filesystem::path(m_folder.Data()).parent_path().parent_path().string(), nobody, true));
    ForkedChild writer([&](ForkedChild&) {
        ClsDatabase* database = ClsDatabase::GetSingleton();
        if (!BecomeAccount(nobody) || !database->Connect(m_folder.Database().c_str(), 1000) ||
            !database->BeginTransaction())
            return 1;
        for (int row = 0; row < 2000; row++)
            database->ExecuteSQL("INSERT INTO Notes VALUES (printf('%0100d', 7))");
        chmod(m_folder.Data().c_str(), 0500);
        database->Commit();
        raise(SIGKILL);
        return 2;
    });
    ASSERT_EQ(writer.Wait(), -1);
    ASSERT_EQ(chmod(m_folder.Data().c_str(), 0700), 0);
    ASSERT_GT(std::filesystem::file_size(m_folder.Database() + "-journal"), 0u) << "the way back";

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_LCTRL));
    ASSERT_TRUE(Start());
    SDL_SetModState(KMOD_NONE);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(Ccli(), "") << "a new database";
    Stop();
    EXPECT_FALSE(std::filesystem::exists(m_folder.Database() + "-journal"));

    const std::vector<std::string> aside = m_folder.Files("client_");
    ASSERT_EQ(aside.size(), 1u) << ::testing::PrintToString(aside);
    ClsDatabase* copy = ClsDatabase::GetSingleton();
    ASSERT_TRUE(copy->Connect((m_folder.Data() + aside[0]).c_str(), 1000));
    auto value = [&](const char* sql) {
        ClsRecordset rows;
        ClsString text;
        return rows.Prepare(sql) && rows.GetNextRow(true) && rows.GetColumn(0, text) ? std::string(text) : "<none>";
    };
    EXPECT_EQ(value("SELECT COUNT(*) FROM Notes"), "0");
    EXPECT_EQ(value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(value("SELECT value FROM Settings WHERE key = 'ccliNumber'"), "12345");
    ClsDatabase::FreeSingleton();
}

TEST_F(CoreControlTest, CrashDumpIsOfferedEachStartUntilItIsMovedAside)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(OnApp([&] { return Sheets(*m_app); }).empty()) << "no dump, no question";
    Stop();

    m_folder.Write(s_crashDumpName, "frame 0\nframe 1\n");
    for (int start = 0; start < 2; start++) {
        ASSERT_TRUE(Start());
        const std::vector<Sheet> sheets = OnApp([&] { return Sheets(*m_app); });
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0].title, "Diagnostics");
        EXPECT_EQ(sheets[0].message, "Velmora quit unexpectedly.\n\nDo you want to send information back to Velmora "
                                     "to help fix this issue?\n\n(This contains no user information.)");
        EXPECT_EQ(sheets[0].buttons, (std::vector<std::string> {"Yes", "No"}));
        // Left unanswered the dump stays for the next start; "No" moves it aside.
        if (start == 1)
            OnApp([&] { return m_app->m_internalView.OnRemoveDumpFile(ClsPointer<ClsView>()); });
        Stop();
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder.Data() + s_crashDumpName));
    const std::vector<std::string> dated = m_folder.Files("velmora-(");
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(ReadBytes(m_folder.Data() + dated[0]), "frame 0\nframe 1\n");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(OnApp([&] { return Sheets(*m_app); }).empty());
}

TEST_F(CoreControlTest, MovedAsideCopiesOfTheSameSecondNeverReplaceOneAnother)
{
    TestClock clock;
    const ClsString pattern = ClsString(m_folder.Data().c_str()) + "client_%Y_%m_%d_%H_%M_%S.db";
    for (const char* content : {"first", "second", "third"}) {
        m_folder.Write(s_databaseName, content);
        EXPECT_TRUE(MoveAside(m_folder.Database().c_str(), pattern, ClsDateTime::GetSystemDateTime())) << content;
    }
    const std::vector<std::string> names = m_folder.Files("client_");
    ASSERT_EQ(names.size(), 3u);
    const std::string plain = names[2];   // "client_….db" sorts after "client_…-2.db" and "-3.db"
    EXPECT_EQ(ReadBytes(m_folder.Data() + plain), "first");
    EXPECT_EQ(names[0], plain.substr(0, plain.size() - 3) + "-2.db");
    EXPECT_EQ(ReadBytes(m_folder.Data() + names[0]), "second");
    EXPECT_EQ(ReadBytes(m_folder.Data() + names[1]), "third");
    EXPECT_FALSE(MoveAside(m_folder.Database().c_str(), pattern, ClsDateTime::GetSystemDateTime())) << "nothing left";
}

TEST_F(CoreControlTest, ClosingIsRefusedWhileASongPlaysButNotWhilePaused)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(OnApp([&] { return m_app->canClose(); }));

    ASSERT_TRUE(PlayClickSong());
    ASSERT_TRUE(OnApp([] { return ClsArrangementPlayer::GetSingleton()->isPlaying(); }));
    EXPECT_FALSE(OnApp([&] { return m_app->canClose(); }));
    EXPECT_TRUE(OnApp([] {
        return ClsMessageView::isShown() && ClsMessageView::Get()->Text().Text() == "Please stop playback before closing.";
    }));

    ASSERT_TRUE(OnApp([] { return ClsArrangementPlayer::GetSingleton()->Pause(); }));
    EXPECT_TRUE(OnApp([&] { return m_app->canClose(); }));
}

// The session that acts for the account lives in the database: one that is a link to a missing file is made
// the owner's alone all the same (SQLite would make it with the creation mask's wider mode), and a missing
// ~/.local/share is made the owner's alone as well.
TEST_F(CoreControlTest, DatabaseBehindALinkAndFoldersMadeOnTheWayAreTheOwnersAlone)
{
    TempFolder elsewhere;
    const std::string target = elsewhere.File("moved.db");
    std::filesystem::create_symlink(target, m_folder.Database());
    ASSERT_TRUE(Start());
    EXPECT_EQ(Stored("version", 0L), s_final_schema_version);
    Stop();
    EXPECT_TRUE(std::filesystem::is_symlink(m_folder.Database()));
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    TempFolder home;
    const ClsString data = g_directoryData;
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", nullptr);
        ScopedEnvironment user("HOME", home.Path().string().c_str());
        ASSERT_TRUE(SetApplicationFolders());
    }
    for (const char* folder : {".local", ".local/share", ".local/share/Velmora"})
        EXPECT_EQ(std::filesystem::status(home.Path() / folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << folder;
    g_directoryData = g_directoryContent = data;
}

TEST(Styles, SetStylesGivesTheApplicationsColoursFontsAndMetrics)
{
    setStyles();
    const struct {
        const ClsColour& colour;
        float hue, saturation, brightness;
    } colours[] = {
        {ClsView::s_main_colour, 210, 0.7f, 1.0f},
        {ClsView::s_text_colour, 0, 0.0f, 1.0f},
        {ClsView::s_background_colour, 210, 0.1f, 0.1f},
        {ClsView::s_modal_background_colour, 210, 0.1f, 0.3f},
    };
    for (const auto& c : colours) {
        float hue = 0, saturation = 0, brightness = 0;
        c.colour.getHSB(hue, saturation, brightness);
        if (c.saturation > 0) {
            EXPECT_NEAR(hue, c.hue, 0.5f);
        }
        EXPECT_NEAR(saturation, c.saturation, 0.01f);
        EXPECT_NEAR(brightness, c.brightness, 0.01f);
    }
    EXPECT_EQ(std::string(ClsView::s_font_name), "inter-regular.ttf");
    EXPECT_EQ(std::string(ClsView::s_bold_font_name), "inter-bold.ttf");
    const struct {
        const char* name;
        long value, expected;
    } metrics[] = {
        {"button corner", ClsButtonView::s_corner, 20},
        {"button text", ClsButtonView::s_text_size, 16},
        {"button bold", ClsButtonView::s_use_bold_text, false},
        {"button upper case", ClsButtonView::s_use_uppercase, false},
        {"button adjustment", ClsButtonView::s_vertical_adjustment, -2},
        {"button gap", ClsButtonView::s_gap, 12},
        {"icon button corner", ClsButtonIconTextView::s_corner, 20},
        {"icon button text", ClsButtonIconTextView::s_text_size, 16},
        {"icon button bold", ClsButtonIconTextView::s_use_bold_text, false},
        {"icon button upper case", ClsButtonIconTextView::s_use_uppercase, false},
        {"icon button adjustment", ClsButtonIconTextView::s_vertical_adjustment, -4},
        {"toggle corner", ClsToggleView::s_corner, 20},
        {"toggle corner 2", ClsToggleView::s_corner_2, 20},
        {"slider corner", ClsSliderView::s_corner, 20},
        {"slider knob corner", ClsSliderView::s_slider_corner, 20},
        {"slider size", ClsSliderView::s_default_slider_size, ClsSliderView::s_slider_gap * 2 + 22},
        {"rail gap", ClsSliderView::s_rail_gap, 7},
        {"rail corner", ClsSliderView::s_rail_corner, 10},
        {"toggle row gap", ClsTableToggleRowView::s_gap_y, 8},
        {"slider row margin", ClsTableSliderRowView::s_margin_y, 9},
    };
    for (const auto& m : metrics)
        EXPECT_EQ(m.value, m.expected) << m.name;
    EXPECT_EQ(ClsSliderView::s_default_slider_size, 26) << "the slider gap's default, 2";
}

}  // namespace
