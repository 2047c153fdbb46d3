// The server's payment side on real parts: requests to a scripted payment service on loopback over TLS
// with the test CA, and orders, order items, coupons and payment methods on a real database file whose
// tables come from their own schema steps.
#include "coupon.h"
#include "crypto.h"
#include "loopbackServer.h"
#include "order.h"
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

std::string Text(const ClsString& text) { return static_cast<const char*>(text); }

// ---- payment-service requests ----

// The script of one exchange: read the request, send the answer, close.
std::vector<std::string> Answer(const std::string& head, const std::string& body)
{
    std::string reply = head + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string escaped;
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

class StripeRequestTest : public ::testing::Test {
protected:
    StripeRequestTest() : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(m_folder.Path());
        {
            std::ofstream secrets(m_folder.File("secrets"));
            secrets << "stripe_key=sk_test_4eC39Hq\n";
        }
        ClsDataObjectBase::setServer(true);
        EXPECT_TRUE(ClsSettings::GetSingleton()->LoadSecrets(m_folder.File("secrets").c_str()));
    }
    ~StripeRequestTest() override
    {
        ClsSettings::Free();
        ClsDataObjectBase::setServer(false);
        std::filesystem::current_path(m_previous);
    }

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
    struct Case {
        const char* name;
        const char* head;
        const char* body;
        bool result;
        const char* error;   // null: left untouched
        const char* json;    // the parsed reply, compact; "null" for none; null: not looked at
    };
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
        LoopbackServer service(Answer(c.head, c.body), &TestPki::Get().Localhost());
        UseHost(service.Port());
        ClsJson json;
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
    const size_t get = received.find("GET ");
    ASSERT_NE(get, std::string::npos) << received;
    const std::string post = received.substr(0, get);
    EXPECT_EQ(post.rfind("POST /v1/customers HTTP/1.1\r\n", 0), 0u) << post;
    EXPECT_NE(post.find("Authorization: Bearer sk_test_4eC39Hq\r\n"), std::string::npos) << post;
    EXPECT_NE(post.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << post;
    EXPECT_NE(post.find("Content-Length: 42\r\n"), std::string::npos) << post;
    EXPECT_EQ(post.substr(post.size() - 42), "name=Ann%20Example&email=ann%40example.org");
    const std::string head = received.substr(get);
    EXPECT_EQ(head.rfind("GET /v1/charges/ch_1?expand[]=balance_transaction HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << "no body follows the head";
    EXPECT_EQ(Log().find("sk_test"), std::string::npos);
}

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
    EXPECT_EQ(Log(), "{\"id\":\"pi_1\",\"client_secret\":\"***\",\"customer\":{\"email\":\"***\",\"name\": \"***\","
                     "\"address\":{\"line1\":\"***\",\"country\":\"GB\"}},\"amount\":500}");
}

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
    UseHost(cut.Port());
    EXPECT_FALSE(stripeApiRequest("GET", "/v1/customers/cus_1", "", json, error));
    EXPECT_EQ(Text(error), "Could not recieve Stripe API response");
    EXPECT_EQ(json.GetType(), ClsJson::eNull);
    EXPECT_FALSE(std::filesystem::exists(m_folder.File(s_stripe_log)));
}

TEST_F(StripeRequestTest, WithoutAKeyNothingIsSent)
{
    LoopbackServer service(Answer("HTTP/1.1 200 OK", "{}"), &TestPki::Get().Localhost());
    UseHost(service.Port());
    ClsSettings::Free();
    ClsDataObjectBase::setServer(true);
    ASSERT_TRUE(ClsSettings::GetSingleton()->Set(s_stripe_host_setting, ("localhost:" + std::to_string(service.Port())).c_str()));
    ClsJson json;
    ClsString error;
    EXPECT_FALSE(stripeApiRequest("GET", "/v1/customers/cus_1", "", json, error));
    EXPECT_EQ(Text(error), "No Stripe key found");
    EXPECT_EQ(service.Received(), "");
}

} // namespace
