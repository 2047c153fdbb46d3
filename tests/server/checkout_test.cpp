// Orders paid at the payment service, end to end on real parts: orders posted through the REST listener's
// routing into a real database file, a fake payment service on loopback over TLS with the test CA that
// answers by route and keeps every request, and the service's events signed with the endpoint's secret and
// delivered to the event endpoint. Each flow is judged by the requests the service saw and the rows left.
#include "clock.h"
#include "crypto.h"
#include "emailer.h"
#include "listenerClient.h"
#include "loopbackServer.h"
#include "order.h"
#include "paymentFixture.h"
#include "purchase.h"
#include "restListener.h"
#include "restServer.h"
#include "session.h"
#include "client.h"
#include "smtpServer.h"
#include "song.h"
#include "socket.h"
#include "settings.h"
#include "stripe.h"
#include "subscription.h"
#include "support.h"
#include "test_database.h"
#include "testPki.h"
#include "user.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {


// Sets the test clock and stamps the signatures made by Sign, so the server and the signed events
// agree on the time. Changing it also moves the expected validity dates, which are counted from
// the system date.
constexpr double s_now = 1797494400.0;   // 2026-12-17 08:00:00 UTC
// Goes into the secrets file in the constructor and is the default key of Sign. Deliver's events
// pass the signature check because both ends take this one constant.
const char* const s_secret = "whsec_checkout_9Qp";
// The same text is written out again in the constructor's INSERT INTO Sessions. Change both
// together, or requests carrying this cookie match no session row and run as signed out.
const char* const s_ann_session = "ANNANNANNANNANNANNAN";   // Ann (5): a customer with a stored card
const char* const s_bob_session = "BOBBOBBOBBOBBOBBOBBO";   // Bob (6): neither customer nor card yet

// What the caller gets back from a request answered in process: the HTTP status and the body as
// text. The loopback helpers return curl's whole answer as one string instead, to be read with
// AnswerStatus and AnswerBody.
struct Answer {
    int status = 0;
    std::string body;
};

// Gives each test a fresh database, a small catalogue, two members and a running listener. A test
// first calls Service with the replies it wants, then posts orders or delivers events, and last
// compares Seen, BodyOf and Query with what it expects. Request and its wrappers call the
// listener's routing in process; Send and its wrappers go through a real connection.
class CheckoutTest : public ::testing::Test {
protected:
    // The working directory is remembered in the initializer list, before the body changes it, so
    // the destructor can restore it. The body checks with EXPECT because a fatal ASSERT returns
    // from its function and cannot be used in a constructor; a failed step is reported but the
    // following steps still run.
    CheckoutTest() : m_previous(std::filesystem::current_path())
    {
        // Files that the server opens by relative name land in the temporary folder. The log test
        // at the end relies on this when it looks for the payment log in m_folder.
        std::filesystem::current_path(m_folder.Path());
        {
            // The inner block closes the stream, and so flushes it, before LoadSecrets reads the
            // file further down.
            std::ofstream secrets(m_folder.File("secrets"));
            secrets << "stripe_key=sk_test_4eC39Hq\nstripe_webhook_secret=" << s_secret << "\n";
        }
        db.Run("PRAGMA synchronous = OFF");   // speed only: nothing here tests durability
        db.Get().SetKey("0123456789abcdef");
        db.Get().SetClientId(7);
        db.Get().UseLastIdPointers(false);
        EXPECT_TRUE(ClsSong::Upgrade(0, 1));   // products read their songs' folders
        EXPECT_TRUE(UpgradePayments(0, 69));
        // Clients and sessions are raised one version at a time and side by side, each pair from v
        // to v + 1, until both stand at 69, the version UpgradePayments was asked for. The
        // short-circuit means a failed client step skips the session step of the same version.
        for (long v = 0; v < 69; ++v)
            EXPECT_TRUE(ClsClient::Upgrade(v, v + 1) && ClsSession::Upgrade(v, v + 1));
        ClsDataObjectBase::setServer(true);
        EXPECT_TRUE(ClsSettings::GetSingleton()->LoadSecrets(m_folder.File("secrets").c_str()));
        clock.SetUtcSeconds(s_now);

        db.Run("INSERT INTO Currencies VALUES (1, 'US Dollar', '$%.2f', 'usd'), (2, 'Pound', '£%.2f', 'gbp')");
        // Group 5 is what both plans and the songs' price entries refer to, so a song is sold as
        // part of group 5 whatever group the client names.
        db.Run("INSERT INTO Subscribables VALUES (5, 'Hymns', 'prod_h', 3)");
        db.Run("INSERT INTO Plans VALUES (21, 5, 2, '0001-00-00', 49.99, 'plan_year'), "
               "(22, 5, 2, '0000-01-00', 4.99, 'plan_month')");
        db.Run("INSERT INTO PriceBands VALUES (1, 'Standard'), (2, 'Tiny')");
        // Each row reads id, band, currency, group, amount. Band 1 costs 2.50 in currency 1 and
        // 1.995 in currency 2; band 2 has a pound entry of 0.004 and none in dollars. Both pound
        // amounts are chosen for rounding to hundredths: 1.995 becomes 200 and 0.004 becomes 0.
        db.Run("INSERT INTO PriceBandItems VALUES (11, 1, 1, 5, 2.50), (12, 1, 2, 5, 1.995), (13, 2, 2, 5, 0.004)");
        // The last value is the price band: song 41 takes the standard band and song 42 the tiny
        // one. The ampersand in the first name is there to show up as %26 in the checkout request.
        db.Run("INSERT INTO Products VALUES (41, 'Amazing Grace & Co', 'com.a', 'prod_a', 1), "
               "(42, 'Tiny Tune', 'com.b', 'prod_b', 2)");
        AddUser(5, "ann@example.org", "Ann", "cus_ann");
        AddUser(6, "bob@example.org", "Bob", "");
        db.Run("INSERT INTO PaymentMethods (id, stripeID, type, brand, last4, name, addressLine1, addressLine2, "
               "addressCity, postalCode, state, country) VALUES (31, 'pm_ann', 0, 'visa', '4242', encrypt('Ann'), "
               "encrypt(''), encrypt(''), encrypt(''), encrypt(''), encrypt(''), encrypt(''))");
        // Ann's card can be linked only now, because AddUser stores every user without a payment
        // method. With both a customer id and this card she takes the direct payment path; Bob,
        // with neither, is sent to a checkout.
        db.Run("UPDATE Users SET idPaymentMethod = 31 WHERE id = 5");
        db.Run("INSERT INTO Sessions VALUES (1, 'ANNANNANNANNANNANNAN', 5, NULL, '2030-01-01 00:00:00'), "
               "(2, 'BOBBOBBOBBOBBOBBOBBO', 6, NULL, '2030-01-01 00:00:00')");
        // Port 0 lets the system pick a free port, which Send reads back with GetPort, so no fixed
        // port has to be free on the machine. The certificate and key are those of the test CA's
        // localhost.
        EXPECT_TRUE(m_listener.Start(0, TestPki::Get().Localhost().certificate.c_str(),
                                     TestPki::Get().Localhost().key.c_str()));
    }
    ~CheckoutTest() override
    {
        // The session, settings, emailer, server flag and working directory belong to the process,
        // not to the fixture, so they are put back by hand or they would leak into the next test.
        // Leaving the temporary folder here also comes before m_folder is destroyed, since members
        // go after this body.
        ClsSession::SetCurrentSession(ClsSession());
        ClsSettings::Free();
        ClsEmailer::Free();
        ClsDataObjectBase::setServer(false);
        std::filesystem::current_path(m_previous);
    }

    // Adds a user with currency 2, an allowance of three installations, an empty password and no
    // payment method. The address is lower-cased before it is encrypted, matching how sign-in
    // looks it up. A failed ASSERT here returns from this helper alone; the caller goes on with
    // the failure recorded.
    void AddUser(long long id, const char* email, const char* name, const char* stripeID)
    {
        ClsRecordset insert;
        // Values are bound from index 0 in the order of the question marks: id, email, name,
        // stripeID. Name and address are stored encrypted, which is why queries on them go through
        // decrypt.
        ASSERT_TRUE(insert.Prepare("INSERT INTO Users(id, email, password, salt, name, idCountry, idCurrency, stripeID, "
                                   "idPaymentMethod, maxClients) VALUES(?, encrypt(lower(?)), '', '', encrypt(?), "
                                   "NULL, 2, ?, NULL, 3)"));
        ASSERT_TRUE(insert.Bind(0, id) && insert.Bind(1, email) && insert.Bind(2, name) && insert.Bind(3, stripeID) &&
                    insert.Execute(true));
    }

    // Starts the fake payment service with these routes and points the server at it.
    void Service(const std::vector<LoopbackRoute>& routes)
    {
        // A second call in one test builds the new server first and then destroys the old one, so
        // the recorded requests start from zero again. Read Seen, Count or BodyOf for one phase
        // before calling Service for the next.
        m_service = std::make_unique<LoopbackServer>(&TestPki::Get().Localhost(), routes);
        // The new server has its own port, so the setting must be written after it is built. The
        // host is named localhost because that is the name the test certificate is issued for.
        ASSERT_TRUE(ClsSettings::GetSingleton()->Set(s_stripe_host_setting,
                                                     ("localhost:" + std::to_string(m_service->Port())).c_str()));
    }
    // The request lines the service saw, without the protocol.
    std::vector<std::string> Seen() const
    {
        // Cutting at the last space turns "POST /v1/customers HTTP/1.1" into "POST /v1/customers".
        // The number and order of the lines stay as received, so an index into this list also fits
        // RequestBody.
        std::vector<std::string> lines = m_service->RequestLines();
        for (std::string& line : lines)
            line = line.substr(0, line.rfind(' '));
        return lines;
    }
    // Matches by prefix, so a short one counts longer paths too: "POST /v1/subscriptions" also
    // counts "POST /v1/subscriptions/sub_new". Give the longer path where the two must be told
    // apart.
    size_t Count(const std::string& prefix) const
    {
        const std::vector<std::string> seen = Seen();
        // Calling rfind with position 0 compares at the start of the line alone, so a non-zero
        // result or npos means the line does not begin with the prefix.
        return static_cast<size_t>(std::count_if(seen.begin(), seen.end(),
                                                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
    // The bodies of every request whose line begins with prefix, in order.
    std::vector<std::string> BodiesOf(const std::string& prefix) const
    {
        const std::vector<std::string> seen = Seen();
        std::vector<std::string> bodies;
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i].rfind(prefix, 0) == 0)
                bodies.push_back(m_service->RequestBody(i));
        return bodies;
    }
    // The body of the first request whose line begins with prefix.
    std::string BodyOf(const std::string& prefix) const
    {
        const std::vector<std::string> seen = Seen();
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i].rfind(prefix, 0) == 0)
                return m_service->RequestBody(i);
        // No matching request gives an empty text, the same as a request without a body. A check
        // that something is absent from the body therefore passes even if no request was made, so
        // pair it with one for something present, or with Seen or Count.
        return "";
    }

    // Passes the request straight to the listener's routing, with no socket or curl in between. A
    // null session sends no cookie and an empty signature sends no Stripe-Signature header, which
    // is how the signed-out and unsigned cases are made.
    Answer Request(const char* method, const char* path, const std::string& body, const char* session,
                   const std::string& signature = "")
    {
        ClsHttpRequest request;
        request.method = method;
        request.path = path;
        if (session != nullptr)
            request.setCookie("SESSIONID", session);
        if (!signature.empty())
            request.addHeader("Stripe-Signature", signature.c_str());
        // Requests without a body, such as the GET on the event endpoint, carry no content type.
        if (!body.empty())
            request.addHeader("Content-Type", "application/json");
        ClsHttpResponse response;
        ClsString responseBody;
        // The body is handed over by pointer and length rather than as a terminated string. The
        // status and text are filled in by the listener and copied into the returned Answer.
        m_listener.Answer(request, ClsString(body.data(), body.size()), response, responseBody);
        return {response.status, Text(responseBody)};
    }
    Answer PostOrder(const char* session, const std::string& json) { return Request("POST", "/orders/", json, session); }

    // Signs as the service does: an HMAC-SHA256 over the time, a dot and the body, sent as
    // "t=<time>,v1=<hex>". The optional secret lets a test sign with a wrong key.
    static std::string Sign(const std::string& body, const char* secret = s_secret)
    {
        // The cast drops the fraction, since to_string on a double would give "1797494400.000000"
        // and not "1797494400".
        const std::string time = std::to_string(static_cast<long long>(s_now));
        // A SHA-256 digest is 32 bytes, so 64 hex digits, plus one place for the terminating zero.
        char signature[65] = {};
        calculateHMACSHA256((time + "." + body).c_str(), secret, signature);
        return "t=" + time + ",v1=" + signature;
    }
    // Delivers an event as the service signs it.
    Answer Deliver(const std::string& event) { return Request("POST", "/stripeEvents", event, nullptr, Sign(event)); }

    // The same requests sent over loopback to the listener, as the store's page sends them (JSON from our
    // own origin, with the session's cookie), unless headers says otherwise; curl's whole answer.
    std::string Send(const char* method, const char* path, const std::string& body, const char* session,
                     std::vector<std::string> headers = {"Content-Type: application/json"})
    {
        // Each header becomes two curl arguments, "-H" and the header text. Callers that pass
        // headers of their own replace the JSON default completely, so they must name the content
        // type themselves if they want one.
        std::vector<std::string> extra;
        for (const std::string& header : headers)
            extra.insert(extra.end(), {"-H", header});
        if (session != nullptr)
            extra.insert(extra.end(), {"-H", std::string("Cookie: SESSIONID=") + session});
        // With --data-binary curl sends the text unchanged, but it would take a leading @ as a
        // file name. The bodies sent here start with a brace or a bracket.
        if (!body.empty())
            extra.insert(extra.end(), {"--data-binary", body});
        return CurlListener(m_listener.GetPort(), method, path, extra);
    }
    std::string SendOrder(const char* session, const std::string& json) { return Send("POST", "/orders/", json, session); }
    std::string SendEvent(const std::string& event)
    {
        // The signature is computed over exactly the text that is sent as the body. No session is
        // given, because events are accepted on their signature and not on a cookie.
        return Send("POST", "/stripeEvents", event, nullptr,
                    {"Content-Type: application/json; charset=utf-8", "Stripe-Signature: " + Sign(event)});
    }

    // Returns the first column of the first row as text, which is why the tests join several
    // columns with || or group_concat. It answers "none" when there is no row, but also when the
    // statement cannot be prepared, so a misspelt column looks like an empty table. In SQLite one
    // NULL operand makes the whole || result NULL.
    std::string Query(const std::string& sql) const
    {
        ClsRecordset recordset;
        ClsString value;
        if (!recordset.Prepare(sql.c_str()) || !recordset.GetNextRow(true))
            return "none";
        recordset.GetColumn(0, value);
        return Text(value);
    }

    // Members are destroyed from the bottom up: the fake service and the listener stop first, and
    // the clock, the temporary folder and the database go after them. Keep whatever the listener
    // uses declared above it.
    TestDatabase db;
    TempFolder m_folder;
    std::filesystem::path m_previous;
    TrustTestCa m_trust;
    TestClock clock;
    ClsRestListener m_listener;
    // Null until Service is called. Seen, and with it Count, BodyOf and BodiesOf, dereferences it
    // unchecked, so a test must call Service first, even with an empty list of routes.
    std::unique_ptr<LoopbackServer> m_service;
};

// Builds an order for song 41 in pounds. The extra items are pasted right after the song, so they
// must begin with a comma, as s_plans does. The success address goes into the JSON unescaped, so
// it must hold no quote or backslash.
std::string SongOrder(const char* extraItems = "", const char* success = "https://www.velmora.app/store/done")
{
    return std::string("{\"idCurrency\":2,\"amount\":1.995,\"successURL\":\"") + success +
           "\",\"cancelURL\":\"https://www.velmora.app/store\",\"paymentType\":\"card\",\"items\":["
           "{\"idProduct\":41,\"idSubscribable\":5,\"idCurrency\":2,\"amount\":1.995,\"fxRate\":1.0}" +
           extraItems + "]}";
}

// Yearly plan first, monthly second. Added to SongOrder they become items 1 and 2 after the song
// at 0, and the tests rely on those positions in the checkout's line_items.
const char* const s_plans = ",{\"idPlan\":21,\"idCurrency\":2,\"amount\":49.99,\"fxRate\":1.0},"
                            "{\"idPlan\":22,\"idCurrency\":2,\"amount\":4.99,\"fxRate\":1.0}";

// Bob's new customer has no default payment method yet.
const LoopbackRoute s_no_default = {"GET /v1/customers/cus_bob", 200,
                                    "{\"id\":\"cus_bob\",\"invoice_settings\":{\"default_payment_method\":null}}"};

// The route ends at the equals sign and so answers the look-up for whichever payment intent is
// asked. The net of 170 hundredths is what the tests expect to find as a netAmount of 1.7.
const LoopbackRoute s_charges = {"GET /v1/charges?payment_intent=", 200,
                                 "{\"data\":[{\"id\":\"ch_1\",\"balance_transaction\":{\"net\":170}}]}"};

// Follows the direct path from end to end: one payment request, one look-up of the charge for its
// net amount, then an order, a transaction and a transaction item.
TEST_F(CheckoutTest, DirectPaymentChargesTheBandPriceOnceAndRecordsOneTransaction)
{
    Service({{"POST /v1/payment_intents", 200, "{\"id\":\"pi_direct\",\"status\":\"succeeded\"}"}, s_charges});
    // The client's amount says 0.01; the band says 1.995, which the service takes as 200 hundredths.
    std::string order = SongOrder();
    // The order's total is also "amount":1.995, but it is followed by successURL. Including fxRate
    // in the search text picks the item's amount, the one this test wants to falsify.
    const std::string price = "\"amount\":1.995,\"fxRate\"";
    order.replace(order.find(price), price.size(), "\"amount\":0.01,\"fxRate\"");
    Answer answer = PostOrder(s_ann_session, order);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Comparing the complete list also proves what did not happen: no customer was created, no
    // default method was looked up and no checkout was opened.
    EXPECT_EQ(Seen(), (std::vector<std::string> {"POST /v1/payment_intents",
                                                 "GET /v1/charges?payment_intent=pi_direct&expand[]=data.balance_transaction"}));
    // The amount is 200, from the band's 1.995 times 100 rounded, not 1 from the claimed 0.01. An
    // order in pounds offers bacs_debit beside card; the dollar order in the next test offers card
    // alone.
    EXPECT_EQ(BodyOf("POST /v1/payment_intents"),
              "payment_method_types[0]=card&payment_method_types[1]=bacs_debit&currency=gbp&amount=200"
              "&customer=cus_ann&payment_method=pm_ann&off_session=true&confirm=true");
    // Order status runs through these tests as 0 for waiting at a checkout, 1 for processing, 2
    // for paid and 3 for failed. The 31 is Ann's stored card.
    EXPECT_EQ(Query("SELECT status || '|' || stripePaymentIntentID || '|' || idPaymentMethod FROM Orders"), "2|pi_direct|31");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "1");
    EXPECT_EQ(Query("SELECT externalID || '|' || netAmount || '|' || idNetCurrency FROM Transactions"), "pi_direct|1.7|2");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TransactionItems WHERE idProduct = 41"), "1");
}

TEST_F(CheckoutTest, AmountsRatesCurrenciesAndPriceGroupsAreTheCataloguesWhateverTheClientSends)
{
    // A free group's entry that the client names for the song, and amounts, rates and currencies of its own.
    db.Run("INSERT INTO Subscribables VALUES (6, 'Free', '', 0)");
    // Group 6 gets entries of 0.0 in both currencies of band 1. If the server priced the song by
    // the group the client names, it would find a valid price of nothing, and the test would see
    // it.
    db.Run("INSERT INTO PriceBandItems VALUES (14, 1, 1, 6, 0.0), (15, 1, 2, 6, 0.0)");
    Service({{"POST /v1/payment_intents", 200, "{\"id\":\"pi_usd\",\"status\":\"succeeded\"}"}, s_charges,
             {"POST /v1/subscriptions", 200, "{\"id\":\"sub_m\",\"status\":\"active\"}"}});
    // The client claims group 6 for both items, pounds for the song in a dollar order, dollars for
    // the plan that is priced in pounds, and a rate of 9.0. None of these may reach the rows or
    // the service.
    Answer answer = PostOrder(s_ann_session,
                              "{\"idCurrency\":1,\"amount\":0.01,\"successURL\":\"https://www.velmora.app/a\",\"cancelURL\":"
                              "\"https://www.velmora.app/b\",\"items\":[{\"idProduct\":41,\"idSubscribable\":6,"
                              "\"idCurrency\":2,\"amount\":0.01,\"fxRate\":9.0},{\"idPlan\":22,\"idSubscribable\":6,"
                              "\"idCurrency\":1,\"amount\":0.0,\"fxRate\":9.0}]}");
    ASSERT_EQ(answer.status, 200) << answer.body;
    // 250 is the band's dollar entry of 2.50 in hundredths. The plan is not part of this payment;
    // it is sold through its own subscription request.
    EXPECT_EQ(BodyOf("POST /v1/payment_intents"),
              "payment_method_types[0]=card&currency=usd&amount=250&customer=cus_ann&payment_method=pm_ann"
              "&off_session=true&confirm=true");
    // The order's amount covers the song alone, 2.5 dollars, and leaves out the plan's 4.99
    // pounds. The song's expected rate is 1.995 / 2.50 = 0.798, the pounds one dollar stands for
    // according to its band.
    EXPECT_EQ(Query("SELECT amount || '|' || idCurrency FROM Orders"), "2.5|1");
    // The song in the order's currency at its band's entry, with the rate the band's pound entry implies;
    // the plan at its own price in its own currency.
    EXPECT_EQ(Query("SELECT group_concat(line, ',') FROM (SELECT ifnull(idSubscribable, 0) || '|' || idCurrency || '|' "
                    "|| amount || '|' || round(fxRate, 4) AS line FROM OrderItems ORDER BY idPlan IS NOT NULL)"),
              "5|1|2.5|0.798,0|2|4.99|1.0");
    EXPECT_EQ(Query("SELECT grossAmount || '|' || idGrossCurrency FROM Transactions"), "2.5|1");
    EXPECT_EQ(Query("SELECT idSubscribable || '|' || idCurrency || '|' || amount || '|' || round(fxRate, 4) "
                    "FROM TransactionItems"),
              "5|1|2.5|0.798");
}

// Tries a free, a negative and a huge claim. In each pass the card is charged 200 hundredths and
// the books show 1.995, so what is recorded cannot drift from what was taken.
TEST_F(CheckoutTest, ThePaymentIsRecordedAtTheBandPricesWhateverAmountsTheClientClaims)
{
    // The client's item amounts say nothing about what the card was charged.
    for (const char* claimed : {"0.0", "-5.0", "999999.0"}) {
        SCOPED_TRACE(claimed);
        // The queries below look at the whole tables, so the rows of the previous pass must go
        // first, items before the transactions they belong to. Orders may pile up, as nothing here
        // counts them.
        db.Run("DELETE FROM TransactionItems");
        db.Run("DELETE FROM Transactions");
        Service({{"POST /v1/payment_intents", 200, "{\"id\":\"pi_claim\",\"status\":\"succeeded\"}"}, s_charges});
        std::string order = SongOrder();
        const std::string price = "\"amount\":1.995,\"fxRate\"";
        order.replace(order.find(price), price.size(), std::string("\"amount\":") + claimed + ",\"fxRate\"");
        Answer answer = PostOrder(s_ann_session, order);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_NE(BodyOf("POST /v1/payment_intents").find("&amount=200&"), std::string::npos);
        // Outside an aggregate, grossAmount takes its value from a row of the group. That is
        // unambiguous here because the count beside it must be 1.
        EXPECT_EQ(Query("SELECT grossAmount || '|' || COUNT(*) FROM Transactions"), "1.995|1");
        EXPECT_EQ(Query("SELECT amount || '|' || idProduct FROM TransactionItems"), "1.995|41");
    }
}

// Bob is unknown to the payment service, so the server creates a customer, asks it for a default
// payment method, finds null and opens a checkout. The second half changes just the success
// address and expects a refusal.
TEST_F(CheckoutTest, CheckoutBodyPricesFromBandsWithTheCorrectedKeyAndOnlyOurOwnReturnAddresses)
{
    Service({{"POST /v1/customers", 200, "{\"id\":\"cus_bob\"}"}, s_no_default,
             {"POST /v1/checkout/sessions", 200, "{\"id\":\"cs_bob\"}"}});
    // Song 42 is claimed at 0.0, and its band entry of 0.004 also rounds to 0 hundredths, so a
    // line with a unit_amount of 0 is expected beside the 200 of the first song.
    std::string order = SongOrder(",{\"idProduct\":42,\"idSubscribable\":5,\"idCurrency\":2,\"amount\":0.0,\"fxRate\":1.0}");
    order.insert(order.find("\"items\""), "\"rememberPaymentMethod\":true,");
    Answer answer = PostOrder(s_bob_session, order);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(Seen(), (std::vector<std::string> {"POST /v1/customers",
                                                 "GET /v1/customers/cus_bob?expand[]=invoice_settings.default_payment_method",
                                                 "POST /v1/checkout/sessions"}));
    EXPECT_EQ(BodyOf("POST /v1/customers"), "name=Bob&email=bob%40example.org");
    // The new customer id is stored on the user, so that later orders can use it without creating
    // the customer again.
    EXPECT_EQ(Query("SELECT stripeID FROM Users WHERE id = 6"), "cus_bob");
    // The order's id is read back rather than assumed, because it has to appear in the checkout
    // request as client_reference_id. The completion event returns that value and leads back to
    // the order.
    const std::string id = Query("SELECT id FROM Orders");
    EXPECT_EQ(BodyOf("POST /v1/checkout/sessions"),
              "payment_method_types[0]=card&customer=cus_bob&client_reference_id=" + id +
                  "&payment_intent_data[setup_future_usage]=off_session&billing_address_collection=required"
                  "&line_items[0][price_data][currency]=gbp"
                  "&line_items[0][price_data][product_data][name]=Amazing%20Grace%20%26%20Co"
                  "&line_items[0][price_data][unit_amount]=200&line_items[0][quantity]=1"
                  "&line_items[1][price_data][currency]=gbp&line_items[1][price_data][product_data][name]=Tiny%20Tune"
                  "&line_items[1][price_data][unit_amount]=0&line_items[1][quantity]=1&mode=payment"
                  "&success_url=https%3A%2F%2Fwww.velmora.app%2Fstore%2Fdone"
                  "&cancel_url=https%3A%2F%2Fwww.velmora.app%2Fstore");
    // The session id is kept on the order, which stays at 0: opening a checkout is not a payment.
    EXPECT_EQ(Query("SELECT stripeCheckoutSessionID || '|' || status FROM Orders"), "cs_bob|0");

    // Any other return address is refused before the service hears of the order.
    for (const char* success : {"https://evil.example/done", "https://www.velmora.app.evil.example/",
                                "https://www.velmora.app@evil.example/", "http://www.velmora.app/store",
                                "//evil.example/", ""}) {
        // The cases cover a foreign host, our name as the start of a longer host, our name as the
        // user part before an @, plain http, an address without a scheme, and none at all.
        // Comparing only the beginning of the text would let the second and third through.
        SCOPED_TRACE(success);
        Answer refused = PostOrder(s_bob_session, SongOrder("", success));
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body, "Invalid success or cancel URL");
    }
    // The one session and the one row both come from the accepted order above. The refused orders
    // left neither a request to the service nor a row.
    EXPECT_EQ(Count("POST /v1/checkout/sessions"), 1u);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Orders"), "1");
}

// A mixed order is settled piece by piece, and just the remainder goes to the checkout. The first
// subscription route answers a single time, as its last value says, so the yearly plan succeeds
// and the monthly one falls through to the 402 route behind it.
TEST_F(CheckoutTest, FallbackToCheckoutLeavesOutWhatTheDirectPaymentSettled)
{
    // The song is paid and the yearly plan subscribed; the monthly plan is refused.
    Service({{"POST /v1/payment_intents", 200, "{\"id\":\"pi_part\",\"status\":\"succeeded\"}"},
             s_charges,
             {"POST /v1/subscriptions", 200, "{\"id\":\"sub_year\",\"status\":\"active\"}", 1},
             {"POST /v1/subscriptions", 402, "{\"error\":{\"message\":\"Your card was declined.\"}}"},
             {"POST /v1/checkout/sessions", 200, "{\"id\":\"cs_rest\"}"}});
    Answer answer = PostOrder(s_ann_session, SongOrder(s_plans));
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The song is paid before the plans are tried, and the plans go in the order of the items. The
    // checkout comes last, once it is known what is left to sell.
    EXPECT_EQ(Seen(), (std::vector<std::string> {"POST /v1/payment_intents",
                                                 "GET /v1/charges?payment_intent=pi_part&expand[]=data.balance_transaction",
                                                 "POST /v1/subscriptions", "POST /v1/subscriptions",
                                                 "POST /v1/checkout/sessions"}));
    const std::string checkout = BodyOf("POST /v1/checkout/sessions");
    EXPECT_EQ(checkout.find("line_items[0]"), std::string::npos) << "the paid song is not charged again: " << checkout;
    EXPECT_EQ(checkout.find("plan_year"), std::string::npos) << "the subscribed plan is not sold again: " << checkout;
    // Lines keep the position of their item in the order: the song was 0 and the yearly plan 1, so
    // the monthly plan stays at 2 even though nothing is sent for 0 and 1.
    EXPECT_NE(checkout.find("&line_items[2][price]=plan_month&line_items[2][quantity]=1"), std::string::npos) << checkout;
    EXPECT_NE(checkout.find("&mode=subscription"), std::string::npos) << checkout;
    EXPECT_EQ(Query("SELECT group_concat(stripeCode) FROM Subscriptions"), "sub_year");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "1");

    // The buyer completes the checkout: the monthly plan gets the session's subscription, the yearly keeps its own.
    const std::string id = Query("SELECT id FROM Orders");
    Answer completed = Deliver("{\"id\":\"evt_cs\",\"type\":\"checkout.session.completed\",\"data\":{\"object\":"
                               "{\"id\":\"cs_rest\",\"mode\":\"subscription\",\"client_reference_id\":\"" + id +
                               "\",\"subscription\":\"sub_month\"}}}");
    EXPECT_EQ(completed.status, 200) << completed.body;
    EXPECT_EQ(Query("SELECT group_concat(idPlan || '=' || externalID) FROM (SELECT * FROM OrderItems WHERE idPlan IS "
                    "NOT NULL ORDER BY idPlan)"),
              "21=sub_year,22=sub_month");
    // The completed checkout alone leaves the order processing. The report that the subscription
    // is active, delivered next, moves it to 2.
    EXPECT_EQ(Query("SELECT status FROM Orders"), "1");
    // The service reports the checkout's subscription: recorded once, and the order is settled.
    const std::string created = "{\"id\":\"evt_sub\",\"type\":\"customer.subscription.created\",\"data\":{\"object\":"
                                "{\"id\":\"sub_month\",\"customer\":\"cus_ann\",\"status\":\"active\",\"items\":"
                                "{\"data\":[{\"plan\":{\"id\":\"plan_month\"}}]}}}}";
    // The same event is delivered twice, yet one subscription row for sub_month may come of it.
    // The row is tied to its plan by the service's plan code, plan_month for plan 22.
    EXPECT_EQ(Deliver(created).status, 200);
    EXPECT_EQ(Deliver(created).status, 200);
    EXPECT_EQ(Query("SELECT group_concat(stripeCode || ':' || idPlan) FROM Subscriptions"), "sub_year:21,sub_month:22");
    EXPECT_EQ(Query("SELECT status FROM Orders"), "2");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "1");
    EXPECT_EQ(Count("POST /v1/payment_intents"), 1u);
}

TEST_F(CheckoutTest, AChargeThatCannotBeRecordedAtOnceStaysOnTheOrder)
{
    // The card is charged and the plan subscribed, then the charge cannot be read and no checkout made.
    Service({{"POST /v1/payment_intents", 200, "{\"id\":\"pi_taken\",\"status\":\"succeeded\"}"},
             {"GET /v1/charges", 500, "{\"error\":{\"message\":\"try later\"}}"},
             {"POST /v1/checkout/sessions", 500, "{\"error\":{\"message\":\"down\"}}"}});
    // The order is answered with 400 because no checkout could be opened, although the card has
    // already been charged. Its row must survive with the payment intent id, since that id is what
    // a later report from the service can be matched with.
    Answer answer = PostOrder(s_ann_session, SongOrder(",{\"idPlan\":21,\"idCurrency\":2,\"amount\":49.99,\"fxRate\":1.0}"));
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(Count("POST /v1/payment_intents"), 1u);
    EXPECT_EQ(Query("SELECT stripePaymentIntentID FROM Orders"), "pi_taken") << "the charge is not forgotten";
    EXPECT_EQ(Query("SELECT COUNT(*) FROM OrderItems"), "2");
}

// A status of 200 is not enough: the reply must hold a non-empty text as its id. The cases are an
// empty object, an array, a null, an empty text and a number. Taking one of them for success would
// mark an order paid with nothing to trace the payment by.
TEST_F(CheckoutTest, AReplyThatNamesNoObjectIsAFailureNotASuccess)
{
    // Replies of the service without an id: nothing is taken for paid, subscribed or sent to a checkout.
    for (const char* reply : {"{}", "[1,2]", "{\"id\":null}", "{\"id\":\"\"}", "{\"id\":12}"}) {
        SCOPED_TRACE(reply);
        Service({{"POST /v1/payment_intents", 200, reply}, {"POST /v1/subscriptions", 200, reply}, s_charges,
                 {"POST /v1/checkout/sessions", 200, reply}});
        Answer answer = PostOrder(s_ann_session, SongOrder(s_plans));
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(answer.body, "Failed to create checkout session: Could not parse Stripe API response");
        // Counted before Service is called again, because that call starts a new record of
        // requests. The plans are not tried once the payment has failed.
        EXPECT_EQ(Count("POST /v1/subscriptions"), 0u) << "no plan after a payment without an id";
        // A plan alone: its subscription without an id is no subscription.
        Service({{"POST /v1/subscriptions", 200, reply}, {"POST /v1/checkout/sessions", 500, "{}"}});
        answer = PostOrder(s_ann_session, "{\"idCurrency\":2,\"successURL\":\"https://www.velmora.app/a\",\"cancelURL\":"
                                          "\"https://www.velmora.app/b\",\"items\":[{\"idPlan\":21,\"idCurrency\":2}]}");
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(Count("POST /v1/checkout/sessions"), 1u) << "the plan is offered at a checkout";
    }
    // Nothing was charged or subscribed in these passes, so the failed orders leave no rows at
    // all. Compare the test above, where a charge had been taken and the order had to stay.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Orders"), "0");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "0");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Subscriptions"), "0");
}

// A refused card stops the direct path at once: the plans are not tried on it, and the whole order
// moves to one checkout. Starting subscriptions first would sell them twice, once directly and
// once there.
TEST_F(CheckoutTest, ARefusedDirectPaymentStartsNoSubscriptionBeforeFallingBack)
{
    Service({{"POST /v1/payment_intents", 402, "{\"error\":{\"message\":\"Your card was declined.\"}}"},
             {"POST /v1/checkout/sessions", 200, "{\"id\":\"cs_all\"}"}});
    Answer answer = PostOrder(s_ann_session, SongOrder(s_plans));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(Seen(), (std::vector<std::string> {"POST /v1/payment_intents", "POST /v1/checkout/sessions"}));
    const std::string checkout = BodyOf("POST /v1/checkout/sessions");
    // Songs are sent with a price computed from the band, plans by the price code the service
    // knows. One plan among the items is enough to make the whole checkout a subscription.
    for (const char* line : {"&line_items[0][price_data][unit_amount]=200", "&line_items[1][price]=plan_year",
                             "&line_items[2][price]=plan_month", "&mode=subscription"})
        EXPECT_NE(checkout.find(line), std::string::npos) << line << " in " << checkout;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Subscriptions"), "0");
    EXPECT_EQ(Query("SELECT status || '|' || stripeCheckoutSessionID FROM Orders"), "0|cs_all");
    // The order succeeds with status 200 because a checkout is open, so the refusal travels in the
    // order itself for the page to show.
    EXPECT_NE(answer.body.find("\"failureMessage\":\"Stripe Error; Your card was declined.\""), std::string::npos)
        << answer.body;
}

// One payment covers two kinds of goods here. The song must be booked from the completed checkout,
// under the session's id, and the plan from the invoice, under the charge's id. Booking the full
// amount in both places would count the song twice.
TEST_F(CheckoutTest, SongsSoldInASubscriptionCheckoutAreRecordedOnceBesideTheInvoicesPlan)
{
    // The card is refused: the song and the plan go to one subscription checkout, charged in its first invoice.
    Service({{"POST /v1/payment_intents", 402, "{\"error\":{\"message\":\"Your card was declined.\"}}"},
             {"POST /v1/checkout/sessions", 200, "{\"id\":\"cs_sub\"}"},
             {"GET /v1/charges/ch_first", 200, "{\"id\":\"ch_first\",\"balance_transaction\":{\"net\":650}}"}});
    Answer answer = PostOrder(s_ann_session, SongOrder(",{\"idPlan\":22,\"idCurrency\":2,\"amount\":4.99,\"fxRate\":1.0}"));
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_NE(BodyOf("POST /v1/checkout/sessions").find("&mode=subscription"), std::string::npos);
    // Needed in the completion event, whose client_reference_id is the event's link to this order.
    const std::string id = Query("SELECT id FROM Orders");
    const std::string completed = "{\"id\":\"evt_cs\",\"type\":\"checkout.session.completed\",\"data\":{\"object\":"
                                  "{\"id\":\"cs_sub\",\"mode\":\"subscription\",\"payment_status\":\"paid\","
                                  "\"client_reference_id\":\"" + id +
                                  "\",\"subscription\":\"sub_first\",\"invoice\":\"in_first\"}}}";
    const std::string created = "{\"id\":\"evt_sub\",\"type\":\"customer.subscription.created\",\"data\":{\"object\":"
                                "{\"id\":\"sub_first\",\"customer\":\"cus_ann\",\"status\":\"active\",\"items\":"
                                "{\"data\":[{\"plan\":{\"id\":\"plan_month\"}}]}}}}";
    const std::string invoice = "{\"id\":\"evt_inv\",\"type\":\"invoice.payment_succeeded\",\"data\":{\"object\":"
                                "{\"id\":\"in_first\",\"subscription\":\"sub_first\",\"charge\":\"ch_first\"}}}";
    // Each report arrives twice, the second time as another event, as after a failed handling.
    for (const std::string& event : {completed, created, invoice}) {
        // Both deliveries must be answered with 200. Replacing the five characters "evt_ with its
        // quote gives the copy a new event id, so it is not dropped as already seen; the handlers
        // themselves have to notice that the work is done.
        EXPECT_EQ(Deliver(event).status, 200) << event;
        std::string again = event;
        again.replace(again.find("\"evt_"), 5, "\"evt_again_");
        EXPECT_EQ(Deliver(again).status, 200) << again;
    }
    EXPECT_EQ(Query("SELECT group_concat(externalID || '|' || idOrder || '|' || grossAmount, ',') FROM "
                    "(SELECT * FROM Transactions WHERE externalID = 'cs_sub')"),
              "cs_sub|" + id + "|1.995")
        << "the song is recorded under the checkout";
    EXPECT_EQ(Query("SELECT group_concat(idProduct || '|' || amount) FROM TransactionItems WHERE idProduct IS NOT NULL"),
              "41|1.995")
        << "once, and so owned";
    EXPECT_EQ(Query("SELECT group_concat(externalID || '|' || grossAmount) FROM Transactions WHERE externalID <> 'cs_sub'"),
              "ch_first|4.99")
        << "the invoice records the plan alone";
    EXPECT_EQ(Query("SELECT group_concat(idPlan || '=' || externalID) FROM OrderItems WHERE idPlan IS NOT NULL"),
              "22=sub_first");
    EXPECT_EQ(Query("SELECT status FROM Orders"), "2");
    EXPECT_EQ(Count("POST /v1/payment_intents"), 1u);
}

// The coupon row differs from the one in the later coupon test in its fifth value, 1 here and 0
// there, which makes it usable a single time per user. An unpaid subscription already uses it up,
// or two quick orders would both get the discount.
TEST_F(CheckoutTest, AOnceOnlyCouponGoesToOneSubscriptionOfTheUserWhetherOrNotItIsPaidYet)
{
    db.Run("INSERT INTO Coupons VALUES (1, 5, 0, 0, 1, 'First year', 'FIRST')");
    // Each route answers once, so the requests get sub_a, sub_b, sub_c and sub_d in turn. The
    // replies carry no status, and the rows are therefore stored with status 0, not yet paid.
    Service({{"POST /v1/subscriptions", 200, "{\"id\":\"sub_a\"}", 1},
             {"POST /v1/subscriptions", 200, "{\"id\":\"sub_b\"}", 1},
             {"POST /v1/subscriptions", 200, "{\"id\":\"sub_c\"}", 1},
             {"POST /v1/subscriptions", 200, "{\"id\":\"sub_d\"}", 1}});
    const std::string plans = "{\"idCurrency\":2,\"successURL\":\"https://www.velmora.app/a\",\"cancelURL\":"
                              "\"https://www.velmora.app/b\",\"items\":[{\"idPlan\":21,\"idCurrency\":2},"
                              "{\"idPlan\":22,\"idCurrency\":2}]}";
    // Two plans of the group in one order, then another order before any invoice is paid.
    ASSERT_EQ(PostOrder(s_ann_session, plans).status, 200);
    ASSERT_EQ(PostOrder(s_ann_session, "{\"idCurrency\":2,\"successURL\":\"https://www.velmora.app/a\",\"cancelURL\":"
                                       "\"https://www.velmora.app/b\",\"items\":[{\"idPlan\":22,\"idCurrency\":2}]}")
                  .status,
              200);
    EXPECT_EQ(Query("SELECT group_concat(stripeCode || ':' || status) FROM Subscriptions"), "sub_a:0,sub_b:0,sub_c:0");
    // The yearly plan comes first in the order and takes the coupon. The monthly plan in the same
    // order and the one in the next order go without.
    EXPECT_EQ(BodiesOf("POST /v1/subscriptions"),
              (std::vector<std::string> {"customer=cus_ann&items[0][plan]=plan_year&coupon=FIRST",
                                         "customer=cus_ann&items[0][plan]=plan_month",
                                         "customer=cus_ann&items[0][plan]=plan_month"}));
    // Another user's first subscription still gets it: the row being made does not count against itself.
    ClsSession session;
    // The subscription is inserted directly and not through a request, so the current session has
    // to be set by hand. The destructor clears it again.
    session.idUser = 6;
    ClsSession::SetCurrentSession(session);
    ClsSubscription subscription;
    subscription.idUser = 6;
    subscription.idPlan = 22;
    subscription.validUntil = ClsDate::GetSystemDate();
    ASSERT_TRUE(subscription.Insert()) << Text(subscription.m_error);
    // Bob has no customer id, so that field is sent empty. What counts here is that the coupon is
    // present although another user has already used it.
    EXPECT_EQ(BodiesOf("POST /v1/subscriptions").back(), "customer=&items[0][plan]=plan_month&coupon=FIRST");
}

// Two layers keep a payment from being booked twice. An event id that was already handled is
// answered without further work; a new event about the same payment is processed, but finds the
// transaction in place.
TEST_F(CheckoutTest, ACompletedPaymentCheckoutIsRecordedOnceHoweverOftenItIsReported)
{
    // The route for cus_bob must stand before the shorter customers route, which would otherwise
    // answer the update as well.
    Service({{"POST /v1/customers/cus_bob", 200, "{\"id\":\"cus_bob\"}"},
             {"POST /v1/customers", 200, "{\"id\":\"cus_bob\"}"}, s_no_default,
             {"POST /v1/checkout/sessions", 200, "{\"id\":\"cs_pay\"}"},
             {"GET /v1/payment_intents/pi_pay", 200,
              "{\"id\":\"pi_pay\",\"status\":\"succeeded\",\"customer\":\"cus_bob\",\"payment_method\":{\"id\":\"pm_bob\","
              "\"type\":\"card\",\"card\":{\"brand\":\"visa\",\"last4\":\"1881\"},\"billing_details\":{\"name\":\"Bob\","
              "\"address\":{\"line1\":\"1 High St\",\"city\":\"Oxford\",\"postal_code\":\"OX1 1AA\",\"country\":\"GB\"}}}}"},
             s_charges});
    std::string order = SongOrder();
    order.insert(order.find("\"items\""), "\"rememberPaymentMethod\":true,");
    ASSERT_EQ(PostOrder(s_bob_session, order).status, 200);
    const std::string id = Query("SELECT id FROM Orders");
    const std::string event = "{\"id\":\"evt_pay\",\"type\":\"checkout.session.completed\",\"data\":{\"object\":"
                              "{\"id\":\"cs_pay\",\"mode\":\"payment\",\"client_reference_id\":\"" + id +
                              "\",\"payment_intent\":\"pi_pay\"}}}";
    ASSERT_EQ(Deliver(event).status, 200);
    // Taken after the first delivery, so the comparison below shows that the repeat caused no
    // request to the service at all.
    const size_t requests = Seen().size();
    EXPECT_EQ(Deliver(event).status, 200) << "a redelivery is answered";
    EXPECT_EQ(Seen().size(), requests) << "and handled no further";
    // The same payment in another event (as after a failed handling) is not recorded again either.
    std::string again = event;
    // With another event id the first layer lets it through. The handler then has to recognise the
    // payment by its intent.
    again.replace(again.find("evt_pay"), 7, "evt_pay2");
    EXPECT_EQ(Deliver(again).status, 200);

    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "1");
    EXPECT_EQ(Query("SELECT externalID || '|' || idOrder FROM Transactions"), "pi_pay|" + id);
    EXPECT_EQ(Query("SELECT status || '|' || stripePaymentIntentID FROM Orders"), "2|pi_pay");
    EXPECT_EQ(Query("SELECT stripeID || '|' || last4 || '|' || decrypt(name) FROM PaymentMethods WHERE stripeID = 'pm_bob'"),
              "pm_bob|1881|Bob");
    // The method used at the checkout becomes Bob's stored method, so a later order of his could
    // be paid directly. The request checked below makes the same method the default at the
    // service.
    EXPECT_EQ(Query("SELECT idPaymentMethod = (SELECT id FROM PaymentMethods WHERE stripeID = 'pm_bob') FROM Users "
                    "WHERE id = 6"),
              "1");
    EXPECT_EQ(BodyOf("POST /v1/customers/cus_bob"), "invoice_settings[default_payment_method]=pm_bob");
    EXPECT_EQ(Count("GET /v1/payment_intents/pi_pay"), 2u) << "the second event only reads the intent";
    // The charge is looked up just for the first event. Once the transaction exists there is no
    // net amount left to ask for.
    EXPECT_EQ(Count("GET /v1/charges"), 1u);
    // Two rows for three deliveries: evt_pay, whose repeat adds nothing, and evt_pay2.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM StripeEvents"), "2");
}

TEST_F(CheckoutTest, ASetupSessionStoresTheMethodAndChargesTheItemsOnceEvenWhenRetried)
{
    // The charge look-up fails three times before s_charges can answer. Three is the number of
    // tries the server makes in one go, so the first event's handling runs out of tries and the
    // second one succeeds.
    Service({{"POST /v1/checkout/sessions", 200, "{\"id\":\"cs_setup\"}"},
             {"GET /v1/setup_intents/seti_1", 200,
              "{\"id\":\"seti_1\",\"status\":\"succeeded\",\"customer\":\"cus_ann\",\"payment_method\":{\"id\":\"pm_new\","
              "\"type\":\"bacs_debit\",\"bacs_debit\":{\"last4\":\"2345\"},\"billing_details\":{\"name\":\"Ann\"}}}"},
             {"POST /v1/customers/cus_ann", 200, "{\"id\":\"cus_ann\"}"},
             {"POST /v1/payment_intents", 200, "{\"id\":\"pi_setup\",\"status\":\"succeeded\"}"},
             {"GET /v1/payment_intents/pi_setup", 200, "{\"id\":\"pi_setup\",\"status\":\"succeeded\"}"},
             {"GET /v1/charges", 500, "{\"error\":{\"message\":\"try later\"}}", 3},
             s_charges});
    // An order without items only collects a payment method.
    ASSERT_EQ(PostOrder(s_ann_session, "{\"idCurrency\":2,\"successURL\":\"https://www.velmora.app/a\",\"cancelURL\":"
                                       "\"https://www.velmora.app/b\",\"rememberPaymentMethod\":true,\"items\":[]}")
                  .status,
              200);
    // With an empty item list there is nothing to sell, so the session is opened in setup mode,
    // even though Ann already has a card.
    const std::string setup = BodyOf("POST /v1/checkout/sessions");
    EXPECT_NE(setup.find("&billing_address_collection=required&mode=setup&success_url="), std::string::npos) << setup;
    EXPECT_EQ(setup.find("line_items"), std::string::npos) << setup;
    const std::string id = Query("SELECT id FROM Orders");
    // A song order left with a setup session: its completion charges the song to the new method.
    db.Run(("INSERT INTO OrderItems VALUES (901, " + id +
            ", 5, 41, 5, NULL, '', 2, 1.995, 1.0, '2026-12-17 08:00:00')").c_str());
    // A setup event carries a setup intent in place of a payment intent. The payment method is
    // found through that, and the order through client_reference_id.
    const std::string event = "{\"id\":\"evt_setup\",\"type\":\"checkout.session.completed\",\"data\":{\"object\":"
                              "{\"id\":\"cs_setup\",\"mode\":\"setup\",\"client_reference_id\":\"" + id +
                              "\",\"setup_intent\":\"seti_1\"}}}";
    // The first handling charges, then fails to read the charge: the payment stands, its record waits.
    EXPECT_EQ(Deliver(event).status, 200);
    // The first handling is answered with 200 although no transaction exists yet. What must not be
    // lost is the payment intent id on the order, because it keeps the next handling from charging
    // again.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "0");
    EXPECT_EQ(Query("SELECT stripePaymentIntentID FROM Orders"), "pi_setup") << "the charge is kept at once";
    // The completion reported again (another event, as after a failed handling) records it, charging nothing.
    std::string again = event;
    again.replace(again.find("evt_setup"), 9, "evt_setup_again");
    EXPECT_EQ(Deliver(again).status, 200);
    // The original event has been handled, so this third delivery changes nothing; the counts
    // below would show it if it did.
    EXPECT_EQ(Deliver(event).status, 200);
    EXPECT_EQ(Count("POST /v1/payment_intents"), 1u) << "never charged twice";
    // The charge goes to pm_new, the method just collected, and not to pm_ann, the card Ann had
    // before.
    EXPECT_EQ(BodyOf("POST /v1/payment_intents"),
              "payment_method_types[0]=card&payment_method_types[1]=bacs_debit&currency=gbp&amount=200"
              "&customer=cus_ann&payment_method=pm_new&off_session=true&confirm=true");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "1");
    // Read as type 1, brand "bacs" and last four digits 2345. The service's reply has no brand for
    // a debit, so the kind of debit stands in that column; the stored visa card has type 0.
    EXPECT_EQ(Query("SELECT type || brand || last4 FROM PaymentMethods WHERE stripeID = 'pm_new'"), "1bacs2345");
    EXPECT_EQ(Query("SELECT status FROM Orders"), "2");
}

// The same setup flow with a declined card. Nobody is waiting at a page when the event arrives, so
// the reason has to be kept on the order, with status 3, and no transaction may appear.
TEST_F(CheckoutTest, ASetupSessionWhoseChargeIsRefusedLeavesTheOrderFailedWithTheReason)
{
    Service({{"POST /v1/checkout/sessions", 200, "{\"id\":\"cs_setup\"}"},
             {"GET /v1/setup_intents/seti_2", 200,
              "{\"id\":\"seti_2\",\"status\":\"succeeded\",\"customer\":\"cus_ann\",\"payment_method\":{\"id\":\"pm_new\","
              "\"type\":\"card\",\"card\":{\"brand\":\"visa\",\"last4\":\"0002\"},\"billing_details\":{\"name\":\"Ann\"}}}"},
             {"POST /v1/customers/cus_ann", 200, "{\"id\":\"cus_ann\"}"},
             {"POST /v1/payment_intents", 402, "{\"error\":{\"message\":\"Your card was declined.\"}}"}});
    ASSERT_EQ(PostOrder(s_ann_session, "{\"idCurrency\":2,\"successURL\":\"https://www.velmora.app/a\",\"cancelURL\":"
                                       "\"https://www.velmora.app/b\",\"rememberPaymentMethod\":true,\"items\":[]}")
                  .status,
              200);
    const std::string id = Query("SELECT id FROM Orders");
    db.Run(("INSERT INTO OrderItems VALUES (902, " + id +
            ", 5, 41, 5, NULL, '', 2, 1.995, 1.0, '2026-12-17 08:00:00')").c_str());
    EXPECT_EQ(Deliver("{\"id\":\"evt_setup2\",\"type\":\"checkout.session.completed\",\"data\":{\"object\":"
                      "{\"id\":\"cs_setup\",\"mode\":\"setup\",\"client_reference_id\":\"" + id +
                      "\",\"setup_intent\":\"seti_2\"}}}")
                  .status,
              500);
    EXPECT_EQ(Count("POST /v1/payment_intents"), 1u);
    EXPECT_EQ(Query("SELECT status || '|' || failureMessage FROM Orders"), "3|Stripe Error; Your card was declined.");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "0");
}

// An event is accepted when its signature fits both the secret and the exact body. The refusals
// share one plain answer that does not tell which part was wrong.
TEST_F(CheckoutTest, OnlyEventsSignedWithTheEndpointsSecretAreRead)
{
    Service({});
    // Holds the whole event text, not just an id. The same well-formed body is used for all four
    // cases, so the signature is the one thing that differs.
    const std::string id = "{\"id\":\"evt_x\",\"type\":\"checkout.session.completed\",\"data\":{\"object\":"
                           "{\"mode\":\"payment\",\"client_reference_id\":\"1\"}}}";
    struct Case {
        const char* what;
        std::string signature;
    } cases[] = {
        {"another secret", Sign(id, "whsec_forged")},
        {"no signature", ""},
        {"another body", Sign(id + " ")},
        {"garbage", "t=abc,v1=00"},
    };
    // Signing the body with one space added yields a valid signature for another text, which shows
    // that the body is covered and not just the header's form.
    for (const Case& c : cases) {
        Answer answer = Request("POST", "/stripeEvents", id, nullptr, c.signature);
        EXPECT_EQ(answer.status, 400) << c.what;
        EXPECT_EQ(answer.body, "Bad Request") << c.what;
    }
    EXPECT_EQ(Request("GET", "/stripeEvents", "", nullptr, Sign("")).status, 405);
    EXPECT_TRUE(Seen().empty());
    // The StripeEvents table does not even exist yet, which is stronger evidence than an empty
    // one: no refused request got as far as storing an event.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sqlite_master WHERE name = 'StripeEvents'"), "0") << "nothing was read";
    // A signed event of a type this server leaves alone is acknowledged and not kept.
    const std::string other = "{\"id\":\"evt_y\",\"type\":\"charge.refunded\",\"data\":{\"object\":{}}}";
    EXPECT_EQ(Deliver(other).status, 200);
}

// An invoice books the plan's income and moves the subscription's end date. This event names no
// amount paid, so the plan's own price of 4.99 is recorded; the net of 450 hundredths becomes 4.5.
TEST_F(CheckoutTest, APaidInvoiceIsRecordedOncePerChargeAndExtendsTheSubscription)
{
    Service({{"GET /v1/charges/ch_inv", 200, "{\"id\":\"ch_inv\",\"balance_transaction\":{\"net\":450}}"}});
    db.Run("INSERT INTO Subscriptions VALUES (81, 5, 22, 'sub_m', 0, '2026-12-01')");
    const std::string paid = "{\"id\":\"evt_inv\",\"type\":\"invoice.payment_succeeded\",\"data\":{\"object\":"
                             "{\"id\":\"in_1\",\"subscription\":\"sub_m\",\"charge\":\"ch_inv\"}}}";
    EXPECT_EQ(Deliver(paid).status, 200);
    std::string again = paid;
    // Seven characters are replaced, the length of evt_inv, giving a new event about the same
    // charge. The transaction is recognised by ch_inv, so one row remains.
    again.replace(again.find("evt_inv"), 7, "evt_inv_again");
    EXPECT_EQ(Deliver(again).status, 200);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "1");
    EXPECT_EQ(Query("SELECT externalID || '|' || grossAmount || '|' || netAmount || '|' || idGrossCurrency FROM Transactions"),
              "ch_inv|4.99|4.5|2");
    EXPECT_EQ(Query("SELECT idPlan || '|' || fxRate FROM TransactionItems"), "22|1.0");
    ClsSubscriptionSet set;
    ASSERT_TRUE(set.LoadAll(ClsDataCondition()));
    // Counted from the system date, which follows the test clock, and not from the old end date in
    // the row. The 7 are days allowed on top of the paid month. The second event must not add a
    // further month.
    ClsDate expected = ClsDate::GetSystemDate();
    expected += 31 + 7;   // 17 December 2026 plus a month is 17 January 2027
    EXPECT_EQ(set.First()->validUntil - expected, 0);
    EXPECT_EQ(set.First()->status, 1);

    Answer missing = Deliver("{\"id\":\"evt_bad\",\"type\":\"invoice.payment_succeeded\",\"data\":{\"object\":"
                             "{\"subscription\":\"sub_unknown\"}}}");
    // A failure status makes the service send the event again. The event id must then not be on
    // record, or the later delivery would be passed over as already handled.
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM StripeEvents WHERE stripeEventID = 'evt_bad'"), "0") << "delivered again later";
}

// Handling an invoice has two steps, booking the payment and extending the subscription. If the
// second fails, a repeat finds the payment booked and must still extend; leaving early on an
// existing transaction would cost the member the period paid for.
TEST_F(CheckoutTest, APaidInvoiceWhoseHandlingFailedMidwayExtendsTheSubscriptionWhenDeliveredAgain)
{
    Service({{"GET /v1/charges/ch_inv", 200, "{\"id\":\"ch_inv\",\"balance_transaction\":{\"net\":450}}"}});
    db.Run("INSERT INTO Subscriptions VALUES (81, 5, 22, 'sub_m', 0, '2026-12-01')");
    // The subscription cannot be written after the payment was recorded.
    db.Run("CREATE TRIGGER busy BEFORE UPDATE ON Subscriptions BEGIN SELECT RAISE(ABORT, 'busy'); END");
    const std::string paid = "{\"id\":\"evt_inv\",\"type\":\"invoice.payment_succeeded\",\"data\":{\"object\":"
                             "{\"id\":\"in_1\",\"subscription\":\"sub_m\",\"charge\":\"ch_inv\"}}}";
    // The trigger aborts the subscription's update, and the event is answered with 500 and not
    // kept. The same event id can therefore be sent again below and is handled in full.
    EXPECT_EQ(Deliver(paid).status, 500);
    db.Run("DROP TRIGGER busy");
    EXPECT_EQ(Deliver(paid).status, 200);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "1");
    // The comparison yields 1 in SQLite when the end date has moved on from its old value, so the
    // text reads as running and extended.
    EXPECT_EQ(Query("SELECT status || '|' || (validUntil > '2026-12-01') FROM Subscriptions"), "1|1");
}

TEST_F(CheckoutTest, SubscriptionsAreMadeWithTheCouponAndFollowTheServicesReports)
{
    // The longer route is listed first, as the plain subscriptions route would also answer
    // requests for sub_new.
    Service({{"POST /v1/subscriptions/sub_new", 200, "{\"id\":\"sub_new\"}"},
             {"POST /v1/subscriptions", 200, "{\"id\":\"sub_new\",\"status\":\"active\"}"}});
    db.Run("INSERT INTO Coupons VALUES (1, 5, 0, 0, 0, 'Welcome', 'WELCOME10')");
    ClsSession session;
    session.idUser = 5;
    // Insert and Update are called directly here, with no request to supply the signed-in user.
    ClsSession::SetCurrentSession(session);
    ClsSubscription subscription;
    subscription.idUser = 5;
    subscription.idPlan = 21;
    subscription.status = 1;
    subscription.validUntil = ClsDate::GetSystemDate();
    ASSERT_TRUE(subscription.Insert()) << Text(subscription.m_error);
    EXPECT_EQ(BodyOf("POST /v1/subscriptions"), "customer=cus_ann&items[0][plan]=plan_year&coupon=WELCOME10");
    EXPECT_EQ(Query("SELECT stripeCode FROM Subscriptions"), "sub_new");

    // Status 2 means running but ending with the paid period. Saving it sends cancel_at_period_end
    // to the service rather than ending the subscription at once.
    subscription.status = 2;
    ASSERT_TRUE(subscription.Update()) << Text(subscription.m_error);
    EXPECT_EQ(BodyOf("POST /v1/subscriptions/sub_new"), "cancel_at_period_end=true");
    ClsSubscription unknown;
    // A subscription without a code from the service cannot be addressed there, so the call fails
    // with a message of its own.
    EXPECT_FALSE(unknown.UpdateStripe(true));
    EXPECT_EQ(Text(unknown.m_error), "Stripe ID is missing");

    // The service's own report of the subscription it made does not make a second one.
    const std::string created = "{\"id\":\"evt_c\",\"type\":\"customer.subscription.created\",\"data\":{\"object\":"
                                "{\"id\":\"sub_new\",\"customer\":\"cus_ann\",\"status\":\"active\","
                                "\"cancel_at_period_end\":false,\"items\":{\"data\":[{\"plan\":{\"id\":\"plan_year\"}}]}}}}";
    EXPECT_EQ(Deliver(created).status, 200);
    // The report matches the existing row by its code and sets the status to 1 from "active" with
    // cancel_at_period_end false, replacing the 2 saved above.
    EXPECT_EQ(Query("SELECT COUNT(*) || '|' || status FROM Subscriptions"), "1|1");
    const std::string cancelled = "{\"id\":\"evt_u\",\"type\":\"customer.subscription.updated\",\"data\":{\"object\":"
                                  "{\"id\":\"sub_new\",\"status\":\"active\",\"cancel_at_period_end\":true}}}";
    EXPECT_EQ(Deliver(cancelled).status, 200);
    EXPECT_EQ(Query("SELECT status FROM Subscriptions"), "2");
    // The one request is the member's own cancellation. Status changes that come from a report are
    // saved without telling the service, or each report could cause another update and another
    // report.
    EXPECT_EQ(Count("POST /v1/subscriptions/sub_new"), 1u) << "a report is not echoed back to the service";
}

// A name with markup must be encoded for each place it goes to: percent-encoded in the service's
// form body and as HTML entities in the mail. The last part puts a line break into the stored
// address, which would otherwise start a header line of its own.
TEST_F(CheckoutTest, MailsShowNamesAsTextAndGoOnlyToPlainAddresses)
{
    SmtpServer smtp(SmtpServer::eMode::eTls, "mailer", "s3cret");
    {
        std::ofstream secrets(m_folder.File("mail"));
        secrets << "email_password=s3cret\n";
    }
    ClsSettings* settings = ClsSettings::GetSingleton();
    // Loading a second file adds to the secrets already held. The events delivered below are still
    // checked against the signing secret from the first file.
    ASSERT_TRUE(settings->LoadSecrets(m_folder.File("mail").c_str()));
    ASSERT_TRUE(settings->Set("email_server", ("localhost:" + std::to_string(smtp.Port())).c_str()));
    ASSERT_TRUE(settings->Set("email_username", "mailer"));
    ASSERT_TRUE(settings->Set("email_address_support", "support@velmora.app"));
    Service({{"POST /v1/customers", 200, "{\"id\":\"cus_new\"}"}});

    ClsUser user;
    user.name = "Cy <b>&</b>";
    user.email = "cy@example.org";
    user.password = "hymns123";
    user.idCurrency = 2;
    ASSERT_TRUE(user.Insert()) << Text(user.m_error);
    EXPECT_EQ(BodyOf("POST /v1/customers"), "name=Cy%20%3Cb%3E%26%3C%2Fb%3E&email=cy%40example.org");
    EXPECT_EQ(Query("SELECT stripeID FROM Users WHERE id = " + std::to_string(user.m_id)), "cus_new");
    // The mail may arrive after Insert has returned, so the test waits for it. Messages are
    // numbered from 1 in the order they arrive.
    ASSERT_TRUE(PollUntil([&] { return !smtp.Message(1, "to").empty(); }));
    EXPECT_EQ(smtp.Message(1, "to"), "cy@example.org");
    EXPECT_EQ(smtp.Message(1, "subject"), "Welcome to Velmora");
    std::string mail = smtp.Message(1, "eml");
    EXPECT_NE(mail.find("Dear Cy &lt;b&gt;&amp;&lt;/b&gt;<br><br>"), std::string::npos) << mail;
    EXPECT_EQ(mail.find("<b>&</b>"), std::string::npos) << mail;
    EXPECT_NE(mail.find("<a href=\"https://www.velmora.app/subscription\">https://www.velmora.app/subscription</a>"),
              std::string::npos)
        << mail;

    // The failed-payment event names just the subscription code. This row leads from sub_f to the
    // user and so to the address and name for the mail.
    db.Run(("INSERT INTO Subscriptions VALUES (82, " + std::to_string(user.m_id) + ", 22, 'sub_f', 1, '2027-01-01')").c_str());
    const std::string failed = "{\"id\":\"evt_f\",\"type\":\"invoice.payment_failed\",\"data\":{\"object\":"
                               "{\"subscription\":\"sub_f\"}}}";
    EXPECT_EQ(Deliver(failed).status, 200);
    ASSERT_TRUE(PollUntil([&] { return !smtp.Message(2, "to").empty(); }));
    EXPECT_EQ(smtp.Message(2, "subject"), "Velmora Subscription Message");
    mail = smtp.Message(2, "eml");
    EXPECT_NE(mail.find("Velmora Subscription Problem</h2>"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Dear Cy &lt;b&gt;&amp;&lt;/b&gt;<br><br>"), std::string::npos) << mail;
    EXPECT_NE(mail.find("https://www.velmora.app/subscriptions"), std::string::npos) << mail;

    // An address that would add a header line is never written into one.
    db.Run(("UPDATE Users SET email = encrypt('cy@example.org' || char(13, 10) || 'Bcc: all@example.org') WHERE id = " +
            std::to_string(user.m_id)).c_str());
    std::string again = failed;
    // A new event id is needed, because evt_f has been handled and a repeat would be answered with
    // 200 without trying to send a mail.
    again.replace(again.find("evt_f"), 5, "evt_f2");
    // The bad address surfaces as a failed handling, while the subscription keeps the status it
    // had.
    EXPECT_EQ(Deliver(again).status, 500);
    EXPECT_EQ(Query("SELECT status FROM Subscriptions WHERE id = 82"), "1");
}

// ---- accounts: what a member may change of the account record ----

class AccountRecordTest : public CheckoutTest {
protected:
    // The base fixture stores empty passwords, with which SignsIn could not succeed, so both
    // members get a hash of the password that SignsIn uses. The base constructor has finished by
    // now, which lets Service change the settings. The route with the trailing slash answers
    // updates, the shorter one creations.
    AccountRecordTest()
    {
        // Both members registered with a password, as the registration stores it.
        for (const char* id : {"5", "6"}) {
            const std::string hash = Text(ClsUser::encryptPassword("hymns123", "salt"));
            db.Run(("UPDATE Users SET password = '" + hash + "', salt = 'salt' WHERE id = " + id).c_str());
        }
        Service({{"POST /v1/customers/", 200, "{\"id\":\"cus_ann\"}"}, {"POST /v1/customers", 200, "{\"id\":\"cus_new\"}"}});
    }

    // The users resource, as the server answers it, for the member of session (none: signed out).
    Answer Users(const char* method, const char* path, const std::string& body, const char* session)
    {
        // The listener is left out, so there is no cookie to read: the session is set from its
        // value before the call and cleared afterwards, which keeps one member's rights from
        // reaching the next request. The path is relative to the resource, "5" for one user and
        // empty for a registration.
        ClsSession::SetCurrentSessionWithValue(session != nullptr ? session : "");
        ClsHttpRequest request;
        request.method = method;
        request.path = path;
        ClsHttpResponse response;
        ClsString responseBody;
        ClsUserSet users;
        HandleRestRequest(users, request, ClsString(body.data(), body.size()), response, responseBody);
        ClsSession::SetCurrentSession(ClsSession());
        return {response.status, Text(responseBody)};
    }
    // Gives the id of the user who signs in with this address and the common test password, or 0
    // when nobody does.
    static long long SignsIn(const char* email)
    {
        ClsString error;
        return ClsUser::GetUserIdWithEmailPassword(email, "hymns123", error);
    }
};

// An address is one account's: an update to an address another account holds, in any letter case, is
// refused and the holder still signs in; an address changed with capitals is stored and found lower-cased.
TEST_F(AccountRecordTest, AnUpdateCannotTakeAnotherAccountsAddress)
{
    // The second spelling differs from the stored address in letter case alone. Were it let
    // through, two accounts would share one address once it is lower-cased, and sign-in could not
    // tell them apart.
    for (const char* taken : {"bob@example.org", "Bob@Example.ORG"}) {
        SCOPED_TRACE(taken);
        Answer answer = Users("PATCH", "5", std::string("{\"email\":\"") + taken + "\"}", s_ann_session);
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(answer.body, "Email address is already used");
        EXPECT_EQ(SignsIn("bob@example.org"), 6);
        EXPECT_EQ(SignsIn("ann@example.org"), 5);
    }
    // The clash is found before the payment service is told of the change, so its customer record
    // keeps the old address too.
    EXPECT_EQ(Count("POST /v1/customers"), 0u);

    Answer moved = Users("PATCH", "5", "{\"email\":\"Ann.Smith@Example.org\"}", s_ann_session);
    EXPECT_EQ(moved.status, 200) << moved.body;
    EXPECT_EQ(Query("SELECT decrypt(email) FROM Users WHERE id = 5"), "ann.smith@example.org");
    EXPECT_EQ(SignsIn("Ann.Smith@example.org"), 5);
    EXPECT_EQ(SignsIn("ann.smith@example.org"), 5);
    // The old address no longer opens the account, which shows that it was moved and not added.
    EXPECT_EQ(SignsIn("ann@example.org"), 0);
    // Keeping one's own address is no clash.
    EXPECT_EQ(Users("PATCH", "5", "{\"name\":\"Ann Smith\"}", s_ann_session).status, 200);
}

// The payment service's customer id is the server's: one a client names, when updating its account or
// registering, is passed over, so the service never hears another account's customer from it.
TEST_F(AccountRecordTest, TheCustomerIdIsNeverTakenFromTheClient)
{
    // Bob has no customer yet and names Ann's. If that were taken, the service would be asked to
    // update cus_ann with Bob's name and address.
    Answer bob = Users("PATCH", "6", "{\"stripeID\":\"cus_ann\",\"name\":\"Bob\"}", s_bob_session);
    EXPECT_EQ(bob.status, 200) << bob.body;
    // An empty id is the opposite attempt, to drop the stored customer. Ann's record keeps
    // cus_ann, and the service gets an update instead of a new customer.
    Answer ann = Users("PATCH", "5", "{\"stripeID\":\"\",\"name\":\"Ann\"}", s_ann_session);
    EXPECT_EQ(ann.status, 200) << ann.body;
    Users("POST", "", "{\"id\":0,\"email\":\"cy@example.org\",\"password\":\"hymns123\",\"name\":\"Cy\","
                      "\"idCurrency\":2,\"stripeID\":\"cus_ann\"}",
          nullptr);
    // Bob's customer is made for him, Ann's own is updated, and Cy's is made for Cy.
    EXPECT_EQ(Seen(), (std::vector<std::string> {"POST /v1/customers", "POST /v1/customers/cus_ann", "POST /v1/customers"}));
    // Checks the beginning of the body alone, so further fields may follow the name and address.
    EXPECT_EQ(BodyOf("POST /v1/customers/cus_ann").rfind("name=Ann&email=ann%40example.org", 0), 0u);
    EXPECT_EQ(Query("SELECT group_concat(stripeID, ',') FROM (SELECT stripeID FROM Users WHERE id IN (5, 6) OR "
                    "decrypt(email) = 'cy@example.org' ORDER BY id)"),
              "cus_ann,cus_new,cus_new");
}

// The number of installations an account may use is the server's (a subscription raises it): a value a
// client sends, updating its account or registering, is passed over; a new account gets the ordinary three.
TEST_F(AccountRecordTest, TheInstallationAllowanceIsNeverTakenFromTheClient)
{
    // Ann asks for more than her three, Cy for far more and Di for none. A value that is merely
    // capped would still show up as a difference in one of the three results.
    Answer ann = Users("PATCH", "5", "{\"name\":\"Ann\",\"maxClients\":5}", s_ann_session);
    EXPECT_EQ(ann.status, 200) << ann.body;
    Users("POST", "", "{\"id\":0,\"email\":\"cy@example.org\",\"password\":\"hymns123\",\"name\":\"Cy\","
                      "\"idCurrency\":2,\"maxClients\":50}",
          nullptr);
    Users("POST", "", "{\"id\":0,\"email\":\"di@example.org\",\"password\":\"hymns123\",\"name\":\"Di\","
                      "\"idCurrency\":2,\"maxClients\":0}",
          nullptr);
    EXPECT_EQ(Query("SELECT group_concat(n, ',') FROM (SELECT name || ' ' || maxClients AS n FROM (SELECT id, "
                    "decrypt(name) AS name, maxClients FROM Users WHERE id = 5 OR decrypt(email) IN "
                    "('cy@example.org', 'di@example.org')) ORDER BY id)"),
              "Ann 3,Cy 3,Di 3");
}

// A registration is answered by what was stored: without a mail server the welcome cannot go, but the
// account and its customer are made, so the answer is the account, and a second try meets the address.
TEST_F(AccountRecordTest, ARegistrationWhoseWelcomeCannotBeSentIsStillMade)
{
    const std::string cy = "{\"id\":0,\"email\":\"cy@example.org\",\"password\":\"hymns123\",\"name\":\"Cy\","
                           "\"idCurrency\":2}";
    // Capturing has to begin before the request, as the warning is written while the registration
    // is being handled.
    LogCapture log;
    Answer made = Users("POST", "", cy, nullptr);
    EXPECT_EQ(made.status, 200) << made.body;
    EXPECT_NE(made.body.find("\"email\":\"cy@example.org\""), std::string::npos) << made.body;
    EXPECT_TRUE(log.Contains("Warning: welcome e-mail for user "));
    EXPECT_EQ(Query("SELECT stripeID FROM Users WHERE decrypt(email) = 'cy@example.org'"), "cus_new");
    // The new account can sign in at once, and the id it signs in as is that of the row holding
    // the new customer, so the answer, the row and the login agree.
    EXPECT_EQ(SignsIn("cy@example.org"), std::stoll(Query("SELECT id FROM Users WHERE stripeID = 'cus_new'")));
    Answer again = Users("POST", "", cy, nullptr);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body, "Email address is already used");
}

// ---- over loopback: the listener's own connections, as a browser or the service reaches it ----

std::string IntentEvent(const char* event, const char* intent)
{
    // Names the payment intent but no order, as there is no client_reference_id in it. The server
    // can find the order only through the intent id it stored when it made the charge.
    return std::string("{\"id\":\"") + event + "\",\"type\":\"payment_intent.succeeded\",\"data\":{\"object\":"
           "{\"id\":\"" + intent + "\",\"object\":\"payment_intent\",\"status\":\"succeeded\",\"customer\":\"cus_ann\","
           "\"payment_method\":\"pm_ann\"}}}";
}

// A browser adds the member's cookie even when another site's page sends the form, so the cookie
// alone does not show that the member meant to order. The content type and the Origin header are
// what tell such a request apart.
TEST_F(CheckoutTest, OrdersFromAPageOfAnotherSiteAreRefusedBeforeAnythingIsCharged)
{
    Service({{"POST /v1/payment_intents", 200, "{\"id\":\"pi_site\",\"status\":\"succeeded\"}"}, s_charges});
    const std::string order = SongOrder();
    // The three form-like cases are stopped by their type with 415, the two foreign origins by
    // 403. "Content-Type:" with nothing after the colon makes curl leave the header out; without
    // it curl would add its form type to the posted body.
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        int status;
    } const cases[] = {
        {"a form posted as text", {"Content-Type: text/plain"}, 415},
        {"a form posted as fields", {"Content-Type: application/x-www-form-urlencoded"}, 415},
        {"a body without a type", {"Content-Type:"}, 415},
        {"a zip archive, taken only by the diagnostics upload", {"Content-Type: application/zip"}, 415},
        {"JSON from another site", {"Content-Type: application/json", "Origin: https://evil.example"}, 403},
        {"JSON from a look-alike host", {"Content-Type: application/json", "Origin: https://www.velmora.app.evil.example"}, 403},
    };
    for (const Case& test : cases) {
        std::string answer = Send("POST", "/orders/", order, s_ann_session, test.headers);
        EXPECT_EQ(AnswerStatus(answer), test.status) << test.what << ": " << answer;
    }
    // Checked after the refusals and before the valid order, so the one payment counted at the end
    // must come from the store's own page.
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Orders"), "0");
    // The store's own page, and a client that names no origin, are served.
    std::string own = Send("POST", "/orders/", order, s_ann_session,
                           {"Content-Type: application/json; charset=utf-8", "Origin: https://www.velmora.app"});
    EXPECT_EQ(AnswerStatus(own), 200) << own;
    EXPECT_EQ(Count("POST /v1/payment_intents"), 1u);
}

// An order that fails after charging keeps its row, as the second half shows, and that cannot be
// promised for a batch handled as one. Both methods that take a list are refused before the first
// item is looked at.
TEST_F(CheckoutTest, ACollectionOfOrdersIsRefusedBeforeAnythingIsCharged)
{
    // Posted alone, this order is charged, its plan refused and its checkout fails: its rows stay.
    Service({{"POST /v1/payment_intents", 200, "{\"id\":\"pi_set\",\"status\":\"succeeded\"}"}, s_charges,
             {"POST /v1/subscriptions", 402, "{\"error\":{\"message\":\"Your card was declined.\"}}"},
             {"POST /v1/checkout/sessions", 500, "{\"error\":{\"message\":\"down\"}}"}});
    const std::string order = SongOrder(",{\"idPlan\":21,\"idCurrency\":2,\"amount\":49.99,\"fxRate\":1.0}");
    for (const char* method : {"PATCH", "PUT"}) {
        std::string answer = Send(method, "/orders/", "[" + order + "]", s_ann_session);
        EXPECT_EQ(AnswerStatus(answer), 403) << method << ": " << answer;
    }
    EXPECT_TRUE(Seen().empty()) << "nothing reached the service";
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Orders"), "0");

    std::string alone = SendOrder(s_ann_session, order);
    EXPECT_EQ(AnswerStatus(alone), 400) << alone;
    EXPECT_EQ(Count("POST /v1/payment_intents"), 1u);
    // The answer was 400, but the song has been paid for: the intent is on the order and its
    // transaction is booked. Only the plan is missing.
    EXPECT_EQ(Query("SELECT stripePaymentIntentID FROM Orders"), "pi_set");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions WHERE externalID = 'pi_set'"), "1");
}

// The look-up fails four times: three tries during the order and one more at the report. The
// report's next try gets through and books the payment. The second event finds it booked.
TEST_F(CheckoutTest, AChargeWhoseLookUpFailsIsPaidAndRecordedOnceFromTheServicesReport)
{
    // The card is charged; its charge cannot be read during the order, nor at the report's first try.
    Service({{"POST /v1/payment_intents", 200, "{\"id\":\"pi_late\",\"status\":\"succeeded\"}"},
             {"GET /v1/charges", 500, "{\"error\":{\"message\":\"try later\"}}", 4},
             s_charges});
    std::string answer = SendOrder(s_ann_session, SongOrder());
    ASSERT_EQ(AnswerStatus(answer), 200) << answer;
    // The order is paid as soon as the service says the payment succeeded. The missing net amount
    // delays the booking, not the status.
    EXPECT_NE(AnswerBody(answer).find("\"status\":2"), std::string::npos) << answer;
    EXPECT_EQ(Count("GET /v1/charges"), 3u) << "the look-up is tried again";
    const std::string id = Query("SELECT id FROM Orders");
    // The key is made from the order's id and the payment method, so a repeated request for this
    // order and card carries the same key, and the service answers it without a second charge. An
    // order paid with another method gets another key.
    EXPECT_NE(m_service->Received().find("\r\nIdempotency-Key: velmora-order-" + id + "-payment-pm_ann\r\n"),
              std::string::npos)
        << "the charge is made once, however often its request is sent";
    EXPECT_EQ(Query("SELECT status || '|' || stripePaymentIntentID FROM Orders"), "2|pi_late");

    EXPECT_EQ(AnswerStatus(SendEvent(IntentEvent("evt_pi1", "pi_late"))), 200);
    EXPECT_EQ(AnswerStatus(SendEvent(IntentEvent("evt_pi2", "pi_late"))), 200);
    EXPECT_EQ(Query("SELECT COUNT(*) || '|' || externalID || '|' || netAmount FROM Transactions"), "1|pi_late|1.7");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TransactionItems WHERE idProduct = 41"), "1");
    EXPECT_EQ(Count("POST /v1/payment_intents"), 1u);
}

// Three replies with status 200 that are not yet payments: a debit in progress, a payment that
// needs the buyer and a subscription whose first payment failed. Each must leave the order in its
// own state, with nothing booked.
TEST_F(CheckoutTest, TheDirectPathPaysOnlyWhatTheServiceReportsSucceeded)
{
    // A debit still under way: the order is processing and owns nothing until the service reports it paid.
    Service({{"POST /v1/payment_intents", 200, "{\"id\":\"pi_slow\",\"status\":\"processing\"}"}, s_charges});
    std::string processing = SendOrder(s_ann_session, SongOrder());
    ASSERT_EQ(AnswerStatus(processing), 200) << processing;
    EXPECT_EQ(Query("SELECT status || '|' || stripePaymentIntentID FROM Orders"), "1|pi_slow");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "0");
    EXPECT_EQ(AnswerStatus(SendEvent(IntentEvent("evt_slow", "pi_slow"))), 200);
    EXPECT_EQ(Query("SELECT status FROM Orders"), "2");
    EXPECT_EQ(Query("SELECT COUNT(*) || '|' || externalID FROM Transactions"), "1|pi_slow");

    // A payment that needs the buyer is no payment: the song goes to a checkout.
    db.Run("DELETE FROM TransactionItems");
    // Cleared so that the queries below, which name no order, see just the next one.
    db.Run("DELETE FROM Transactions");
    db.Run("DELETE FROM OrderItems");
    db.Run("DELETE FROM Orders");
    Service({{"POST /v1/payment_intents", 200,
              "{\"id\":\"pi_3ds\",\"status\":\"requires_action\",\"last_payment_error\":null}"},
             {"POST /v1/checkout/sessions", 200, "{\"id\":\"cs_3ds\"}"}});
    std::string action = SendOrder(s_ann_session, SongOrder());
    ASSERT_EQ(AnswerStatus(action), 200) << action;
    // The empty middle part matters: the unfinished intent is not kept on the order, which now
    // depends on the checkout session alone.
    EXPECT_EQ(Query("SELECT status || '|' || stripePaymentIntentID || '|' || stripeCheckoutSessionID FROM Orders"),
              "0||cs_3ds");
    EXPECT_NE(BodyOf("POST /v1/checkout/sessions").find("&line_items[0][price_data][unit_amount]=200"), std::string::npos);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "0");

    // A subscription whose first payment was not taken neither pays the order nor raises the installations.
    Service({{"POST /v1/subscriptions", 200, "{\"id\":\"sub_inc\",\"status\":\"incomplete\"}"}});
    std::string incomplete = SendOrder(s_ann_session, "{\"idCurrency\":2,\"successURL\":\"https://www.velmora.app/a\","
                                                      "\"cancelURL\":\"https://www.velmora.app/b\",\"items\":"
                                                      "[{\"idPlan\":22,\"idCurrency\":2}]}");
    ASSERT_EQ(AnswerStatus(incomplete), 200) << incomplete;
    // The order from the step before is still in the table, so this one is picked out through the
    // subscription code on its item.
    const std::string order = "(SELECT idOrder FROM OrderItems WHERE externalID = 'sub_inc')";
    EXPECT_EQ(Query("SELECT status FROM Orders WHERE id = " + order), "3");
    EXPECT_EQ(Query("SELECT status || '|' || stripeCode FROM Subscriptions"), "0|sub_inc");
    // The allowance stays at the three from AddUser. Raising it for an unpaid subscription would
    // give away what has not been paid for.
    EXPECT_EQ(Query("SELECT maxClients FROM Users WHERE id = 5"), "3");
    EXPECT_NE(m_service->Received().find("\r\nIdempotency-Key: velmora-order-"), std::string::npos);
    // Its creation reported as incomplete settles nothing; once the service reports it running, the order is paid.
    const std::string subscription = "{\"id\":\"sub_inc\",\"customer\":\"cus_ann\",\"status\":\"incomplete\","
                                     "\"items\":{\"data\":[{\"plan\":{\"id\":\"plan_month\"}}]}}";
    EXPECT_EQ(AnswerStatus(SendEvent("{\"id\":\"evt_c\",\"type\":\"customer.subscription.created\",\"data\":{\"object\":" +
                                     subscription + "}}")),
              200);
    EXPECT_EQ(Query("SELECT status FROM Orders WHERE id = " + order), "3");
    std::string active = subscription;
    // The ten characters are the length of "incomplete". The rest of the object stays as it was,
    // so the status alone is what turns the order from 3 to 2.
    active.replace(active.find("incomplete"), 10, "active");
    EXPECT_EQ(AnswerStatus(SendEvent("{\"id\":\"evt_u\",\"type\":\"customer.subscription.updated\",\"data\":{\"object\":" +
                                     active + "}}")),
              200);
    EXPECT_EQ(Query("SELECT status FROM Orders WHERE id = " + order), "2");
}

// Where the invoice states amount_paid, that is booked and not the plan's price: 249 hundredths
// become 2.49, and the charge's net of 200 becomes 2.0.
TEST_F(CheckoutTest, APaidInvoiceIsRecordedAtWhatItWasPaid)
{
    Service({{"GET /v1/charges/ch_off", 200, "{\"id\":\"ch_off\",\"balance_transaction\":{\"net\":200}}"}});
    db.Run("INSERT INTO Subscriptions VALUES (81, 5, 22, 'sub_m', 0, '2026-12-01')");
    // The invoice's own members are passed as raw JSON, so a case can leave out a field or set the
    // charge to null. They must not end with a comma.
    auto paid = [&](const std::string& event, const std::string& invoice) {
        return AnswerStatus(SendEvent("{\"id\":\"" + event + "\",\"type\":\"invoice.payment_succeeded\",\"data\":"
                                      "{\"object\":{\"subscription\":\"sub_m\"," + invoice + "}}}"));
    };
    // A discounted invoice: 2.49 of the plan's 4.99.
    EXPECT_EQ(paid("evt_d", "\"id\":\"in_d\",\"charge\":\"ch_off\",\"amount_paid\":249"), 200);
    EXPECT_EQ(Query("SELECT COUNT(*) || '|' || grossAmount || '|' || netAmount FROM Transactions"), "1|2.49|2.0");
    EXPECT_EQ(Query("SELECT amount FROM TransactionItems"), "2.49");
    // An invoice of nothing, without a charge: no income, but the period is paid.
    db.Run("UPDATE Subscriptions SET validUntil = '2026-12-01', status = 0");
    // A null charge with nothing paid must not be treated as an error, or an invoice covered in
    // full by a discount would leave the member without the period.
    EXPECT_EQ(paid("evt_z", "\"id\":\"in_z\",\"charge\":null,\"amount_paid\":0"), 200);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "1");
    EXPECT_EQ(Query("SELECT status || '|' || (validUntil > '2027-01-01') FROM Subscriptions"), "1|1");
    // One look-up for two invoices: without a charge there is nothing to ask the service for.
    EXPECT_EQ(Count("GET /v1/charges"), 1u);
}

// A bank debit completes the checkout days before the money arrives. The completion moves the
// order to processing, and then two reports announce the same success, one on the payment and one
// on the session. Together they may book it once.
TEST_F(CheckoutTest, ABankDebitCheckoutIsRecordedOnceWhenTheDebitClears)
{
    const char* const method = "\"payment_method\":{\"id\":\"pm_bacs\",\"type\":\"bacs_debit\",\"bacs_debit\":"
                               "{\"last4\":\"2345\"},\"billing_details\":{\"name\":\"Bob\"}}";
    // The intent is reported as processing on the first read and as succeeded from then on,
    // because the first of the two routes answers a single time.
    Service({{"POST /v1/customers", 200, "{\"id\":\"cus_bob\"}"}, s_no_default,
             {"POST /v1/checkout/sessions", 200, "{\"id\":\"cs_bank\"}"},
             {"GET /v1/payment_intents/pi_bank", 200,
              std::string("{\"id\":\"pi_bank\",\"status\":\"processing\",\"customer\":\"cus_bob\",") + method + "}", 1},
             {"GET /v1/payment_intents/pi_bank", 200,
              std::string("{\"id\":\"pi_bank\",\"status\":\"succeeded\",\"customer\":\"cus_bob\",") + method + "}"},
             s_charges});
    std::string order = SongOrder();
    // Replaces "card" with its quotes, six characters, so that other text in the order cannot
    // match by chance.
    order.replace(order.find("\"card\""), 6, "\"bank\"");
    ASSERT_EQ(AnswerStatus(SendOrder(s_bob_session, order)), 200);
    const std::string id = Query("SELECT id FROM Orders");
    // The service's report on the checkout session.
    auto session = [&](const char* event, const char* type, const char* paymentStatus) {
        return AnswerStatus(SendEvent(std::string("{\"id\":\"") + event + "\",\"type\":\"" + type + "\",\"data\":"
                                      "{\"object\":{\"id\":\"cs_bank\",\"mode\":\"payment\",\"payment_status\":\"" +
                                      paymentStatus + "\",\"client_reference_id\":\"" + id +
                                      "\",\"payment_intent\":\"pi_bank\"}}}"));
    };
    EXPECT_EQ(session("evt_done", "checkout.session.completed", "unpaid"), 200);
    EXPECT_EQ(Query("SELECT status FROM Orders"), "1");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions"), "0");

    // Days later the debit clears: the service reports the payment, and the session as paid.
    std::string cleared = IntentEvent("evt_cleared", "pi_bank");
    // IntentEvent is written for Ann, so the method and the customer are exchanged for Bob's to
    // agree with what the fake service says of pi_bank.
    cleared.replace(cleared.find("pm_ann"), 6, "pm_bacs");
    cleared.replace(cleared.find("cus_ann"), 7, "cus_bob");
    EXPECT_EQ(AnswerStatus(SendEvent(cleared)), 200);
    EXPECT_EQ(session("evt_async", "checkout.session.async_payment_succeeded", "paid"), 200);
    EXPECT_EQ(Query("SELECT status FROM Orders"), "2");
    EXPECT_EQ(Query("SELECT COUNT(*) || '|' || externalID || '|' || idUser FROM Transactions"), "1|pi_bank|6");
    EXPECT_EQ(Query("SELECT idProduct FROM TransactionItems"), "41");
}

// The log is filled to ten bytes below its limit, so the next entry cannot fit. The full file must
// be moved aside unchanged and a new one started.
TEST_F(CheckoutTest, ThePaymentServiceLogStaysBoundedAndMasked)
{
    {
        std::ofstream full(m_folder.File(s_stripe_log), std::ios::binary);
        full << std::string(static_cast<size_t>(s_stripe_log_limit) - 10, 'x');
    }
    // The reply carries a client_secret beside the id. The log should still show which payment it
    // was, but not the secret.
    Service({{"POST /v1/payment_intents", 200,
              "{\"id\":\"pi_log\",\"status\":\"succeeded\",\"client_secret\":\"pi_log_secret_42\"}"},
             s_charges});
    ASSERT_EQ(AnswerStatus(SendOrder(s_ann_session, SongOrder())), 200);
    const std::string log = ReadFileText(m_folder.File(s_stripe_log));
    EXPECT_LT(log.size(), 1000u) << "a full log is moved aside, not grown";
    EXPECT_NE(log.find("\"id\":\"pi_log\""), std::string::npos) << log;
    EXPECT_EQ(log.find("pi_log_secret_42"), std::string::npos) << log;
    // The old file has exactly the size it was given, so the move came before the new entry was
    // written.
    EXPECT_EQ(std::filesystem::file_size(m_folder.File(s_stripe_log_old)), static_cast<uintmax_t>(s_stripe_log_limit) - 10);
}

} // namespace
