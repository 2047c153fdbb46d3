// The server's REST answers on a real server-mode database file: the generic handling as a table of
// method × path × rights over a small record class of owned notes, sign-in and sign-out with the
// SESSIONID cookie, the "best" currency and country, the published settings, account checks and password
// resets.
#include "client.h"
#include "emailer.h"
#include "jsonParser.h"
#include "passwordReset.h"
#include "price.h"
#include "report.h"
#include "listenerClient.h"
#include "restListener.h"
#include "restServer.h"
#include "session.h"
#include "settings.h"
#include "socket.h"
#include "tablePermission.h"
#include "childProcess.h"
#include "smtpServer.h"
#include "support.h"
#include "testPki.h"
#include "test_database.h"
#include "user.h"

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {


// JSON text with every object's members in name order, so that answers compare whatever order the
// printer keeps members in.
std::string Sorted(const ClsJson& json)
{
    // Arrays keep their order, since the order of records is part of an answer; just object
    // members are sorted. The result is for comparing and is not JSON: {"text":"x","id":1} becomes
    // {id:1,text:x}.
    if (json.GetType() == ClsJson::eArray) {
        std::string text = "[";
        for (unsigned long i = 0; i < json.GetCount(); ++i)
            text += (i > 0 ? "," : "") + Sorted(json[i]);
        return text + "]";
    }
    if (json.GetType() != ClsJson::eObject)
        return Text(json.GetString(false));
    std::map<std::string, std::string> members;
    // GetMap() is called on a copy because json is const. The std::map then puts the members in
    // name order.
    ClsJson copy(json);
    auto& map = copy.GetMap();
    for (auto* node = map.GetFirst(); node != nullptr; map.GetNext(node))
        members[Text(node->m_key)] = Sorted(node->m_value);
    std::string text = "{";
    // A length above 1 means something already follows the opening brace, so a comma is due.
    for (const auto& [name, value] : members)
        text += (text.size() > 1 ? "," : "") + name + ":" + value;
    return text + "}";
}

// Text that does not parse comes back with a prefix instead of failing here, so the caller's
// comparison fails and shows the text itself.
std::string Sorted(const std::string& text)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    return parser.Parse(text.c_str(), json, error) ? Sorted(json) : "not JSON: " + text;
}

// A note owned by a user: only its owner may change it. Its set loads every note, so only the rights
// keep one user's notes from another.
class ClsNote : public ClsDataObject<ClsNote> {
public:
    // The check for 0 matters because a signed-out session also has idUser 0; without it, a note
    // with no owner could be changed by a caller who is not signed in.
    bool canChange() const override { return idUser != 0 && idUser == ClsSession::GetCurrentSession()->idUser; }
    // Lists the query parameters a request may filter by. A name outside this list, such as
    // "owner" in the table below, makes the request a 400 instead of being ignored.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
    {
        return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                                {"idUser", ClsFilterForm::eEquals},
                                                {"text", ClsFilterForm::eContains}});
    }

    long long idUser = 0;
    ClsString text;

    static const ClsDataTable<ClsNote> s_table;
};

// The column names must match the CREATE TABLE Notes statement in the fixture. id is not listed,
// although requests and answers carry it.
const ClsDataTable<ClsNote> ClsNote::s_table("Notes", {
    {"idUser", &ClsNote::idUser},
    {"text", &ClsNote::text},
});

// Adds nothing of its own, so the tests on it show what the generic set and HandleRestRequest do
// by themselves.
class ClsNoteSet : public ClsDataObjectSet<ClsNote> {};

// The same ids are written out as 1 and 2 in the SQL and JSON texts of the tests, so they cannot
// be changed here alone.
constexpr long long s_ann = 1;
constexpr long long s_bob = 2;

// One request's outcome in plain strings. Call() fills it from the response and the body text;
// response is kept because header() searches it on demand.
struct Answer {
    int status = 0;
    std::string reason;
    std::string body;
    // The header's whole text (a cookie's sub-values joined); "-" when there is none.
    std::string header(const char* name) const
    {
        for (auto* node = response.headers.GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value.name == name)
                return Text(node->m_value.GetText());
        }
        return "-";
    }
    ClsHttpResponse response;
};

// path is what follows the collection's own route: "" addresses the collection, "1" the record
// with that id.
ClsHttpRequest Request(const char* method, const char* path, std::initializer_list<ClsHttpParameter> parameters = {})
{
    ClsHttpRequest request;
    request.method = method;
    request.path = path;
    for (const ClsHttpParameter& parameter : parameters)
        request.parameters.AddTail(parameter);
    return request;
}

// A handler returns true for refusals too: a 403 or 404 is an answer like any other and is told by
// the status. Accepts any callable with these four parameters, which lets the helpers below wrap
// different sets.
template <class Handler>
Answer Call(Handler handler, const ClsHttpRequest& request, const char* body = "")
{
    Answer answer;
    ClsString responseBody;
    EXPECT_TRUE(handler(request, ClsString(body), answer.response, responseBody));
    answer.status = answer.response.status;
    answer.reason = Text(answer.response.reason);
    answer.body = Text(responseBody);
    return answer;
}

// A new set is made for each request, so rows loaded for one request cannot show up in the next.
Answer Notes(const ClsHttpRequest& request, const char* body = "")
{
    return Call([](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
        ClsNoteSet set;
        return HandleRestRequest(set, r, b, response, out);
    }, request, body);
}

// Sign-in, sign-out and session listing go through here. A request may replace the current
// session, which then stays in force for the following requests of the same test.
Answer Sessions(const ClsHttpRequest& request, const char* body = "")
{
    return Call([](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
        return ClsSessionSet().ProcessRequest(r, b, response, out);
    }, request, body);
}

// Base of the reset, listener and report fixtures too: a database in server mode with two
// accounts, Ann and Bob, three currencies, two countries and an empty Notes table. Tests start
// signed out and choose their caller with SignInAs() or by sending a sign-in.
class RestServerTest : public ::testing::Test {
protected:
    RestServerTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only: nothing here tests durability
        db.Get().SetKey("0123456789abcdef");
        db.Get().SetClientId(7);
        db.Get().UseLastIdPointers(false);
        // The account tables as an installation has them (the server's own steps reach into tables of
        // other parts), then the server's Resets.
        for (long v = 0; v < 69; ++v) {
            EXPECT_TRUE(ClsUser::Upgrade(v, v + 1) && ClsClient::Upgrade(v, v + 1) && ClsSession::Upgrade(v, v + 1) &&
                        ClsCurrency::Upgrade(v, v + 1) && ClsCountry::Upgrade(v, v + 1));
        }
        // The account tables were brought up to version 69 with the server mode off; the Resets
        // steps from 31 to 34 need it on to build the server's own table.
        ClsDataObjectBase::setServer(true);
        EXPECT_TRUE(ClsReset::Upgrade(31, 32) && ClsReset::Upgrade(32, 33) && ClsReset::Upgrade(33, 34));
        db.Run("CREATE TABLE Notes (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,text TEXT NOT NULL)");
        // The language test counts on these rows: the United States and the United Kingdom have
        // both a currency and a country, Australia has a currency alone.
        db.Run("INSERT INTO Currencies (id, name, format) VALUES (1, 'US Dollar', ''), (2, 'Pound', ''), "
               "(3, 'Australian Dollar', '')");
        db.Run("INSERT INTO Countries (id, name, idDefaultCurrency) VALUES (1, 'United States', 1), (2, 'United Kingdom', 2)");
        AddUser(s_ann, "ann@example.org", "hymns123");
        AddUser(s_bob, "bob@example.org", "psalms456");
        SignInAs(0);
    }
    // Puts back the process-wide state that the test changed: session, settings, mailer and server
    // mode. db is a member and is still there while this body runs.
    ~RestServerTest() override
    {
        ClsSession::SetCurrentSession(ClsSession());
        ClsSettings::Free();
        ClsEmailer::Free();
        ClsDataObjectBase::setServer(false);
    }

    // Inserts the row directly in SQL, with the password hashed under a fresh salt and the address
    // lowered and encrypted. No currency is set, which is why tests that update such an account
    // first give it one. A failed assertion returns from this function without ending the test.
    void AddUser(long long id, const char* email, const char* password)
    {
        ClsUser user;
        user.m_id = id;
        user.email = email;
        user.name = "Member";
        user.salt = ClsUser::generateSalt();
        user.password = ClsUser::encryptPassword(password, user.salt);
        user.maxClients = 3;
        ClsRecordset insert;
        ASSERT_TRUE(insert.Prepare("INSERT INTO Users(id, email, password, salt, name, stripeID, maxClients) "
                                   "VALUES(?, encrypt(lower(?)), ?, ?, encrypt(?), '', 3)"));
        ASSERT_TRUE(insert.Bind(0, id) && insert.Bind(1, user.email) && insert.Bind(2, user.password) &&
                    insert.Bind(3, user.salt) && insert.Bind(4, user.name) && insert.Execute(true));
    }

    // Enough for checks on the user's id. The session has no id or token of its own, so tests
    // about cookies or about ending a session use real rows instead.
    static void SignInAs(long long idUser)
    {
        ClsSession session;
        session.idUser = idUser;
        ClsSession::SetCurrentSession(session);
    }

    // Restores the same two rows, one per user, so that no case depends on what an earlier one
    // changed or deleted.
    void SeedNotes()
    {
        db.Run("DELETE FROM Notes");
        db.Run("INSERT INTO Notes VALUES (1, 1, 'ann first'), (2, 2, 'bob first')");
    }

    // Gives the first column of the first row. "none" stands both for no row and for SQL that does
    // not compile.
    std::string Query(const char* sql)
    {
        ClsRecordset recordset;
        ClsString value;
        if (!recordset.Prepare(sql) || !recordset.GetNextRow(true))
            return "none";
        recordset.GetColumn(0, value);
        return Text(value);
    }

    TestDatabase db;
};

// One request and what must hold afterwards. check reads the database as well as the answer, so a
// refusal that still changed a row is caught. parameters refers to an array that lives as long as
// the case table; copying a case does not copy its elements.
struct RestCase {
    const char* method;
    const char* path;
    std::initializer_list<ClsHttpParameter> parameters;
    const char* body;
    int status;
    const char* reason;
    const char* answer;        // the whole response body; null: not compared
    const char* cacheControl;  // "-": none
    const char* check;         // SQL whose first value is compared after the request
    const char* checked;
};

TEST_F(RestServerTest, AnswersMethodsOnCollectionsAndRecordsByTheStoredRowsRights)
{
    // Changing a record needs rights on both the stored row and the new one: Ann can neither take
    // over note 2 by naming herself as owner nor give note 1 to Bob. An id in the body that
    // differs from the path is a 400. For a collection PUT the filter sets the scope: with
    // idUser=1 Bob's note is not loaded and stays, while without a filter it would have to be
    // deleted, hence the 403.
    const RestCase cases[] = {
        {"GET", "", {}, "", 200, "OK", "[{\"id\":1,\"idUser\":1,\"text\":\"ann first\"},{\"id\":2,\"idUser\":2,\"text\":\"bob first\"}]",
         "no-cache", "SELECT COUNT(*) FROM Notes", "2"},
        {"GET", "", {{"text", "bob"}}, "", 200, "OK", "[{\"id\":2,\"idUser\":2,\"text\":\"bob first\"}]", "no-cache",
         "SELECT COUNT(*) FROM Notes", "2"},
        {"GET", "", {{"owner", "1"}}, "", 400, "Bad Request", "Bad Request", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"POST", "", {}, "{\"idUser\":1,\"text\":\"new\"}", 200, "OK", nullptr, "no-cache",
         "SELECT COUNT(*) FROM Notes WHERE text = 'new' AND idUser = 1", "1"},
        {"POST", "", {}, "{\"idUser\":2,\"text\":\"forged\"}", 403, "Forbidden", "Forbidden", "-",
         "SELECT COUNT(*) FROM Notes", "2"},
        {"POST", "", {}, "{not json", 400, "Bad Request", "Bad Request", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"DELETE", "", {}, "", 403, "Forbidden", "Forbidden", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"HEAD", "", {}, "", 400, "Bad Request", "Bad Request", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"TRACE", "", {}, "", 400, "Bad Request", "Bad Request", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"OPTIONS", "", {}, "", 200, "OK", "", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"GET", "1", {}, "", 200, "OK", "{\"id\":1,\"idUser\":1,\"text\":\"ann first\"}", "no-cache",
         "SELECT COUNT(*) FROM Notes", "2"},
        {"GET", "2/extra", {}, "", 200, "OK", "{\"id\":2,\"idUser\":2,\"text\":\"bob first\"}", "no-cache",
         "SELECT COUNT(*) FROM Notes", "2"},
        {"GET", "99", {}, "", 404, "Not Found", "Not Found", "no-cache", "SELECT COUNT(*) FROM Notes", "2"},
        {"GET", "abc", {}, "", 400, "Bad Request", "Bad Request", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"POST", "1", {}, "", 405, "Method Not Allowed", "Method Not Allowed", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"HEAD", "1", {}, "", 405, "Method Not Allowed", "Method Not Allowed", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"PUT", "1", {}, "{\"id\":1,\"idUser\":1,\"text\":\"changed\"}", 200, "OK",
         "{\"id\":1,\"idUser\":1,\"text\":\"changed\"}", "-", "SELECT text FROM Notes WHERE id = 1", "changed"},
        {"PUT", "1", {}, "{\"id\":2,\"idUser\":1,\"text\":\"changed\"}", 400, "Bad Request", "Bad Request", "-",
         "SELECT text FROM Notes WHERE id = 2", "bob first"},
        // The body names the caller as owner, but the stored row is someone else's.
        {"PUT", "2", {}, "{\"id\":2,\"idUser\":1,\"text\":\"taken over\"}", 403, "Forbidden", "Forbidden", "-",
         "SELECT text || idUser FROM Notes WHERE id = 2", "bob first2"},
        {"PUT", "1", {}, "{\"id\":1,\"idUser\":2,\"text\":\"given away\"}", 403, "Forbidden", "Forbidden", "-",
         "SELECT idUser FROM Notes WHERE id = 1", "1"},
        {"PUT", "99", {}, "{\"id\":99,\"idUser\":1,\"text\":\"x\"}", 404, "Not Found", "Not Found", "-",
         "SELECT COUNT(*) FROM Notes", "2"},
        {"PATCH", "1", {}, "{\"text\":\"patched\"}", 200, "OK", "{\"id\":1,\"idUser\":1,\"text\":\"patched\"}",
         "no-cache", "SELECT text || idUser FROM Notes WHERE id = 1", "patched1"},
        {"PATCH", "2", {}, "{\"text\":\"patched\"}", 403, "Forbidden", "Forbidden", "-",
         "SELECT text FROM Notes WHERE id = 2", "bob first"},
        {"PATCH", "1", {}, "{\"idUser\":2}", 403, "Forbidden", "Forbidden", "-", "SELECT idUser FROM Notes WHERE id = 1",
         "1"},
        {"PATCH", "1", {}, "{\"id\":2}", 400, "Bad Request", "Bad Request", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"PATCH", "1", {}, "[1]", 500, "Internal Server Error", "Internal Server Error", "-",
         "SELECT COUNT(*) FROM Notes", "2"},
        {"DELETE", "2", {}, "", 403, "Forbidden", "Forbidden", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"DELETE", "1", {}, "", 200, "OK", "", "-", "SELECT COUNT(*) FROM Notes", "1"},
        {"DELETE", "99", {}, "", 404, "Not Found", "Not Found", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"OPTIONS", "1", {}, "", 200, "OK", "", "-", "SELECT COUNT(*) FROM Notes", "2"},
        // Collection PUT and PATCH synchronise the loaded rows with the body.
        {"PUT", "", {{"idUser", "1"}}, "[{\"id\":1,\"idUser\":1,\"text\":\"x\"},{\"idUser\":1,\"text\":\"added\"}]", 200,
         "OK", nullptr, "-", "SELECT group_concat(text) FROM (SELECT text FROM Notes ORDER BY text)", "added,bob first,x"},
        {"PUT", "", {}, "[{\"id\":1,\"idUser\":1,\"text\":\"x\"}]", 403, "Forbidden", "Forbidden", "-",
         "SELECT COUNT(*) FROM Notes", "2"},
        {"PUT", "", {}, "{\"id\":1}", 400, "Bad Request", "Bad Request", "-", "SELECT COUNT(*) FROM Notes", "2"},
        {"PATCH", "", {{"idUser", "1"}}, "[{\"id\":1,\"idUser\":1,\"text\":\"y\"}]", 200, "OK",
         "[{\"id\":1,\"idUser\":1,\"text\":\"y\"}]", "no-cache", "SELECT text FROM Notes WHERE id = 1", "y"},
        {"PATCH", "", {}, "[{\"id\":2,\"idUser\":2,\"text\":\"y\"}]", 403, "Forbidden", "Forbidden", "-",
         "SELECT text FROM Notes WHERE id = 2", "bob first"},
        {"PATCH", "", {{"nope", "1"}}, "[]", 401, "Bad Request", "Bad Request", "-", "SELECT COUNT(*) FROM Notes", "2"},
    };
    // One caller for the whole table: note 1 is hers, note 2 is not, and note 99 does not exist.
    SignInAs(s_ann);
    for (const RestCase& test : cases) {
        SCOPED_TRACE(std::string(test.method) + " '" + test.path + "' " + test.body);
        SeedNotes();
        ClsHttpRequest request = Request(test.method, test.path, test.parameters);
        Answer answer = Notes(request, test.body);
        EXPECT_EQ(answer.status, test.status);
        EXPECT_EQ(answer.reason, test.reason);
        // A successful answer with a body is compared as JSON, whatever its member order. Refusals
        // and empty bodies are no JSON and are compared as they are.
        if (test.answer != nullptr && answer.status == 200 && *test.answer != 0) {
            // The explicit std::string picks the overload that parses text.
            EXPECT_EQ(Sorted(answer.body), Sorted(std::string(test.answer)));
        } else if (test.answer != nullptr) {
            EXPECT_EQ(answer.body, test.answer);
        }
        EXPECT_EQ(answer.header("Cache-Control"), test.cacheControl);
        EXPECT_EQ(Query(test.check), test.checked);
        // Just a 200 that carries records has a content type; OPTIONS and DELETE succeed with an
        // empty body.
        bool json = answer.status == 200 && test.method != std::string("OPTIONS") && test.method != std::string("DELETE");
        EXPECT_EQ(answer.header("Content-Type"), json ? "application/json" : "-");
    }
}

TEST_F(RestServerTest, OptionsListAllowedMethodsAndCollectionSyncDeletesAtMostFive)
{
    SignInAs(s_ann);
    // A collection allows POST but not DELETE, a record the reverse. Note 7 does not exist, so the
    // list is given without loading the record.
    EXPECT_EQ(Notes(Request("OPTIONS", "")).header("Allow"), "GET, HEAD, POST, PUT, PATCH, OPTIONS, TRACE");
    EXPECT_EQ(Notes(Request("OPTIONS", "7")).header("Allow"), "GET, HEAD, PUT, PATCH, DELETE, OPTIONS, TRACE");

    db.Run("DELETE FROM Notes");
    // All six notes are Ann's, so her rights cannot be the reason for the refusal that follows;
    // the number of deletions is.
    for (int i = 1; i <= 6; ++i)
        db.Run(("INSERT INTO Notes VALUES (" + std::to_string(i) + ", 1, 'n')").c_str());
    // An empty array asks for every loaded note to be deleted. Six are over the limit of five, and
    // the refusal comes before the first deletion: six rows remain. With five the same request
    // empties the table.
    Answer six = Notes(Request("PUT", "", {{"idUser", "1"}}), "[]");
    EXPECT_EQ(six.status, 403);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Notes"), "6");
    db.Run("DELETE FROM Notes WHERE id = 6");
    Answer five = Notes(Request("PUT", "", {{"idUser", "1"}}), "[]");
    EXPECT_EQ(five.status, 200);
    EXPECT_EQ(five.body, "[]");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Notes"), "0");
}

// Being signed in makes no difference here. Each way of writing is tried, on the collection and on
// a record, and the names read at the end show that no row was added, renamed or removed.
TEST_F(RestServerTest, ServerRefusesEveryChangeOfCurrencies)
{
    SignInAs(s_ann);
    // The outer lambda takes a request and body; the inner one gives Call() the four-parameter
    // form it expects.
    auto currencies = [](const ClsHttpRequest& request, const char* body) {
        return Call([](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
            return ClsCurrencySet().ProcessRequest(r, b, response, out);
        }, request, body);
    };
    EXPECT_EQ(currencies(Request("POST", ""), "{\"name\":\"Euro\"}").status, 403);
    EXPECT_EQ(currencies(Request("PUT", "1"), "{\"id\":1,\"name\":\"Euro\",\"format\":\"\"}").status, 403);
    EXPECT_EQ(currencies(Request("PATCH", "1"), "{\"name\":\"Euro\"}").status, 403);
    EXPECT_EQ(currencies(Request("DELETE", "1"), "").status, 403);
    EXPECT_EQ(currencies(Request("PATCH", ""), "[{\"name\":\"Euro\"}]").status, 403);
    EXPECT_EQ(Query("SELECT group_concat(name) FROM Currencies"), "US Dollar,Pound,Australian Dollar");
}

TEST_F(RestServerTest, ListingsMarkTheCurrencyAndCountryOfTheCallersLanguage)
{
    struct LanguageCase {
        bool currencies;
        const char* language;   // null: no header
        const char* path;
        const char* best;       // the id marked, "" for none, null when the body has no "best" at all
    };
    // The region of the language header picks the row: "en-GB" marks the Pound, id 2. A region in
    // small letters, a missing header or a region without a row leaves "best" out altogether, as
    // does a request for one record.
    const LanguageCase cases[] = {
        {true, "en-GB,en;q=0.8,de", "", "2"},
        {true, "en-gb", "", nullptr},
        {true, nullptr, "", nullptr},
        {true, "en-AU", "", "3"},
        {true, "en-GB", "2", nullptr},
        {false, "en-AU", "", nullptr},
        {false, "en-US", "", "1"},
    };
    for (const LanguageCase& test : cases) {
        SCOPED_TRACE(std::string(test.language != nullptr ? test.language : "(none)") + " " + test.path);
        ClsHttpRequest request = Request("GET", test.path);
        if (test.language != nullptr)
            request.setHeader("Accept-Language", test.language);
        // Both sets run on the same request, so one table of cases covers currencies and
        // countries.
        Answer answer = Call([&](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
            return test.currencies ? ClsCurrencySet().ProcessRequest(r, b, response, out)
                                   : ClsCountrySet().ProcessRequest(r, b, response, out);
        }, request);
        ASSERT_EQ(answer.status, 200);
        // The whole text is searched, so "best" set to false would fail here too.
        if (test.best == nullptr) {
            EXPECT_EQ(answer.body.find("best"), std::string::npos) << answer.body;
            continue;
        }
        ClsJsonParser parser;
        ClsJson json;
        ClsString error;
        ASSERT_TRUE(parser.Parse(answer.body.c_str(), json, error)) << answer.body;
        std::string marked;
        // The ids of all marked rows are strung together: two marks, say on 2 and 3, would read
        // "23" and fail, so this also checks that just one row is marked.
        for (unsigned long i = 0; i < json.GetCount(); ++i) {
            if (json[i]["best"].GetType() == ClsJson::eBool && json[i]["best"].GetBoolean())
                marked += std::to_string(json[i]["id"].GetInteger());
        }
        EXPECT_EQ(marked, test.best) << answer.body;
    }
}

TEST_F(RestServerTest, SignInChecksTheCredentialsAndSetsTheCookie)
{
    // The one installation known to the server. Its id, 40, is what a sign-in may name in the
    // client header.
    db.Run("INSERT INTO Clients (id, name, buildVersion, databaseVersion) VALUES (40, 'Laptop', 378, 69)");
    struct SignInCase {
        const char* email;
        const char* password;
        const char* client;
        int status;
        const char* reason;
        long long idClient;
    };
    // Credentials travel in request headers. The address matches whatever its case. A client that
    // is unknown, blank or not a number does not stop the sign-in; the session merely has no
    // installation. The reason phrase tells a wrong password from an unknown address.
    const SignInCase cases[] = {
        {"ann@example.org", "hymns123", "40", 200, "OK", 40},
        {"Ann@Example.org", "hymns123", "", 200, "OK", 0},
        {"ann@example.org", "hymns123", "41", 200, "OK", 0},
        // A name is no installation: the session has none, and no client row is made for it.
        {"ann@example.org", "hymns123", "Church PC", 200, "OK", 0},
        {"ann@example.org", "wrong", "40", 400, "Incorrect password", 0},
        {"carol@example.org", "hymns123", "40", 400, "Email address not found", 0},
        {"", "hymns123", "40", 400, "Email address cannot be blank", 0},
    };
    for (const SignInCase& test : cases) {
        SCOPED_TRACE(std::string(test.email) + " " + test.password + " " + test.client);
        ClsHttpRequest request = Request("POST", "");
        request.setHeader("email", test.email);
        request.setHeader("password", test.password);
        request.setHeader("client", test.client);
        Answer answer = Sessions(request);
        EXPECT_EQ(answer.status, test.status);
        EXPECT_EQ(answer.reason, test.reason);
        // Read after the request, because the sign-in itself replaces the current session.
        const ClsSession* current = ClsSession::GetCurrentSession();
        std::string cookie = answer.header("Set-Cookie");
        if (test.status == 200) {
            EXPECT_EQ(current->idUser, s_ann);
            EXPECT_EQ(current->idClient, test.idClient);
            EXPECT_EQ(Text(current->value).size(), 20u);
            // rfind with position 0 matches at the start alone, so this tests that the cookie
            // begins with the new session's token.
            EXPECT_EQ(cookie.rfind("SESSIONID=" + Text(current->value) + ";", 0), 0u) << cookie;
            ClsJsonParser parser;
            ClsJson json;
            ClsString error;
            ASSERT_TRUE(parser.Parse(answer.body.c_str(), json, error)) << answer.body;
            EXPECT_EQ(json["idUser"].GetInteger(), s_ann);
            EXPECT_EQ(Text(json["user"]["email"].GetString(false)), "ann@example.org");
            EXPECT_EQ(answer.header("Cache-Control"), "no-cache");
        } else {
            EXPECT_EQ(answer.body, test.reason);
            // The previous case may have signed Ann in, so an id of 0 shows that a failed sign-in
            // also drops the session that was current before it.
            EXPECT_EQ(current->m_id, 0);
            // An empty value followed by the semicolon makes the browser's cookie blank.
            EXPECT_EQ(cookie.rfind("SESSIONID=;", 0), 0u) << cookie;
        }
        EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Clients"), "1");
    // Four of the seven cases succeed and each leaves a row. Sessions without an installation do
    // not replace one another.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Sessions"), "4");

    // A POST to one session checks the credentials, then is not allowed, and clears the cookie.
    ClsHttpRequest toRecord = Request("POST", "5");
    toRecord.setHeader("email", "ann@example.org");
    toRecord.setHeader("password", "hymns123");
    Answer refused = Sessions(toRecord);
    EXPECT_EQ(refused.status, 405);
    // The credentials were accepted before the method was refused, so the user id is set although
    // the answer is a 405.
    EXPECT_EQ(ClsSession::GetCurrentSession()->idUser, s_ann);
    EXPECT_EQ(refused.header("Set-Cookie").rfind("SESSIONID=;", 0), 0u);
}

TEST_F(RestServerTest, SignOutEndsTheAccountsInstallationsOrOneSession)
{
    db.Run("INSERT INTO Clients (id, name, buildVersion, databaseVersion) VALUES (40, 'Laptop', 378, 69), "
           "(41, 'Tablet', 378, 69)");
    // Ann has sessions on installations 40 and 41 and one without an installation; Bob shares
    // installation 40. The values are in column order: id, token, user, installation, timeout.
    db.Run("INSERT INTO Sessions VALUES (1, 'AAAAAAAAAAAAAAAAAAAA', 1, 40, '2030-01-01 00:00:00'), "
           "(2, 'BBBBBBBBBBBBBBBBBBBB', 1, 41, '2030-01-01 00:00:00'), "
           "(3, 'CCCCCCCCCCCCCCCCCCCC', 1, NULL, '2030-01-01 00:00:00'), "
           "(4, 'DDDDDDDDDDDDDDDDDDDD', 2, 40, '2030-01-01 00:00:00')");

    // Finds the session by its token, as a request's cookie would, so the current session is the
    // stored row 3 with its id.
    ASSERT_TRUE(ClsSession::SetCurrentSessionWithValue("CCCCCCCCCCCCCCCCCCCC"));
    // Session 4 is Bob's. To Ann it does not exist, so the answer is 404 and not 403.
    Answer other = Sessions(Request("DELETE", "4"));
    EXPECT_EQ(other.status, 404);
    Answer one = Sessions(Request("DELETE", "3"));
    EXPECT_EQ(one.status, 200);
    // Deleting the session in use also signs the caller out in memory and blanks the cookie.
    EXPECT_EQ(ClsSession::GetCurrentSession()->m_id, 0);
    EXPECT_EQ(one.header("Set-Cookie").rfind("SESSIONID=;", 0), 0u);

    ASSERT_TRUE(ClsSession::SetCurrentSessionWithValue("AAAAAAAAAAAAAAAAAAAA"));
    // A DELETE on the collection ends the caller's sessions on installations, here 1 and 2. No
    // cookie is sent with this answer.
    Answer everywhere = Sessions(Request("DELETE", ""));
    EXPECT_EQ(everywhere.status, 200);
    EXPECT_EQ(everywhere.header("Set-Cookie"), "-");
    // Bob's session stays although it is on installation 40, the same as the one Ann was using.
    EXPECT_EQ(Query("SELECT group_concat(id) FROM Sessions"), "4");
}

TEST_F(RestServerTest, SettingsPublishTheSharedKeysOnly)
{
    // The process-wide settings object, which the fixture's destructor frees. Values set here are
    // therefore gone for the next test.
    ClsSettings* settings = ClsSettings::GetSingleton();
    auto get = [&](const char* method, const char* path) {
        return Call([&](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
            return settings->ProcessRequest(r, b, response, out);
        }, Request(method, path));
    };
    // With nothing set the listing is an empty object, not an error.
    EXPECT_EQ(get("GET", "").body, "{}");
    // Quote, backslash and line feed would break the JSON if they were written unescaped; they
    // must come back unchanged after parsing.
    ASSERT_TRUE(settings->Set("news", "Say \"hello\"\\\n"));
    ASSERT_TRUE(settings->Set("allowRegister", 1L));
    ASSERT_TRUE(settings->Set("email_server", "smtp.example.org"));
    ASSERT_TRUE(settings->Set("email_username", "mailer"));
    ASSERT_TRUE(settings->Set("version", 69L));

    Answer all = get("GET", "");
    EXPECT_EQ(all.status, 200);
    EXPECT_EQ(all.header("Content-Type"), "application/json");
    EXPECT_EQ(all.header("Cache-Control"), "-");
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    ASSERT_TRUE(parser.Parse(all.body.c_str(), json, error)) << all.body;
    // Five keys are set and two are published. The mail server, its user name and the version stay
    // on the server.
    EXPECT_EQ(json.GetMap().GetCount(), 2u) << all.body;
    EXPECT_EQ(Text(json["news"].GetString(false)), "Say \"hello\"\\\n");
    // A number is kept as text, so 1L is published as the string "1".
    EXPECT_EQ(Text(json["allowRegister"].GetString(false)), "1");

    // One key is answered as plain text: the raw value with its quote and line feed, without JSON
    // escapes.
    Answer one = get("HEAD", "news");
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.header("Content-Type"), "text/plain");
    EXPECT_EQ(one.body, "Say \"hello\"\\\n");
    // A key that is set but not published and a key that has no value get the same 404, so the
    // answer does not tell which of them exist. data_host belongs to the second kind here.
    for (const char* hidden : {"email_server", "email_password", "version", "data_host"}) {
        Answer refused = get("GET", hidden);
        EXPECT_EQ(refused.status, 404) << hidden;
        EXPECT_EQ(refused.body, "Not Found") << hidden;
    }
    // Settings can be read over REST but not written.
    Answer put = get("PUT", "");
    EXPECT_EQ(put.status, 400);
    EXPECT_EQ(put.body, "Bad Request");
}

TEST_F(RestServerTest, ValidateChecksTheFieldsInOrder)
{
    struct ValidateCase {
        const char* name;
        const char* email;
        const char* password;
        long long idCurrency;
        const char* error;   // null: valid
    };
    // Each case passes the checks of the cases before it and fails at the next one, which fixes
    // the order of the messages. Five characters are too few for a password and six are enough;
    // "a@b" already counts as an address.
    const ValidateCase cases[] = {
        {"", "a@b", "secret", 1, "Please enter a name"},
        {"Ann", "", "secret", 1, "Please enter an email address"},
        {"Ann", "ab", "secret", 1, "Please enter a valid email address"},
        {"Ann", "a @b", "secret", 1, "Please enter a valid email address without any spaces"},
        {"Ann", "a@b", "", 1, "Please enter a password"},
        {"Ann", "a@b", "12345", 1, "Please ensure password is at least 6 chararcters long"},
        {"Ann", "a@b", "123456", 0, "Please select a currency"},
        {"Ann", "a@b", "123456", 1, nullptr},
    };
    for (const ValidateCase& test : cases) {
        // A new object per case, so m_error cannot be left over from the one before.
        ClsUser user;
        user.name = test.name;
        user.email = test.email;
        user.password = test.password;
        user.idCurrency = test.idCurrency;
        EXPECT_EQ(user.Validate(), test.error == nullptr) << test.email << " " << test.password;
        if (test.error != nullptr) {
            EXPECT_EQ(Text(user.m_error), test.error);
        }
    }
}

TEST_F(RestServerTest, AnUpdatedPasswordIsStoredHashedWhateverItsLength)
{
    ClsUser ann;
    ASSERT_TRUE(ann.Load(s_ann));
    const std::string hash = Text(ann.password);
    const std::string longPassword(80, 'p');
    // Validate() refuses a currency of 0, and AddUser() stored none.
    ann.idCurrency = 1;
    ann.password = longPassword.c_str();
    ann.Update();   // the payment service is not reachable here; the row is written first
    // The expected hash uses the salt that ann holds after the update, so password and salt are
    // shown to belong together.
    EXPECT_EQ(Query("SELECT password FROM Users WHERE id = 1"), Text(ClsUser::encryptPassword(longPassword.c_str(), ann.salt)));

    // The stored hash itself is kept, not hashed again.
    ClsUser again;
    ASSERT_TRUE(again.Load(s_ann));
    again.idCurrency = 1;
    // After loading, the password field holds the hash. An update that changes nothing must
    // recognise it, as hashing it a second time would lock the account.
    const std::string stored = Text(again.password);
    again.Update();
    EXPECT_EQ(Query("SELECT password FROM Users WHERE id = 1"), stored);
    ClsString error;
    // Signing in with the 80 characters proves that the whole password went into the hash and that
    // the second update left it usable.
    EXPECT_EQ(ClsUser::GetUserIdWithEmailPassword("ann@example.org", longPassword.c_str(), error), s_ann);
}

// Adds a fixed clock and one session per account. Requests are either seeded with AddRequest(),
// which needs no mail server, or sent through Post(), which goes through the resource like a
// client's request.
class ResetTest : public RestServerTest {
protected:
    ResetTest()
    {
        // A fixed start makes expiry times exact: a request made now ends at 08:30:00. The
        // sessions run until 2030, so moving the clock by minutes does not end them.
        clock.SetUtcSeconds(1797494400.0);   // 2026-12-17 08:00:00 UTC
        db.Run("INSERT INTO Sessions VALUES (1, 'AAAAAAAAAAAAAAAAAAAA', 1, NULL, '2030-01-01 00:00:00'), "
               "(2, 'BBBBBBBBBBBBBBBBBBBB', 2, NULL, '2030-01-01 00:00:00')");
    }

    // A request stored as a sent mail would have left it.
    void AddRequest(long long id, const char* email, const char* token)
    {
        // Writes the row through the table's own INSERT and leaves out the mail that a real
        // request sends first. The timeout counts from the test clock, so it moves with
        // clock.Advance().
        ClsReset reset;
        reset.m_id = id;
        reset.email = email;
        reset.value = token;
        reset.timeout = ClsDateTime(ClsDateTime::GetSystemDateTime().GetInternal() + ClsReset::s_validity);
        ClsRecordset insert;
        ASSERT_TRUE(insert.Prepare(ClsReset::s_table.GetInsert()));
        // The id takes parameter 0 and the fields follow from 1, in the order the table's INSERT
        // lists them.
        ASSERT_TRUE(insert.Bind(0, id) && reset.BindFields(insert, 1) && insert.Execute(true));
    }

    // The resource has two uses told apart by the body: an address alone asks for a reset, an
    // address with a token and a new password completes one.
    Answer Post(const char* body)
    {
        return Call([](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
            return ClsResetSet().ProcessRequest(r, b, response, out);
        }, Request("POST", ""), body);
    }

    // Constructed after the base fixture, so the accounts are created under the real time and the
    // clock is fixed from this fixture's constructor on.
    TestClock clock;
};

TEST_F(ResetTest, CompletionStoresTheNewPasswordOnceWithinThirtyMinutes)
{
    AddRequest(10, "ann@example.org", "TOKENTOKENTOKENTOKEN");
    struct CompletionCase {
        const char* body;
        long long minutes;   // the clock moved before the request
        int status;
        const char* reason;
    };
    // The cases share request 10 and depend on their order. The failures before the success must
    // not use the token up; after it, the same token is refused. The token is tied to its address,
    // so Bob cannot use Ann's.
    const CompletionCase cases[] = {
        {"{\"email\":\"nobody@example.org\",\"value\":\"TOKENTOKENTOKENTOKEN\",\"password\":\"newpass1\"}", 0, 400,
         "Unknown email"},
        {"{\"email\":\"bob@example.org\",\"value\":\"TOKENTOKENTOKENTOKEN\",\"password\":\"newpass1\"}", 0, 400,
         "Incorrect details"},
        {"{\"email\":\"ann@example.org\",\"value\":\"TOKENTOKENTOKENTOKEN\",\"password\":\"short\"}", 0, 400,
         "Please ensure password is at least 6 chararcters long"},
        {"{\"email\":\"ann@example.org\",\"value\":\"TOKENTOKENTOKENTOKEN\"}", 0, 400, "Please enter a password"},
        {"{\"email\":\"ann@example.org\",\"value\":\"TOKENTOKENTOKENTOKEN\",\"password\":\"newpass1\"}", 29, 200, "OK"},
        {"{\"email\":\"ann@example.org\",\"value\":\"TOKENTOKENTOKENTOKEN\",\"password\":\"newpass2\"}", 0, 400,
         "Password already reset"},
    };
    for (const CompletionCase& test : cases) {
        SCOPED_TRACE(test.body);
        // Minutes to milliseconds: 29 becomes 1,740,000, one minute short of the limit. The clock
        // keeps its position for the cases that follow.
        clock.Advance(test.minutes * 60000);
        Answer answer = Post(test.body);
        EXPECT_EQ(answer.status, test.status);
        EXPECT_EQ(answer.reason, test.reason);
    }
    ClsString error;
    EXPECT_EQ(ClsUser::GetUserIdWithEmailPassword("ann@example.org", "newpass1", error), s_ann);
    // The old password must stop working as soon as the new one is stored.
    EXPECT_EQ(ClsUser::GetUserIdWithEmailPassword("ann@example.org", "hymns123", error), 0);
    EXPECT_EQ(Text(error), "Incorrect password");
    // Ann's sessions are ended, Bob's stay.
    EXPECT_EQ(Query("SELECT group_concat(id) FROM Sessions"), "2");
    // A used request is kept and marked as done, which is how the repeated attempt gets its own
    // message.
    EXPECT_EQ(Query("SELECT done FROM Resets WHERE id = 10"), "1");

    AddRequest(11, "bob@example.org", "LATELATELATELATELATE");
    // The request was made at the clock's present time, so 31 minutes put it one minute past its
    // timeout.
    clock.Advance(31 * 60000);
    Answer late = Post("{\"email\":\"bob@example.org\",\"value\":\"LATELATELATELATELATE\",\"password\":\"newpass1\"}");
    EXPECT_EQ(late.reason, "Password reset request expired");
    // A refused completion leaves the old password in force.
    EXPECT_EQ(ClsUser::GetUserIdWithEmailPassword("bob@example.org", "psalms456", error), s_bob);
}

TEST_F(ResetTest, RequestNeedsAKnownAddressAndAMailServer)
{
    Answer unknown = Post("{\"email\":\"nobody@example.org\"}");
    EXPECT_EQ(unknown.reason, "Unknown email");
    // Just the support address is set. Without a mail server the connection fails at once and no
    // mail can leave.
    ASSERT_TRUE(ClsSettings::GetSingleton()->Set("email_address_support", "support@velmora.app"));
    LogCapture log;
    Answer unsent = Post("{\"email\":\"ann@example.org\"}");
    EXPECT_EQ(unsent.status, 400);
    EXPECT_EQ(unsent.reason, "Error sending reset request email");
    EXPECT_TRUE(log.Contains("Error: Emailer failed to connect to server. Email not sent\n"));
    // No token is stored when its mail could not be sent.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Resets"), "0");
}

TEST_F(ResetTest, JsonNeverCarriesTheTokenOrThePassword)
{
    ClsReset reset;
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    // The timeout goes in as text and the other fields as a client would send them, so reading
    // accepts the token and password that writing leaves out.
    ASSERT_TRUE(parser.Parse("{\"id\":3,\"email\":\"ann@example.org\",\"value\":\"SECRET\",\"password\":\"pw\","
                             "\"done\":true,\"timeout\":\"2026-12-17 08:30:00\"}",
                             json, error));
    ASSERT_TRUE(reset.FromJson(json));
    EXPECT_EQ(Text(reset.value), "SECRET");
    EXPECT_EQ(Text(reset.password), "pw");
    ClsJson out;
    ASSERT_TRUE(reset.ToJson(out));
    // The search runs over the whole printed object, so the token would be found under whatever
    // name it appeared.
    ClsString text = out.GetString(false);
    EXPECT_EQ(Text(text).find("SECRET"), std::string::npos) << Text(text);
    EXPECT_EQ(Text(text).find("password"), std::string::npos) << Text(text);
    EXPECT_EQ(out["done"].GetType(), ClsJson::eBool);
    // Dates are written as numbers, although they can be read from text.
    EXPECT_EQ(out["timeout"].GetType(), ClsJson::eReal);
}

} // namespace

namespace {

// curl against the listener over TLS with the test CA, run beside the loop that serves it.
class ListenerTest : public RestServerTest {
protected:
    // Port 0 lets the system choose a free one, which GetPort() then reports. The listener is
    // served from the test's own thread, so requests see the same db, settings and current session
    // as the test.
    ListenerTest()
    {
        EXPECT_TRUE(pki.IsValid());
        EXPECT_TRUE(listener.Start(0, pki.Localhost().certificate.c_str(), pki.Localhost().key.c_str()));
    }

    // curl's whole answer (-i: status line, headers, body) to method on path with the extra arguments.
    std::string Curl(const char* method, const std::string& path, std::vector<std::string> extra = {})
    {
        return CurlListener(listener.GetPort(), method, path, extra);
    }

    // Tells three cases apart: "-" when no session cookie is set, an empty string when the cookie
    // is cleared, otherwise the token.
    static std::string Cookie(const std::string& answer)
    {
        const std::string field = "Set-Cookie: SESSIONID=";
        size_t start = answer.find(field);
        if (start == std::string::npos)
            return "-";
        start += field.size();
        return answer.substr(start, answer.find(';', start) - start);
    }

    // Declared before the listener because the constructor hands its certificate and key to
    // Start(). The listener is destroyed before the base fixture closes the database.
    const TestPki& pki = TestPki::Get();
    ClsRestListener listener;
};

TEST_F(ListenerTest, CurlSignsInReadsSettingsAndCannotTakeAnotherUsersSession)
{
    // The same sign-in as in the direct tests, now through TLS, the routing by path and the header
    // parser.
    std::string signIn = Curl("POST", "/sessions/", {"-H", "email: ann@example.org", "-H", "password: hymns123"});
    EXPECT_EQ(signIn.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << signIn;
    const std::string token = Cookie(signIn);
    EXPECT_EQ(token.size(), 20u) << signIn;
    EXPECT_NE(signIn.find("Cache-Control: no-cache\r\n"), std::string::npos) << signIn;
    EXPECT_NE(signIn.find("Content-Type: application/json\r\n"), std::string::npos) << signIn;

    std::string wrong = Curl("POST", "/sessions/", {"-H", "email: ann@example.org", "-H", "password: hymns124"});
    EXPECT_EQ(wrong.rfind("HTTP/1.1 400 Incorrect password\r\n", 0), 0u) << wrong;
    // The body repeats the reason phrase, whose length is 18 characters.
    EXPECT_EQ(wrong.substr(wrong.size() - 18), "Incorrect password") << wrong;
    EXPECT_EQ(Cookie(wrong), "") << wrong;

    // The cookie names the signed-in session on the next request.
    std::string mine = Curl("GET", "/sessions/", {"-H", "Cookie: SESSIONID=" + token});
    EXPECT_EQ(mine.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << mine;
    EXPECT_NE(mine.find("\"value\":\"" + token + "\""), std::string::npos) << mine;

    // Bob's session, with a body that names Ann as its owner, stays Bob's.
    db.Run("INSERT INTO Sessions VALUES (90, 'BOBBOBBOBBOBBOBBOBBO', 2, NULL, '2030-01-01 00:00:00')");
    // The listing of sessions is limited to the caller's own, so session 90 is not found for Ann
    // and the owner named in the body is not even considered. The query below shows the row
    // unchanged.
    std::string taken = Curl("PUT", "/sessions/90",
                             {"-H", "Cookie: SESSIONID=" + token, "-H", "Content-Type: application/json", "--data",
                              "{\"id\":90,\"value\":\"BOBBOBBOBBOBBOBBOBBO\",\"idUser\":1,\"timeout\":\"2030-01-01 00:00:00\"}"});
    EXPECT_EQ(taken.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << taken;
    EXPECT_EQ(Query("SELECT idUser FROM Sessions WHERE id = 90"), "2");

    ClsSettings* settings = ClsSettings::GetSingleton();
    // Each key has its own name as its value, so the published text shows at once which keys got
    // through: five of the nine.
    for (const char* key : {"news", "changeCutoff", "allowRegister", "data_host", "email_address_support",
                            "email_server", "email_username", "email_address_noreply", "version"})
        ASSERT_TRUE(settings->Set(key, key));
    std::string published = Curl("GET", "/settings/");
    EXPECT_EQ(published.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << published;
    // The body starts after the blank line that ends the headers, 4 characters long.
    std::string body = published.substr(published.find("\r\n\r\n") + 4);
    EXPECT_EQ(Sorted(body), "{allowRegister:allowRegister,changeCutoff:changeCutoff,data_host:data_host,"
                            "email_address_support:email_address_support,news:news}")
        << body;
    EXPECT_EQ(Curl("GET", "/settings/email_server").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    // A path that no route serves is answered as well, instead of being left without a reply.
    EXPECT_EQ(Curl("GET", "/nowhere/").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
}

TEST_F(ListenerTest, ASignInReplacesOnlyTheSameAccountsSessionOnItsInstallation)
{
    // Installation 40 is Ann's laptop, where Bob is signed in as well; ids are small numbers anyone can name.
    db.Run("INSERT INTO Clients (id, name, buildVersion, databaseVersion) VALUES (40, 'Laptop', 378, 69)");
    db.Run("INSERT INTO Sessions VALUES (1, 'ANNOLDANNOLDANNOLDAN', 1, 40, '2030-01-01 00:00:00'), "
           "(2, 'BOBBOBBOBBOBBOBBOBBO', 2, 40, '2030-01-01 00:00:00')");
    // The client header names installation 40, so the new session is tied to it and takes the
    // place of Ann's session 1.
    std::string signIn = Curl("POST", "/sessions/",
                              {"-H", "email: ann@example.org", "-H", "password: hymns123", "-H", "client: 40"});
    ASSERT_EQ(AnswerStatus(signIn), 200) << signIn;
    const std::string cookie = AnswerHeader(signIn, "Set-Cookie");
    EXPECT_NE(cookie.find("; SameSite=Lax;"), std::string::npos) << cookie;
    // Ordered by id, Bob's session 2 comes first and Ann's new session after it. The pair "1:40"
    // appears once, so her old session is gone and not merely joined by a second one.
    EXPECT_EQ(Query("SELECT group_concat(idUser || ':' || ifnull(idClient, 0)) FROM (SELECT * FROM Sessions ORDER BY id)"),
              "2:40,1:40")
        << "Ann's earlier session there gives way, Bob's stays";
    // Being listed is not enough: the token must still work as a cookie.
    std::string bob = Curl("GET", "/sessions/", {"-H", "Cookie: SESSIONID=BOBBOBBOBBOBBOBBOBBO"});
    EXPECT_NE(AnswerBody(bob).find("\"value\":\"BOBBOBBOBBOBBOBBOBBO\""), std::string::npos) << bob;
}

TEST_F(ListenerTest, AResetTokenIsNeitherReadNorFilteredThroughTheResource)
{
    // An open request with a timeout in 2030, so it is not missing from the listing because it
    // expired.
    db.Run("INSERT INTO Resets VALUES (10, 'TOKENTOKENTOKENTOKEN', 'ann@example.org', 0, '2030-01-01 00:00:00')");
    const std::string token = Cookie(Curl("POST", "/sessions/", {"-H", "email: ann@example.org", "-H", "password: hymns123"}));
    ASSERT_EQ(token.size(), 20u);
    const std::vector<std::string> session = {"-H", "Cookie: SESSIONID=" + token};
    std::string listing = Curl("GET", "/resets/", session);
    EXPECT_EQ(AnswerStatus(listing), 200) << listing;
    EXPECT_NE(AnswerBody(listing).find("\"email\":\"ann@example.org\""), std::string::npos) << listing;
    // The whole answer is searched, headers included, and for a part of the token, so a shortened
    // token would be noticed too.
    EXPECT_EQ(listing.find("TOKEN"), std::string::npos) << listing;
    // Whether a letter is in the token must not show: every guess gets the same refusal.
    for (const char* guess : {"T", "TOK", "Z", "TOKENTOKENTOKENTOKEN"}) {
        // A filter on the token would let a caller find it letter by letter. "Z" is not in the
        // token and the others are, yet the answers must be the same.
        std::string answer = Curl("GET", std::string("/resets/?value=") + guess, session);
        EXPECT_EQ(AnswerStatus(answer), 400) << guess << ": " << answer;
        EXPECT_EQ(AnswerBody(answer), "Bad Request") << guess;
    }
}

TEST_F(ListenerTest, BodiesOverTheRoutesLimitAreRefusedBeforeTheyAreRead)
{
    // Only the heads are sent: an answer that comes at all comes before any of the body was read.
    struct Case {
        // what labels the case in a failure message; request is sent byte for byte, which curl
        // would not do for a length without its body.
        const char* what;
        std::string request;
    } const cases[] = {
        {"a 64 MiB sign-in", "POST /sessions/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 67108864\r\n\r\n"},
        {"just over 1 MiB of records", "POST /orders/ HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 1048577\r\n\r\n"},
        {"a 2 MiB chunk", "POST /sessions/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n"},
        {"a body asked to be sent", "PATCH /resets/ HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\n"
                                    "Content-Length: 4000000\r\n\r\n"},
    };
    for (const Case& test : cases) {
        // The limit is 1 MiB, so 1048577 is one byte over. The chunk size is hexadecimal: 200000
        // is 2,097,152 bytes. Since the answer must begin with the 413, a "100 Continue" sent
        // first would fail the case.
        std::string answer = RawToListener(listener.GetPort(), test.request);
        EXPECT_EQ(answer.rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u) << test.what << ": " << answer;
        // The rest of such a body cannot be told from a next request, so the connection has to
        // close. That also ends RawToListener() without its 5 s wait.
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << test.what;
    }
    // A body within the limit is read and answered, and the listener goes on serving.
    TempFolder folder;
    {
        std::ofstream body(folder.File("body"));
        // Blanks inside an empty array make 1,000,002 bytes of valid JSON, just under 1,048,576,
        // without a single record to change.
        body << "[" << std::string(1000000, ' ') << "]";
    }
    std::string within = Curl("PATCH", "/resets/", {"-H", "Content-Type: application/json", "--data-binary",
                                                    "@" + folder.File("body")});
    // The message is cut to 200 characters because an answer to a large request may be long.
    EXPECT_EQ(AnswerStatus(within), 200) << within.substr(0, 200);
    EXPECT_EQ(AnswerStatus(Curl("GET", "/settings/")), 200);
}

} // namespace

namespace {

TEST_F(ResetTest, RequestMailsTheLinkBeforeStoringTheToken)
{
    // The trust is set up before the server and, as locals are destroyed in reverse order,
    // outlasts it.
    TrustTestCa trust;
    SmtpServer smtp(SmtpServer::eMode::eTls, "mailer", "s3cret");
    TempFolder folder;
    {
        // The stream closes with the inner scope, so the password is in the file when LoadSecrets
        // reads it.
        std::ofstream secrets(folder.File("secrets"));
        secrets << "email_password=s3cret\n";
    }
    ClsSettings* settings = ClsSettings::GetSingleton();
    ASSERT_TRUE(settings->LoadSecrets(folder.File("secrets").c_str()));
    ASSERT_TRUE(settings->Set("email_server", ("localhost:" + std::to_string(smtp.Port())).c_str()));
    ASSERT_TRUE(settings->Set("email_username", "mailer"));
    ASSERT_TRUE(settings->Set("email_address_support", "support@velmora.app"));

    Answer answer = Post("{\"email\":\"ann+choir@example.org\"}");
    EXPECT_EQ(answer.reason, "Unknown email");
    AddUser(3, "ann+choir@example.org", "hymns123");
    // An empty token is treated like none, so this is a request for a mail and not a failed
    // completion.
    answer = Post("{\"email\":\"ann+choir@example.org\",\"value\":\"\"}");
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The token goes to the mailbox alone; whoever sent the request must not find it in the
    // answer.
    EXPECT_EQ(answer.body.find("value"), std::string::npos) << answer.body;
    const std::string token = Query("SELECT value FROM Resets");
    EXPECT_EQ(token.size(), 20u);
    // The clock's 08:00:00 plus 30 minutes, followed directly by done, which is 0.
    EXPECT_EQ(Query("SELECT timeout || done FROM Resets"), "2026-12-17 08:30:000");

    // The waiting uses real time, because the test clock stands still. Polling lets socket work
    // continue until the message has arrived.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (smtp.Message(1, "to").empty() && std::chrono::steady_clock::now() < end)
        ClsSocket::Poll(10);
    EXPECT_EQ(smtp.Message(1, "login"), "mailer");
    EXPECT_EQ(smtp.Message(1, "from"), "support@velmora.app");
    EXPECT_EQ(smtp.Message(1, "to"), "ann+choir@example.org");
    EXPECT_EQ(smtp.Message(1, "subject"), "Password reset");
    const std::string mail = smtp.Message(1, "eml");
    EXPECT_NE(mail.find("To: ann+choir@example.org\r\n"), std::string::npos) << mail;
    // The plus sign and the at sign must be encoded as %2B and %40: a bare plus in a query string
    // is read as a space and would name another address. The token in the link is the one that was
    // stored.
    EXPECT_NE(mail.find("<a href=\"https://www.velmora.app/reset2?email=ann%2Bchoir%40example.org&value=" + token +
                        "\">Reset Password</a>"),
              std::string::npos)
        << mail;
    EXPECT_NE(mail.find("please contact support@velmora.app<br>"), std::string::npos) << mail;

    // The mailed token completes the reset.
    answer = Post(("{\"email\":\"ann+choir@example.org\",\"value\":\"" + token + "\",\"password\":\"newpass1\"}").c_str());
    EXPECT_EQ(answer.status, 200) << answer.body;
}

} // namespace

namespace {

// Stored reports and table rights. Ann (id 1) is the administrator; Bob may run reports 1 and 3.
class ReportTest : public RestServerTest {
protected:
    // Adds the report and permission tables to the base fixture's accounts. The two sessions serve
    // as data for report 1 and have ids equal to their users' ids, so a row shows whose it is.
    ReportTest()
    {
        EXPECT_TRUE(ClsReport::Upgrade(34, 35) && ClsReportItem::Upgrade(34, 35) && ClsReportPermission::Upgrade(47, 48) &&
                    ClsTablePermission::Upgrade(41, 42));
        db.Run("INSERT INTO Sessions VALUES (1, 'AAAAAAAAAAAAAAAAAAAA', 1, NULL, '2030-01-01 00:00:00'), "
               "(2, 'BBBBBBBBBBBBBBBBBBBB', 2, NULL, '2030-01-01 00:00:00')");
        // Report 2 has two parameters and constant columns to show how a number and NULL are
        // written. Report 3 finds no rows, and report 4 fails when it is prepared.
        db.Run("INSERT INTO Reports VALUES (1, 'Own sessions', 'SELECT id, idUser FROM Sessions WHERE idUser = ?'), "
               "(2, 'Values', 'SELECT ? AS a, ? AS b, 7 AS seven, NULL AS n'), "
               "(3, 'Nothing', 'SELECT id FROM Sessions WHERE id < 0'), (4, 'Broken', 'SELEC oops')");
        // The values are defaults of three kinds: a marker for the caller's id, a query to be run,
        // and one in small letters that is taken as plain text.
        db.Run("INSERT INTO ReportItems VALUES (1, 1, 'Account', '@idUser'), (2, 2, 'A', 'SELECT 1'), "
               "(3, 2, 'B', 'select 2')");
        db.Run("INSERT INTO ReportPermissions VALUES (1, 2, 1), (2, 2, 3)");
        // The last column is a number of deletions, not a flag. The doubled quote is SQL's way to
        // write O'Brien.
        db.Run("INSERT INTO TablePermissions VALUES (1, 'Songs', 2, 1, 0, 0, 0), (2, 'Songs', 1, 1, 1, 1, 5), "
               "(3, 'O''Brien', 2, 1, 1, 0, 1)");
    }

    // Listing and running share this entry; the method and path decide which of them happens.
    static Answer Reports(const ClsHttpRequest& request, const char* body = "")
    {
        return Call([](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
            return ClsReportSet().ProcessRequest(r, b, response, out);
        }, request, body);
    }
};

TEST_F(ReportTest, ListingShowsTheGrantedReportsWithComputedDefaultsAndNeverTheQuery)
{
    SignInAs(s_bob);
    Answer bob = Reports(Request("GET", ""));
    ASSERT_EQ(bob.status, 200) << bob.body;
    // Bob sees the two reports granted to him. The marker @idUser is shown as it is and not
    // replaced by his id, and a report without items has an empty array.
    EXPECT_EQ(Sorted(bob.body), Sorted(std::string("[{\"id\":1,\"name\":\"Own sessions\",\"items\":[{\"id\":1,\"idReport\":1,"
                                       "\"name\":\"Account\",\"value\":\"@idUser\"}]},"
                                       "{\"id\":3,\"name\":\"Nothing\",\"items\":[]}]")));
    SignInAs(s_ann);
    // Report 2 has no permission row for Ann; she sees it as the administrator.
    Answer ann = Reports(Request("GET", "", {{"id", "2"}}));
    ASSERT_EQ(ann.status, 200) << ann.body;
    // "SELECT 1" was run and its result appears as the text "1", while "select 2" comes back
    // unchanged.
    EXPECT_EQ(Sorted(ann.body), Sorted(std::string("[{\"id\":2,\"name\":\"Values\",\"items\":[{\"id\":2,\"idReport\":2,\"name\":\"A\","
                                       "\"value\":\"1\"},{\"id\":3,\"idReport\":2,\"name\":\"B\",\"value\":\"select 2\"}]}]")));
    // The stored query appears in no listing, and it cannot be used as a filter either, since that
    // would let its text be guessed.
    EXPECT_EQ(Reports(Request("GET", "")).body.find("sql"), std::string::npos);
    EXPECT_EQ(Reports(Request("GET", "", {{"sql", "x"}})).status, 400);
}

TEST_F(ReportTest, RunsAnswerATableWithTheColumnNamesFirst)
{
    struct RunCase {
        long long user;
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char* reason;
        const char* answer;
    };
    // The rows reflect three rules. A report that is not granted answers 404, as if it did not
    // exist. A result without rows is an empty array, with no line of column names. A query or
    // body that fails gives a 400 with an empty reason, so the client learns nothing about the
    // SQL.
    const RunCase cases[] = {
        {s_bob, "POST", "2", "{\"items\":[]}", 404, "Not found", "Not found"},
        {s_ann, "POST", "2", "{\"items\":[{\"value\":\"x\"},{\"value\":\"y\"}]}", 200, "OK",
         "[[\"a\",\"b\",\"seven\",\"n\"],[\"x\",\"y\",7,null]]"},
        // Items bind by position only; a missing one stays null.
        {s_ann, "PATCH", "2", "{\"items\":[{\"name\":\"B\",\"value\":\"x\"}]}", 200, "OK",
         "[[\"a\",\"b\",\"seven\",\"n\"],[\"x\",null,7,null]]"},
        {s_bob, "POST", "3", "{}", 200, "OK", "[]"},
        // The caller's id comes from the session, whatever the items say.
        {s_bob, "POST", "1", "{\"items\":[{\"value\":\"1\"}]}", 200, "OK", "[[\"id\",\"idUser\"],[2,2]]"},
        {s_ann, "POST", "1", "{\"items\":[{\"value\":\"2\"}]}", 200, "OK", "[[\"id\",\"idUser\"],[1,1]]"},
        {s_bob, "POST", "1", "{}", 200, "OK", "[[\"id\",\"idUser\"],[2,2]]"},
        {s_ann, "POST", "4", "{}", 400, "", ""},
        {s_ann, "POST", "2", "not json", 400, "", ""},
        {s_ann, "POST", "", "{}", 400, "Bad request", "Bad request"},
        {s_ann, "POST", "two", "{}", 400, "Bad request", "Bad request"},
        {s_ann, "PUT", "2", "{\"id\":2,\"name\":\"x\"}", 403, "Forbidden", "Forbidden"},
        {s_ann, "DELETE", "2", "", 403, "Forbidden", "Forbidden"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body + " as " + std::to_string(c.user));
        // The caller changes from case to case, so the session is set again before each request.
        SignInAs(c.user);
        Answer answer = Reports(Request(c.method, c.path), c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.reason, c.reason);
        EXPECT_EQ(answer.body, c.answer);
        if (c.status == 200) {
            EXPECT_EQ(answer.header("Content-Type"), "application/json");
        }
    }
    // The refused PUT and DELETE came from the administrator, so the reports cannot be changed
    // here by her either. The count, 4, runs straight into the first name.
    EXPECT_EQ(Query("SELECT COUNT(*) || group_concat(name) FROM Reports"), "4Own sessions,Values,Nothing,Broken");
}

TEST_F(ReportTest, TablePermissionsAnswerTheCallersRightsOnOneTable)
{
    struct PermissionCase {
        long long user;
        const char* method;
        const char* path;
        std::initializer_list<ClsHttpParameter> parameters;
        int status;
        const char* answer;
    };
    // A row for the user gives exactly its rights. Without one, the administrator still gets full
    // rights with one deletion, and other users are refused. O'Brien shows that a quote in the
    // table name does not break the lookup. A missing table name, a record path or another method
    // is a 403.
    const PermissionCase cases[] = {
        {s_bob, "GET", "", {{"table", "Songs"}}, 200,
         "[{\"canRead\":true,\"canInsert\":false,\"canUpdate\":false,\"canDelete\":0}]"},
        {s_bob, "GET", "", {{"table", "O'Brien"}}, 200,
         "[{\"canRead\":true,\"canInsert\":true,\"canUpdate\":false,\"canDelete\":1}]"},
        {s_ann, "GET", "", {{"table", "Songs"}}, 200,
         "[{\"canRead\":true,\"canInsert\":true,\"canUpdate\":true,\"canDelete\":5}]"},
        {s_ann, "GET", "", {{"table", "Notes"}}, 200,
         "[{\"canRead\":true,\"canInsert\":true,\"canUpdate\":true,\"canDelete\":1}]"},
        {s_bob, "GET", "", {{"table", "Notes"}}, 403, "Forbidden"},
        {s_bob, "GET", "", {{"table", ""}}, 403, "Forbidden"},
        {s_bob, "GET", "", {}, 403, "Forbidden"},
        {s_bob, "GET", "1", {{"table", "Songs"}}, 403, "Forbidden"},
        {s_bob, "POST", "", {{"table", "Songs"}}, 403, "Forbidden"},
        {s_ann, "DELETE", "", {{"table", "Songs"}}, 403, "Forbidden"},
    };
    for (const PermissionCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " as " + std::to_string(c.user));
        SignInAs(c.user);
        Answer answer = Call([](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
            return ClsTablePermissionSet().ProcessRequest(r, b, response, out);
        }, Request(c.method, c.path, c.parameters));
        EXPECT_EQ(answer.status, c.status);
        // Successful answers are compared as JSON, refusals as plain text.
        EXPECT_EQ(c.status == 200 ? Sorted(answer.body) : answer.body, c.status == 200 ? Sorted(std::string(c.answer)) : c.answer);
    }

    // The whole set of an account, for a server that consults it.
    SignInAs(s_bob);
    ClsTablePermissionSet rights;
    // Takes the user from the current session, so SignInAs() has to come first.
    ASSERT_TRUE(rights.Load());
    ClsTablePermission songs;
    EXPECT_TRUE(rights.Get("Songs", songs));
    EXPECT_TRUE(songs.canRead && !songs.canInsert && songs.canDelete == 0);
    // songs still holds the rights on Songs from the call before. A failed Get() must clear them,
    // or a caller that ignores the result would apply them to the wrong table.
    EXPECT_FALSE(rights.Get("Notes", songs));
    EXPECT_FALSE(songs.canRead);
    ClsTablePermission copy;
    // An object without members grants nothing: absent rights read as false and 0.
    copy.FromJson(ClsJson());
    EXPECT_TRUE(!copy.canRead && copy.canDelete == 0);
}

} // namespace
