// Two accounts, each signed in on an installation of its own, against the development server's handlers
// on a server-mode database: whatever one account sends under the other one's ids, the other account's
// changes, records and installation stay its own, and nothing of them comes back to the sender.
#include "devServer.h"
#include "jsonParser.h"
#include "session.h"
#include "serverTables.h"
#include "settings.h"
#include "support.h"
#include "test_database.h"
#include "upgrade.h"
#include "user.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long long s_annUser = 2;
constexpr long long s_bobUser = 3;

struct IsolationReply {
    int status = 0;
    std::string body;
};

std::string IsolationText(const ClsString& text) { return static_cast<const char*>(text); }

ClsJson IsolationJson(const std::string& text)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(parser.Parse(text.c_str(), json, error)) << text;
    return json;
}

// One signed-in installation: its client id, whose block its ids come from, and its session's cookie.
struct Installation {
    long long client = 0;
    long long user = 0;
    std::string cookie;
    // The n-th id of the installation's block.
    long long Id(long long n) const { return (client << 32) + n; }
};

std::string PlaylistJson(long long id, long long user, const std::string& name, const std::string& items = "")
{
    return "{\"id\":" + std::to_string(id) + ",\"idUser\":" + std::to_string(user) + ",\"name\":\"" + name +
           "\",\"items\":[" + items + "]}";
}

// A pause item of playlist.
std::string PauseJson(long long id, long long playlist)
{
    return "{\"id\":" + std::to_string(id) + ",\"idPlaylist\":" + std::to_string(playlist) +
           ",\"sequence\":0,\"idArrangement\":null,\"background\":\"\",\"colourFrom\":0,\"colourTo\":0}";
}

// A logged change of table (4 playlists, 3 arrangements) carrying object, or none (an empty change).
std::string ChangeJson(long long id, long long user, int table, long long object, const std::string& json = "null",
                       const char* when = "2026-03-01T09:00:00Z")
{
    return "{\"id\":" + std::to_string(id) + ",\"idTable\":" + std::to_string(table) + ",\"idObject\":" +
           std::to_string(object) + ",\"idUser\":" + std::to_string(user) + ",\"datetime\":\"" + when +
           "\",\"change\":" + (json == "null" ? "0" : "1") + ",\"object\":" + json + ",\"uploaded\":null}";
}

class AccountIsolationTest : public ::testing::Test {
protected:
    AccountIsolationTest() : server(db.Folder().File("content"), db.Folder().File("uploads"))
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only: nothing here tests durability
        db.Get().SetKey("0123456789abcdef");
        ClsDataObjectBase::setServer(true);
        // The server makes its own rows in block 1, which no installation is handed.
        db.Get().SetClientId(1);
        RegisterServerTables();
        ClsString error;
        EXPECT_TRUE(UpgradeDatabase(error)) << IsolationText(error);
        db.Run("INSERT INTO Clients(id, name) VALUES (1, 'Server')");
        AddUser(s_annUser, "ann@example.org");
        AddUser(s_bobUser, "bob@example.org");
        ann = SignIn("ann@example.org", Register("Ann's laptop"));
        bob = SignIn("bob@example.org", Register("Bob's desktop"));
    }
    ~AccountIsolationTest() override
    {
        ClsSession::SetCurrentSession(ClsSession());
        ClsSettings::Free();
        ClsDataObjectBase::setServer(false);
    }

    static void AddUser(long long id, const char* email)
    {
        const ClsString salt = ClsUser::generateSalt();
        const ClsString password = ClsUser::encryptPassword("hymns123", salt);
        ClsRecordset insert;
        ASSERT_TRUE(insert.Prepare("INSERT INTO Users(id, email, password, salt, name, stripeID, maxClients) "
                                   "VALUES(?, encrypt(lower(?)), ?, ?, encrypt('Member'), '', 3)"));
        ASSERT_TRUE(insert.Bind(0, id) && insert.Bind(1, email) && insert.Bind(2, password) && insert.Bind(3, salt) &&
                    insert.Execute(true));
    }

    IsolationReply Ask(const char* method, const std::string& path, const std::string& cookie = "",
                       const std::string& body = "", const std::vector<std::pair<const char*, std::string>>& headers = {})
    {
        ClsHttpRequest request;
        request.method = method;
        request.path = path.c_str();
        if (!cookie.empty())
            request.setCookie("SESSIONID", cookie.c_str());
        if (!body.empty())
            request.setHeader("Content-Type", "application/json");
        for (const auto& [name, value] : headers)
            request.setHeader(name, value.c_str());
        ClsHttpResponse response;
        ClsString responseBody;
        server.Answer(request, ClsString(body.c_str()), response, responseBody);
        ClsSession::SetCurrentSession(ClsSession());
        return {response.status, IsolationText(responseBody)};
    }

    // A new installation's client id, as the application registers it before anyone signs in.
    long long Register(const char* name)
    {
        IsolationReply reply = Ask("POST", "/clients/", "", std::string("{\"id\":0,\"name\":\"") + name + "\"}");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return IsolationJson(reply.body)["id"].GetInteger();
    }

    // Signs in on client (its id sent as the header), giving the installation the session ties to.
    Installation SignIn(const char* email, long long client)
    {
        IsolationReply reply = Ask("POST", "/sessions/", "", "",
                                   {{"email", email}, {"password", "hymns123"}, {"client", std::to_string(client)}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        const ClsJson session = IsolationJson(reply.body);
        Installation installation;
        installation.client = session["idClient"].GetInteger();
        installation.user = session["idUser"].GetInteger();
        installation.cookie = static_cast<const char*>(session["value"].GetString(false));
        return installation;
    }

    IsolationReply Upload(const Installation& from, const std::vector<std::string>& changes)
    {
        std::string body = "[";
        for (const std::string& change : changes)
            body += (body.size() > 1 ? "," : "") + change;
        return Ask("PATCH", "/changes/", from.cookie, body + "]");
    }

    static std::string Query(const std::string& sql)
    {
        ClsRecordset recordset;
        ClsString value;
        if (!recordset.Prepare(sql.c_str()) || !recordset.GetNextRow(true))
            return "<none>";
        recordset.GetColumn(0, value);
        return IsolationText(value);
    }
    static std::string PlaylistOwner(long long id)
    {
        return Query("SELECT idUser || ' ' || name FROM Playlists WHERE id = " + std::to_string(id));
    }

    TestDatabase db;
    ClsDevServer server;
    Installation ann;
    Installation bob;
};

} // namespace

// An upload may use only the ids of the sender's own installations: ids of another account's block are
// refused whole, so they neither bring that account's changes back nor stand for its next ones.
TEST_F(AccountIsolationTest, AnUploadUnderAnotherAccountsChangeIdsIsRefusedAndRevealsNothing)
{
    ASSERT_NE(ann.client, 0);
    ASSERT_NE(bob.client, 0);
    ASSERT_EQ(Upload(bob, {ChangeJson(bob.Id(1), bob.user, 4, bob.Id(100), PlaylistJson(bob.Id(100), bob.user, "Easter"))})
                  .status,
              200);

    // Twenty empty changes under the first ids of Bob's block.
    std::vector<std::string> forged;
    for (long long n = 1; n <= 20; ++n)
        forged.push_back(ChangeJson(bob.Id(n), ann.user, 4, ann.Id(900)));
    IsolationReply reply = Upload(ann, forged);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body.find("Easter"), std::string::npos) << reply.body;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Changes WHERE idUser = 2"), "0");

    // Bob's installation sends its next playlist under the next id of its block, which Ann could not take.
    EXPECT_EQ(Upload(ann, {ChangeJson(bob.Id(2), ann.user, 4, ann.Id(900))}).status, 403);
    reply = Upload(bob, {ChangeJson(bob.Id(2), bob.user, 4, bob.Id(101), PlaylistJson(bob.Id(101), bob.user, "Pentecost"),
                                    "2026-03-02T09:00:00Z")});
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("Pentecost"), std::string::npos) << reply.body;
    EXPECT_EQ(PlaylistOwner(bob.Id(101)), "3 Pentecost");

    // Ann's own upload goes through, and her answer holds her own changes alone.
    reply = Upload(ann, {ChangeJson(ann.Id(1), ann.user, 4, ann.Id(100), PlaylistJson(ann.Id(100), ann.user, "Advent"))});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const ClsJson answer = IsolationJson(reply.body);
    ASSERT_EQ(answer.GetCount(), 1u) << reply.body;
    EXPECT_EQ(answer[0]["idUser"].GetInteger(), ann.user);

}

// An installation stays with the account that first signed in on it: after its owner signs out there (as
// the application does, by its own session) or everywhere, another account's sign-in naming it is not tied
// to it, reads and renames nothing of it and takes none of its ids; the owner's next sign-in there is tied
// to it again and the owner's edits reach the server.
TEST_F(AccountIsolationTest, AnInstallationStaysItsOwnersAfterTheOwnerSignsOut)
{
    const long long desktop = bob.client;
    const std::string path = "/clients/" + std::to_string(desktop);
    const std::string session = Query("SELECT id FROM Sessions WHERE idUser = " + std::to_string(bob.user));
    const struct {
        const char* what;
        std::string path;
    } signOuts[] = {{"his session there", "/sessions/" + session}, {"everywhere", "/sessions/"}};
    long long n = 0;
    for (const auto& signOut : signOuts) {
        SCOPED_TRACE(signOut.what);
        EXPECT_EQ(Ask("DELETE", signOut.path, bob.cookie).status, 200);
        EXPECT_EQ(Query("SELECT COUNT(*) FROM Sessions WHERE idClient = " + std::to_string(desktop)), "0");

        const Installation intruder = SignIn("ann@example.org", desktop);
        EXPECT_EQ(intruder.client, 0);
        EXPECT_NE(Ask("GET", path, intruder.cookie).status, 200);
        EXPECT_NE(Ask("PATCH", path, intruder.cookie, "{\"name\":\"Mine now\"}").status, 200);
        Installation posing = intruder;
        posing.client = desktop;
        const long long taken = bob.Id(100 + ++n);
        EXPECT_EQ(Upload(posing, {ChangeJson(bob.Id(n), ann.user, 4, taken, PlaylistJson(taken, ann.user, "Taken"))}).status,
                  403);
        EXPECT_EQ(Query("SELECT name FROM Clients WHERE id = " + std::to_string(desktop)), "Bob's desktop");

        bob = SignIn("bob@example.org", desktop);
        EXPECT_EQ(bob.client, desktop);
        EXPECT_EQ(Ask("GET", path, bob.cookie).status, 200);
        const long long lent = bob.Id(100 + ++n);
        EXPECT_EQ(Upload(bob, {ChangeJson(bob.Id(n), bob.user, 4, lent, PlaylistJson(lent, bob.user, "Lent"))}).status, 200);
        EXPECT_EQ(PlaylistOwner(lent), "3 Lent");
    }
}

// A record (or a child of it) may be created only under an id of the caller's own blocks, by a POST, a
// collection PATCH or a change: another account's installation makes its own records under its ids later.
TEST_F(AccountIsolationTest, ARecordUnderAnotherAccountsIdIsRefusedAndTheOwnerCreatesItLater)
{
    const struct {
        const char* what;
        const char* method;
        std::string body;
        int status;
    } cases[] = {
        {"a playlist of Bob's block", "POST", PlaylistJson(bob.Id(5), ann.user, "Taken"), 403},
        {"an item of Bob's block", "POST", PlaylistJson(ann.Id(5), ann.user, "Mine", PauseJson(bob.Id(7), ann.Id(5))), 400},
        {"a playlist of Bob's block among her own", "PATCH",
         "[" + PlaylistJson(ann.Id(6), ann.user, "Mine") + "," + PlaylistJson(bob.Id(8), ann.user, "Taken") + "]", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ask(c.method, "/playlists/", ann.cookie, c.body).status, c.status);
        EXPECT_EQ(Query("SELECT COUNT(*) FROM Playlists"), "0");
        EXPECT_EQ(Query("SELECT COUNT(*) FROM PlaylistItems"), "0");
    }
    EXPECT_EQ(Ask("POST", "/playlists/", ann.cookie, PlaylistJson(ann.Id(6), ann.user, "Mine", PauseJson(ann.Id(7), ann.Id(6))))
                  .status,
              200);
    EXPECT_EQ(PlaylistOwner(ann.Id(6)), "2 Mine");
    // A change of her own that would create a record under Bob's id is stored but passed over for good.
    LogCapture log;
    EXPECT_EQ(Upload(ann, {ChangeJson(ann.Id(1), ann.user, 4, bob.Id(6), PlaylistJson(bob.Id(6), ann.user, "Taken"))})
                  .status,
              200);
    EXPECT_EQ(PlaylistOwner(bob.Id(6)), "<none>");
    EXPECT_TRUE(log.Contains("Warning: change " + std::to_string(ann.Id(1)) + " cannot insert object " +
                             std::to_string(bob.Id(6))));

    IsolationReply reply = Upload(
        bob, {ChangeJson(bob.Id(1), bob.user, 4, bob.Id(5), PlaylistJson(bob.Id(5), bob.user, "Lent", PauseJson(bob.Id(7), bob.Id(5)))),
              ChangeJson(bob.Id(2), bob.user, 4, bob.Id(6), PlaylistJson(bob.Id(6), bob.user, "Holy Week")),
              ChangeJson(bob.Id(3), bob.user, 4, bob.Id(8), PlaylistJson(bob.Id(8), bob.user, "Easter"))});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(PlaylistOwner(bob.Id(5)), "3 Lent");
    EXPECT_EQ(PlaylistOwner(bob.Id(6)), "3 Holy Week");
    EXPECT_EQ(PlaylistOwner(bob.Id(8)), "3 Easter");
    EXPECT_EQ(Query("SELECT idPlaylist FROM PlaylistItems WHERE id = " + std::to_string(bob.Id(7))), std::to_string(bob.Id(5)));
}

// A sign-in ties its session only to an installation that is new or the account's own already: naming
// another account's installation signs in without one, which then neither reads nor changes its record.
TEST_F(AccountIsolationTest, ASignInNamingAnotherAccountsInstallationIsNotTiedToIt)
{
    const long long fresh = Register("Church office");
    IsolationReply registered = Ask("POST", "/clients/", bob.cookie, "{\"id\":0,\"name\":\"Bob's laptop\"}");
    ASSERT_EQ(registered.status, 200) << registered.body;
    const struct {
        const char* what;
        long long client;
        long long tied;
    } cases[] = {
        {"Bob's installation", bob.client, 0},
        {"an installation Bob registered while signed in", IsolationJson(registered.body)["id"].GetInteger(), 0},
        {"her own installation", ann.client, ann.client},
        {"a new installation", fresh, fresh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Installation signedIn = SignIn("ann@example.org", c.client);
        EXPECT_EQ(signedIn.user, ann.user);
        EXPECT_EQ(signedIn.client, c.tied);
    }

    const Installation intruder = SignIn("ann@example.org", bob.client);
    const std::string path = "/clients/" + std::to_string(bob.client);
    IsolationReply read = Ask("GET", path, intruder.cookie);
    EXPECT_NE(read.status, 200);
    EXPECT_EQ(read.body.find("Bob's desktop"), std::string::npos) << read.body;
    EXPECT_NE(Ask("PATCH", path, intruder.cookie, "{\"name\":\"Mine now\",\"databaseVersion\":1}").status, 200);
    EXPECT_NE(Ask("PUT", path, intruder.cookie,
                  "{\"id\":" + std::to_string(bob.client) + ",\"name\":\"Mine now\",\"buildVersion\":1,\"databaseVersion\":1}")
                  .status,
              200);
    EXPECT_EQ(Query("SELECT name || ' ' || databaseVersion FROM Clients WHERE id = " + std::to_string(bob.client)),
              "Bob's desktop 0");
    // Bob's session there lives on, and his installation's record is still his to read.
    IsolationReply own = Ask("GET", path, bob.cookie);
    EXPECT_EQ(own.status, 200);
    EXPECT_NE(own.body.find("Bob's desktop"), std::string::npos) << own.body;
}

// A change the store cannot take yet (its song is not there) waits in its account's own retry list: another
// account's merge neither replays it (under the wrong account, which would pass it over for good) nor drops
// it, and the owner's next merge applies it once the song is there.
TEST_F(AccountIsolationTest, AChangeWaitingToBeAppliedStaysWithItsAccount)
{
    const std::string arrangement = "{\"id\":" + std::to_string(bob.Id(30)) + ",\"idSong\":5000,\"idUser\":" +
                                    std::to_string(bob.user) + ",\"name\":\"Bob's Amazing Grace\",\"sections\":[]}";
    LogCapture log;
    ASSERT_EQ(Upload(bob, {ChangeJson(bob.Id(1), bob.user, 3, bob.Id(30), arrangement)}).status, 200);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Arrangements"), "0");

    ASSERT_EQ(Upload(ann, {ChangeJson(ann.Id(1), ann.user, 4, ann.Id(100), PlaylistJson(ann.Id(100), ann.user, "Advent"))})
                  .status,
              200);
    db.Run("INSERT INTO Songs(id, vlmID, productID, directory, title, subtitle, composer, version, downloaded, key) "
           "VALUES (5000, 0, '', 'AmazingGrace', 'Amazing Grace', '', '', 1, 0, '')");
    ASSERT_EQ(Upload(bob, {ChangeJson(bob.Id(2), bob.user, 4, bob.Id(100), PlaylistJson(bob.Id(100), bob.user, "Lent"),
                                      "2026-03-02T09:00:00Z")})
                  .status,
              200);
    EXPECT_EQ(Query("SELECT idUser || ' ' || name FROM Arrangements WHERE id = " + std::to_string(bob.Id(30))),
              "3 Bob's Amazing Grace");
}

// A sign-in sent before its installation registered (the application holds it until the registration
// answers) names no installation: its uploads may use the block of the installation registered then, which
// nobody has signed in on, but never another account's.
TEST_F(AccountIsolationTest, ASignInMadeBeforeItsInstallationRegisteredUsesTheNewBlock)
{
    Installation early = SignIn("ann@example.org", 0);
    ASSERT_EQ(early.client, 0);
    early.client = Register("Ann's tablet");
    EXPECT_EQ(Upload(early, {ChangeJson(early.Id(1), ann.user, 4, early.Id(100), PlaylistJson(early.Id(100), ann.user, "Advent"))})
                  .status,
              200);
    EXPECT_EQ(PlaylistOwner(early.Id(100)), "2 Advent");
    early.client = bob.client;
    EXPECT_EQ(Upload(early, {ChangeJson(bob.Id(1), ann.user, 4, ann.Id(900))}).status, 403);
}

// A replayed change may write only the record it names, and only as the sender could through the record's
// own resource: its JSON naming another owner, no owner, or another record under its "id" is passed over,
// and both accounts' records stay as they were. The sender's plain edit still applies.
TEST_F(AccountIsolationTest, AChangeNeitherGivesARecordAwayNorWritesAnotherRecord)
{
    db.Run("INSERT INTO Songs(id, vlmID, productID, directory, title, subtitle, composer, version, downloaded, key) "
           "VALUES (5000, 0, '', 'AmazingGrace', 'Amazing Grace', '', '', 1, 0, '')");
    const auto arrangement = [](long long id, const std::string& user, const std::string& name) {
        return "{\"id\":" + std::to_string(id) + ",\"idSong\":5000,\"idUser\":" + user + ",\"name\":\"" + name +
               "\",\"sections\":[]}";
    };
    ASSERT_EQ(Upload(ann, {ChangeJson(ann.Id(1), ann.user, 4, ann.Id(100), PlaylistJson(ann.Id(100), ann.user, "Advent")),
                           ChangeJson(ann.Id(2), ann.user, 3, ann.Id(30),
                                      arrangement(ann.Id(30), std::to_string(ann.user), "Ann's Grace"))})
                  .status,
              200);
    ASSERT_EQ(Upload(bob, {ChangeJson(bob.Id(1), bob.user, 4, bob.Id(100), PlaylistJson(bob.Id(100), bob.user, "Easter"))})
                  .status,
              200);
    ASSERT_EQ(PlaylistOwner(ann.Id(100)), "2 Advent");
    const auto arrangementOwner = [&] {
        return Query("SELECT ifnull(idUser, 'none') || ' ' || name FROM Arrangements WHERE id = " +
                     std::to_string(ann.Id(30)));
    };
    ASSERT_EQ(arrangementOwner(), "2 Ann's Grace");

    const struct {
        const char* what;
        int table;
        long long object;
        std::string json;
    } cases[] = {
        {"Bob's playlist written under her playlist's change", 4, ann.Id(100), PlaylistJson(bob.Id(100), ann.user, "Taken")},
        {"her playlist given to Bob", 4, ann.Id(100), PlaylistJson(ann.Id(100), bob.user, "Gift")},
        {"her arrangement made everyone's", 3, ann.Id(30), arrangement(ann.Id(30), "null", "Default")},
        {"a new playlist stored under another of her ids", 4, ann.Id(101), PlaylistJson(ann.Id(102), ann.user, "Elsewhere")},
    };
    long long n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(Upload(ann, {ChangeJson(ann.Id(++n), ann.user, c.table, c.object, c.json, "2026-03-02T09:00:00Z")}).status,
                  200);
        EXPECT_TRUE(log.Contains("Warning: change " + std::to_string(ann.Id(n)) + " cannot ")) << c.what;
        EXPECT_EQ(PlaylistOwner(ann.Id(100)), "2 Advent");
        EXPECT_EQ(PlaylistOwner(bob.Id(100)), "3 Easter");
        EXPECT_EQ(arrangementOwner(), "2 Ann's Grace");
        EXPECT_EQ(Query("SELECT COUNT(*) FROM Playlists"), "2");
    }
    IsolationReply bobs = Ask("GET", "/playlists/", bob.cookie);
    EXPECT_EQ(bobs.body.find("Advent"), std::string::npos) << bobs.body;

    EXPECT_EQ(Upload(ann, {ChangeJson(ann.Id(20), ann.user, 4, ann.Id(100), PlaylistJson(ann.Id(100), ann.user, "Advent II"),
                                      "2026-03-03T09:00:00Z")})
                  .status,
              200);
    EXPECT_EQ(PlaylistOwner(ann.Id(100)), "2 Advent II");
}
