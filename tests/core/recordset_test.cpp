// Prepared statements on a real database file: 0-based binding (32-bit longs, ids with NULL and
// temporary-id mapping, copied text), stepping with finalize or reset, and the strict column readers.
#include "database.h"
#include "date.h"
#include "json.h"
#include "recordset.h"
#include "support.h"
#include "test_database.h"

#include <string>

namespace {
class RecordsetTest : public ::testing::Test {
protected:
    // Column n is declared without a type, so SQLite stores what is bound to it unconverted and
    // typeof(n) shows the class that really arrived. In r an integer would become a real, and in s
    // a number would become text.
    RecordsetTest() { db.Run("CREATE TABLE T(id INTEGER PRIMARY KEY, n, r REAL, s TEXT)"); }

    // Runs a one-row SELECT and leaves the recordset on its row.
    void Select(const char* sql)
    {
        // A failed ASSERT_TRUE returns from this helper alone, so the calling test still goes on
        // to its own reads. On success the last argument of GetNextRow does not matter yet, as it
        // acts at the end of the rows.
        ASSERT_TRUE(rs.Prepare(sql)) << sql;
        ASSERT_TRUE(rs.GetNextRow(true)) << sql;
    }
    // typeof() of column n of row id.
    std::string TypeOf(long long id)
    {
        // A recordset of its own leaves the statement that rs holds undisturbed.
        ClsRecordset query;
        ClsString type;
        // The && chain stops at the first failure, so the column is read only when the statement
        // is prepared, bound and standing on a row.
        EXPECT_TRUE(query.Prepare("SELECT typeof(n) FROM T WHERE id = ?") && query.Bind(0, id) &&
                    query.GetNextRow(true) && query.GetColumn(0, type));
        // The std::string is built from the text before the local type is destroyed, so nothing
        // returned points into it.
        return static_cast<const char*>(type);
    }

    // Members are destroyed in reverse order, so rs goes before db and its statement does not
    // outlive the database object. log exists before the constructor body runs and therefore also
    // catches errors from CREATE TABLE.
    TestDatabase db;
    LogCapture log;
    ClsRecordset rs;
};

// Returns by value, so a title made inside a call is a temporary that ends with that full
// expression. The copied-text test depends on this.
ClsString MakeTitle(int number)
{
    ClsString title;
    title.Format("Amazing Grace (verse %d)", number);
    return title;
}
} // namespace

TEST_F(RecordsetTest, LongIsBoundAsASigned32BitInteger)
{
    // Pairs a bound long with the integer the table must hold. The values need a long of 64 bits.
    // 2^32 + 5 keeps its low 32 bits, which are 5; 4278190080 is 0xFF000000, which read as signed
    // is 4278190080 - 4294967296 = -16777216.
    struct Case {
        long value;
        long long stored;
    } cases[] = {
        {(1L << 32) + 5, 5},
        {4278190080L, -16777216},   // pure red packed as red << 24
        {-7, -7},
        {2147483647L, 2147483647LL},
    };
    // Prepared once for the four rounds: Execute(false) leaves the statement ready to be bound and
    // run again.
    ASSERT_TRUE(rs.Prepare("INSERT INTO T(id, n) VALUES(?, ?)"));
    // A long long takes the id overload of Bind, which keeps 64 bits, so the row key is not
    // subject to the narrowing tested on c.value.
    long long id = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(rs.Bind(0, id) && rs.Bind(1, c.value) && rs.Execute(false));
        ClsRecordset read;
        // Read back as 64 bits, so a value stored without narrowing would show up as 4294967301
        // instead of passing for 5.
        long long stored = 0;
        ASSERT_TRUE(read.Prepare("SELECT n FROM T WHERE id = ?") && read.Bind(0, id) && read.GetNextRow(true));
        EXPECT_TRUE(read.GetColumn(0, stored));
        EXPECT_EQ(stored, c.stored) << c.value;
        ++id;
    }
}

TEST_F(RecordsetTest, IdZeroBindsNullOnlyWhenAskedAndTemporaryIdsBindTheirRealId)
{
    // The id expected at the end has the client number in its upper half, so the number has to be
    // set before GenerateId is called.
    ClsDatabase::GetSingleton()->SetClientId(2);
    ClsPointer<long long> slot;
    // GenerateId takes the temporary id in this variable and leaves the real one in it. The bind
    // below therefore needs its own variable that still holds -3.
    long long real = -3;
    ASSERT_TRUE(db.Get().GenerateId("T", real, slot));

    ASSERT_TRUE(rs.Prepare("INSERT INTO T(id, n) VALUES(?, ?)"));
    long long zero = 0, temporary = -3;
    // The LL suffix selects the id overload. Row 10 gets 0 with the flag set and must hold NULL,
    // row 11 gets the same 0 with the flag clear and must hold the number, and row 12 gets the
    // temporary id.
    ASSERT_TRUE(rs.Bind(0, 10LL) && rs.Bind(1, zero, true) && rs.Execute(false));
    ASSERT_TRUE(rs.Bind(0, 11LL) && rs.Bind(1, zero, false) && rs.Execute(false));
    ASSERT_TRUE(rs.Bind(0, 12LL) && rs.Bind(1, temporary, true) && rs.Execute(true));

    // Asking for typeof tells NULL and 0 apart, which a read into a long long could blur.
    EXPECT_EQ(TypeOf(10), "null");
    EXPECT_EQ(TypeOf(11), "integer");
    Select("SELECT n FROM T WHERE id = 12");
    long long stored = 0;
    EXPECT_TRUE(rs.GetColumn(0, stored));
    EXPECT_EQ(stored, real);
    // Client 2 and the first number give 2 * 4294967296 + 1 = 8589934593, which also shows that
    // the id was not cut to 32 bits.
    EXPECT_EQ(stored, 2 * (1LL << 32) + 1);
}

TEST_F(RecordsetTest, BoundTextIsCopiedSoTemporariesAreSafe)
{
    ASSERT_TRUE(rs.Prepare("INSERT INTO T(id, s) VALUES(?, ?)"));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(rs.Bind(0, static_cast<long long>(i)));
        ASSERT_TRUE(rs.Bind(1, MakeTitle(i)));   // the text dies before the statement runs
        // Builds a text of the same length after the temporary has gone, which may reuse its
        // memory. Had the statement kept only a pointer, the row could then read "verse 99".
        ClsString overwrite = MakeTitle(99);
        ASSERT_TRUE(rs.Execute(false));
    }
    // Joining the rows into one string lets a single comparison check their number, their contents
    // and their order.
    Select("SELECT group_concat(s, '|') FROM T");
    ClsString all;
    EXPECT_TRUE(rs.GetColumn(0, all));
    EXPECT_STREQ(all, "Amazing Grace (verse 1)|Amazing Grace (verse 2)|Amazing Grace (verse 3)");
}

TEST_F(RecordsetTest, EveryBindKindStoresItsValue)
{
    ASSERT_TRUE(rs.Prepare("SELECT ?, ?, ?, ?, ?, ?, ?, ?"));
    // Typed variables pick the overloads: a literal 200 would be an int and would not reach the
    // one for unsigned char.
    int small = -12;
    unsigned char byte = 200;
    bool yes = true;
    double real = 2.5;
    const char* missing = nullptr;
    // Three kinds of nothing are bound side by side: an empty ClsString at 5, no value at 6 and a
    // null character pointer at 7. The first must stay text, the other two must become NULL.
    ASSERT_TRUE(rs.Bind(0, small) && rs.Bind(1, byte) && rs.Bind(2, yes) && rs.Bind(3, real) && rs.Bind(4, "ünï") &&
                rs.Bind(5, ClsString()) && rs.Bind(6) && rs.Bind(7, missing));
    ASSERT_TRUE(rs.GetNextRow(true));
    int a = 0;
    unsigned char b = 0;
    bool c = false;
    double d = 0;
    ClsString e, f("x");
    EXPECT_TRUE(rs.GetColumn(0, a) && rs.GetColumn(1, b) && rs.GetColumn(2, c) && rs.GetColumn(3, d) &&
                rs.GetColumn(4, e) && rs.GetColumn(5, f));
    EXPECT_EQ(a, -12);
    EXPECT_EQ(b, 200);
    EXPECT_TRUE(c);
    EXPECT_EQ(d, 2.5);
    EXPECT_STREQ(e, "ünï");
    EXPECT_FALSE(rs.isColumnNull(5));   // empty text is not NULL
    EXPECT_TRUE(rs.isColumnNull(6));
    EXPECT_TRUE(rs.isColumnNull(7));
}

TEST_F(RecordsetTest, GetNextRowFinalizesOrRestartsAtTheEnd)
{
    db.Run("INSERT INTO T(id) VALUES(1), (2)");
    ASSERT_TRUE(rs.Prepare("SELECT id FROM T ORDER BY id"));
    long long id = 0;
    // Two rows exist, so the third call meets the end. Its false argument resets the statement
    // there instead of dropping it.
    ASSERT_TRUE(rs.GetNextRow(false));
    ASSERT_TRUE(rs.GetNextRow(false));
    EXPECT_FALSE(rs.GetNextRow(false));   // reset
    // Succeeds only because the statement was reset, and starts over at id 1. From here on the
    // calls pass true, so the next end finalizes.
    ASSERT_TRUE(rs.GetNextRow(true));
    EXPECT_TRUE(rs.GetColumn(0, id));
    EXPECT_EQ(id, 1);
    ASSERT_TRUE(rs.GetNextRow(true));
    EXPECT_FALSE(rs.GetNextRow(true));    // finalized
    // With the statement gone there are no columns, and another step returns false instead of
    // starting over as it did after the reset.
    EXPECT_EQ(rs.GetColumns(), 0);
    EXPECT_FALSE(rs.GetNextRow(true));
    // Reaching the end and stepping a finalized recordset are both ordinary results, so neither
    // may write an error to the log.
    EXPECT_EQ(log.Text(), "");
}

TEST_F(RecordsetTest, ColumnNamesAndCounts)
{
    Select("SELECT 1 AS first, NULL AS second");
    EXPECT_EQ(rs.GetColumns(), 2);
    ClsString name;
    EXPECT_TRUE(rs.GetColumnName(1, name));
    EXPECT_STREQ(name, "second");
    // Two columns have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(rs.GetColumnName(2, name));
    EXPECT_FALSE(rs.isColumnNull(0));
    EXPECT_TRUE(rs.isColumnNull(1));
}

TEST_F(RecordsetTest, FailuresAreTracedAndReturnFalse)
{
    EXPECT_FALSE(rs.Prepare("SELEC 1"));
    // The whole line is compared: SQLite's result code, then its message in quotes. Code 1 is the
    // general SQL error; 19 further down is a constraint violation.
    EXPECT_EQ(log.Text(), "Recordset error: 1 'near \"SELEC\": syntax error'\n");

    db.Run("INSERT INTO T(id) VALUES(1)");
    // Emptied so that the exact comparison below sees the constraint error alone.
    log.Clear();
    ASSERT_TRUE(rs.Prepare("INSERT INTO T(id) VALUES(?)"));
    ASSERT_TRUE(rs.Bind(0, 1LL));
    // The statement survives this failure although the argument is true: the bind and the Execute
    // that follow use it without a new Prepare.
    EXPECT_FALSE(rs.Execute(true));
    EXPECT_EQ(log.Text(), "Recordset error: 19 'UNIQUE constraint failed: T.id'\n");
    // The failed statement can be bound anew and run again, and the next Prepare is not spoilt.
    EXPECT_FALSE(rs.Bind(5, 1LL));   // no such parameter
    ASSERT_TRUE(rs.Bind(0, 2LL));
    EXPECT_TRUE(rs.Execute(false));
    EXPECT_TRUE(rs.Prepare("SELECT COUNT(*) FROM T"));

    ClsDatabase unconnected;
    // A recordset can be tied to a given database object. This one was not connected, so Prepare
    // has to report failure.
    ClsRecordset nowhere(&unconnected);
    EXPECT_FALSE(nowhere.Prepare("SELECT 1"));
}

// Each reader against each storage class: what it takes and what it refuses.
TEST_F(RecordsetTest, ReadersTakeOnlyTheirStorageClasses)
{
    Select("SELECT 42, 2.5, 'text', NULL, x'00ff', 36526, 90000");
    // The names follow the order of the selected columns, so each equals its index. Seven columns
    // use 0 to 6, which makes PastTheEnd 7 the first invalid index.
    enum { Integer, Real, Text, Null, Blob, DaySerial, Seconds, PastTheEnd };

    struct Case {
        const char* reader;
        int column;
        bool accepted;
    };
    // Checks both sides of the contract: a refused read returns false and logs an error, an
    // accepted one returns true and logs none. Clearing the log keeps one case from answering for
    // the next.
    auto check = [&](const Case& c, bool result) {
        EXPECT_EQ(result, c.accepted) << c.reader << " on column " << c.column;
        EXPECT_EQ(log.Contains("Recordset error: "), !c.accepted) << c.reader << " on column " << c.column;
        log.Clear();
    };
    long l = -1;
    int i = -1;
    unsigned char u = 1;
    bool b = false;
    long long ll = -1;
    double d = -1;
    ClsString s;
    // The numeric readers do not convert between classes: a double refuses 42 and a long refuses
    // 2.5. The string reader takes numbers, NULL and a blob alike, and fails here only for a
    // column that does not exist.
    Case cases[] = {
        {"long", Integer, true}, {"long", Real, false}, {"long", Text, false}, {"long", Null, false},
        {"int", Integer, true}, {"int", Real, false},
        {"uchar", Integer, true}, {"uchar", Text, false},
        {"bool", Integer, true}, {"bool", Null, false},
        {"long long", Integer, true}, {"long long", Real, false}, {"long long", Null, false},
        {"double", Real, true}, {"double", Integer, false}, {"double", Text, false},
        {"string", Integer, true}, {"string", Real, true}, {"string", Null, true}, {"string", Blob, true},
        {"string", PastTheEnd, false},
    };
    for (const Case& c : cases) {
        // Held as a std::string so that == compares the characters and not two pointers.
        std::string reader = c.reader;
        // The type of the output variable chooses the overload, so each name needs its own branch.
        // The long long reader gets false as its last argument, which makes it refuse NULL.
        bool result = reader == "long"        ? rs.GetColumn(c.column, l)
                      : reader == "int"       ? rs.GetColumn(c.column, i)
                      : reader == "uchar"     ? rs.GetColumn(c.column, u)
                      : reader == "bool"      ? rs.GetColumn(c.column, b)
                      : reader == "long long" ? rs.GetColumn(c.column, ll, false)
                      : reader == "double"    ? rs.GetColumn(c.column, d)
                                              : rs.GetColumn(c.column, s);
        check(c, result);
    }
    // The first case stored 42; the three refused reads that followed, of a real, a text and a
    // NULL, had to leave it there.
    EXPECT_EQ(l, 42);
    EXPECT_EQ(d, 2.5);   // the refused reads left it alone

    // The table left 42 here, so the variable is set to a value that the NULL read must replace
    // with 0.
    ll = -1;
    EXPECT_TRUE(rs.GetColumn(Null, ll, true));
    EXPECT_EQ(ll, 0);
    s = "x";
    EXPECT_TRUE(rs.GetColumn(Null, s));
    EXPECT_STREQ(s, "");
    EXPECT_FALSE(rs.GetColumn(DaySerial + 5, s));   // past the last column
}

TEST_F(RecordsetTest, DateAndTimeReaders)
{
    Select("SELECT 36526, 36526.75, '2021-05-04 10:30:15', NULL, '2021-05-04', 90000, '0001-02-03', 2.5");
    ClsDateTime dt;
    EXPECT_TRUE(rs.GetColumn(0, dt));
    EXPECT_STREQ(dt.GetString(), "2000-01-01 00:00:00");
    // The fraction of a real is the part of the day: 0.75 * 24 = 18 hours after midnight of day
    // 36526.
    EXPECT_TRUE(rs.GetColumn(1, dt));
    EXPECT_STREQ(dt.GetString(), "2000-01-01 18:00:00");
    EXPECT_TRUE(rs.GetColumn(2, dt));
    EXPECT_STREQ(dt.GetString(), "2021-05-04 10:30:15");
    // NULL is accepted and makes dt null, replacing the date and time left by the read before.
    EXPECT_TRUE(rs.GetColumn(3, dt));
    EXPECT_TRUE(dt.IsNull());

    ClsDate date;
    EXPECT_TRUE(rs.GetColumn(4, date));
    EXPECT_STREQ(date.GetString(), "2021-05-04");
    EXPECT_TRUE(rs.GetColumn(0, date));
    EXPECT_STREQ(date.GetString(), "2000-01-01");
    EXPECT_FALSE(rs.GetColumn(7, date));   // a real is no day serial
    EXPECT_STREQ(date.GetString(), "2000-01-01");

    ClsTime time;
    // The integer is a number of seconds and is not wrapped at a day: 90000 / 3600 = 25 hours.
    EXPECT_TRUE(rs.GetColumn(5, time));
    EXPECT_STREQ(time.GetString(), "25:00:00");
    EXPECT_TRUE(rs.GetColumn(3, time));
    EXPECT_STREQ(time.GetString(), "00:00:00");

    ClsDateInterval interval;
    EXPECT_TRUE(rs.GetColumn(6, interval));
    EXPECT_STREQ(interval.GetString(), "0001-02-03");
    EXPECT_FALSE(rs.GetColumn(3, interval));   // NULL is refused
    EXPECT_STREQ(interval.GetString(), "0001-02-03");
}

TEST_F(RecordsetTest, JsonReaders)
{
    // The last argument of the JSON reader chooses between parsing text (true) and taking the
    // column as a plain value (false). '[1,' is cut off on purpose, so it fails as JSON but is a
    // valid plain string.
    Select("SELECT '{\"title\":\"Be Thou My Vision\",\"key\":3}', '[1,', NULL, 7, 1.5, 'plain', x'01'");
    ClsJson value;
    EXPECT_TRUE(rs.GetColumn(0, value, true));
    EXPECT_STREQ(value["title"].GetString(false), "Be Thou My Vision");
    EXPECT_EQ(value["key"], ClsJson(3LL));

    // Carries a known value through the two refused reads. The NULL column comes last because that
    // read succeeds and overwrites it with a null value.
    ClsJson kept("kept");
    EXPECT_FALSE(rs.GetColumn(1, kept, true));
    EXPECT_TRUE(log.Contains("Recordset error: "));
    EXPECT_EQ(kept, ClsJson("kept"));
    EXPECT_FALSE(rs.GetColumn(3, kept, true));   // only text is parsed
    EXPECT_TRUE(rs.GetColumn(2, kept, true));
    EXPECT_EQ(kept, ClsJson());

    struct Case {
        int column;
        bool accepted;
        ClsJson expected;
    } cases[] = {
        {2, true, ClsJson()},
        {3, true, ClsJson(7LL)},
        {4, true, ClsJson(1.5)},
        {5, true, ClsJson("plain")},
        {1, true, ClsJson("[1,")},
        {6, false, ClsJson("untouched")},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the refused blob must leave this text and no earlier result
        // can pass for it.
        ClsJson read("untouched");
        EXPECT_EQ(rs.GetColumn(c.column, read, false), c.accepted) << c.column;
        EXPECT_EQ(read, c.expected) << c.column;
    }
}
