// Sessions, users and clients on a real database file whose tables come from their own schema steps:
// the current session and client, storing a session's user, the JSON the server exchanges, request
// filters and the upgrade of stored rows.
#include "client.h"
#include "jsonParser.h"
#include "paymentMethod.h"
#include "session.h"
#include "support.h"
#include "test_database.h"
#include "user.h"
#include "visit.h"

#include <string>
#include <vector>

namespace {

// The literals in the SQL texts are these ids written out: the block starts at 12884901888, so
// ServerId(1) is 12884901889 and ServerId(10) is 12884901898. Changing the 3 means changing every
// such literal. The LL suffix matters, since shifting a 32-bit int by 32 is undefined.
constexpr long long s_server_block = 3LL << 32;   // ids as the server hands them out
long long ServerId(int n) { return s_server_block + n; }

// Runs every table's schema steps from `from` up to `to` in version order.
bool UpgradeAccounts(long from, long to)
{
    // Each pass makes one step in all three classes, so UpgradeAccounts(0, 12) ends with the step
    // from 11 to 12. Users and Clients go before Sessions because the Sessions table has foreign
    // keys to both.
    for (long v = from; v < to; ++v) {
        if (!ClsUser::Upgrade(v, v + 1) || !ClsClient::Upgrade(v, v + 1) || !ClsSession::Upgrade(v, v + 1))
            return false;
    }
    // An empty range, with from equal to to, runs no step and counts as success.
    return true;
}


// Server mode for one scope.
struct ServerMode {
    // The flag is static and so shared by all data objects. The destructor sets it to false
    // instead of restoring an earlier value, so an inner scope would end the server mode of an
    // outer one.
    ServerMode() { ClsDataObjectBase::setServer(true); }
    ~ServerMode() { ClsDataObjectBase::setServer(false); }
};

// Google Test builds a new fixture for each test, so rows do not leak from one test to the next.
// The current session and client are static and would leak, which is why they are blanked on the
// way in and on the way out.
class AccountTest : public ::testing::Test {
protected:
    AccountTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only: nothing here tests durability
        // Users refers to Countries and Currencies by foreign key, yet the three upgraded classes
        // do not create them. Both start empty, so a test that gives a user a currency has to
        // insert that currency first.
        db.Run("CREATE TABLE Countries (id INTEGER PRIMARY KEY,name TEXT NOT NULL)");
        db.Run("CREATE TABLE Currencies (id INTEGER PRIMARY KEY,name TEXT NOT NULL)");
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(UpgradeAccounts(0, 69));
        // Ids made locally come from this client's block, 7 * 4294967296 = 30064771072, so the
        // first new user gets 30064771073. That is apart from the ServerId block, and the users
        // sync test relies on it.
        db.Get().SetClientId(7);
        db.Get().UseLastIdPointers(false);
        ResetCurrent();
    }
    ~AccountTest() override { ResetCurrent(); }

    static void ResetCurrent()
    {
        ClsSession::SetCurrentSession(ClsSession());
        ClsClient::SetCurrentClient(0);
    }

    // Builds the user in memory only; the row exists after Insert. An id of 0 stands for an
    // account that has no id yet. Password, salt, country and currency keep their defaults.
    static ClsUser MakeUser(long long id, const char* name)
    {
        ClsUser user;
        user.m_id = id;
        user.name = name;
        user.email = "pastor@example.org";
        user.maxClients = 3;
        return user;
    }

    // Only the user's id is set, not the user pointer. Insert therefore needs that user in the
    // table already, or the caller must attach a ClsUser first.
    static ClsSession MakeSession(long long id, long long idUser, const char* value)
    {
        ClsSession session;
        session.m_id = id;
        session.idUser = idUser;
        session.value = value;
        // 18:00 is 0.75 of a day, which a double holds exactly, so the time-out can be compared
        // for equality after a round trip through a day count.
        session.timeout = ClsDateTime(2030, 1, 31, 18, 0, 0);
        return session;
    }

    // Returns the first column of the first row. A query that fails leaves -1, which no expected
    // count can equal by chance, and the SQL text is added to the failure message.
    long long Count(const char* sql)
    {
        ClsRecordset recordset;
        long long count = -1;
        EXPECT_TRUE(recordset.Prepare(sql) && recordset.GetNextRow(true) && recordset.GetColumn(0, count)) << sql;
        return count;
    }

    // Members are destroyed after the destructor's body has run, so the database is still there
    // while the current session and client are being blanked.
    TestDatabase db;
    LogCapture log;
};

} // namespace

TEST_F(AccountTest, SchemaStepsEndInTheFinalTables)
{
    ClsRecordset recordset;
    // The order by name puts Sessions before Users, as in the expected list below.
    ASSERT_TRUE(recordset.Prepare("SELECT name, sql FROM sqlite_master WHERE name IN ('Users', 'Sessions') ORDER BY name"));
    std::vector<std::string> schema;
    while (recordset.GetNextRow(true)) {
        ClsString sql;
        recordset.GetColumn(1, sql);
        schema.push_back(Text(sql));
    }
    // SQLite keeps the text of the table definition, so this comparison covers column order, NULL
    // rules, foreign keys and even spacing. A schema step that only changes a space fails here.
    EXPECT_EQ(schema, std::vector<std::string>({
                          "CREATE TABLE Sessions (id INTEGER PRIMARY KEY,value TEXT NOT NULL,idUser INTEGER NOT NULL,"
                          "idClient INTEGER NULL,timeout TEXT NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
                          "FOREIGN KEY(idClient) REFERENCES Clients(id))",
                          "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
                          "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
                          "stripeID TEXT NOT NULL,idPaymentMethod INTEGER NULL,maxClients INTEGER NOT NULL,"
                          "FOREIGN KEY(idCountry) REFERENCES Countries(id),FOREIGN KEY(idCurrency) REFERENCES "
                          "Currencies(id))",
                      }));
    // The four are id, name, buildVersion and databaseVersion.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM pragma_table_info('Clients')"), 4);
    // Outside server mode the user row 0 stands for "nobody".
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users WHERE id = 0"), 1);
    // The server-only steps succeed when called outside the driver too (which calls them only in server mode).
    EXPECT_TRUE(ClsPaymentMethod::Upgrade(56, 57));
    EXPECT_TRUE(ClsVisit::Upgrade(0, 1));
}

// Uses no fixture, because AccountTest goes straight to version 69. Here the upgrade halts at 12
// and at 31 so that rows can be written in the table layouts of those versions and then carried
// forward.
TEST(AccountUpgradeTest, StoredRowsSurviveTheRebuilds)
{
    TestDatabase db;
    LogCapture log;
    db.Run("CREATE TABLE Countries (id INTEGER PRIMARY KEY,name TEXT NOT NULL)");
    db.Run("CREATE TABLE Currencies (id INTEGER PRIMARY KEY,name TEXT NOT NULL)");
    // The user inserted below refers to currency 2, so its row has to exist first.
    db.Run("INSERT INTO Currencies VALUES (2, 'Pound')");
    // At version 12 the user table still has a stripeToken column. Its value 'cus_1' is expected
    // in stripeID at the end.
    ASSERT_TRUE(UpgradeAccounts(0, 12));
    db.Run("INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeToken) "
           "VALUES (12884901889, 'ann@example.org', 'h', 's', 'Ann', NULL, 2, 'cus_1')");
    // Version 31 is the last one at which a time-out can be written as a number, so the session
    // row has to go in here.
    ASSERT_TRUE(UpgradeAccounts(12, 31));
    db.Run("INSERT INTO Clients (id, name) VALUES (5, 'Vestry laptop')");
    // Before version 32 a session's time-out is a number of days.
    db.Run("INSERT INTO Sessions (id, value, idUser, idClient, timeout) VALUES (9, 'ABC', 12884901889, 5, 44197.5)");
    ASSERT_TRUE(UpgradeAccounts(31, 69));

    ClsUser user;
    ASSERT_TRUE(user.Load(12884901889LL));
    EXPECT_EQ(Text(user.email), "ann@example.org");
    EXPECT_EQ(Text(user.stripeID), "cus_1");
    EXPECT_EQ(user.idCurrency, 2);
    // The row was inserted without a maxClients value, so the 3 comes from the upgrade.
    EXPECT_EQ(user.maxClients, 3);
    EXPECT_EQ(user.idPaymentMethod, 0);

    ClsRecordset recordset;
    ClsString timeout;
    ASSERT_TRUE(recordset.Prepare("SELECT timeout FROM Sessions WHERE id = 9") && recordset.GetNextRow(true));
    recordset.GetColumn(0, timeout);
    // 44197 days from 1899-12-30 is 2021-01-01, and the remaining 0.5 is noon. The text column
    // must hold exactly this format.
    EXPECT_EQ(Text(timeout), "2021-01-01 12:00:00");
    recordset.Close();
    ASSERT_TRUE(recordset.Prepare("SELECT buildVersion, databaseVersion FROM Clients WHERE id = 5") &&
                recordset.GetNextRow(true));
    // Both start at -1 so that the zeros below prove the columns were read. The client row was
    // inserted with an id and a name only.
    long build = -1, version = -1;
    recordset.GetColumn(0, build);
    recordset.GetColumn(1, version);
    EXPECT_EQ(build, 0);
    EXPECT_EQ(version, 0);
}

TEST_F(AccountTest, InsertingASessionStoresItsUnknownUserFirst)
{
    ClsSession session = MakeSession(ServerId(10), ServerId(1), "QWERTYUIOPASDFGHJKLZ");
    session.user = ClsPointer<ClsUser>(new ClsUser(MakeUser(ServerId(1), "Ann")));
    // Sessions.idUser is a foreign key, so Insert has to store the carried user before the
    // session's own row.
    ASSERT_TRUE(session.Insert());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users WHERE id = 12884901889 AND name = 'Ann'"), 1);
    EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, ServerId(10));
    EXPECT_EQ(ClsSession::GetCurrentSession()->user, session.user);

    // A stored user wins over the one the session carries.
    ClsSession again = MakeSession(ServerId(11), ServerId(1), "ZLKJHGFDSAPOIUYTREWQ");
    again.user = ClsPointer<ClsUser>(new ClsUser(MakeUser(ServerId(1), "Renamed")));
    ASSERT_TRUE(again.Insert());
    // Insert replaces the carried user object with the stored one, so the name "Renamed" is gone
    // from memory as well.
    EXPECT_EQ(Text(again.user->name), "Ann");

    // A session id already stored fails and leaves the current session alone.
    ClsSession duplicate = MakeSession(ServerId(10), ServerId(1), "DUPLICATE");
    EXPECT_FALSE(duplicate.Insert());
    EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, ServerId(11));

    // A user that cannot be stored fails the session before its row is written.
    ClsSession broken = MakeSession(ServerId(12), ServerId(2), "BROKEN");
    ClsUser badUser = MakeUser(ServerId(2), "Bob");
    // Countries is empty in this fixture, so the foreign key makes the user's insert fail.
    badUser.idCountry = 99;   // no such country
    broken.user = ClsPointer<ClsUser>(new ClsUser(badUser));
    EXPECT_FALSE(broken.Insert());
    // The message is left on the user object that the session carries, so a caller has to look
    // there for the cause.
    EXPECT_EQ(Text(broken.user->m_error), "Failed to insert user");
    // 12884901900 is ServerId(12).
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions WHERE id = 12884901900"), 0);
}

TEST_F(AccountTest, CurrentSessionLoadsWithItsUser)
{
    // The user and the client are stored before the session that refers to them. Insert also fills
    // in laptop.m_id, which is needed for idClient.
    ClsUser ann = MakeUser(ServerId(1), "Ann");
    ASSERT_TRUE(ann.Insert());
    ClsClient laptop;
    laptop.name = "Vestry laptop";
    ASSERT_TRUE(laptop.Insert());
    ClsSession stored = MakeSession(ServerId(10), ServerId(1), "QWERTYUIOPASDFGHJKLZ");
    stored.idClient = laptop.m_id;
    ASSERT_TRUE(stored.Insert());
    ClsSession other = MakeSession(ServerId(11), ServerId(1), "OTHER");
    ASSERT_TRUE(other.Insert());

    // At start-up only the id is known (from the setting "session").
    ClsSession start;
    // Inserting the second session made that one current. Setting a session that holds just this
    // id therefore both switches back and clears every other field, so the values checked below
    // must come from Load.
    start.m_id = ServerId(10);
    ClsSession::SetCurrentSession(start);
    // This points at the shared current session itself, so Load fills it in place.
    ClsSession* current = ClsSession::GetCurrentSession();
    ASSERT_TRUE(current->Load());
    EXPECT_EQ(Text(current->value), "QWERTYUIOPASDFGHJKLZ");
    EXPECT_EQ(current->idClient, laptop.m_id);
    EXPECT_EQ(current->timeout, ClsDateTime(2030, 1, 31, 18, 0, 0));
    EXPECT_EQ(Text(current->user->name), "Ann");

    // Another session does not load while a current id is set.
    ClsSession notCurrent;
    notCurrent.m_id = ServerId(11);
    EXPECT_FALSE(notCurrent.Load());

    // The current client is the current session's client only.
    EXPECT_TRUE(ClsClient::SetCurrentClient(laptop.m_id));
    EXPECT_EQ(Text(ClsClient::GetCurrentClient()->name), "Vestry laptop");
    // A failed call does not keep the previous client: the current client becomes blank, with id
    // 0. Asking for client 0, as below, gives the same blank state but counts as success.
    EXPECT_FALSE(ClsClient::SetCurrentClient(laptop.m_id + 1));
    EXPECT_EQ(ClsClient::GetCurrentClient()->m_id, 0);
    EXPECT_TRUE(ClsClient::SetCurrentClient(0));
}

TEST_F(AccountTest, SessionWhoseUserIsMissingLoadsItsFieldsButFails)
{
    // With foreign keys enforced the orphan row could not be written: 12884901891 is ServerId(3),
    // which has no row in Users.
    db.Run("PRAGMA foreign_keys = OFF");
    db.Run("INSERT INTO Sessions (id, value, idUser, idClient, timeout) "
           "VALUES (12884901898, 'ORPHAN', 12884901891, NULL, '2030-01-31 18:00:00')");
    ClsSession start;
    start.m_id = ServerId(10);
    ClsSession::SetCurrentSession(start);
    // The result is false although the session's own fields have been filled. A caller cannot take
    // false to mean that the object is unchanged.
    EXPECT_FALSE(ClsSession::GetCurrentSession()->Load());
    EXPECT_EQ(Text(ClsSession::GetCurrentSession()->value), "ORPHAN");
    EXPECT_EQ(ClsSession::GetCurrentSession()->idUser, ServerId(3));

    // A session of nobody (user 0) loads no user at all.
    db.Run("INSERT INTO Sessions (id, value, idUser, idClient, timeout) "
           "VALUES (12884901899, 'NOBODY', 0, NULL, '2030-01-31 18:00:00')");
    start.m_id = ServerId(11);
    ClsSession::SetCurrentSession(start);
    // Users does have a row 0, so this failure comes from the id 0 itself and not from a missing
    // row.
    EXPECT_FALSE(ClsSession::GetCurrentSession()->Load());
    EXPECT_EQ(Text(ClsSession::GetCurrentSession()->value), "NOBODY");
    EXPECT_TRUE(ClsSession::GetCurrentSession()->user.IsNull());
}

TEST_F(AccountTest, DeletingTheCurrentSessionBlanksItAndNoOtherDoes)
{
    ClsSession mine = MakeSession(ServerId(10), ServerId(1), "MINE");
    mine.user = ClsPointer<ClsUser>(new ClsUser(MakeUser(ServerId(1), "Ann")));
    ASSERT_TRUE(mine.Insert());
    ClsSession second = MakeSession(ServerId(11), ServerId(1), "SECOND");
    ASSERT_TRUE(second.Insert());
    // Inserting the second session made it current, so the first has to be set again before the
    // deletes are tried.
    ClsSession::SetCurrentSession(mine);

    ASSERT_TRUE(second.Delete());
    EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, ServerId(10));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions"), 1);
    // A row is deleted only with the user it names.
    ClsSession stranger = MakeSession(ServerId(10), ServerId(2), "MINE");
    // Delete returns true although no row matches both id 10 and user 2. True means the statement
    // ran, not that a row went. The current session stays too, even though its id is the same.
    ASSERT_TRUE(stranger.Delete());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions"), 1);
    EXPECT_EQ(ClsSession::GetCurrentSession()->idUser, ServerId(1));

    ASSERT_TRUE(mine.Delete());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions"), 0);
    EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, 0);
    EXPECT_EQ(ClsSession::GetCurrentSession()->idUser, 0);
}

TEST_F(AccountTest, SessionValueMakesTheStoredSessionCurrent)
{
    ClsSession stored = MakeSession(ServerId(10), ServerId(1), "QWERTYUIOPASDFGHJKLZ");
    stored.user = ClsPointer<ClsUser>(new ClsUser(MakeUser(ServerId(1), "Ann")));
    ASSERT_TRUE(stored.Insert());
    // Insert had already made the stored session current. Blanking it first shows that the lookup
    // by value is what sets it.
    ClsSession::SetCurrentSession(ClsSession());

    EXPECT_TRUE(ClsSession::SetCurrentSessionWithValue("QWERTYUIOPASDFGHJKLZ"));
    EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, ServerId(10));
    // The lookup brings in the session row alone; the user has to be loaded separately.
    EXPECT_TRUE(ClsSession::GetCurrentSession()->user.IsNull());
    // The quotes are plain text to be matched, so nothing is found. Joined into the SQL, the
    // condition would be true for every row. A failed lookup also blanks the session that was
    // current before.
    EXPECT_FALSE(ClsSession::SetCurrentSessionWithValue("' OR '1'='1"));
    EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, 0);
    EXPECT_FALSE(ClsSession::SetCurrentSessionWithValue(""));
}

TEST_F(AccountTest, SessionSetHoldsTheCurrentUsersSessionsWithTheirUsers)
{
    ClsSession ann = MakeSession(ServerId(10), ServerId(1), "ANN1");
    ann.user = ClsPointer<ClsUser>(new ClsUser(MakeUser(ServerId(1), "Ann")));
    ASSERT_TRUE(ann.Insert());
    ClsSession ann2 = MakeSession(ServerId(11), ServerId(1), "ANN2");
    ASSERT_TRUE(ann2.Insert());
    ClsSession bob = MakeSession(ServerId(12), ServerId(2), "BOB1");
    bob.user = ClsPointer<ClsUser>(new ClsUser(MakeUser(ServerId(2), "Bob")));
    ASSERT_TRUE(bob.Insert());
    // Bob's insert left his session current. The set loads the sessions of the current session's
    // user, so Ann has to be made current to get her two.
    ClsSession::SetCurrentSession(ann);

    ClsSessionSet sessions;
    ASSERT_TRUE(sessions.Load(""));
    EXPECT_EQ(sessions.GetCount(), 2u);
    EXPECT_EQ(Text(sessions.Lookup(ServerId(11))->m_value->user->name), "Ann");

    ClsList<ClsHttpParameter> parameters;
    // The value filter matches part of the text: "1" is in "ANN1" but not in "ANN2". "BOB1"
    // contains it as well and is left out because it belongs to another user.
    parameters.AddTail(ClsHttpParameter("value", "1"));
    ClsSession::SetCurrentSession(ClsSession());
    ClsSession signedIn;
    // No session id is set here, which shows that the request is limited by the user id alone.
    signedIn.idUser = ServerId(1);
    ClsSession::SetCurrentSession(signedIn);
    ClsSessionSet filtered;
    ASSERT_TRUE(filtered.LoadFromRequest(parameters));
    ASSERT_EQ(filtered.GetCount(), 1u);
    EXPECT_EQ(Text(filtered.Lookup(ServerId(10))->m_value->user->name), "Ann");
}

TEST_F(AccountTest, SessionJsonCarriesTheUserAndTheTimeoutInDays)
{
    ClsSession session = MakeSession(ServerId(10), ServerId(1), "QWERTYUIOPASDFGHJKLZ");
    session.user = ClsPointer<ClsUser>(new ClsUser(MakeUser(ServerId(1), "Ann")));
    ClsJson json;
    ASSERT_TRUE(session.ToJson(json));
    EXPECT_EQ(json["timeout"].GetType(), ClsJson::eReal);
    // The time-out travels as a day count with the time as its fraction, here 47514.75.
    EXPECT_DOUBLE_EQ(json["timeout"].GetReal(), ClsDateTime(2030, 1, 31, 18, 0, 0).GetInternal());
    // An idClient of 0 means no client and is written as null, not as the number 0.
    EXPECT_EQ(json["idClient"].GetType(), ClsJson::eNull);
    EXPECT_EQ(Text(json["user"]["name"].GetString(false)), "Ann");

    ClsSession back;
    ASSERT_TRUE(back.FromJson(json));
    EXPECT_FALSE(back != session);
    ASSERT_FALSE(back.user.IsNull());
    EXPECT_FALSE(*back.user != *session.user);

    // The same object is read a second time, so a null user must clear the one from the first
    // read. The time-out is accepted as text as well as a number.
    json["user"] = ClsJson();
    json["timeout"] = ClsJson("2030-01-31 18:00:00");
    ASSERT_TRUE(back.FromJson(json));
    EXPECT_TRUE(back.user.IsNull());
    EXPECT_EQ(back.timeout, ClsDateTime(2030, 1, 31, 18, 0, 0));
}

TEST_F(AccountTest, UserJsonNeverCarriesAStoredHash)
{
    ClsUser stored = MakeUser(ServerId(1), "Ann");
    stored.salt = ClsUser::generateSalt();
    stored.password = ClsUser::encryptPassword("hymns123", stored.salt);
    ClsJson json;
    ASSERT_TRUE(stored.ToJson(json));
    // Looking up a missing key gives a null value. The map checks that follow show that the keys
    // are really absent and do not merely hold null.
    EXPECT_EQ(json.GetObject("password").GetType(), ClsJson::eNull);
    EXPECT_EQ(json.GetObject("salt").GetType(), ClsJson::eNull);
    EXPECT_EQ(json.GetMap().Lookup("password"), nullptr);
    EXPECT_EQ(json.GetMap().Lookup("salt"), nullptr);

    // A registration (new account) carries the password the user typed.
    ClsUser registering = MakeUser(0, "Carol");
    // The id 0 is what marks the account as new, so its password is sent as typed.
    registering.password = "hymns123";
    ASSERT_TRUE(registering.ToJson(json));
    EXPECT_EQ(Text(json["password"].GetString(false)), "hymns123");
    EXPECT_EQ(json.GetMap().Lookup("salt"), nullptr);

    // The server's JSON has neither: the user is stored with both empty.
    ClsJson fromServer;
    fromServer["id"] = ClsJson(ServerId(1));
    fromServer["email"] = ClsJson("ann@example.org");
    fromServer["name"] = ClsJson("Ann");
    fromServer["maxClients"] = ClsJson(5);
    // The copy starts with a hash and a salt, so the empty values stored below show that FromJson
    // clears fields whose keys are missing instead of keeping the old ones.
    ClsUser received = stored;
    ASSERT_TRUE(received.FromJson(fromServer));
    ASSERT_TRUE(received.Insert());
    ClsUser loaded;
    ASSERT_TRUE(loaded.Load(ServerId(1)));
    EXPECT_EQ(Text(loaded.password), "");
    EXPECT_EQ(Text(loaded.salt), "");
    EXPECT_EQ(loaded.maxClients, 5);
}

TEST_F(AccountTest, UserRightsFollowTheSignedInUser)
{
    ClsUser nobody = MakeUser(0, "");
    EXPECT_TRUE(nobody.canChange());
    ClsUser ann = MakeUser(ServerId(1), "Ann");
    // Server mode starts in the middle of the test on purpose: the check above runs outside it,
    // where even a user with id 0 may change data, and everything after it runs inside.
    ServerMode server;
    EXPECT_FALSE(nobody.canChange());
    EXPECT_FALSE(ann.canUpdate());
    ClsSession signedIn;
    // The rights depend on the user id of the current session. Neither the user nor the session
    // has been stored in this test.
    signedIn.idUser = ServerId(1);
    ClsSession::SetCurrentSession(signedIn);
    EXPECT_TRUE(ann.canUpdate());
    EXPECT_TRUE(ann.canSync(ann));
    EXPECT_TRUE(signedIn.canChange());
}

TEST_F(AccountTest, PasswordHashIsSha256OfPasswordAndSalt)
{
    // This is the well-known SHA-256 digest of "abc". The salt is appended to the password with
    // nothing between them, so "" with "abc" and "ab" with "c" give the same hash. A separator or
    // another order would invalidate every stored hash.
    EXPECT_EQ(Text(ClsUser::encryptPassword("", "abc")), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
    EXPECT_EQ(Text(ClsUser::encryptPassword("ab", "c")), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
    ClsString salt = ClsUser::generateSalt();
    EXPECT_EQ(salt.Length(), 64u);
    // Each call must give a new salt, so that equal passwords do not share a hash.
    EXPECT_NE(Text(salt), Text(ClsUser::generateSalt()));

    ClsString token = ClsSession::generateToken();
    ASSERT_EQ(token.Length(), 20u);
    for (const char* p = token; *p != 0; ++p)
        EXPECT_TRUE(*p >= 'A' && *p <= 'Z') << token;
    EXPECT_NE(Text(token), Text(ClsSession::generateToken()));
}

TEST_F(AccountTest, UserUpdateAndDelete)
{
    // Users has a row 0, so refusing id 0 is what keeps Update from overwriting the placeholder
    // for nobody.
    ClsUser unsaved = MakeUser(0, "Nobody");
    EXPECT_FALSE(unsaved.Update());
    EXPECT_EQ(Text(unsaved.m_error), "Failed to update user");

    ClsUser ann = MakeUser(ServerId(1), "Ann");
    ASSERT_TRUE(ann.Insert());
    ann.name = "Ann Smith";
    ASSERT_TRUE(ann.Update());
    ClsUser loaded;
    ASSERT_TRUE(loaded.Load(ServerId(1)));
    EXPECT_EQ(Text(loaded.name), "Ann Smith");
    EXPECT_FALSE(loaded.Load(ServerId(2)));
    // A Load that finds no row leaves the fields of the earlier Load in place, so the result has
    // to be checked before the object is used.
    EXPECT_EQ(Text(loaded.name), "Ann Smith");
    ASSERT_TRUE(ann.Delete());
    EXPECT_FALSE(loaded.Load(ServerId(1)));

    // In server mode a name change writes the stored hash back as it is, never hashed again.
    db.Run("INSERT INTO Currencies VALUES (1, 'Pound')");
    ServerMode server;
    ClsUser bob = MakeUser(ServerId(2), "Bob");
    // In server mode Insert takes the plain password, makes a salt and stores the hash of the two.
    bob.password = "hymns123";
    bob.idCurrency = 1;
    ASSERT_TRUE(bob.Insert());
    ClsUser stored;
    ASSERT_TRUE(stored.Load(ServerId(2)));
    // Hashing the typed password with the stored salt must give the stored hash; the plain text is
    // not in the row.
    EXPECT_EQ(Text(stored.password), Text(ClsUser::encryptPassword("hymns123", stored.salt)));
    stored.name = "Robert";
    EXPECT_FALSE(stored.Update());   // the row is written before the payment service answers
    EXPECT_EQ(Text(stored.m_error), "No Stripe key found");
    ClsUser renamed;
    ASSERT_TRUE(renamed.Load(ServerId(2)));
    EXPECT_EQ(Text(renamed.name), "Robert");
    // Hashing the hash again would change this column, and the password the user types would no
    // longer match.
    EXPECT_EQ(Text(renamed.password), Text(stored.password));
}

TEST_F(AccountTest, RequestFiltersBindTheirValues)
{
    ClsUser ann = MakeUser(ServerId(1), "Ann");
    ASSERT_TRUE(ann.Insert());
    // The name itself looks like a condition. Bound as a value it matches this one row by its
    // text; joined into the SQL it would be true for all rows.
    ClsUser injected = MakeUser(ServerId(2), "1 OR 1=1");
    ASSERT_TRUE(injected.Insert());
    ClsSession signedIn;
    signedIn.idUser = ServerId(2);
    ClsSession::SetCurrentSession(signedIn);

    ClsList<ClsHttpParameter> parameters;
    parameters.AddTail(ClsHttpParameter("name", "1 OR 1=1"));
    ClsUserSet users;
    ASSERT_TRUE(users.LoadFromRequest(parameters));
    ASSERT_EQ(users.GetCount(), 1u);
    EXPECT_NE(users.Lookup(ServerId(2)), nullptr);

    // Only the signed-in user's own row, whatever the request asks for.
    ClsList<ClsHttpParameter> other;
    // This is Ann's id while user 2 is signed in. The request succeeds with an empty set instead
    // of reporting an error.
    other.AddTail(ClsHttpParameter("id", "12884901889"));
    ClsUserSet none;
    ASSERT_TRUE(none.LoadFromRequest(other));
    EXPECT_TRUE(none.IsEmpty());

    ClsList<ClsHttpParameter> unknown;
    // A key the user filter does not know fails the whole request, unlike the client filter, which
    // skips such keys.
    unknown.AddTail(ClsHttpParameter("email", "x"));
    ClsUserSet refused;
    EXPECT_FALSE(refused.LoadFromRequest(unknown));
    EXPECT_EQ(Text(refused.m_error), "Bad Request");
}

TEST_F(AccountTest, ClientsInsertAndFilter)
{
    ClsClient laptop;
    laptop.name = "Vestry laptop";
    laptop.buildVersion = 361;
    laptop.databaseVersion = 69;
    ASSERT_TRUE(laptop.Insert());
    EXPECT_EQ(laptop.m_id, 1);   // the database's row id: clients take no id from the block

    ClsClient clash;
    // An id that is already set is used for the insert, so the primary key rejects it and the
    // first row stays as it was.
    clash.m_id = laptop.m_id;
    clash.name = "Clash";
    EXPECT_FALSE(clash.Insert());
    EXPECT_EQ(Text(clash.m_error), "Failed to insert client");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Clients"), 1);

    ClsClient projector;
    projector.name = "Projection PC";
    ASSERT_TRUE(projector.Insert());

    ClsList<ClsHttpParameter> parameters;
    // Part of the name is enough: "laptop" finds "Vestry laptop" and leaves out "Projection PC".
    parameters.AddTail(ClsHttpParameter("name", "laptop"));
    parameters.AddTail(ClsHttpParameter("sort", "name"));   // unknown keys are passed over
    // This key does not narrow the result; it sets the flag of the same name on the set.
    parameters.AddTail(ClsHttpParameter("all", "true"));
    ClsClientSet clients;
    ASSERT_TRUE(clients.LoadFromRequest(parameters));
    EXPECT_TRUE(clients.all);
    ASSERT_EQ(clients.GetCount(), 1u);
    // A reference into the set, not a copy, so it is valid only as long as the set holds the
    // client.
    ClsClient& found = *clients.Lookup(laptop.m_id)->m_value;
    EXPECT_FALSE(found != laptop);

    found.name = "Vestry laptop (new)";
    ASSERT_TRUE(found.Update());
    ClsClient unsaved;
    EXPECT_FALSE(unsaved.Update());
    ASSERT_TRUE(projector.Delete());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Clients WHERE name = 'Vestry laptop (new)'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Clients"), 1);
}

TEST(UserValidationTest, ReportsTheFirstFailingRule)
{
    // Each case meets the rules that come earlier in the table, so the order of the cases is the
    // order of the checks. An empty password is also too short, yet the message for a missing one
    // is expected. Five characters are refused and six are enough.
    struct Case {
        const char* name;
        const char* email;
        const char* password;
        long long idCurrency;
        const char* error;
    } const cases[] = {
        {"", "a@b.org", "secret1", 1, "Please enter a name"},
        {"Ann", "", "secret1", 1, "Please enter an email address"},
        {"Ann", "ann.example.org", "secret1", 1, "Please enter a valid email address"},
        {"Ann", "ann @example.org", "secret1", 1, "Please enter a valid email address without any spaces"},
        {"Ann", "ann@example.org", "", 1, "Please enter a password"},
        {"Ann", "ann@example.org", "12345", 1, "Please ensure password is at least 6 chararcters long"},
        {"Ann", "ann@example.org", "123456", 0, "Please select a currency"},
        {"Ann", "ann@example.org", "123456", 1, ""},
    };
    for (const Case& c : cases) {
        ClsUser user;
        user.name = c.name;
        user.email = c.email;
        user.password = c.password;
        user.idCurrency = c.idCurrency;
        // An empty error text marks the valid case: Validate must return true and leave no message
        // behind.
        EXPECT_EQ(user.Validate(), *c.error == 0) << c.error;
        EXPECT_EQ(Text(user.m_error), c.error);
    }
}

TEST_F(AccountTest, ServerModeSessionIsMadeForTheSignedInUserAndClient)
{
    ClsUser ann = MakeUser(ServerId(1), "Ann");
    ASSERT_TRUE(ann.Insert());
    ClsClient laptop;
    laptop.name = "Vestry laptop";
    ASSERT_TRUE(laptop.Insert());
    // Stored before server mode begins, because in that mode Insert fills in the user, client,
    // value and time-out itself.
    ClsSession old = MakeSession(ServerId(10), ServerId(1), "OLD");
    old.idClient = laptop.m_id;
    ASSERT_TRUE(old.Insert());

    TestClock clock;
    clock.SetUtcSeconds(1704067200.0);   // 2024-01-01 00:00:00 UTC
    ServerMode server;
    ClsSession fresh;
    ClsSession::SetCurrentSession(ClsSession());
    // With nobody signed in, Insert fails and passes on the message held by the current session,
    // so the caller sees why the sign-in failed.
    ClsSession::GetCurrentSession()->m_error = "Not signed in";
    EXPECT_FALSE(fresh.Insert());
    EXPECT_EQ(Text(fresh.m_error), "Not signed in");

    ClsSession::SetCurrentSession(old);
    // Nothing has been set on the new session; its user and client are taken from the current one.
    ASSERT_TRUE(fresh.Insert());
    EXPECT_EQ(fresh.idUser, ServerId(1));
    EXPECT_EQ(fresh.idClient, laptop.m_id);
    EXPECT_EQ(fresh.value.Length(), 20u);
    // The time-out is 30 days after the clock's time: January 1 plus 30 days is January 31. The
    // fixed clock makes the exact comparison possible.
    EXPECT_EQ(fresh.timeout, ClsDateTime(2024, 1, 31, 0, 0, 0));
    EXPECT_EQ(Text(fresh.user->name), "Ann");
    // The client's earlier session is gone; the new one is current.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions"), 1);
    EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, fresh.m_id);
    // In server mode Update returns false even for the session that was just stored and is
    // current.
    EXPECT_FALSE(fresh.Update());
}

TEST_F(AccountTest, SessionSetDeletesEverySessionTheServerDropped)
{
    struct Case {
        const char* what;
        int kept;   // the one session the server still knows
        bool currentStays;
    } const cases[] = {
        {"the current session is kept", 10, true},
        {"the current session is dropped too", 11, false},
    };
    // Stored once, outside the loop, because each case clears only the Sessions table.
    ASSERT_TRUE(MakeUser(ServerId(1), "Ann").Insert());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.Run("DELETE FROM Sessions");
        for (int n : {10, 11, 12, 13})
            ASSERT_TRUE(MakeSession(ServerId(n), ServerId(1), "VALUE").Insert());
        // The inserts leave session 13 current, so session 10 is set again for each case.
        ClsSession::SetCurrentSession(MakeSession(ServerId(10), ServerId(1), "VALUE"));

        ClsSessionSet stored;
        ASSERT_TRUE(stored.Load(""));
        ASSERT_EQ(stored.GetCount(), 4u);
        ClsSessionSet known;
        known.Add(ClsPointer<ClsSession>(new ClsSession(MakeSession(ServerId(c.kept), ServerId(1), "VALUE"))));
        // Stored sessions that are not in the list are deleted. With 11 kept, the sessions to go
        // are 10, 12 and 13. Session 10 is the current one, so deleting it blanks the current
        // session, and 12 and 13 must still be deleted after that.
        EXPECT_TRUE(stored.SyncFromJson(known.ToJson(), eSyncDelete));

        std::string expected = "SELECT COUNT(*) FROM Sessions WHERE id = " + std::to_string(ServerId(c.kept));
        EXPECT_EQ(Count(expected.c_str()), 1);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM Sessions"), 1);
        EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, c.currentStays ? ServerId(10) : 0);
        EXPECT_EQ(ClsSession::GetCurrentSession()->idUser, c.currentStays ? ServerId(1) : 0);
    }
}

TEST_F(AccountTest, SessionReplyWithATimeoutPastTheYear9999KeepsNoTimeout)
{
    ASSERT_TRUE(MakeUser(ServerId(1), "Ann").Insert());
    // 2958465 is the day count of 9999-12-31 and the .5 in the first case is noon, so this is on
    // the last day accepted. The next whole day is already refused.
    const ClsDateTime last(9999, 12, 31, 12, 0, 0);
    struct Case {
        const char* timeout;   // JSON text of the reply's "timeout"
        ClsDateTime expected;
    } const cases[] = {
        {"2958465.5", last},
        {"2958466.0", ClsDateTime()},   // 10000-01-01
        {"10000000", ClsDateTime()},
        {"1e15", ClsDateTime()},
        {"\"9999-12-32 00:00:00\"", ClsDateTime()},   // carries into the year 10000
        {"-5.5", ClsDateTime()},                       // before the first day a date can be written for
    };
    // Raised before each use, so the six cases get the ids from ServerId(21) to ServerId(26) and
    // do not clash in the table.
    int n = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        // The time-out goes in as raw JSON text, so whole numbers, fractions, exponents and
        // strings all pass through the parser as they would in a reply.
        std::string text = "{\"id\": " + std::to_string(ServerId(++n)) + ", \"value\": \"ABC\", \"idUser\": " +
                           std::to_string(ServerId(1)) + ", \"timeout\": " + c.timeout + "}";
        ClsJsonParser parser;
        ClsJson json;
        ClsString error;
        ASSERT_TRUE(parser.Parse(text.c_str(), json, error));
        ClsSession session;
        // A time-out out of range does not fail the reply: the session is accepted and its
        // time-out is left blank.
        ASSERT_TRUE(session.FromJson(json));
        EXPECT_EQ(session.timeout, c.expected);
        ASSERT_TRUE(session.Insert());

        ClsSession start;
        start.m_id = session.m_id;
        ClsSession::SetCurrentSession(start);
        ASSERT_TRUE(ClsSession::GetCurrentSession()->Load());
        // The timeout column is NOT NULL, so a blank time-out is stored as some value and must
        // come back blank from it.
        EXPECT_EQ(ClsSession::GetCurrentSession()->timeout, c.expected);
    }
}

TEST_F(AccountTest, UsersSyncKeepsThePlaceholderUserOfNobody)
{
    ASSERT_TRUE(MakeUser(ServerId(1), "Ann").Insert());
    ASSERT_TRUE(MakeUser(ServerId(2), "Bob").Insert());
    ClsUserSet stored;
    ASSERT_TRUE(stored.Load(""));
    // The three are Ann, Bob and the placeholder row 0 that the schema steps create.
    ASSERT_EQ(stored.GetCount(), 3u);

    // The server sends the accounts it knows: Ann renamed, and a new account without an id yet.
    ClsUserSet reply;
    reply.Add(ClsPointer<ClsUser>(new ClsUser(MakeUser(ServerId(1), "Ann Smith"))));
    // Carol's id 0 equals the placeholder's id. She must be added as a new user and not written
    // over that row.
    reply.Add(ClsPointer<ClsUser>(new ClsUser(MakeUser(0, "Carol"))));
    // One call has to do three things: update Ann, delete Bob, who is not in the reply, and insert
    // Carol. The placeholder is not among the server's accounts either, but it must stay, since a
    // session of nobody refers to it.
    EXPECT_TRUE(stored.SyncFromJson(reply.ToJson(), eSyncAll));

    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users WHERE id = 0 AND name = '' AND email = ''"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users WHERE id = 12884901889 AND name = 'Ann Smith'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users WHERE id = 12884901890"), 0);
    // 30064771073 is 7 * 4294967296 + 1, the first id in the block of client 7 set by the fixture.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users WHERE id = 30064771073 AND name = 'Carol'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Users"), 3);
}
