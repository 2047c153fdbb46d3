// Settings store on a real database file: typed reads with the caller's default, write-through, restarts,
// the stored forms of colours and date-times, the upgrade steps, and the server-mode secrets.
#include "settings.h"

#include "dataObject.h"
#include "database.h"
#include "recordset.h"
#include "support.h"
#include "test_database.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {
class Settings : public ::testing::Test {
protected:
    // The store is a singleton that would carry its values into the next test. It is freed here,
    // before m_database is destroyed.
    void TearDown() override { ClsSettings::Free(); }

    // Fetched anew at each call, so after Free the next use gets a new store instead of a dangling
    // reference.
    ClsSettings& Store() { return *ClsSettings::GetSingleton(); }

    // Frees the store and reconnects the database, as a new start of the application does.
    void Restart()
    {
        // The store goes first, so the next read cannot be answered from memory and has to come
        // from the reopened file.
        ClsSettings::Free();
        ASSERT_TRUE(m_database.Get().Disconnect());
        ASSERT_TRUE(m_database.Get().Connect(m_database.Path().c_str(), 1000));
    }

    // Every row of the table as key=value, in row order.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        ClsRecordset statement;
        // Reads the table directly and not through the store, so the tests see what was really
        // written. rowid order shows whether a key was updated in place or added as a new row.
        EXPECT_TRUE(statement.Prepare("SELECT key, value FROM Settings ORDER BY rowid"));
        while (statement.GetNextRow(true)) {
            ClsString key, value;
            statement.GetColumn(0, key);
            statement.GetColumn(1, value);
            rows.push_back(std::string(key) + "=" + static_cast<const char*>(value));
        }
        return rows;
    }

    std::string TableSql()
    {
        ClsRecordset statement;
        ClsString sql;
        // SQLite keeps the text of the CREATE statement here, so callers can compare the exact
        // definition. Without such a table the result is an empty string.
        EXPECT_TRUE(statement.Prepare("SELECT sql FROM sqlite_master WHERE name = 'Settings'"));
        if (statement.GetNextRow(true))
            statement.GetColumn(0, sql);
        return static_cast<const char*>(sql);
    }

    TestDatabase m_database;
};
} // namespace

TEST_F(Settings, MissingKeyLeavesTheCallersDefault)
{
    // One missing key is asked for in six types, so every overload has to return false and leave
    // its variable as it was.
    double zoom = 1.25;
    long version = 7;
    ClsString text("default");
    colourRGB colour {1, 2, 3};
    ClsDateTime when(2021, 5, 4, 10, 30, 0);
    ClsVariant variant("kept");
    EXPECT_FALSE(Store().Get("zoom", zoom));
    EXPECT_FALSE(Store().Get("zoom", version));
    EXPECT_FALSE(Store().Get("zoom", text));
    EXPECT_FALSE(Store().Get("zoom", colour));
    EXPECT_FALSE(Store().Get("zoom", when));
    EXPECT_FALSE(Store().Get("zoom", variant));
    EXPECT_EQ(zoom, 1.25);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(std::string(text), "default");
    EXPECT_EQ(colour, (colourRGB {1, 2, 3}));
    EXPECT_EQ(std::string(when.GetString()), "2021-05-04 10:30:00");
    EXPECT_EQ(std::string(variant.GetString()), "kept");
}

TEST_F(Settings, CreatesTheTwoColumnTableOnFirstUse)
{
    // Getting the store is enough to create the table; no value has to be set.
    Store();
    EXPECT_EQ(TableSql(), "CREATE TABLE Settings (key TEXT NOT NULL,value TEXT NOT NULL)");
}

TEST_F(Settings, InsertsOnceThenUpdatesTheSameRow)
{
    EXPECT_TRUE(Store().Set("zoom", 1.5));
    // A double is written with six decimals.
    EXPECT_EQ(Rows(), std::vector<std::string> {"zoom=1.500000"});
    // The table has no unique constraint on key, so a second insert would be accepted silently.
    // The single row shows that the store issued an update.
    EXPECT_TRUE(Store().Set("zoom", 2.0));
    EXPECT_EQ(Rows(), std::vector<std::string> {"zoom=2.000000"});
}

TEST_F(Settings, UpdateOfAKeyWhoseRowWentMissingStoresItAgain)
{
    EXPECT_TRUE(Store().Set("zoom", 1.5));
    // Removes the row behind the store's back. The store still knows zoom and tries an update,
    // which finds no row and has to be followed by an insert.
    EXPECT_TRUE(ClsDatabase::GetSingleton()->ExecuteSQL("DELETE FROM Settings"));
    EXPECT_TRUE(Store().Set("zoom", 2.0));
    EXPECT_EQ(Rows(), std::vector<std::string> {"zoom=2.000000"});
    // After the repair the key is updated normally again and gains no second row.
    EXPECT_TRUE(Store().Set("zoom", 2.5));
    EXPECT_EQ(Rows(), std::vector<std::string> {"zoom=2.500000"});
}

TEST_F(Settings, SurvivesARestartAsText)
{
    EXPECT_TRUE(Store().Set("zoom", 1.5));
    EXPECT_TRUE(Store().Set("version", 69L));
    // The quote would end a literal if the value were pasted into the SQL, so this text comes back
    // whole only when it is handled as data.
    EXPECT_TRUE(Store().Set("font", "Inter 'Bold'; DROP TABLE Settings"));
    EXPECT_TRUE(Store().Set("colourFrom", colourRGB {255, 0, 0}));
    EXPECT_TRUE(Store().Set("changeCutoff", ClsDateTime(2021, 5, 4, 10, 30, 15)));
    ClsVariant kind;
    ASSERT_TRUE(Store().Get("version", kind));
    EXPECT_EQ(kind.GetKind(), ClsVariant::Integer);   // the kind it was set with, until the restart

    Restart();
    ASSERT_TRUE(Store().Get("version", kind));
    // The value column is text, so a loaded setting has lost its original kind. The typed reads
    // below convert it back: "1.500000" to 1.5 and "69" to 69.
    EXPECT_EQ(kind.GetKind(), ClsVariant::String);
    double zoom = 0;
    long version = 0;
    ClsString font;
    colourRGB colour;
    ClsDateTime cutoff;
    EXPECT_TRUE(Store().Get("zoom", zoom));
    EXPECT_TRUE(Store().Get("version", version));
    EXPECT_TRUE(Store().Get("font", font));
    EXPECT_TRUE(Store().Get("colourFrom", colour));
    EXPECT_TRUE(Store().Get("changeCutoff", cutoff));
    EXPECT_EQ(zoom, 1.5);
    EXPECT_EQ(version, 69);
    EXPECT_EQ(std::string(font), "Inter 'Bold'; DROP TABLE Settings");
    EXPECT_EQ(colour, (colourRGB {255, 0, 0}));
    EXPECT_EQ(std::string(cutoff.GetString()), "2021-05-04 10:30:15");
}

TEST_F(Settings, StoresColoursAsSignedPackedIntegers)
{
    EXPECT_TRUE(Store().Set("colourFrom", colourRGB {255, 0, 0}));
    EXPECT_TRUE(Store().Set("colourTo", colourRGB {26, 20, 51}));
    // A colour is packed as red << 24, green << 16 and blue << 8 into a signed 32-bit number. 26 *
    // 16777216 + 20 * 65536 + 51 * 256 = 437531392, while a red of 255 sets the sign bit and gives
    // -16777216.
    EXPECT_EQ(Rows(), (std::vector<std::string> {"colourFrom=-16777216", "colourTo=437531392"}));
}

TEST_F(Settings, StoresANullDateTimeAsEmptyText)
{
    EXPECT_TRUE(Store().Set("changeLastSychronization", ClsDateTime()));
    // The value column is NOT NULL, so a null date-time has to be stored as text of length zero.
    EXPECT_EQ(Rows(), std::vector<std::string> {"changeLastSychronization="});
    Restart();
    // Starts as a real date, so IsNull below can only come from the stored value. Get still
    // returns true, because the key exists.
    ClsDateTime when(2021, 1, 1, 0, 0, 0);
    EXPECT_TRUE(Store().Get("changeLastSychronization", when));
    EXPECT_TRUE(when.IsNull());
}

TEST_F(Settings, UnsetDeletesTheRowAndMissingKeysNeedNoStatement)
{
    EXPECT_TRUE(Store().Set("news", "hello"));
    EXPECT_TRUE(Store().Unset("news"));
    EXPECT_TRUE(Rows().empty());
    ClsString news("none");
    EXPECT_FALSE(Store().Get("news", news));

    ASSERT_TRUE(m_database.Get().Disconnect());      // any statement would fail now
    EXPECT_TRUE(Store().Unset("news"));
}

TEST_F(Settings, FailedWritesLeaveTheStoredValue)
{
    EXPECT_TRUE(Store().Set("zoom", 1.5));
    EXPECT_TRUE(Store().Set("font", "Inter"));
    // Makes the next statements fail. The three calls cover an update, an insert and a delete.
    ASSERT_TRUE(m_database.Get().Disconnect());
    EXPECT_FALSE(Store().Set("zoom", 3.0));
    EXPECT_FALSE(Store().Set("textSize", 12L));
    EXPECT_FALSE(Store().Unset("font"));
    double zoom = 0;
    long size = 0;
    // The values in memory must match the table after a failure: zoom keeps 1.5, textSize is not
    // remembered and font is still there.
    EXPECT_TRUE(Store().Get("zoom", zoom));
    EXPECT_EQ(zoom, 1.5);
    EXPECT_FALSE(Store().Get("textSize", size));
    ClsString font;
    EXPECT_TRUE(Store().Get("font", font));
    EXPECT_EQ(std::string(font), "Inter");
}

TEST_F(Settings, LaterRowsOfAKeyWinOnLoad)
{
    // Created by hand before the store is first used, so the store finds these rows when it loads.
    // The missing unique constraint is what allows two rows for zoom.
    m_database.Run("CREATE TABLE Settings (key TEXT NOT NULL,value TEXT NOT NULL)");
    m_database.Run("INSERT INTO Settings VALUES ('zoom', '1.0'), ('zoom', '3.5')");
    double zoom = 0;
    EXPECT_TRUE(Store().Get("zoom", zoom));
    EXPECT_EQ(zoom, 3.5);
}

TEST_F(Settings, FailedLoadIsNotRepeated)
{
    // The view takes the name Settings, so the store cannot create its table and the query for the
    // value column fails.
    m_database.Run("CREATE VIEW Settings AS SELECT 1 AS key");     // a Settings without a value column
    EXPECT_FALSE(Store().Load());
    m_database.Run("DROP VIEW Settings");
    m_database.Run("CREATE TABLE Settings (key TEXT NOT NULL,value TEXT NOT NULL)");
    m_database.Run("INSERT INTO Settings VALUES ('zoom', '2.5')");
    double zoom = 0;
    // By now a good table exists, but a failed load counts as done. Only the explicit Load below
    // reads it.
    EXPECT_FALSE(Store().Get("zoom", zoom));    // the same store, not loaded again
    EXPECT_TRUE(Store().Load());
    EXPECT_TRUE(Store().Get("zoom", zoom));
    EXPECT_EQ(zoom, 2.5);
}

TEST_F(Settings, StoreUsedBeforeTheDatabaseConnectsLoadsOnceItIs)
{
    EXPECT_TRUE(Store().Set("zoom", 2.5));
    ClsSettings::Free();
    ASSERT_TRUE(m_database.Get().Disconnect());
    double zoom = 1.0;
    // This store is created without a connection. Unlike a failed load, this does not count as the
    // one attempt, so the same store can still load later.
    EXPECT_FALSE(Store().Get("zoom", zoom));   // nothing to read from yet
    EXPECT_FALSE(Store().Set("theme", "dark"));

    ASSERT_TRUE(m_database.Get().Connect(m_database.Path().c_str(), 1000));
    // The first use after the connection triggers the load without a call to Load.
    EXPECT_TRUE(Store().Get("zoom", zoom));
    EXPECT_EQ(zoom, 2.5);
    EXPECT_TRUE(Store().Set("zoom", 3.0));
    // One row shows that the loaded key was updated and not inserted again, and that the refused
    // theme was not written later.
    EXPECT_EQ(Rows(), std::vector<std::string>({"zoom=3.000000"}));
}

TEST_F(Settings, UpgradeFourToFiveWritesTheBackgroundDefaults)
{
    EXPECT_TRUE(Store().Set("background", "beach.jpg"));
    EXPECT_TRUE(ClsSettings::Upgrade(4, 5));
    // The step overwrites the existing background with empty text in its own row, which stays
    // first, and adds the other three keys after it.
    EXPECT_EQ(Rows(), (std::vector<std::string> {"background=", "backgroundSmall=", "colourFrom=858351104",
                                                 "colourTo=437531392"}));
    colourRGB from;
    EXPECT_TRUE(Store().Get("colourFrom", from));
    // 51 * 16777216 + 41 * 65536 + 102 * 256 = 858351104, so the stored number unpacks to red 51,
    // green 41 and blue 102.
    EXPECT_EQ(from, defaultBackgroundColourFrom);
}

TEST_F(Settings, UpgradeFiftyTwoToFiftyThreeAddsTheIdAndKeepsRows)
{
    EXPECT_TRUE(Store().Set("version", 52L));
    EXPECT_TRUE(Store().Set("zoom", 1.5));
    EXPECT_TRUE(ClsSettings::Upgrade(52, 53));
    EXPECT_EQ(TableSql(), "CREATE TABLE Settings (id INTEGER PRIMARY KEY,key TEXT NOT NULL,value TEXT NOT NULL)");
    EXPECT_EQ(Rows(), (std::vector<std::string> {"version=52", "zoom=1.500000"}));
    // The store is used on after the rebuild without a restart: an update must find the copied
    // row, and an insert must fit the table that now has an id.
    EXPECT_TRUE(Store().Set("zoom", 2.0));
    EXPECT_TRUE(Store().Set("align", 1L));
    EXPECT_EQ(Rows(), (std::vector<std::string> {"version=52", "zoom=2.000000", "align=1"}));
    // The other steps up to 68 have nothing to do in this table and must still report success. 4
    // and 52 are left out because they would change it again.
    for (long step = 0; step < 69; ++step) {
        if (step != 4 && step != 52) {
            EXPECT_TRUE(ClsSettings::Upgrade(step, step + 1)) << step;
        }
    }
}

TEST_F(Settings, FailedTableRebuildReportsFalseAndKeepsForeignKeysOn)
{
    // Lets the store create its table first; dropping it afterwards leaves the rebuild nothing to
    // copy from.
    Store();
    m_database.Run("DROP TABLE Settings");
    EXPECT_FALSE(ClsSettings::Upgrade(52, 53));
    ClsRecordset pragma;
    long enabled = 0;
    // The setting belongs to the connection, so if a failed upgrade left it off, later statements
    // would run without foreign key checks.
    ASSERT_TRUE(pragma.Prepare("PRAGMA foreign_keys"));
    ASSERT_TRUE(pragma.GetNextRow(true));
    pragma.GetColumn(0, enabled);
    EXPECT_EQ(enabled, 1);
}

TEST(SettingsSharing, PublishesOnlyTheFiveSharedKeys)
{
    for (const char* key : {"news", "changeCutoff", "allowRegister", "data_host", "email_address_support"})
        EXPECT_TRUE(ClsSettings::shouldShareSetting(key)) << key;
    // "News" shows that the comparison is case-sensitive, and the empty key must be refused as
    // well.
    for (const char* key : {"email_password", "stripe_key", "session", "News", ""})
        EXPECT_FALSE(ClsSettings::shouldShareSetting(key)) << key;
}

namespace {
class ServerSettings : public Settings {
protected:
    // Runs before the first call of Store(), so the store is created in server mode with the two
    // variables already set. The 1 makes setenv replace a value inherited from the shell.
    void SetUp() override
    {
        ClsDataObjectBase::setServer(true);
        setenv("stripe_key", "sk_from_environment", 1);
        setenv("email_password", "from environment", 1);
    }
    void TearDown() override
    {
        // This override replaces the one in Settings, so it has to free the store itself. Server
        // mode and the variables belong to the whole process and would otherwise reach later
        // tests.
        ClsSettings::Free();
        ClsDataObjectBase::setServer(false);
        unsetenv("stripe_key");
        unsetenv("email_password");
    }
};
} // namespace

TEST_F(ServerSettings, ReadsSecretsFromTheConfigurationNeverTheTable)
{
    m_database.Run("CREATE TABLE Settings (key TEXT NOT NULL,value TEXT NOT NULL)");
    m_database.Run("INSERT INTO Settings VALUES ('email_password', 'stored in clear'), ('email_server', 'smtp')");
    // Has to exist before the first Store(), because the warning about the stored password is
    // written while the table is loaded.
    LogCapture log;
    ClsString password, key, server;
    EXPECT_TRUE(Store().Get("email_password", password));
    EXPECT_TRUE(Store().Get("stripe_key", key));
    EXPECT_TRUE(Store().Get("email_server", server));
    EXPECT_EQ(std::string(password), "from environment");
    EXPECT_EQ(std::string(key), "sk_from_environment");
    EXPECT_EQ(std::string(server), "smtp");
    EXPECT_TRUE(log.Contains("Setting email_password is stored in the Settings table"));
    // The warning may name the key but must not print the value.
    EXPECT_FALSE(log.Contains("stored in clear"));

    std::string file = m_database.Folder().File("secrets");
    // Covers the file format: a comment line, a value that itself contains '=' and is split only
    // at the first one, a CR before the line end that is not part of the value, and a key that is
    // not a secret and is ignored.
    WriteFileText(file, "# server secrets\nstripe_key=sk_live=42\r\nemail_password=p@ss\nnews=ignored\n");
    EXPECT_TRUE(Store().LoadSecrets(file.c_str()));
    // Values from the file replace those taken from the environment.
    EXPECT_TRUE(Store().Get("stripe_key", key));
    EXPECT_TRUE(Store().Get("email_password", password));
    EXPECT_EQ(std::string(key), "sk_live=42");
    EXPECT_EQ(std::string(password), "p@ss");
    ClsString news("none");
    EXPECT_FALSE(Store().Get("news", news));
    EXPECT_FALSE(Store().LoadSecrets(m_database.Folder().File("missing").c_str()));
}

TEST_F(ServerSettings, RefusesToStoreSecrets)
{
    EXPECT_FALSE(Store().Set("stripe_key", "sk_new"));
    EXPECT_FALSE(Store().Unset("email_password"));
    EXPECT_TRUE(Store().Set("email_server", "smtp"));
    // The two refusals left no trace in the table, while an ordinary key is written as usual in
    // the same mode.
    EXPECT_EQ(Rows(), std::vector<std::string> {"email_server=smtp"});
    ClsString key;
    EXPECT_TRUE(Store().Get("stripe_key", key));
    EXPECT_EQ(std::string(key), "sk_from_environment");
}

// The same key names as above, now with server mode off: they are written, listed and loaded again
// like other settings. This relies on the server fixture having switched the mode back.
TEST_F(Settings, StoresSecretsAsOrdinaryKeysOutsideServerMode)
{
    EXPECT_TRUE(Store().Set("stripe_key", "k"));
    EXPECT_TRUE(Store().Set("email_password", "p"));
    EXPECT_EQ(Rows(), (std::vector<std::string> {"stripe_key=k", "email_password=p"}));
    Restart();
    ClsString key, password;
    EXPECT_TRUE(Store().Get("stripe_key", key));
    EXPECT_TRUE(Store().Get("email_password", password));
    EXPECT_EQ(std::string(key), "k");
    EXPECT_EQ(std::string(password), "p");
}
