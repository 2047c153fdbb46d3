// The server's payment side on real parts: requests to a scripted payment service on loopback over TLS
// with the test CA, and orders, order items, coupons and payment methods on a real database file whose
// tables come from their own schema steps.
#include "coupon.h"
#include "crypto.h"
#include "jsonParser.h"
#include "loopbackServer.h"
#include "order.h"
#include "paymentFixture.h"
#include "paymentMethod.h"
#include "price.h"
#include "product.h"
#include "purchase.h"
#include "session.h"
#include "settings.h"
#include "song.h"
#include "stripe.h"
#include "subscription.h"
#include "support.h"
#include "test_database.h"
#include "testPki.h"
#include "user.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {


// ---- payment-service requests ----

// The script of one exchange: read the request, send the answer, close.
std::vector<std::string> Answer(const std::string& head, const std::string& body)
{
    // The length is counted on the body before escaping, because the client receives the unescaped
    // bytes. An empty body still gets a Content-Length of 0 and the blank line that ends the head.
    std::string reply = head + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string escaped;
    // A script step is text in which \r and \n are written as two characters, so the raw reply has
    // to be escaped. Backslashes are doubled too: without that, a JSON body holding \" would not
    // reach the client as written.
    for (char c : reply) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return {"request", "send:" + escaped, "close"};
}

// Each test gets its own folder as working directory, its own database and a settings singleton
// holding a Stripe key. The log is looked for in that folder under its bare name, so it holds only
// what the running test caused.
class StripeRequestTest : public ::testing::Test {
protected:
    // The working directory is saved in the initialiser list, before the body changes it; the
    // destructor needs it to go back.
    StripeRequestTest() : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(m_folder.Path());
        {
            // The inner block closes the stream, so the line is on disk before LoadSecrets opens
            // the file.
            std::ofstream secrets(m_folder.File("secrets"));
            secrets << "stripe_key=sk_test_4eC39Hq\n";
        }
        ClsDataObjectBase::setServer(true);
        EXPECT_TRUE(ClsSettings::GetSingleton()->LoadSecrets(m_folder.File("secrets").c_str()));
    }
    // The body runs before the members are destroyed, so the process has left the temporary folder
    // by the time m_folder goes. The settings singleton and the server flag are process-wide and
    // would otherwise carry over into later tests.
    ~StripeRequestTest() override
    {
        ClsSettings::Free();
        ClsDataObjectBase::setServer(false);
        std::filesystem::current_path(m_previous);
    }

    // The host is given as "localhost" because the certificate the servers present is checked
    // against that name. A failed ASSERT here leaves only this helper, not the calling test.
    void UseHost(int port)
    {
        ASSERT_TRUE(ClsSettings::GetSingleton()->Set(s_stripe_host_setting, ("localhost:" + std::to_string(port)).c_str()));
    }
    std::string Log() const { return ReadFileText(m_folder.File(s_stripe_log)); }

    TestDatabase m_db;
    TempFolder m_folder;
    std::filesystem::path m_previous;
    TrustTestCa m_trust;
};

TEST_F(StripeRequestTest, RepliesGiveTheResultTheErrorAndTheParsedReply)
{
    // A null pointer and the text "null" mean different things in the json column: the first skips
    // the check, the second demands that no reply was parsed.
    struct Case {
        const char* name;
        const char* head;
        const char* body;
        bool result;
        const char* error;   // null: left untouched
        const char* json;    // the parsed reply, compact; "null" for none; null: not looked at
    };
    // The status decides the result as long as the body can be parsed or is empty: 204 with no
    // body succeeds, 400 with no body fails with the general text. A body that is not JSON fails
    // even with status 200. A top-level failure_message wins over error.message, and a numeric
    // message is turned into text, so 7 becomes "Stripe Error; 7".
    const Case cases[] = {
        {"success", "HTTP/1.1 200 OK", "{\"id\":\"cus_1\"}", true, nullptr, "{\"id\":\"cus_1\"}"},
        {"declined", "HTTP/1.1 402 Payment Required", "{\"error\":{\"message\":\"Your card was declined.\"}}", false,
         "Stripe Error; Your card was declined.", "{\"error\":{\"message\":\"Your card was declined.\"}}"},
        {"failure message first", "HTTP/1.1 402 Payment Required",
         "{\"failure_message\":\"Insufficient funds\",\"error\":{\"message\":\"declined\"}}", false,
         "Stripe Error; Insufficient funds", nullptr},
        {"non-text message", "HTTP/1.1 400 Bad Request", "{\"error\":{\"message\":7}}", false, "Stripe Error; 7", nullptr},
        {"no message", "HTTP/1.1 400 Bad Request", "{\"error\":{\"type\":\"invalid\"}}", false, "Unknown Stripe Error",
         nullptr},
        {"empty success", "HTTP/1.1 204 No Content", "", true, nullptr, "null"},
        {"empty refusal", "HTTP/1.1 400 Bad Request", "", false, "Unknown Stripe Error", "null"},
        {"HTML error page", "HTTP/1.1 500 Internal Server Error", "<html><body>Oops</body></html>", false,
         "Could not parse Stripe API response", "null"},
        {"HTML success", "HTTP/1.1 200 OK", "<html></html>", false, "Could not parse Stripe API response", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a new server with its own script and port, so the host setting must be
        // renewed before the request.
        LoopbackServer service(Answer(c.head, c.body), &TestPki::Get().Localhost());
        UseHost(service.Port());
        ClsJson json;
        // The starting text makes a call that leaves the error alone distinguishable from one that
        // clears it; success must do the former.
        ClsString error = "untouched";
        EXPECT_EQ(stripeApiRequest("GET", "/v1/customers/cus_1", "", json, error), c.result);
        EXPECT_EQ(Text(error), c.error != nullptr ? c.error : "untouched");
        if (c.json == nullptr)
            continue;
        if (std::string(c.json) == "null")
            EXPECT_EQ(json.GetType(), ClsJson::eNull);
        else
            EXPECT_EQ(Text(json.GetString(false)), c.json);
    }
    // Every reply reached the log, back to back, the unparsable ones too.
    EXPECT_EQ(Log(), "{\"id\":\"cus_1\"}{\"error\":{\"message\":\"Your card was declined.\"}}"
                     "{\"failure_message\":\"Insufficient funds\",\"error\":{\"message\":\"declined\"}}"
                     "{\"error\":{\"message\":7}}{\"error\":{\"type\":\"invalid\"}}"
                     "<html><body>Oops</body></html><html></html>");
}

// Both requests go to the same server, whose Received() text then holds the POST followed directly
// by the GET. The test cuts it in two and looks at each half.
TEST_F(StripeRequestTest, RequestCarriesTheKeyAndTheFormBodyOnlyWhenThereIsOne)
{
    LoopbackServer service(Answer("HTTP/1.1 200 OK", "{}"), &TestPki::Get().Localhost());
    UseHost(service.Port());
    ClsJson json;
    ClsString error;
    ASSERT_TRUE(stripeApiRequest("POST", "/v1/customers", "name=Ann%20Example&email=ann%40example.org", json, error))
        << Text(error);
    ASSERT_TRUE(stripeApiRequest("GET", "/v1/charges/ch_1?expand[]=balance_transaction", "", json, error))
        << Text(error);
    const std::string received = service.Received();
    // The POST half contains no "GET " of its own, so the first match is the start of the second
    // request.
    const size_t get = received.find("GET ");
    ASSERT_NE(get, std::string::npos) << received;
    const std::string post = received.substr(0, get);
    // rfind with position 0 can match only at the very start, which makes this a "begins with"
    // check on the request line.
    EXPECT_EQ(post.rfind("POST /v1/customers HTTP/1.1\r\n", 0), 0u) << post;
    EXPECT_NE(post.find("Authorization: Bearer sk_test_4eC39Hq\r\n"), std::string::npos) << post;
    EXPECT_NE(post.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << post;
    // The form body is 42 bytes as sent, with %20 and %40 counting three each: 18 for the name
    // pair, 1 for the ampersand and 23 for the email pair.
    EXPECT_NE(post.find("Content-Length: 42\r\n"), std::string::npos) << post;
    // Nothing stands between the body and the next request, so the last 42 characters of this half
    // must be exactly the body, passed on without a second round of encoding.
    EXPECT_EQ(post.substr(post.size() - 42), "name=Ann%20Example&email=ann%40example.org");
    const std::string head = received.substr(get);
    EXPECT_EQ(head.rfind("GET /v1/charges/ch_1?expand[]=balance_transaction HTTP/1.1\r\n", 0), 0u) << head;
    // An empty body argument must leave the length header out altogether, not send it as 0.
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << "no body follows the head";
    EXPECT_EQ(Log().find("sk_test"), std::string::npos);
}

// The reply puts values to be masked at three depths: client_secret at the top, email and name
// inside customer, line1 inside address. The name also holds escaped quotes, so the masking has to
// run on to the real closing quote; stopping at the first \" would leave part of the name in the
// log.
TEST_F(StripeRequestTest, LogMasksSecretsAndPersonalDataButKeepsTheRest)
{
    LoopbackServer service(Answer("HTTP/1.1 200 OK",
                                  "{\"id\":\"pi_1\",\"client_secret\":\"pi_1_secret_XYZ\",\"customer\":{\"email\":"
                                  "\"ann@example.org\",\"name\": \"Ann \\\"A\\\" Example\",\"address\":{\"line1\":\"1 High "
                                  "St\",\"country\":\"GB\"}},\"amount\":500}"),
                           &TestPki::Get().Localhost());
    UseHost(service.Port());
    ClsJson json;
    ClsString error;
    ASSERT_TRUE(stripeApiRequest("GET", "/v1/payment_intents/pi_1?expand[]=payment_method", "", json, error));
    EXPECT_EQ(Text(json["client_secret"].GetString(false)), "pi_1_secret_XYZ") << "the caller sees the reply whole";
    // Only the values change: the space after "name": stays, and so do id, country and amount,
    // which shows that the log is masked text and not JSON written out anew.
    EXPECT_EQ(Log(), "{\"id\":\"pi_1\",\"client_secret\":\"***\",\"customer\":{\"email\":\"***\",\"name\": \"***\","
                     "\"address\":{\"line1\":\"***\",\"country\":\"GB\"}},\"amount\":500}");
}

// Three servers fail at successive points: no listener, a certificate for the wrong name, and a
// reply that stops early. The first two share one error text; the third has its own because the
// connection was made.
TEST_F(StripeRequestTest, FailuresBeforeAReplyNameTheirStepAndLogNothing)
{
    ClsJson json;
    ClsString error;
    // Nothing listens on the port of a server that has gone.
    int port = 0;
    {
        LoopbackServer gone({"close"});
        port = gone.Port();
    }
    // The server object went out of scope above, so its port number is known but no longer served.
    UseHost(port);
    EXPECT_FALSE(stripeApiRequest("GET", "/v1/customers/cus_1", "", json, error));
    EXPECT_EQ(Text(error), "Could not connect to Stripe API");

    // A certificate for another name is refused.
    LoopbackServer impostor(Answer("HTTP/1.1 200 OK", "{}"), &TestPki::Get().WrongName());
    UseHost(impostor.Port());
    EXPECT_FALSE(stripeApiRequest("GET", "/v1/customers/cus_1", "", json, error));
    EXPECT_EQ(Text(error), "Could not connect to Stripe API");

    // The connection ends before the reply is whole.
    LoopbackServer cut({"request", "send:HTTP/1.1 200 OK\\r\\nContent-Length: 10\\r\\n\\r\\n{}", "close"},
                       &TestPki::Get().Localhost());
    // The head promises 10 bytes and only the 2 of "{}" follow before the close. Those two are
    // valid JSON by themselves, so the length has to be checked for this to count as a failure.
    UseHost(cut.Port());
    EXPECT_FALSE(stripeApiRequest("GET", "/v1/customers/cus_1", "", json, error));
    EXPECT_EQ(Text(error), "Could not recieve Stripe API response");
    // The partial body must be neither parsed into the caller's value nor logged; the log file is
    // not even created.
    EXPECT_EQ(json.GetType(), ClsJson::eNull);
    EXPECT_FALSE(std::filesystem::exists(m_folder.File(s_stripe_log)));
}

// The server is ready to answer and the host setting points to it, so the missing key is the only
// reason for the call to fail.
TEST_F(StripeRequestTest, WithoutAKeyNothingIsSent)
{
    LoopbackServer service(Answer("HTTP/1.1 200 OK", "{}"), &TestPki::Get().Localhost());
    UseHost(service.Port());
    // Dropping the singleton discards the key the fixture loaded. The next GetSingleton() makes
    // settings for which LoadSecrets is not called, and the host is set again on them.
    ClsSettings::Free();
    ClsDataObjectBase::setServer(true);
    ASSERT_TRUE(ClsSettings::GetSingleton()->Set(s_stripe_host_setting, ("localhost:" + std::to_string(service.Port())).c_str()));
    ClsJson json;
    ClsString error;
    EXPECT_FALSE(stripeApiRequest("GET", "/v1/customers/cus_1", "", json, error));
    EXPECT_EQ(Text(error), "No Stripe key found");
    // The key is looked for before any request is written, so the server has received nothing at
    // all.
    EXPECT_EQ(service.Received(), "");
}

} // namespace

namespace {

// ---- records ----

constexpr long long s_ann = 5;   // the signed-in user
// The other user, whose cards and orders must stay out of Ann's reach. The SQL and JSON texts
// below write the two ids as plain 5 and 6, so these constants cannot change alone.
constexpr long long s_bob = 6;
constexpr double s_now = 1797494400.0;   // 2026-12-17 08:00:00 UTC

// Only the user id is filled in; the other session fields keep their defaults. The current session
// is what the record classes take as the asking user.
void SignIn(long long idUser)
{
    ClsSession session;
    session.idUser = idUser;
    ClsSession::SetCurrentSession(session);
}

// Every test starts with the schema at version 69, two songs, one currency, the users Ann and Bob,
// a fixed clock and Ann signed in. Tests that need the server flag turn it on themselves and must
// turn it off again.
class PaymentRecordsTest : public ::testing::Test {
protected:
    PaymentRecordsTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only: nothing here tests durability
        EXPECT_TRUE(ClsSong::Upgrade(0, 1));
        db.Run("INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version) VALUES "
               "(101, 0, '', 'amazing-grace', '', '', 1), (102, 0, '', 'be-thou-my-vision', '', '', 1)");
        // This global outlives a single test, and the upgrade gives it a value. Clearing it keeps
        // an id from another test's database out of this one.
        id_subscribable_legacy_songs = 0;
        EXPECT_TRUE(UpgradePayments(0, 69));
        db.Get().SetClientId(7);
        db.Get().UseLastIdPointers(false);
        // Payment methods cannot be inserted or updated until the database has a key, so this
        // comes before any test stores a card.
        db.Get().SetKey("0123456789abcdef");
        // With the clock fixed, times that the code stamps on new rows can be compared as exact
        // text.
        clock.SetUtcSeconds(s_now);
        db.Run("INSERT INTO Currencies VALUES (1, 'Pound', '£%.2f', 'gbp')");
        AddUser(s_ann);
        AddUser(s_bob);
        // Signing in comes last, after the rows for both users exist.
        SignIn(s_ann);
    }
    // The session is process-wide, so an empty one replaces Ann's before the next test.
    ~PaymentRecordsTest() override { ClsSession::SetCurrentSession(ClsSession()); }

    // The id is set before Insert so that the row gets the number the SQL texts rely on. Both
    // users share one name and email, since no test tells them apart by these.
    static void AddUser(long long id)
    {
        ClsUser user;
        user.m_id = id;
        user.name = "User";
        user.email = "user@example.org";
        ASSERT_TRUE(user.Insert());
    }

    // Gives the first column of the first row as text. If the statement cannot be prepared or
    // yields no row, the test is marked as failed, with the SQL as message, but goes on.
    std::string Query(const char* sql) const
    {
        ClsRecordset recordset;
        ClsString value;
        EXPECT_TRUE(recordset.Prepare(sql) && recordset.GetNextRow(true) && recordset.GetColumn(0, value)) << sql;
        return Text(value);
    }

    // A stored card with a billing name; the user's default when owner is not 0.
    long long AddPaymentMethod(const char* stripeID, const char* name, long long owner)
    {
        ClsPaymentMethod method;
        method.stripeID = stripeID;
        method.brand = "visa";
        method.last4 = "4242";
        method.name = name;
        method.addressLine1 = "1 High Street";
        method.postalCode = "OX1 1AA";
        method.country = "GB";
        EXPECT_TRUE(method.Insert()) << Text(method.m_error);
        // With owner 0 the card is no user's default, so it can be tied to a user only through an
        // order that names it.
        if (owner != 0) {
            ClsString sql;
            sql.Format("UPDATE Users SET idPaymentMethod = %lld WHERE id = %lld", method.m_id, owner);
            db.Run(sql);
        }
        return method.m_id;
    }

    // A parse error marks the test as failed and the value is returned regardless, so the caller's
    // own checks may fail after it.
    static ClsJson Parse(const char* text)
    {
        ClsJsonParser parser;
        ClsJson json;
        ClsString error;
        EXPECT_TRUE(parser.Parse(text, json, error)) << text;
        return json;
    }

    TestDatabase db;
    TestClock clock;
};

// A deployment that has not given the database its key.
TEST(PaymentMethodKeyTest, WithoutTheDatabaseKeyBillingDetailsAreNotStored)
{
    // Other tests in the same process give the database a key, and tests can run in any order, so
    // encryption is turned off explicitly first.
    disableAES();
    TestDatabase db;
    ASSERT_TRUE(ClsPaymentMethod::Upgrade(56, 57));
    ClsPaymentMethod method;
    method.stripeID = "pm_1";
    method.name = "Ann Example";
    EXPECT_FALSE(method.Insert());
    EXPECT_EQ(Text(method.m_error), "Failed to insert payment method");
    // The id makes the record look like a stored one, so that Update is tried as well; it must
    // refuse with its own message and not the one for inserting.
    method.m_id = 3;
    EXPECT_FALSE(method.Update());
    EXPECT_EQ(Text(method.m_error), "Failed to update payment method");
}

TEST_F(PaymentRecordsTest, BillingDetailsAreCipherTextInTheTableAndPlainInTheRecord)
{
    const long long id = AddPaymentMethod("pm_ann", "Ann Example", s_ann);
    // Encrypting the same text again gives the stored value, so equal inputs give equal cipher
    // text and a plain SQL comparison can check the column without decrypting.
    EXPECT_EQ(Query("SELECT name = encrypt('Ann Example') FROM PaymentMethods"), "1");
    // Looks for all four fragments in all four columns, 16 searches, so a value stored readable in
    // the wrong column is noticed too.
    for (const char* column : {"name", "addressLine1", "postalCode", "country"}) {
        const std::string raw = Query((std::string("SELECT ") + column + " FROM PaymentMethods").c_str());
        for (const char* plain : {"Ann", "High", "OX1", "GB"})
            EXPECT_EQ(raw.find(plain), std::string::npos) << column << ": " << raw;
    }
    EXPECT_EQ(Query("SELECT stripeID || last4 FROM PaymentMethods"), "pm_ann4242") << "identifiers stay plain";

    ClsPaymentMethodSet set;
    ClsPointer<ClsPaymentMethod> loaded;
    ASSERT_TRUE(set.LoadById(id, loaded));
    EXPECT_EQ(Text(loaded->name), "Ann Example");
    EXPECT_EQ(Text(loaded->addressLine1), "1 High Street");
    EXPECT_EQ(Text(loaded->country), "GB");

    // Sync is called on the loaded record with an edited copy. The result is then read through a
    // second set, so it comes from the table and not from objects the first set holds.
    ClsPaymentMethod changed = *loaded;
    changed.name = "Ann B. Example";
    ASSERT_TRUE(loaded->Sync(changed));
    ClsPaymentMethodSet again;
    ASSERT_TRUE(again.LoadById(id, loaded));
    EXPECT_EQ(Text(loaded->name), "Ann B. Example");
    EXPECT_EQ(Query("SELECT name = encrypt('Ann B. Example') FROM PaymentMethods"), "1");
}

// Ann reaches one card through her user row and another through order 1. Bob's card hangs on order
// 2 alone, so no path leads from Ann to it.
TEST_F(PaymentRecordsTest, AUserSeesOnlyTheDefaultAndTheOrdersPaymentMethods)
{
    const long long annDefault = AddPaymentMethod("pm_ann", "Ann", s_ann);
    const long long annUsed = AddPaymentMethod("pm_ann_old", "Ann", 0);
    const long long bobUsed = AddPaymentMethod("pm_bob", "Bob", 0);
    ClsString sql;
    sql.Format("INSERT INTO Orders VALUES (1, %lld, '', '', %lld, 1, 5.0, '2026-01-01 00:00:00', 2, '', 0), "
               "(2, %lld, '', '', %lld, 1, 5.0, '2026-01-01 00:00:00', 2, '', 0)",
               s_ann, annUsed, s_bob, bobUsed);
    db.Run(sql);

    ClsPaymentMethodSet mine;
    ASSERT_TRUE(mine.Load(ClsDataCondition()));
    EXPECT_EQ(mine.GetCount(), 2u);
    EXPECT_NE(mine.Lookup(annDefault), nullptr);
    EXPECT_NE(mine.Lookup(annUsed), nullptr);

    ClsPaymentMethodSet foreign;
    ClsDataCondition byId;
    // Naming the id of a foreign card must narrow Ann's own cards, not replace the restriction to
    // them: the load succeeds and is empty.
    byId.And("id", ClsFilterForm::eEquals, std::to_string(bobUsed).c_str());
    ASSERT_TRUE(foreign.Load(byId));
    EXPECT_EQ(foreign.GetCount(), 0u);

    ClsPaymentMethodSet all;
    ClsDataCondition byStripe;
    byStripe.And("stripeID", ClsFilterForm::eEquals, "pm_bob");
    // LoadAll leaves out the restriction to the user, so it finds the very card that Load withheld
    // and shows that the row exists.
    ASSERT_TRUE(all.LoadAll(byStripe));
    ASSERT_EQ(all.GetCount(), 1u);
    EXPECT_EQ(Text(all.GetFirst()->m_value->name), "Bob");
    // GetFirst began an iteration over the set, and this ends it.
    all.EndIteration();
}

// The client text claims another user, a succeeded status, Stripe ids, a failure message and a
// date in 2020. The stored order must take its user from the session, its time from the clock, and
// start with status 0 and empty texts.
TEST_F(PaymentRecordsTest, ANewOrderTakesNoPaymentStateOrForeignPaymentMethodFromTheClient)
{
    const long long annDefault = AddPaymentMethod("pm_ann", "Ann", s_ann);
    const long long bobDefault = AddPaymentMethod("pm_bob", "Bob", s_bob);
    // The payment method the client names, and what the stored order keeps of it.
    const std::vector<std::pair<long long, std::string>> cases = {
        {bobDefault, ""}, {annDefault, std::to_string(annDefault)}, {999, ""}};
    // Bob's default and the unknown id 999 are both dropped without failing the order; only Ann's
    // own card is kept.
    for (const auto& [named, kept] : cases) {
        SCOPED_TRACE(named);
        ClsString text;
        text.Format("{\"idUser\":6,\"status\":2,\"stripeCheckoutSessionID\":\"cs_x\",\"stripePaymentIntentID\":\"pi_x\","
                    "\"failureMessage\":\"none\",\"idPaymentMethod\":%lld,\"idCurrency\":1,\"amount\":5.0,"
                    "\"datetime\":\"2020-01-01T00:00:00Z\",\"items\":[{\"idUser\":6,\"idProduct\":0,\"idCurrency\":1,"
                    "\"amount\":5.0,\"fxRate\":1.0}]}",
                    named);
        ClsOrder order;
        ASSERT_TRUE(order.FromJson(Parse(text)));
        // The flag covers the insert alone. The result is held in a variable so that the flag is
        // off again before ASSERT_TRUE can leave the test.
        ClsDataObjectBase::setServer(true);
        const bool inserted = order.InsertInternal();
        ClsDataObjectBase::setServer(false);
        ASSERT_TRUE(inserted) << Text(order.m_error);
        ClsString sql;
        sql.Format("SELECT idUser || '|' || status || '|' || stripeCheckoutSessionID || stripePaymentIntentID || "
                   "failureMessage || '|' || ifnull(idPaymentMethod, '') || '|' || datetime FROM Orders WHERE id = %lld",
                   order.m_id);
        // The three client texts are joined between one pair of bars, so "||" means that all of
        // them are empty. For Bob's card the whole row reads "5|0|||2026-12-17 08:00:00".
        EXPECT_EQ(Query(sql), "5|0||" + kept + "|2026-12-17 08:00:00");
        sql.Format("SELECT idUser || '|' || ifnull(idProduct, 'NULL') || '|' || datetime FROM OrderItems "
                   "WHERE idOrder = %lld",
                   order.m_id);
        // The item sent idProduct 0, which is stored as NULL and not as a reference to a product
        // 0; its user and time are replaced like those of the order.
        EXPECT_EQ(Query(sql), "5|NULL|2026-12-17 08:00:00");
    }
}

// A foreign or unknown card in the update leaves Ann's stored default in place. A card from one of
// her orders is accepted, and 0 removes the default.
TEST_F(PaymentRecordsTest, AUserUpdateCannotNameAnotherUsersPaymentMethod)
{
    const long long annDefault = AddPaymentMethod("pm_ann", "Ann", s_ann);
    const long long annUsed = AddPaymentMethod("pm_ann_old", "Ann", 0);
    const long long bobDefault = AddPaymentMethod("pm_bob", "Bob", s_bob);
    ClsString sql;
    sql.Format("INSERT INTO Orders VALUES (1, %lld, '', '', %lld, 1, 5.0, '2026-01-01 00:00:00', 2, '', 0)", s_ann,
               annUsed);
    db.Run(sql);
    // The payment method Ann's update names, and the one her record takes.
    const std::vector<std::pair<long long, long long>> cases = {
        {bobDefault, annDefault}, {999, annDefault}, {annUsed, annUsed}, {0, 0}};
    ClsDataObjectBase::setServer(true);
    for (const auto& [named, kept] : cases) {
        SCOPED_TRACE(named);
        ClsString text;
        text.Format("{\"id\":%lld,\"name\":\"Ann\",\"idPaymentMethod\":%lld}", s_ann, named);
        // The record is new for each case, so a default that is kept has to come from the stored
        // user. Only FromJson runs and nothing is written, which leaves the cases independent of
        // each other.
        ClsUser user;
        EXPECT_TRUE(user.FromJson(Parse(text)));
        EXPECT_EQ(user.idPaymentMethod, kept);
    }
    ClsDataObjectBase::setServer(false);
}

TEST_F(PaymentRecordsTest, OrdersLoadWithTheirItemsForTheirUserOnly)
{
    // The values are given by position: the fifth is the payment method, the ninth the status and
    // the last the wish to remember the card. A schema step that adds a column breaks these
    // inserts.
    db.Run("INSERT INTO Orders VALUES (11, 5, '', '', NULL, 1, 5.0, '2026-01-01 00:00:00', 2, '', 0), "
           "(12, 6, '', '', NULL, 1, 7.0, '2026-01-01 00:00:00', 0, '', 1)");
    db.Run("INSERT INTO OrderItems VALUES (21, 11, 5, NULL, NULL, NULL, 'sub_1', 1, 5.0, 1.0, '2026-01-01 00:00:00'), "
           "(22, 12, 6, NULL, NULL, NULL, '', 1, 7.0, 1.0, '2026-01-01 00:00:00')");
    ClsOrderSet mine;
    ASSERT_TRUE(mine.Load(ClsDataCondition()));
    ASSERT_EQ(mine.GetCount(), 1u);
    // Items come with their order from the one Load call; nothing here loads them separately.
    const ClsOrder& order = *mine.Lookup(11)->m_value;
    ASSERT_EQ(order.items.GetCount(), 1u);
    EXPECT_EQ(Text(order.items.GetHead()->m_value->externalID), "sub_1");
    EXPECT_EQ(order.status, ClsOrder::eSucceeded);

    ClsOrderSet all;
    // Both users' orders arrive, each with its own item only, so the items are matched by order
    // and not just attached as a whole.
    ASSERT_TRUE(all.LoadAll(ClsDataCondition()));
    ASSERT_EQ(all.GetCount(), 2u);
    const ClsOrder& bobs = *all.Lookup(12)->m_value;
    EXPECT_EQ(bobs.items.GetCount(), 1u);
    ClsJson json;
    ASSERT_TRUE(bobs.ToJson(json));
    EXPECT_EQ(json["idUser"].GetInteger(), s_ann) << "JSON speaks for the session's user";
    EXPECT_EQ(json["status"].GetInteger(), 0);
    EXPECT_TRUE(json["rememberPaymentMethod"].GetBoolean());

    ClsList<ClsHttpParameter> parameters;
    parameters.AddTail(ClsHttpParameter("idUser", "6"));
    ClsDataCondition where;
    // A filter on idUser is refused outright, while one on id is accepted but tied to the
    // session's user. That tie is why even LoadAll, which adds no restriction itself, finds
    // nothing for Bob's order 12.
    EXPECT_FALSE(ClsOrder::ProcessFilterParameters(parameters, where));
    ClsList<ClsHttpParameter> byId;
    byId.AddTail(ClsHttpParameter("id", "12"));
    ClsDataCondition own;
    ASSERT_TRUE(ClsOrder::ProcessFilterParameters(byId, own));
    ClsOrderSet none;
    ASSERT_TRUE(none.LoadAll(own));
    EXPECT_EQ(none.GetCount(), 0u) << "the filter keeps to the session's user";
}

TEST_F(PaymentRecordsTest, OrderWritesCoverItsItems)
{
    // An order that was never stored cannot be updated, and this failure leaves the error text
    // empty.
    ClsOrder unsaved;
    EXPECT_FALSE(unsaved.Update());
    EXPECT_EQ(Text(unsaved.m_error), "");

    db.Run("INSERT INTO Orders VALUES (11, 5, '', '', NULL, 1, 5.0, '2026-01-01 00:00:00', 0, '', 0)");
    db.Run("INSERT INTO OrderItems VALUES (21, 11, 5, NULL, NULL, NULL, '', 1, 5.0, 1.0, '2026-01-01 00:00:00'), "
           "(22, 11, 5, NULL, NULL, NULL, '', 1, 2.0, 1.0, '2026-01-01 00:00:00')");
    ClsOrderSet set;
    ASSERT_TRUE(set.Load(ClsDataCondition()));
    ClsOrder& order = *set.Lookup(11)->m_value;
    // Sync takes the wanted state as a second order. The original stays as loaded, so the two
    // differ in status, payment intent and items.
    ClsOrder paid = order;
    paid.status = ClsOrder::eSucceeded;
    paid.stripePaymentIntentID = "pi_1";
    paid.items.RemoveAll();
    // The item is copied into a new object so that setting externalID does not change the loaded
    // order's item as well. The copy keeps its id, which marks it as the same row.
    ClsPointer<ClsOrderItem> kept(new ClsOrderItem(*order.items.GetHead()->m_value));
    kept->externalID = "sub_1";
    paid.items.AddTail(kept);
    ASSERT_TRUE(order.Sync(paid)) << Text(order.m_error);
    EXPECT_EQ(Query("SELECT status || stripePaymentIntentID FROM Orders"), "2pi_1");
    // Were the second row still there, group_concat would put a comma into the text, so this
    // checks both the update and the removal.
    EXPECT_EQ(Query("SELECT group_concat(externalID) FROM OrderItems"), "sub_1") << "the other item went";

    ASSERT_TRUE(paid.Delete()) << Text(paid.m_error);
    // The sum is 0 only if both tables are empty: deleting an order takes its items along.
    EXPECT_EQ(Query("SELECT (SELECT COUNT(*) FROM Orders) + (SELECT COUNT(*) FROM OrderItems)"), "0");
}

TEST_F(PaymentRecordsTest, CouponsQualifyByBoughtSongsAndOnce)
{
    db.Run("INSERT INTO Subscribables VALUES (5, 'Hymns', 'prod_h', 3)");
    db.Run("INSERT INTO Plans VALUES (21, 5, 1, '0001-00-00', 49.99, 'plan_y')");
    db.Run("INSERT INTO PriceBands VALUES (1, 'Standard')");
    db.Run("INSERT INTO Products VALUES (41, 'Two', 'com.a', 'prod_a', 1), (42, 'Three', 'com.b', 'prod_b', 1)");
    // Song 101 is in both products: it counts twice. Ann bought both products: 5 song entries.
    db.Run("INSERT INTO ProductItems VALUES (51, 41, 101), (52, 41, 102), (53, 42, 101), (54, 42, 102), (55, 42, 101)");
    db.Run("INSERT INTO Transactions VALUES (61, 5, 1, 'ch_1', NULL, 1, 1.0, 1, 1.0, '2026-01-01 00:00:00')");
    db.Run("INSERT INTO TransactionItems VALUES (71, 61, 5, 41, NULL, NULL, '', 1, 1.0, 1.0, '2026-01-01 00:00:00'), "
           "(72, 61, 5, 42, NULL, NULL, '', 1, 1.0, 1.0, '2026-01-01 00:00:00')");
    // Each row gives a coupon's limits, whether it is for one use, and the state of Ann's
    // subscription, followed by whether the coupon should be offered.
    struct Case {
        long long minimumSongs;
        long long maximumSongs;
        bool once;
        long long subscriptionStatus;   // Ann's subscription to the group; -1: none
        bool qualifies;
    };
    // Ann has 5 song entries, and both limits are inclusive: 1 to 5 fits, 1 to 4 does not. A
    // maximum of 0 sets no upper limit, since 5 to 0 qualifies while 3 to 2 fails. A coupon for
    // one use is withheld at subscription status 1 but offered at status 0 or with no
    // subscription.
    const Case cases[] = {
        {0, 10, false, -1, true}, {5, 0, false, -1, true},  {6, 0, false, -1, false}, {3, 2, false, -1, false},
        {1, 5, false, -1, true},  {1, 4, false, -1, false}, {0, 0, true, 1, false},   {0, 0, true, 0, true},
        {0, 0, true, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimumSongs) + "-" + std::to_string(c.maximumSongs) + " once " +
                     std::to_string(c.once) + " status " + std::to_string(c.subscriptionStatus));
        // Coupons and subscriptions are cleared for each case, so that the count can only be 0 or
        // 1 and no earlier status has an effect. The purchases stay.
        db.Run("DELETE FROM Coupons");
        db.Run("DELETE FROM Subscriptions");
        if (c.subscriptionStatus >= 0) {
            ClsString sql;
            // The subscription is to plan 21, which belongs to group 5, the group the coupon below
            // is for.
            sql.Format("INSERT INTO Subscriptions VALUES (81, 5, 21, '', %lld, '2027-01-01')", c.subscriptionStatus);
            db.Run(sql);
        }
        ClsCoupon coupon;
        coupon.idSubscribable = 5;
        coupon.minimumSongs = c.minimumSongs;
        coupon.maximumSongs = c.maximumSongs;
        coupon.once = c.once;
        coupon.stripeCode = "WELCOME";
        ASSERT_TRUE(coupon.Insert());
        ClsCouponSet set;
        // The qualifying is done inside Load for the signed-in user; a coupon that does not fit is
        // left out and the load still succeeds.
        EXPECT_TRUE(set.Load(ClsDataCondition()));
        EXPECT_EQ(set.GetCount(), c.qualifies ? 1u : 0u);
    }
}

} // namespace

namespace {

// Stops the upgrade at version 64, writes items in the shape of that time, then runs the remaining
// steps over them. An item for a product must receive the group, an item for a plan must not.
TEST(OrderItemUpgradeTest, SongItemsOfEarlierOrdersJoinTheLegacySongsGroup)
{
    TestDatabase db;
    ASSERT_TRUE(ClsSong::Upgrade(0, 1));
    id_subscribable_legacy_songs = 0;
    ASSERT_TRUE(UpgradePayments(0, 64));
    // The rows name a user, a product and a plan that were never inserted, so foreign key checks
    // are off while they are written and on again before the upgrade continues.
    db.Run("PRAGMA foreign_keys = OFF");
    db.Run("INSERT INTO Orders VALUES (1, 5, '', '', NULL, 1, 5.0, '2020-01-01 00:00:00', 2, '', 0)");
    // At version 64 an item has ten columns; the tests on version 69 insert eleven, the added one
    // being the subscribable group.
    db.Run("INSERT INTO OrderItems VALUES (11, 1, 5, 41, NULL, '', 1, 1.5, 1.0, '2020-01-01 00:00:00'), "
           "(12, 1, 5, NULL, 21, 'sub_1', 1, 3.5, 1.0, '2020-01-01 00:00:00')");
    db.Run("PRAGMA foreign_keys = ON");
    ASSERT_TRUE(UpgradePayments(64, 69));
    // The remaining steps have to create the group and publish its id. Were it still 0, the
    // expected text for item 11 would be the same as for an item without a group.
    ASSERT_NE(id_subscribable_legacy_songs, 0);
    ClsRecordset recordset;
    ASSERT_TRUE(recordset.Prepare("SELECT id, ifnull(idSubscribable, 0), amount FROM OrderItems ORDER BY id"));
    std::vector<std::string> rows;
    while (recordset.GetNextRow(true)) {
        ClsString id, group, amount;
        recordset.GetColumn(0, id);
        recordset.GetColumn(1, group);
        recordset.GetColumn(2, amount);
        rows.push_back(Text(id) + "|" + Text(group) + "|" + Text(amount));
    }
    // Item 11 was for product 41 and now carries the group's id; item 12 was for plan 21 and still
    // has none, shown as 0. The amounts 1.5 and 3.5 show that the rows came through otherwise
    // intact.
    EXPECT_EQ(rows, (std::vector<std::string> {"11|" + std::to_string(id_subscribable_legacy_songs) + "|1.5",
                                               "12|0|3.5"}));
}

} // namespace
