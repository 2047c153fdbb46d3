// The process-wide database on real files: connecting, id blocks and temporary ids, nested
// transactions, the SQL functions, busy time-outs against a second connection, and backups.
#include "crypto.h"
#include "dataObject.h"
#include "database.h"
#include "recordset.h"
#include "support.h"
#include "test_database.h"

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>

namespace {
// Distance between two clients' id ranges: an id is the client id times 2^32 plus a running
// number. Client 7's second row gets 7 * 4294967296 + 2 = 30064771074, and GetClientIdFromId gets
// the 7 back from it.
constexpr long long s_block = 1LL << 32;

// A second, raw connection to the same file, as another process would hold it.
class RawConnection {
public:
    // Its own busy time-out lets its COMMIT wait out the moment in which a waiting writer holds a read lock.
    explicit RawConnection(const std::string& path)
    {
        // A fatal ASSERT returns from its function and cannot be used in a constructor, so a
        // failed open is recorded and construction goes on. SQLite normally hands out a handle
        // even then, which the destructor has to close.
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 5000);
    }
    // Closing also rolls back a transaction that is still open, which is how the lock held in the
    // busy time-out test finally goes.
    ~RawConnection() { sqlite3_close(m_db); }
    // A copy would close the same handle a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Runs all statements of a semicolon-separated string, stops at the first error and returns
    // SQLite's result code. It makes no check itself, so callers decide what they expect.
    int Run(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // First column of the first row as text ("" without a row).
    std::string Text(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        std::string text;
        // Only the first statement of the string is compiled and it is stepped once. An SQL error,
        // a missing row and a NULL column all give the same empty text, so compare with a
        // non-empty value when the difference matters.
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            if (const unsigned char* value = sqlite3_column_text(statement, 0))
                text = reinterpret_cast<const char*>(value);
        // Must run on the failure paths too: sqlite3_close refuses to close a connection that
        // still has an unfinalized statement. Finalizing a null statement does nothing.
        sqlite3_finalize(statement);
        return text;
    }

private:
    sqlite3* m_db = nullptr;
};

long long Count(const char* table)
{
    ClsRecordset query;
    ClsString sql;
    sql.Format("SELECT COUNT(*) FROM %s", table);
    // Stays -1 if Prepare or GetNextRow fails, since the && chain stops there. A missing table
    // therefore never looks like an empty one.
    long long count = -1;
    EXPECT_TRUE(query.Prepare(sql) && query.GetNextRow(true) && query.GetColumn(0, count));
    return count;
}

// Inserts a row with the id GenerateId gives (or keeps) for it.
bool InsertRow(const char* table, long long& id, ClsPointer<long long>& slot)
{
    // The singleton is asked here while the tests set the client id through Database(), so this
    // helper only works when both are the same object. The id goes in and out: 0 asks for a new
    // one, a negative one is replaced, and a positive one is kept if GenerateId accepts it.
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->GenerateId(table, id, slot))
        return false;
    ClsRecordset insert;
    ClsString sql;
    // A table name cannot be a bound parameter in SQL, so it is formatted into the text; the id is
    // bound.
    sql.Format("INSERT INTO %s(id) VALUES(?)", table);
    return insert.Prepare(sql) && insert.Bind(0, id) && insert.Execute(true);
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// Songs and Arrangements tables and can expect exact ids and counts.
class DatabaseTest : public ::testing::Test {
protected:
    DatabaseTest()
    {
        db.Run("CREATE TABLE Songs(id INTEGER PRIMARY KEY, title TEXT)");
        db.Run("CREATE TABLE Arrangements(id INTEGER PRIMARY KEY)");
    }
    ClsDatabase& Database() { return db.Get(); }

    // Declared before the log because members are built in this order: what is logged while
    // TestDatabase is constructed stays out of the capture. Tests that compare the whole log text
    // depend on that.
    TestDatabase db;
    LogCapture log;
};
} // namespace

TEST_F(DatabaseTest, FirstIdsOfAnEmptyTableStartTheClientsBlock)
{
    Database().SetClientId(7);
    ClsPointer<long long> slot;
    long long first = 0, second = 0;
    ASSERT_TRUE(InsertRow("Songs", first, slot));
    ASSERT_TRUE(InsertRow("Songs", second, slot));
    EXPECT_EQ(first, 7 * s_block + 1);
    EXPECT_EQ(second, 7 * s_block + 2);
    EXPECT_EQ(ClsDatabase::GetClientIdFromId(second), 7);
}

TEST_F(DatabaseTest, NextIdFollowsTheBlocksMaximumAndIgnoresOtherBlocks)
{
    // Client 7's block holds 40 as its highest running number. The highest id of the whole table
    // lies in block 9, so a plain maximum would lead to 9 * 2^32 + 4 instead of 7 * 2^32 + 41.
    db.Run("INSERT INTO Songs(id) VALUES(7 * 4294967296 + 40), (9 * 4294967296 + 3), (5)");
    Database().SetClientId(7);
    ClsPointer<long long> slot;
    long long id = 0;
    ASSERT_TRUE(InsertRow("Songs", id, slot));
    EXPECT_EQ(id, 7 * s_block + 41);
}

TEST_F(DatabaseTest, IdOfAFailedInsertIsNotHandedOutAgain)
{
    ClsPointer<long long> slot;
    long long first = 0, second = 0;
    ASSERT_TRUE(Database().GenerateId("Songs", first, slot));   // the row is never written
    // The table is still empty here, so its maximum would give the first id again. The next number
    // has to come from the counter behind the slot, which moved on although no row followed.
    ASSERT_TRUE(Database().GenerateId("Songs", second, slot));
    EXPECT_EQ(second, first + 1);
}

TEST_F(DatabaseTest, InstallationNeverHandsOutTheIdOfADeletedRowAgain)
{
    Database().RequireClientId(true);
    ASSERT_TRUE(Database().SetClientId(7));
    ClsPointer<long long> slot;
    long long first = 0, second = 0, third = 0;
    // The first id's transaction is rolled back, and with it the table that keeps the marks.
    ASSERT_TRUE(Database().BeginTransaction());
    ASSERT_TRUE(InsertRow("Songs", first, slot));
    // Takes back the row and the stored mark, but the counter in memory must keep its place: the
    // next id is first + 1 and not first.
    Database().Rollback();
    ASSERT_TRUE(InsertRow("Songs", second, slot));
    EXPECT_EQ(second, first + 1);
    // Its row deleted, the counters start again as in a new run, and go on past it.
    db.Run("DELETE FROM Songs");
    // Setting the same client id again restarts the counters, and Songs is empty by now. Only the
    // mark stored with the second id can lead on to the third: the running numbers are 1, 2 and 3
    // although no row of the first two is left.
    ASSERT_TRUE(Database().SetClientId(7));
    ASSERT_TRUE(InsertRow("Songs", third, slot));
    EXPECT_EQ(third, second + 1);
}

TEST_F(DatabaseTest, TemporaryIdIsMappedToTheRealIdOfItsRow)
{
    EXPECT_EQ(Database().GetTempId(), -1);
    EXPECT_EQ(Database().GetTempId(), -2);
    Database().SetClientId(3);
    ClsPointer<long long> slot;
    // No GetTempId call gave out -5; any negative id counts as temporary. GenerateId replaces it
    // with the first id of block 3 and remembers the pair for GetIdFromTempId.
    long long id = -5;
    ASSERT_TRUE(InsertRow("Songs", id, slot));
    EXPECT_EQ(id, 3 * s_block + 1);
    EXPECT_EQ(Database().GetIdFromTempId(-5), id);

    // Checked before the next lookup so that the assert found afterwards must come from it. An
    // unknown temporary id answers 0, which is not a valid row id here.
    EXPECT_FALSE(log.Contains("Assert Failed"));
    EXPECT_EQ(Database().GetIdFromTempId(-6), 0);
    EXPECT_TRUE(log.Contains("Assert Failed (false) : database.cpp"));

    EXPECT_TRUE(Database().ResetTempIds());
    EXPECT_EQ(Database().GetTempId(), -1);
}

TEST_F(DatabaseTest, ExplicitIdsAreKeptWarnedAboutOrRefused)
{
    ClsPointer<long long> slot;
    long long unclaimed = 5;   // block 0 before sign-in
    EXPECT_FALSE(Database().GenerateId("Songs", unclaimed, slot));

    Database().SetClientId(7);
    // An id in the client's own block that its counter did not hand out suggests a second writer
    // with the same client id. It is kept, but with a warning.
    long long own = 7 * s_block + 12;
    EXPECT_TRUE(Database().GenerateId("Songs", own, slot));
    EXPECT_EQ(own, 7 * s_block + 12);
    EXPECT_TRUE(log.Contains("Warning: another client is using this client id\n"));

    log.Clear();
    // An id from another client's block is normal for rows made elsewhere, so it is kept without a
    // word. The log was cleared so that the comparison with the empty text covers this call alone.
    long long other = 9 * s_block + 3;
    EXPECT_TRUE(Database().GenerateId("Songs", other, slot));
    EXPECT_EQ(other, 9 * s_block + 3);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(DatabaseTest, SignInRestartsEveryCounterInTheNewBlockAndKeepsSharedTablesShared)
{
    // Two record classes writing one table, each with its own slot, and a table used before sign-in.
    ClsPointer<long long> arrangements, light_arrangements, songs;
    long long a = 0, b = 0, song = 0;
    ASSERT_TRUE(InsertRow("Arrangements", a, arrangements));
    ASSERT_TRUE(InsertRow("Arrangements", b, light_arrangements));
    ASSERT_TRUE(InsertRow("Songs", song, songs));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(song, 1);

    // Gives block 4 a row before the sign-in, so the restarted Songs counter must read the table
    // and go on at 9, while Arrangements has nothing in that block and starts at 1.
    db.Run("INSERT INTO Songs(id) VALUES(4 * 4294967296 + 8)");
    Database().SetClientId(4);
    long long c = 0, d = 0, e = 0;
    ASSERT_TRUE(InsertRow("Arrangements", c, arrangements));
    ASSERT_TRUE(InsertRow("Arrangements", d, light_arrangements));
    // This is the decisive insert. With a counter of its own, the first slot would still stand at
    // 1 after the other slot took 2, and would hand out 2 again. Only a counter shared by table
    // name gives 3.
    ASSERT_TRUE(InsertRow("Arrangements", e, arrangements));
    song = 0;
    ASSERT_TRUE(InsertRow("Songs", song, songs));
    EXPECT_EQ(c, 4 * s_block + 1);
    EXPECT_EQ(d, 4 * s_block + 2);
    EXPECT_EQ(e, 4 * s_block + 3);
    EXPECT_EQ(song, 4 * s_block + 9);
}

TEST_F(DatabaseTest, ClientIdWithoutABlockOfIdsIsRefused)
{
    // The largest accepted client id is 2^31 - 1: its block ends at (2^31 - 1) * 2^32 + 2^32 - 1 =
    // 2^63 - 1, the largest signed 64-bit value. One more would overflow. The larger cases need a
    // long of 64 bits.
    struct Case {
        long client;
        bool accepted;
    } const cases[] = {
        {0, true},
        {INT32_MAX, true},
        {-1, false},
        {-7, false},
        {static_cast<long>(INT32_MAX) + 1, false},   // its ids would pass 2^63
        {1L << 40, false},
        {LONG_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        // Puts a known client id in force before each case, so a refused one can be seen to leave
        // 5 in place and not the value of the case before.
        ASSERT_TRUE(Database().SetClientId(5));
        EXPECT_EQ(Database().SetClientId(c.client), c.accepted);
        long expected = c.accepted ? c.client : 5;
        EXPECT_EQ(Database().GetClientId(), expected);
        // Ids keep to the block of the client id in force, and are never temporary (negative) ones.
        ClsPointer<long long> slot;
        long long id = 0;
        ASSERT_TRUE(Database().GenerateId("Songs", id, slot));
        EXPECT_GT(id, 0);
        EXPECT_EQ(ClsDatabase::GetClientIdFromId(id), expected);
    }
}

TEST_F(DatabaseTest, GenerateIdFailsForAMissingTableAndKeepsTheTemporaryId)
{
    ClsPointer<long long> slot;
    long long id = -4;
    EXPECT_FALSE(Database().GenerateId("NoSuchTable", id, slot));
    // The caller's temporary id must survive the failure, so that the record can still be found by
    // it and saved again later.
    EXPECT_EQ(id, -4);
    EXPECT_TRUE(log.Contains("Recordset error: 1 'no such table: NoSuchTable'"));
    EXPECT_TRUE(log.Contains("Assert Failed (false) : database.cpp"));

    log.Clear();
    // The name ends up inside SQL text, so one that is more than a plain table name is refused.
    // Had the second statement run, Songs would be gone and the count below would be -1 instead of
    // 0.
    EXPECT_FALSE(Database().GenerateId("Songs; DROP TABLE Songs", id, slot));
    EXPECT_TRUE(log.Contains("Assert Failed (false) : database.cpp"));
    EXPECT_EQ(Count("Songs"), 0);
}

TEST_F(DatabaseTest, InnerRollbackMakesTheOutermostCommitRollBack)
{
    ASSERT_TRUE(Database().BeginTransaction());
    ASSERT_TRUE(Database().BeginTransaction());
    db.Run("INSERT INTO Songs(id) VALUES(1)");
    // The inner level reports success but sends no ROLLBACK to SQLite; it only marks the whole
    // transaction as failed. The outermost Commit then finds the mark, rolls back and returns
    // false, so callers must check its result.
    EXPECT_TRUE(Database().Rollback());
    EXPECT_FALSE(sqlite3_get_autocommit(Database().GetConnection()));   // still inside the outer transaction
    EXPECT_FALSE(Database().Commit());                                  // rolled back: nothing was saved
    EXPECT_TRUE(sqlite3_get_autocommit(Database().GetConnection()));
    EXPECT_EQ(Count("Songs"), 0);

    // The record templates end their transactions through ClsDataEndTransaction, which passes it on.
    ASSERT_TRUE(Database().BeginTransaction());
    ASSERT_TRUE(Database().BeginTransaction());
    db.Run("INSERT INTO Songs(id) VALUES(1)");
    // Answers false where Rollback() itself answers true: the result tells whether the work may
    // still be saved. The outer call asks for a commit and gets false as well, because the inner
    // level has already failed.
    EXPECT_FALSE(ClsDataEndTransaction(false));
    EXPECT_FALSE(ClsDataEndTransaction(true));
    EXPECT_EQ(Count("Songs"), 0);

    // The failure mark must not outlive its transaction. Reading through a second connection shows
    // that row 2 really was committed to the file and is not just visible inside this connection.
    ASSERT_TRUE(Database().BeginTransaction());
    db.Run("INSERT INTO Songs(id) VALUES(2)");
    EXPECT_TRUE(Database().Commit());
    RawConnection other(db.Path());
    EXPECT_EQ(other.Text("SELECT group_concat(id) FROM Songs"), "2");
}

TEST_F(DatabaseTest, SavepointUndoesOnlyItsOwnPieceOfTheTransaction)
{
    ASSERT_TRUE(Database().BeginTransaction());
    db.Run("INSERT INTO Songs(id) VALUES(1)");
    // A nested level that fails spoils its savepoint alone.
    ASSERT_TRUE(Database().BeginSavepoint());
    db.Run("INSERT INTO Songs(id) VALUES(2)");
    ASSERT_TRUE(Database().BeginTransaction());
    db.Run("INSERT INTO Songs(id) VALUES(3)");
    // Marks the savepoint around it as failed, so the EndSavepoint(true) that follows undoes rows
    // 2 and 3 and returns false. Row 1, written before the savepoint, stays, and the transaction
    // can still be committed.
    EXPECT_FALSE(ClsDataEndTransaction(false));
    EXPECT_FALSE(Database().EndSavepoint(true));
    // A savepoint that is kept stays; one given up goes.
    ASSERT_TRUE(Database().BeginSavepoint());
    db.Run("INSERT INTO Songs(id) VALUES(4)");
    EXPECT_TRUE(Database().EndSavepoint(true));
    ASSERT_TRUE(Database().BeginSavepoint());
    db.Run("INSERT INTO Songs(id) VALUES(5)");
    EXPECT_FALSE(Database().EndSavepoint(false));
    EXPECT_TRUE(Database().Commit());
    RawConnection other(db.Path());
    EXPECT_EQ(other.Text("SELECT group_concat(id) FROM Songs"), "1,4");

    // A failure outside every savepoint still ends the transaction in a rollback.
    ASSERT_TRUE(Database().BeginTransaction());
    ASSERT_TRUE(Database().BeginSavepoint());
    db.Run("INSERT INTO Songs(id) VALUES(6)");
    EXPECT_TRUE(Database().EndSavepoint(true));
    // No savepoint is open any more, so this level's rollback counts against the transaction
    // itself. Row 6 is lost although its savepoint was kept, and the count stays at the 2 rows
    // from before.
    EXPECT_TRUE(Database().BeginTransaction());
    EXPECT_TRUE(Database().Rollback());
    EXPECT_FALSE(Database().Commit());
    EXPECT_EQ(Count("Songs"), 2);

    EXPECT_FALSE(Database().BeginSavepoint());   // outside a transaction
    EXPECT_TRUE(log.Contains("Assert Failed (false) : database.cpp"));
}

TEST_F(DatabaseTest, OutermostRollbackUndoesEverything)
{
    ASSERT_TRUE(Database().BeginTransaction());
    db.Run("INSERT INTO Songs(id) VALUES(1)");
    ASSERT_TRUE(Database().BeginTransaction());
    db.Run("INSERT INTO Songs(id) VALUES(2)");
    // An inner Commit returns true but saves nothing yet; it only closes its level. The outer
    // Rollback still removes both rows.
    EXPECT_TRUE(Database().Commit());
    EXPECT_TRUE(Database().Rollback());
    EXPECT_EQ(Count("Songs"), 0);
}

TEST_F(DatabaseTest, RefusedCommitRollsBackSoTheNextTransactionWorks)
{
    db.Run("CREATE TABLE Parents(id INTEGER PRIMARY KEY)");
    db.Run("CREATE TABLE Children(id INTEGER PRIMARY KEY, idParent INTEGER REFERENCES Parents(id) "
           "DEFERRABLE INITIALLY DEFERRED)");
    ASSERT_TRUE(Database().BeginTransaction());
    // Succeeds although parent 99 does not exist, because a deferred key is checked at COMMIT.
    // SQLite leaves the transaction open when that COMMIT is refused, so Commit must roll back
    // itself; otherwise the next BEGIN would fail inside the old transaction.
    db.Run("INSERT INTO Children(id, idParent) VALUES(1, 99)");
    EXPECT_FALSE(Database().Commit());   // the deferred foreign key refuses the COMMIT
    EXPECT_TRUE(sqlite3_get_autocommit(Database().GetConnection()));
    EXPECT_EQ(Count("Children"), 0);

    ASSERT_TRUE(Database().BeginTransaction());
    db.Run("INSERT INTO Songs(id) VALUES(1)");
    EXPECT_TRUE(Database().Commit());
    EXPECT_EQ(Count("Songs"), 1);
}

TEST_F(DatabaseTest, CommitOrRollbackWithoutTransactionAssertsAndRunsNothing)
{
    EXPECT_FALSE(Database().Commit());
    EXPECT_FALSE(Database().Rollback());
    // One line for each refused call and nothing more: no COMMIT or ROLLBACK reached SQLite, which
    // would have added an error of its own.
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_TRUE(log.Contains("Assert Failed (false) : database.cpp"));
    // A following transaction is unaffected.
    ASSERT_TRUE(Database().BeginTransaction());
    db.Run("INSERT INTO Songs(id) VALUES(1)");
    EXPECT_TRUE(Database().Commit());
    EXPECT_EQ(Count("Songs"), 1);
}

TEST_F(DatabaseTest, FailedStatementTracesTheSqliteError)
{
    EXPECT_FALSE(Database().ExecuteSQL("INSERT INTO Missing VALUES(1)"));
    EXPECT_EQ(log.Text(), "Database error: 1 'no such table: Missing'\n");
    // Text with only blanks and comments compiles to no statement at all; that counts as success
    // and not as an error.
    EXPECT_TRUE(Database().ExecuteSQL("  -- nothing to run\n"));
    EXPECT_TRUE(Database().ExecuteSQL("SELECT 1"));   // a row counts as success
}

TEST_F(DatabaseTest, SqlFunctionsWithoutKey)
{
    // The cipher's key is process-wide: a test that ran before in this process may have set one.
    disableAES();
    // pow returns a floating-point number, so SQLite writes 1024 as "1024.0". Without a key,
    // encrypt and decrypt hand text back unchanged, and encrypt turns the number 5 into NULL
    // because it is not text.
    struct Case {
        const char* sql;
        const char* result;   // nullptr: SQL NULL
    } cases[] = {
        {"SELECT pow(2, 10)", "1024.0"},
        {"SELECT pow(2.5, 2)", "6.25"},
        {"SELECT pow(4, -0.5)", "0.5"},
        {"SELECT encrypt(NULL)", nullptr},
        {"SELECT encrypt(5)", nullptr},
        {"SELECT encrypt('x')", "x"},
        {"SELECT decrypt('x')", "x"},
    };
    for (const Case& c : cases) {
        ClsRecordset query;
        ASSERT_TRUE(query.Prepare(c.sql) && query.GetNextRow(false)) << c.sql;
        ClsString text;
        query.GetColumn(0, text);
        EXPECT_EQ(query.isColumnNull(0), c.result == nullptr) << c.sql;
        if (c.result) {
            EXPECT_STREQ(text, c.result) << c.sql;
        }
    }
}

TEST_F(DatabaseTest, PowRefusesTextWithAnSqlError)
{
    ClsRecordset query;
    // Preparing succeeds because the function checks its arguments only when it runs, so the error
    // appears with the first row.
    ASSERT_TRUE(query.Prepare("SELECT pow('a', 2)"));
    EXPECT_FALSE(query.GetNextRow(true));
    EXPECT_TRUE(log.Contains("Recordset error: 1 'Invalid parameters'"));
}

// The AES key is process-wide, so the keyed case runs in a child process.
TEST_F(DatabaseTest, EncryptWithKeyRoundTripsThroughDecrypt)
{
    // Ends in exit because EXPECT_EXIT judges the child by its exit code; a failed EXPECT inside
    // it would not reach the parent. The key is set in the child only, which leaves the other
    // tests without one. Text that cannot be decrypted must give NULL and not an SQL error, as the
    // query still has to deliver its row.
    auto keyed = [this] {
        Database().SetKey("0123456789abcdef");
        ClsRecordset query;
        ClsString cipher, plain, broken;
        bool ok = query.Prepare("SELECT encrypt('hymn 42'), decrypt(encrypt('hymn 42')), decrypt('@@@@')") &&
                  query.GetNextRow(true) && query.GetColumn(0, cipher) && query.GetColumn(1, plain) &&
                  query.GetColumn(2, broken);
        bool right = ok && cipher != "hymn 42" && cipher.Length() == 24 && plain == "hymn 42" && query.isColumnNull(2);
        exit(right ? 0 : 1);
    };
    EXPECT_EXIT(keyed(), ::testing::ExitedWithCode(0), "");
}

TEST(DatabaseConnect, BrokenForeignKeyIsTracedAndTheDatabaseStillOpens)
{
    TempFolder folder;
    std::string path = folder.File("client.db");
    {
        // The inner block closes this connection before Connect opens the file. SQLite does not
        // enforce foreign keys unless told to, so item 11 can point to playlist 2, which does not
        // exist.
        RawConnection raw(path);
        ASSERT_EQ(raw.Run("CREATE TABLE Playlists(id INTEGER PRIMARY KEY);"
                          "CREATE TABLE PlaylistItems(id INTEGER PRIMARY KEY, idPlaylist INTEGER REFERENCES Playlists(id));"
                          "INSERT INTO Playlists VALUES(1);"
                          "INSERT INTO PlaylistItems VALUES(10, 1), (11, 2);"),
                  SQLITE_OK);
    }
    LogCapture log;
    ClsDatabase database;
    ASSERT_TRUE(database.Connect(path.c_str(), 1000));
    EXPECT_EQ(log.Text(), "Foreign key failure: table:PlaylistItems row:11 to table:Playlists key:0\n");

    // Foreign keys are now enforced.
    EXPECT_FALSE(database.ExecuteSQL("INSERT INTO PlaylistItems VALUES(12, 3)"));
    EXPECT_TRUE(log.Contains("FOREIGN KEY constraint failed"));
    // The page cache holds the tables a list of many thousand songs reads.
    sqlite3_stmt* cache = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database.GetConnection(), "PRAGMA cache_size", -1, &cache, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(cache), SQLITE_ROW);
    // A negative cache_size is a size in KiB, a positive one a number of pages; hence the minus
    // sign.
    EXPECT_EQ(sqlite3_column_int(cache, 0), -ClsDatabase::s_cache_kib);
    sqlite3_finalize(cache);
}

TEST(DatabaseConnect, MissingFolderFailsWithTheSqliteError)
{
    TempFolder folder;
    LogCapture log;
    ClsDatabase database;
    EXPECT_FALSE(database.Connect(folder.File("missing/client.db").c_str(), 1000));
    // SQLite usually gives a handle even when opening fails, so Connect has to drop it. Later
    // calls such as ExecuteSQL then fail cleanly on the null connection.
    EXPECT_EQ(database.GetConnection(), nullptr);
    EXPECT_TRUE(log.Contains("Database error: 14 'unable to open database file'"));
    EXPECT_FALSE(database.ExecuteSQL("SELECT 1"));
}

// A file that is not a database opens in SQLite without complaint; Connect refuses it and leaves its
// bytes alone, while an empty file is a new database.
TEST(DatabaseConnect, FileThatIsNotADatabaseIsRefusedAndLeftUnchanged)
{
    TempFolder folder;
    std::string sound = folder.File("sound.db");
    {
        RawConnection raw(sound);
        ASSERT_EQ(raw.Run("CREATE TABLE Songs(id INTEGER PRIMARY KEY); INSERT INTO Songs VALUES(1);"), SQLITE_OK);
    }
    std::string header = ReadFileText(sound);
    // Overwrites the 16 bytes with which every SQLite file begins by 16 others, so the length and
    // all pages behind them stay as they were and only the signature is wrong.
    header.replace(0, 16, "not SQLite here!");
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {{"text", std::string(600, 'x') + "\nsome notes\n"}, {"damaged header", header}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.File(std::string(c.name) + ".db");
        WriteFileText(path, c.content);
        LogCapture log;
        ClsDatabase database;
        EXPECT_FALSE(database.Connect(path.c_str(), 100));
        EXPECT_EQ(database.GetConnection(), nullptr);
        EXPECT_TRUE(log.Contains("file is not a database")) << log.Text();
        EXPECT_FALSE(database.ExecuteSQL("CREATE TABLE T(a)"));
        // Compared after both the refused Connect and the refused CREATE TABLE, so neither may
        // have written to the file.
        EXPECT_EQ(ReadFileText(path), c.content);
    }
    std::string empty = folder.File("empty.db");
    WriteFileText(empty, "");
    ClsDatabase database;
    EXPECT_TRUE(database.Connect(empty.c_str(), 100));
    EXPECT_TRUE(database.ExecuteSQL("CREATE TABLE T(a)"));
}

// A record class keeps its slot for a table's counter for the whole process: after connecting another
// file, or a new database object, the next id still follows the maximum of the file now open.
TEST(DatabaseConnect, IdsFollowTheFileNowOpenAfterAReconnectOrANewDatabase)
{
    TempFolder folder;
    const char* const maxima[] = {"first.db", "second.db", "third.db"};
    long long rows = 0;
    for (const char* name : maxima) {
        RawConnection raw(folder.File(name));
        // The files end at 10, 20 and 30, far enough apart that the next ids 11, 21 and 31 show
        // which file the counter was read from.
        rows += 10;
        std::string sql = "CREATE TABLE Songs(id INTEGER PRIMARY KEY); INSERT INTO Songs VALUES(" +
                          std::to_string(rows) + ");";
        ASSERT_EQ(raw.Run(sql.c_str()), SQLITE_OK);
    }
    ClsPointer<long long> slot;
    long long id = 0;
    ClsDatabase database;
    ASSERT_TRUE(database.Connect(folder.File("first.db").c_str(), 100));
    ASSERT_TRUE(database.GenerateId("Songs", id, slot));
    EXPECT_EQ(id, 11);
    ASSERT_TRUE(database.Connect(folder.File("second.db").c_str(), 100));
    // A positive id would be taken as explicit and kept, so it must go back to 0 before each
    // request.
    id = 0;
    ASSERT_TRUE(database.GenerateId("Songs", id, slot));
    EXPECT_EQ(id, 21);
    ASSERT_TRUE(database.Disconnect());

    // The slot still refers to a counter made for the earlier database object. GenerateId has to
    // notice this and read the maximum of the new file instead of counting on.
    ClsDatabase other;
    ASSERT_TRUE(other.Connect(folder.File("third.db").c_str(), 100));
    id = 0;
    ASSERT_TRUE(other.GenerateId("Songs", id, slot));
    EXPECT_EQ(id, 31);
    // The slot now shares this database's counter, so a new client id restarts it too.
    ASSERT_TRUE(other.SetClientId(3));
    id = 0;
    ASSERT_TRUE(other.GenerateId("Songs", id, slot));
    EXPECT_EQ(id, 3 * (1LL << 32) + 1);
}

TEST(DatabaseConnect, SingletonIsCreatedOnceAndFreed)
{
    ClsDatabase* first = ClsDatabase::GetSingleton();
    EXPECT_EQ(ClsDatabase::GetSingleton(), first);
    ClsDatabase::FreeSingleton();
    ClsDatabase own;
    ClsDatabase::SetSingleton(&own);
    EXPECT_EQ(ClsDatabase::GetSingleton(), &own);
    // The object lives on this function's stack, so it must be taken out before the function ends;
    // otherwise later tests would get a dangling pointer.
    ClsDatabase::SetSingleton(nullptr);
}

TEST(DatabaseBusy, WriteWaitsForTheBusyTimeOutThenFails)
{
    TestDatabase db(200);
    db.Run("CREATE TABLE Plays(id INTEGER PRIMARY KEY)");
    RawConnection other(db.Path());
    // BEGIN IMMEDIATE takes the write lock at once, and no COMMIT follows, so both writes below
    // must run into the 200 ms time-out.
    ASSERT_EQ(other.Run("BEGIN IMMEDIATE; INSERT INTO Plays VALUES(1);"), SQLITE_OK);

    LogCapture log;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(db.Get().ExecuteSQL("INSERT INTO Plays VALUES(2)"));
    auto waited = std::chrono::steady_clock::now() - start;
    // Leaves 10 ms of slack below the time-out for timer inaccuracy. Only the lower bound is
    // checked, since a busy machine may take any time longer.
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_EQ(log.Text(), "Database error: 5 'database is locked'\n");

    ClsRecordset insert;
    ASSERT_TRUE(insert.Prepare("INSERT INTO Plays VALUES(?)"));
    insert.Bind(0, 3LL);
    EXPECT_FALSE(insert.Execute(true));
    EXPECT_TRUE(log.Contains("Recordset error: 5 'database is locked'"));
}

TEST(DatabaseBusy, WriteGoesThroughWhenTheLockIsReleasedWithinTheTimeOut)
{
    TestDatabase db(10000);
    db.Run("CREATE TABLE Plays(id INTEGER PRIMARY KEY)");
    RawConnection other(db.Path());
    ASSERT_EQ(other.Run("BEGIN IMMEDIATE; INSERT INTO Plays VALUES(1);"), SQLITE_OK);
    int committed = -1;
    // The release comes after 50 ms, far inside the 10 s time-out. The thread uses the connection
    // and the result by reference, so it must be joined before the result is read and before
    // either goes out of scope.
    std::thread release([&other, &committed] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        committed = other.Run("COMMIT");
    });
    EXPECT_TRUE(db.Get().ExecuteSQL("INSERT INTO Plays VALUES(2)"));
    release.join();
    EXPECT_EQ(committed, SQLITE_OK);
    EXPECT_EQ(Count("Plays"), 2);
}

namespace {
class DatabaseBackupTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        // One transaction around all 3000 inserts; without it each row would be a commit of its
        // own and the set-up much slower.
        ASSERT_TRUE(Database().BeginTransaction());
        ClsRecordset insert;
        ASSERT_TRUE(insert.Prepare("INSERT INTO Songs(id, title) VALUES(?, ?)"));
        for (long long id = 1; id <= 3000; ++id) {
            ClsString title;
            title.Format("Song number %lld with a title long enough to fill pages", id);
            // Passes false because the same prepared statement is bound and run again for the next
            // id.
            ASSERT_TRUE(insert.Bind(0, id) && insert.Bind(1, title) && insert.Execute(false));
        }
        ASSERT_TRUE(Database().Commit());
    }

    static void ExpectSoundCopy(const std::string& path)
    {
        RawConnection copy(path);
        // The integrity check proves the pages fit together, and the count and a late row prove
        // that the content arrived. The copy is read through its own connection, independent of
        // the database under test.
        EXPECT_EQ(copy.Text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(copy.Text("SELECT COUNT(*) FROM Songs"), "3000");
        EXPECT_EQ(copy.Text("SELECT title FROM Songs WHERE id = 2999"), "Song number 2999 with a title long enough to fill pages");
    }
};
} // namespace

TEST_F(DatabaseBackupTest, OneShotBackupCopiesASoundDatabase)
{
    std::string path = db.Folder().File("client_2024_01_01_00_00_00.db");
    // Both results start with values a successful backup must replace, so leftovers from an
    // earlier call cannot pass as its outcome.
    int code = -1;
    ClsString error("old");
    EXPECT_TRUE(Database().Backup(path.c_str(), code, error));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_TRUE(log.Contains("Database backup time: "));
    ExpectSoundCopy(path);
}

TEST_F(DatabaseBackupTest, OneShotBackupIntoAMissingFolderReportsTheError)
{
    int code = 0;
    ClsString error;
    EXPECT_FALSE(Database().Backup(db.Folder().File("missing/copy.db").c_str(), code, error));
    EXPECT_EQ(code, SQLITE_CANTOPEN);
    EXPECT_STREQ(error, "unable to open database file");
    EXPECT_TRUE(log.Contains("Database backup failure: 14 \"unable to open database file\"\n"));
}

TEST_F(DatabaseBackupTest, StepwiseBackupReportsProgressAndCopiesASoundDatabase)
{
    std::string path = db.Folder().File("stepwise.db");
    ASSERT_TRUE(Database().BackupStart(path.c_str()));
    EXPECT_TRUE(log.Contains("Database backup started\n"));
    bool finished = false;
    bool result = false;
    int steps = 0;
    // The limit ends the loop if the backup never reports its end. More than two calls shows that
    // the copy really was made in pieces.
    while (!finished && steps < 10000) {
        result = Database().BackupStep(20, finished);
        ++steps;
    }
    EXPECT_TRUE(result);
    EXPECT_GT(steps, 2);
    EXPECT_TRUE(log.Contains("% in "));
    EXPECT_TRUE(log.Contains("Database backup finsihed\n"));
    ExpectSoundCopy(path);

    log.Clear();
    // After the end a further step fails but still sets finished, so a loop that waits for that
    // flag cannot hang.
    EXPECT_FALSE(Database().BackupStep(20, finished));
    EXPECT_TRUE(finished);
    EXPECT_EQ(log.Text(), "Database error: No backup started\n");
}

TEST_F(DatabaseBackupTest, DisconnectEndsAStepwiseBackup)
{
    ASSERT_TRUE(Database().BackupStart(db.Folder().File("partial.db").c_str()));
    // Starts as true so that the check shows BackupStep really cleared it: the backup must still
    // be running when Disconnect is called.
    bool finished = true;
    ASSERT_TRUE(Database().BackupStep(1, finished));
    EXPECT_FALSE(finished);
    // SQLite refuses to close a connection with an unfinished backup, so Disconnect has to end the
    // backup before it closes the database.
    EXPECT_TRUE(Database().Disconnect());
    EXPECT_EQ(Database().GetConnection(), nullptr);
}
