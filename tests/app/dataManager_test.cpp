// The data manager against a scripted TLS server on 127.0.0.1 (a CA the test makes): the start-up chain on a
// fresh and a known installation, the order and the one connection of a queue, the failure messages (a 500,
// a refused connection, an unknown path, a send that cannot start), a peer that closes mid-queue or never
// answers, replies that are no list of records, the logged-out and missing-client roads, the settings the
// server may set, and the reply parser's cases.
#include "appFixture.h"
#include "change.h"
#include "client.h"
#include "dataManager.h"
#include "database.h"
#include "loopbackServer.h"
#include "price.h"
#include "recordset.h"
#include "replyParser.h"
#include "session.h"
#include "settings.h"
#include "testPki.h"
#include "test_database.h"
#include "upgrade.h"
#include "userLoginView.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Counts the notifications and notes, for each change, whether the manager said nothing had changed.
class CountingTarget : public ClsDataManagerTarget {
public:
    void OnDataRequest() override { requests++; }
    void OnDataChange() override
    {
        changes++;
        // Asked inside the notification because that is the only moment the answer counts: the
        // fresh-installation test checks that outside a notification NothingChanged() is false.
        nothing.push_back(ClsDataManager::GetSingleton()->NothingChanged());
    }
    int requests = 0;
    int changes = 0;
    std::vector<bool> nothing;
};

// The lists the start-up chain fetches last, in the order it asks for them. Serve() gives each an
// empty answer, so a test names just the routes it cares about and the chain can still run to its
// end.
const char* const s_empty_catalogue[] = {"GET /currencies/", "GET /countries/", "GET /subscribables/",
                                         "GET /priceBands/", "GET /plans/"};

class DataManagerTest : public ::testing::Test {
protected:
    DataManagerTest()
    {
        // Any database left in the singleton is dropped first, so that Connect() opens the file in
        // this test's own folder. The upgrade then brings the tables the tests insert into, and
        // clearing the current session makes every test start signed out in memory.
        ClsDatabase::FreeSingleton();
        EXPECT_TRUE(ClsDatabase::GetSingleton()->Connect(m_folder.Database().c_str(), 1000));
        ClsString error;
        EXPECT_TRUE(UpgradeDatabase(error)) << error;
        ClsSession::SetCurrentSession(ClsSession());
    }
    ~DataManagerTest() override
    {
        // The target goes before the manager it listens to. Left to the member's own destructor it
        // would outlive ClsDataManager::Free(), because members are destroyed after this body. The
        // database is closed here too, while m_folder still exists.
        m_target.reset();
        ClsDataManager::Free();
        ClsMessageView::Free();
        ClsSettings::Free();
        ClsSession::SetCurrentSession(ClsSession());
        ClsDatabase::FreeSingleton();
        g_host = m_built;
    }

    // A fake main server answering by routes; the catalogue paths answer "[]" unless routes take them first.
    void Serve(std::vector<LoopbackRoute> routes)
    {
        // Appended behind the test's own routes, because the earlier route wins. A test that
        // passes its own "GET /currencies/" therefore gets its own body, and this "[]" is never
        // reached.
        for (const char* path : s_empty_catalogue)
            routes.push_back({path, 200, "[]"});
        // Each call makes a new server with its own port and an empty request log, so in a loop
        // Lines() shows the current round alone. Aim() has to follow at once: g_host still names
        // the previous port.
        m_server = std::make_unique<LoopbackServer>(&TestPki::Get().Localhost(), routes);
        Aim(m_server->Port());
    }
    void Script(const std::vector<std::string>& steps)
    {
        m_server = std::make_unique<LoopbackServer>(steps, &TestPki::Get().Localhost());
        Aim(m_server->Port());
    }
    // Requests copy g_host when they are built, so this must run before Get() or GetCommonData();
    // a request queued earlier would still go to the old address.
    void Aim(int port) { g_host.Format("127.0.0.1:%d", port); }

    ClsDataManager* Manager() { return ClsDataManager::GetSingleton(); }
    // Sends what is queued and polls until the batch has ended (the targets heard of it).
    void RunQueue()
    {
        // The end of a batch is seen as a growth of the change count, not as an absolute value, so
        // the helper can run several times in one test. The count is taken before sending, so that
        // a batch ending inside Send() is noticed as well.
        const int before = m_target->changes;
        Manager()->NotifyDataRequest();
        Manager()->Send();
        // A fatal assertion in a helper leaves only the helper. After a timeout the test body goes
        // on, and its own expectations then run on whatever state was reached.
        ASSERT_TRUE(PollUntil([&] { return m_target->changes > before; }));
        EXPECT_EQ(Manager()->Pending(), 0U);
    }
    void RunChain()
    {
        Manager()->GetCommonData();
        RunQueue();
    }
    static ClsDataManager::Request Get(const char* name, const char* path)
    {
        ClsDataManager::Request request;
        request.m_name = name;
        request.m_request.method = "GET";
        request.m_request.host = g_host;
        request.m_request.path = path;
        return request;
    }
    std::vector<std::string> Lines() const { return m_server->RequestLines(); }

    static std::string Column(const char* sql)
    {
        ClsRecordset recordset;
        ClsString value;
        if (!recordset.Prepare(sql) || !recordset.GetNextRow(true) || !recordset.GetColumn(0, value))
            return "<none>";
        return static_cast<const char*>(value);
    }
    static std::string Setting(const char* key)
    {
        ClsString value;
        // "<unset>" keeps a missing key apart from a key stored with an empty value, which matters
        // where a test proves that a server value was not taken over.
        return ClsSettings::GetSingleton()->Get(key, value) ? std::string(value) : std::string("<unset>");
    }
    // A stored client at the current build and schema, so the chain sends no client request.
    static void StoreCurrentClient(long long id, long build = ClsDataManager::s_build_version)
    {
        ClsClient client;
        client.m_id = id;
        client.name = "MacOS Computer";
        client.buildVersion = build;
        client.databaseVersion = s_final_schema_version;
        ASSERT_TRUE(client.Insert());
    }
    // A signed-in user: session row, its user, the setting "session".
    static void SignIn(long long idClient)
    {
        ClsDatabase::GetSingleton()->SetClientId(static_cast<long>(idClient));
        ClsSession session;
        session.m_id = 11;
        session.idUser = 5;
        session.idClient = idClient;
        session.value = "COOKIEVALUE";
        session.timeout = ClsDateTime(2030, 1, 31, 18, 0, 0);
        session.user = ClsPointer<ClsUser>(new ClsUser());
        session.user->m_id = 5;
        session.user->name = "Ann";
        session.user->email = "ann@example.org";
        ASSERT_TRUE(session.Insert());
        ASSERT_TRUE(ClsSettings::GetSingleton()->Set("session", 11L));
        // The session object in memory is emptied again on purpose. The start-up must find the
        // sign-in through the setting "session" (11) and the stored row, as a new process would; a
        // cookie seen by the server then proves that it was read from the database.
        ClsSession::SetCurrentSession(ClsSession());
    }

    AppFolder m_folder;
    TrustTestCa m_trust;
    LogCapture m_log;
    // Holds the host as it was before any Aim(), since members are initialised before the test
    // body runs. The destructor puts it back, so that later tests do not inherit a loopback port.
    const ClsString m_built = g_host;
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<CountingTarget> m_target = std::make_unique<CountingTarget>();
};

TEST_F(DataManagerTest, FreshInstallationRegistersWithoutCookieAndFillsTheCatalogue)
{
    // The currencies come before the countries in the chain, and the country here names currency
    // 900001 as its default, so the record it refers to is stored first.
    Serve({{"POST /clients/", 200, R"([{"id":7,"name":"MacOS Computer","buildVersion":378,"databaseVersion":69}])"},
           {"GET /settings/", 200, R"({"data_host":"content.test","news":"Welcome"})"},
           {"GET /currencies/", 200, R"([{"id":900001,"name":"Euro","format":"E%.2f","code":"eur"},)"
                                     R"({"id":900002,"name":"Pound","format":"P%.2f","code":"gbp"}])"},
           {"GET /countries/", 200, R"([{"id":900003,"name":"Ireland","idDefaultCurrency":900001}])"}});
    RunChain();

    const std::vector<std::string> expected = {"POST /clients/ HTTP/1.1", "GET /settings/ HTTP/1.1",
                                               "GET /currencies/ HTTP/1.1", "GET /countries/ HTTP/1.1",
                                               "GET /subscribables/ HTTP/1.1", "GET /priceBands/ HTTP/1.1",
                                               "GET /plans/ HTTP/1.1"};
    // The whole list is compared, so an extra, missing or reordered request fails the test.
    // Registration has to lead, because the client's id comes from its answer.
    EXPECT_EQ(Lines(), expected);
    const std::string body = m_server->RequestBody(0);
    EXPECT_NE(body.find("\"name\":\"MacOS Computer\""), std::string::npos) << body;
    // 378 is ClsDataManager::s_build_version written out. Raising that constant means changing the
    // literals in this test and in the known-client test too.
    EXPECT_NE(body.find("\"buildVersion\":378"), std::string::npos) << body;
    EXPECT_NE(body.find("\"databaseVersion\":69"), std::string::npos) << body;
    // Received() covers what all the requests sent, so this one search shows that none of the
    // seven carried a cookie.
    EXPECT_EQ(m_server->Received().find("Cookie"), std::string::npos);
    // The server takes a body that changes something only as JSON.
    EXPECT_NE(m_server->Received().find("Content-Type: application/json"), std::string::npos);
    // Every reply on the one kept-alive connection.
    EXPECT_EQ(m_server->Received().find("Connection: close"), std::string::npos);

    EXPECT_EQ(Column("SELECT id FROM Clients"), "7");
    EXPECT_EQ(ClsDatabase::GetSingleton()->GetClientId(), 7);
    // The filter on ids above 900000 leaves out any rows the upgrade itself put into the table, so
    // only the two records from the reply are compared.
    EXPECT_EQ(Column("SELECT group_concat(code) FROM Currencies WHERE id > 900000"), "eur,gbp");
    EXPECT_EQ(Column("SELECT name FROM Countries WHERE id = 900003"), "Ireland");
    EXPECT_EQ(Setting("data_host"), "content.test");
    EXPECT_EQ(Setting("news"), "Welcome");
    EXPECT_NE(m_log.Text().find("ClsMessageView::Show(\"Welcome\")"), std::string::npos);
    EXPECT_EQ(m_target->changes, 1);
    EXPECT_EQ(m_target->requests, 1);
    // One entry, because the seven replies form one batch with a single notification at its end.
    // It is false since records were stored; a batch that brought nothing gives true, as the
    // refused connection shows.
    EXPECT_EQ(m_target->nothing, std::vector<bool> {false}) << "replies were saved";
    EXPECT_FALSE(Manager()->NothingChanged()) << "outside a notification";
}

TEST_F(DataManagerTest, NoNewRecordIdBeforeTheServerGaveTheClientItsBlock)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    // With this switched on, GenerateId() refuses while the client id is unknown. Ids carry the
    // client's number, so one made too early could not be told from another installation's.
    database->RequireClientId(true);
    ClsPointer<long long> counter;
    long long id = 0;
    EXPECT_FALSE(database->GenerateId("Plays", id, counter));
    Serve({{"POST /clients/", 200, R"([{"id":7}])"}, {"GET /settings/", 200, "{}"}});
    RunChain();
    // Settings without news bring no news.
    EXPECT_EQ(Setting("news"), "<unset>");
    EXPECT_EQ(m_log.Text().find("ClsMessageView::Show(\"null\")"), std::string::npos);
    id = 0;
    ASSERT_TRUE(database->GenerateId("Plays", id, counter));
    // The id from the registration answer, 7, can be read back out of the new record id, which
    // shows that the block belongs to this client.
    EXPECT_EQ(ClsDatabase::GetClientIdFromId(id), 7);
}

TEST_F(DataManagerTest, KnownClientIsUpdatedOnlyAfterABuildChange)
{
    struct Case {
        long build;
        // The first request tells the two roads apart: a client stored with build 378 goes
        // straight to the settings, one stored with 377 sends a PUT of itself first.
        const char* first;
    } cases[] = {{ClsDataManager::s_build_version, "GET /settings/ HTTP/1.1"}, {377, "PUT /clients/7 HTTP/1.1"}};
    for (const Case& c : cases) {
        // Both rounds insert the client with id 7, so the row of the round before has to go first.
        ASSERT_TRUE(ClsDatabase::GetSingleton()->ExecuteSQL("DELETE FROM Clients"));
        StoreCurrentClient(7, c.build);
        Serve({{"PUT /clients/7", 200, R"({"id":7,"name":"MacOS Computer","buildVersion":378,"databaseVersion":69})"},
               {"GET /settings/", 200, "{}"}});
        RunChain();
        ASSERT_FALSE(Lines().empty());
        EXPECT_EQ(Lines()[0], c.first) << c.build;
        // 378 is expected in both rounds: in the first it was stored that way, in the second the
        // update has to have replaced 377.
        EXPECT_EQ(Column("SELECT buildVersion FROM Clients WHERE id = 7"), "378") << c.build;
    }
}

TEST_F(DataManagerTest, ServerErrorOnTheSecondRequestShowsItsMessageAndDropsTheRest)
{
    // Longer than the message may quote. Of the 150 characters the first 100 are shown; the
    // closing quote and bracket in the expected text come right after them, so a cut at 101 or no
    // cut at all would not match.
    const std::string answer(150, 'x');
    Serve({{"POST /clients/", 200, R"([{"id":7}])"}, {"GET /settings/", 500, answer}});
    RunChain();
    // The registration and the failed settings request. The five catalogue requests behind them
    // were dropped without being sent.
    EXPECT_EQ(Lines().size(), 2U);
    const std::string shown = "Failed to retrieve settings\n\nError; " + answer.substr(0, 100) + "\")";
    EXPECT_NE(m_log.Text().find(shown), std::string::npos) << m_log.Text();
    EXPECT_EQ(m_target->changes, 1);
}

TEST_F(DataManagerTest, FailedClientUploadUsesTheUpdateFormWithAnEmptyName)
{
    Serve({{"POST /clients/", 503, "busy"}});
    RunChain();
    // The space before the line break is where the request's name would stand. An upload takes the
    // "update" wording and this one carries no name, while a failed GET reads "Failed to retrieve"
    // with its name.
    EXPECT_NE(m_log.Text().find("Failed to update \n\nError; busy"), std::string::npos);
}

TEST_F(DataManagerTest, RefusedConnectionIsReportedOnceAndEmptiesTheQueue)
{
    {
        // The server lives only for this block. Its port is remembered in g_host and has no
        // listener once the block ends, which gives a connection that is refused at once.
        LoopbackServer gone({"close"});
        Aim(gone.Port());
    }
    Manager()->GetCommonData();
    RunQueue();
    EXPECT_NE(m_log.Text().find("Connection to Velmora server failed"), std::string::npos);
    EXPECT_EQ(m_target->changes, 1);
    // Nothing came, so screens may keep what they show; an announced change, or a song package stored, is a
    // change again.
    Manager()->OnChangeSong();
    Manager()->OnDownloadFinish(ClsArrangement());
    EXPECT_EQ(m_target->nothing, (std::vector<bool> {true, false, false}));
}

TEST_F(DataManagerTest, UnknownPathAndUnsendableRequestAreReportedAndTheQueueGoesOn)
{
    Serve({{"GET /elsewhere/", 200, "[]"}});
    ClsDataManager::Request broken = Get("broken", "/currencies/");
    // A line break inside a header value cannot be sent, so this request fails before it reaches
    // the network. That is why it is missing from the expected request lines and why its message
    // has nothing after "Error; ".
    broken.m_request.setHeader("X-Bad", "line\r\nbreak");
    Manager()->Queue(Get("odd", "/elsewhere/"));
    Manager()->Queue(broken);
    Manager()->Queue(Get("plans", "/plans/"));
    RunQueue();
    const std::vector<std::string> expected = {"GET /elsewhere/ HTTP/1.1", "GET /plans/ HTTP/1.1"};
    // Three were queued and two arrived. Neither the unknown path, answered with 200, nor the
    // request that could not start held up the one behind it, unlike a server error, which drops
    // the rest.
    EXPECT_EQ(Lines(), expected);
    EXPECT_NE(m_log.Text().find("Unknown response /elsewhere/"), std::string::npos);
    EXPECT_NE(m_log.Text().find("Failed to retrieve broken\n\nError; \")"), std::string::npos);
    EXPECT_EQ(m_target->changes, 1);
}

TEST_F(DataManagerTest, PeerCloseMidQueueResendsTheHeadWithItsBodyOnANewConnection)
{
    TempFolder routes;
    WriteFileText(routes.File("routes"), "PUT /clients/7\t200\t0\t{\"id\":7,\"buildVersion\":378}\n"
                                         "GET /plans/\t200\t0\t[]\n");
    // The first connection answers one request, reads the next and closes without a reply. What
    // follows the "|" serves the next connection, which answers from the route file.
    Script({"request", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\n[]", "request", "close", "|",
            "route:" + routes.File("routes")});
    ClsDataManager::Request put;
    put.m_request.method = "PUT";
    put.m_request.host = g_host;
    put.m_request.path = "/clients/7";
    put.m_body = R"({"id":7,"buildVersion":378})";
    Manager()->Queue(Get("countries", "/countries/"));
    Manager()->Queue(put);
    Manager()->Queue(Get("plans", "/plans/"));
    RunQueue();
    const std::vector<std::string> expected = {"GET /countries/ HTTP/1.1", "PUT /clients/7 HTTP/1.1",
                                               "PUT /clients/7 HTTP/1.1", "GET /plans/ HTTP/1.1"};
    EXPECT_EQ(Lines(), expected);
    // Bodies are counted like the request lines: 0 is the countries request, 1 the PUT that got no
    // answer, 2 the same PUT sent again. A resend that kept only the request line would leave this
    // body empty.
    EXPECT_EQ(m_server->RequestBody(2), R"({"id":7,"buildVersion":378})");
    // The reconnect stays invisible to the user: no message is shown, and the screens hear of one
    // finished batch.
    EXPECT_EQ(m_log.Text().find("ClsMessageView::Show"), std::string::npos) << m_log.Text();
    EXPECT_EQ(m_target->changes, 1);
}

TEST_F(DataManagerTest, ServerThatNeverAnswersEndsInOneFailureAfterBoundedReconnects)
{
    Script({"request", "close"});
    Manager()->Queue(Get("plans", "/plans/"));
    Manager()->Queue(Get("countries", "/countries/"));
    RunQueue();
    // One first attempt plus the permitted reconnects, although two requests were queued. The
    // limit thus holds for the queue as a whole; counted afresh for the second request it would
    // give twice as many lines.
    EXPECT_EQ(Lines().size(), static_cast<size_t>(1 + ClsDataManager::s_reconnects_max));
    EXPECT_NE(m_log.Text().find("Connection to Velmora server failed"), std::string::npos);
    EXPECT_EQ(m_target->changes, 1);
}

TEST_F(DataManagerTest, CancelInFlightEmptiesTheQueueAndTellsEachTargetOnce)
{
    Script({"request", "stall"});
    Manager()->Queue(Get("plans", "/plans/"));
    Manager()->Queue(Get("countries", "/countries/"));
    Manager()->Send();
    // Cancel() must meet a request that is already on its way, so the test waits until the server
    // has read it. The server then stalls, which keeps the answer from ending the batch first.
    ASSERT_TRUE(PollUntil([&] { return Lines().size() == 1; }));
    Manager()->Cancel();
    EXPECT_EQ(Manager()->Pending(), 0U);
    // Nothing is polled after Cancel(), so the targets must have been told before it returned. A
    // cancelled batch counts as having brought nothing and shows no message.
    EXPECT_EQ(m_target->changes, 1);
    EXPECT_EQ(m_target->nothing, std::vector<bool> {true});
    EXPECT_EQ(m_log.Text().find("ClsMessageView::Show"), std::string::npos);
}

TEST_F(DataManagerTest, RepliesThatAreNoRecordListLeaveTheTableUntouched)
{
    ASSERT_TRUE(ClsDatabase::GetSingleton()->ExecuteSQL(
        "INSERT INTO Currencies (id, name, format, code) VALUES (900001, 'Euro', 'E', 'eur'), "
        "(900002, 'Pound', 'P', 'gbp')"));
    const std::string before = Column("SELECT group_concat(id) FROM Currencies");
    // Each body is something other than a list of records: empty, an object without an id, an
    // error object, null, a bare string and a list cut short. A true empty list is left out
    // because it may delete rows, which the next test covers.
    for (const char* body : {"", "{}", R"({"error":"Internal"})", "null", "\"text\"", "[{\"id\":"}) {
        Serve({{"GET /currencies/", 200, body}});
        Manager()->Queue(Get("currencies", "/currencies/"));
        RunQueue();
        EXPECT_EQ(Column("SELECT group_concat(id) FROM Currencies"), before) << body;
    }
}

TEST_F(DataManagerTest, EmptyListDeletesOnlyWhatTheRightsCheckAllows)
{
    // Up to five missing rows may go; an empty list against more keeps every row and says so.
    struct Case {
        int stored;
        bool deleted;
    } cases[] = {{2, true}, {6, false}};
    for (const Case& c : cases) {
        // Countries go first because they refer to currencies through idDefaultCurrency. With both
        // tables emptied, the count afterwards is exactly the number stored here.
        ASSERT_TRUE(ClsDatabase::GetSingleton()->ExecuteSQL("DELETE FROM Countries"));
        ASSERT_TRUE(ClsDatabase::GetSingleton()->ExecuteSQL("DELETE FROM Currencies"));
        for (int i = 0; i < c.stored; i++) {
            ClsString sql;
            sql.Format("INSERT INTO Currencies (id, name, format) VALUES (%d, 'C%d', '')", 900001 + i, i);
            ASSERT_TRUE(ClsDatabase::GetSingleton()->ExecuteSQL(sql));
        }
        Serve({{"GET /currencies/", 200, "[]"}});
        Manager()->Queue(Get("currencies", "/currencies/"));
        RunQueue();
        EXPECT_EQ(Column("SELECT count(*) FROM Currencies"), c.deleted ? "0" : std::to_string(c.stored));
        EXPECT_EQ(m_log.Text().find("Failed to download currencies") != std::string::npos, !c.deleted) << c.stored;
    }
}

TEST_F(DataManagerTest, EmptySessionListBacksUpAndSignsOutBeforeAnyCatalogueRequest)
{
    StoreCurrentClient(7);
    SignIn(7);
    Serve({{"GET /sessions/", 200, "[]"}});
    RunChain();
    const std::vector<std::string> expected = {"GET /sessions/ HTTP/1.1"};
    // The chain stops at the session answer: neither the client, the settings nor the catalogue is
    // asked for once the server no longer knows the sign-in.
    EXPECT_EQ(Lines(), expected);
    EXPECT_NE(m_server->Received().find("Cookie: SESSIONID=COOKIEVALUE"), std::string::npos);
    // The backup is written under this prefix before the sign-out removes the session row and the
    // setting, so the state from before can still be found.
    EXPECT_EQ(m_folder.Files("before_logged_out_").size(), 1U);
    EXPECT_NE(m_log.Text().find(strLoggedOutMessage), std::string::npos);
    EXPECT_EQ(Column("SELECT count(*) FROM Sessions"), "0");
    EXPECT_EQ(Setting("session"), "<unset>");
    EXPECT_TRUE(ClsSession::GetCurrentSession()->value.IsEmpty());
    EXPECT_EQ(m_target->changes, 1);
}

TEST_F(DataManagerTest, ErrorObjectInPlaceOfTheSessionListKeepsTheSignIn)
{
    StoreCurrentClient(7);
    SignIn(7);
    Serve({{"GET /sessions/", 200, R"({"error":"busy"})"}, {"GET /clients/7", 200, R"({"id":7})"},
           {"GET /settings/", 200, "{}"}});
    RunChain();
    EXPECT_TRUE(m_folder.Files("before_logged_out_").empty());
    EXPECT_EQ(Setting("session"), "11");
    // Eight requests: the session, the client, the settings and the five catalogue lists. An
    // answer that cannot be read as a list is no proof that the session is gone, so the chain
    // carries on signed in.
    EXPECT_EQ(Lines().size(), 8U);
}

TEST_F(DataManagerTest, MissingClientMovesTheDatabaseAsideAndOffersQuit)
{
    // The question is looked for among this view's modals further down, so the view has to exist
    // before the chain runs.
    ClsInternalView main;
    StoreCurrentClient(7);
    SignIn(7);
    Serve({{"GET /sessions/", 200, R"([{"id":11,"value":"COOKIEVALUE","idUser":5,"idClient":7}])"},
           {"GET /clients/7", 401, "Unauthorized"}});
    RunChain();
    EXPECT_EQ(Lines().size(), 2U);
    // The file is renamed, not deleted: nothing is left at the usual path, and one file with the
    // "client_" prefix holds the old data.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Database()));
    EXPECT_EQ(m_folder.Files("client_").size(), 1U);
    ASSERT_EQ(main.GetModals().GetCount(), 1U);
    auto* sheet = dynamic_cast<ClsQuestionView*>(main.GetModals().GetHead()->m_value.GetData());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(std::string(sheet->Title()), "Error");
    // A search backwards from position 0 can match only at the start, so this checks how the
    // message begins and leaves the rest of its wording free.
    EXPECT_EQ(std::string(sheet->Message()).rfind("Client information missing from Velmora server.", 0), 0U);
    EXPECT_EQ(m_target->changes, 1);
}

TEST_F(DataManagerTest, SettingsReplySetsOnlySharedKeysAndShowsNewsOnce)
{
    StoreCurrentClient(7);
    // A local value the reply tries to overwrite with "-4". Checking that 0.8 survives is stronger
    // than checking that an unset key stays unset.
    ASSERT_TRUE(ClsSettings::GetSingleton()->Set("zoom", 0.8));
    const std::string settings = R"({"news":"Hymn night","data_host":"content.test","allowRegister":1,)"
                                 R"("version":"1","session":"99","zoom":"-4","font":"/etc/passwd",)"
                                 R"("changeLastSychronization":"2099-01-01 00:00:00","custom":"x"})";
    // The second round delivers the same settings again from a new server. News equal to what is
    // already stored must not be shown a second time.
    for (int run = 0; run < 2; run++) {
        Serve({{"GET /settings/", 200, settings}});
        RunChain();
    }
    EXPECT_EQ(Setting("data_host"), "content.test");
    EXPECT_EQ(Setting("allowRegister"), "1");
    EXPECT_EQ(Setting("version"), std::to_string(s_final_schema_version));
    EXPECT_EQ(Setting("session"), "<unset>");
    EXPECT_EQ(Setting("font"), "<unset>");
    EXPECT_EQ(Setting("custom"), "<unset>");
    EXPECT_EQ(Setting("changeLastSychronization"), "<unset>");
    // Only the beginning is compared, since a floating-point number stored as text may carry more
    // digits than 0.8.
    EXPECT_EQ(Setting("zoom").rfind("0.8", 0), 0U);
    const std::string log = m_log.Text();
    const size_t first = log.find("ClsMessageView::Show(\"Hymn night\")");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("ClsMessageView::Show(\"Hymn night\")", first + 1), std::string::npos);
}

TEST_F(DataManagerTest, SettingsThatAreNotAnObjectChangeNothing)
{
    StoreCurrentClient(7);
    // The list even contains the name of a key the server may set, but a name without a value in
    // an object sets nothing.
    Serve({{"GET /settings/", 200, R"(["data_host"])"}});
    RunChain();
    EXPECT_NE(m_log.Text().find("Failed to download settings"), std::string::npos);
    EXPECT_EQ(Setting("data_host"), "<unset>");
}

TEST_F(DataManagerTest, UnreadableNeededRecordsKeepTheNextSynchronisationFull)
{
    // A reply the full synchronisation cannot read fetched nothing: recording the synchronisation as done
    // would leave those records unfetched for good.
    StoreCurrentClient(7);
    SignIn(7);
    ClsSession* session = ClsSession::GetCurrentSession();
    session->m_id = 11;
    // SyncUserData() is called directly here, without the start-up chain that would find the
    // sign-in, so the stored session is loaded into the current one by hand.
    ASSERT_TRUE(session->Load());
    struct Case {
        const char* path;
        const char* body;
        bool recorded;
    } cases[] = {{"GET /songs/?needed=true", "[]", true},
                 {"GET /songs/?needed=true", "[{\"id\":", false},
                 {"GET /songs/?needed=true", R"({"error":"busy"})", false},
                 {"GET /arrangements/?needed=true", "\"text\"", false}};
    for (const Case& c : cases) {
        // A null time asks for a full synchronisation. It is set again in each round because a
        // round that succeeds records a time, which would change what the next one fetches.
        ASSERT_TRUE(ClsChange::SetLastSynchronization(ClsDateTime()));
        // An object without an id is no session list, so this answer leaves the user signed in.
        // The route of the case stands ahead of the general ones and so decides for its path.
        Serve({{"GET /sessions/", 200, "{}"},
               {c.path, 200, c.body},
               {"GET /songs/?needed=true", 200, "[]"},
               {"GET /arrangements/", 200, "[]"},
               {"GET /playlists/", 200, "[]"},
               {"PATCH /changes/", 200, "[]"}});
        Manager()->SyncUserData(true);
        RunQueue();
        // The synchronisation still runs through to its last request after an unreadable reply;
        // only the recording of its time is withheld.
        EXPECT_EQ(Lines().back().rfind("PATCH /changes/", 0), 0U) << ::testing::PrintToString(Lines());
        EXPECT_EQ(!ClsChange::GetLastSynchronization().IsNull(), c.recorded) << c.path << " " << c.body;
    }
}

TEST_F(DataManagerTest, ATargetFreedByAnotherWhileTheyAreToldHearsNothingMore)
{
    // A screen rebuilt on a change may free another screen that listens too.
    struct Freeing : ClsDataManagerTarget {
        std::unique_ptr<CountingTarget>* victim = nullptr;
        void OnDataRequest() override { victim->reset(); }
        void OnDataChange() override { victim->reset(); }
    };
    for (bool change : {false, true}) {
        Freeing freeing;
        auto victim = std::make_unique<CountingTarget>();
        freeing.victim = &victim;
        if (change)
            Manager()->NotifyDataChange();
        else
            Manager()->NotifyDataRequest();
        EXPECT_EQ(victim, nullptr);
        // The target that stays is told exactly once in each round: freeing a neighbour during the
        // notification must neither skip it nor tell it twice.
        EXPECT_EQ(m_target->changes + m_target->requests, 1) << change;
        m_target->changes = m_target->requests = 0;
    }
}

TEST_F(DataManagerTest, SignInAnswerWithoutAUserOrCookieIsAFailedSignIn)
{
    // Stored, such a session would count as signed in, and the form would refuse every later sign-in.
    StoreCurrentClient(7);
    // Three ways to be incomplete: neither user nor cookie, a user without a cookie, and a cookie
    // with user 0. Each arrives with status 200, so the refusal has to come from the contents.
    for (const char* body : {R"({"id":77})", R"([{"id":77,"idUser":5}])", R"({"id":77,"value":"C0","idUser":0})"}) {
        Serve({{"POST /sessions/", 200, body}});
        ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
        form->Init(false);
        form->m_email.SetText("ann@example.org");
        form->m_password.SetText("secret");
        form->OnButton(form->m_ok.GetThis());
        // Both conditions are needed. The request line shows that the form's request reached the
        // server, and IsSending() turning false shows that its answer has been dealt with.
        ASSERT_TRUE(PollUntil([&] { return !Lines().empty() && !form->IsSending(); })) << body;
        EXPECT_EQ(Column("SELECT count(*) FROM Sessions"), "0") << body;
        EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, 0) << body;
        EXPECT_EQ(Setting("session"), "<unset>") << body;
        EXPECT_NE(m_log.Text().find("Login failed"), std::string::npos) << body;
        // The form is a singleton, so it is freed for the next body to start with a new one, and
        // the current session is emptied for the same reason.
        ClsUserLoginView::Free();
        ClsSession::SetCurrentSession(ClsSession());
    }
}

TEST(ReplyParserTest, CollectsRecordsByTheReplyShape)
{
    TestDatabase db;
    struct Case {
        const char* body;
        bool ok;
        // Each record adds its id and name without a separator. In the third case the null id and
        // the missing id are passed over, leaving "5C"; in the fourth the later record with the
        // same id replaces the earlier, giving "5B".
        const char* ids;   // the collection's ids and names after the parse
    } cases[] = {
        {"[]", true, ""},
        {R"({"id":4,"name":"A"})", true, "4A"},
        {R"([{"id":null,"name":"A"},{"name":"B"},{"id":5,"name":"C"}])", true, "5C"},
        {R"([{"id":5,"name":"A"},{"id":5,"name":"B"}])", true, "5B"},
        {"", false, ""},
        {"{}", false, ""},
        {R"({"error":"Bad Request"})", false, ""},
        {"not json", false, ""},
    };
    for (const Case& c : cases) {
        ClsCountrySet set;
        ClsHttpResponse response;
        // The result separates "nothing there" from "unreadable": "[]" succeeds with no records,
        // while "{}" and the error object fail. The callers depend on this, since an empty list
        // may delete rows or sign the user out.
        EXPECT_EQ(ClsReply::Parse<ClsCountry>(set, &response, c.body), c.ok) << c.body;
        std::string ids;
        set.ForEach([&](ClsCountry& country) {
            ids += std::to_string(country.m_id) + static_cast<const char*>(country.name);
            return true;
        });
        EXPECT_EQ(ids, c.ids) << c.body;
    }
}

} // namespace
