// Events from the payment service: the signature check over the raw body, its use with the configured
// secret at the replaceable clock's time, and the pure conversions of amounts and statuses.
#include "clock.h"
#include "crypto.h"
#include "order.h"
#include "settings.h"
#include "stripe.h"
#include "subscription.h"
#include "support.h"
#include "test_database.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Signs event bodies with known secrets and checks which of them are accepted, then pins the
// conversions of amounts and statuses with tables of cases. Sign computes the signature and Header
// wraps it with its time. The signature table hands both to VerifyStripeSignature with an explicit
// time, while the fixture's tests go through ReceiveStripeEvent, which takes the secret from the
// loaded settings and the time from the replaced clock. Clock, settings and server flag are shared
// by the whole process, so the fixture resets them after each test.
const char* const s_secret = "whsec_test_5Jd";
const char* const s_body = R"({"id":"evt_1","type":"invoice.payment_succeeded","data":{"object":{"charge":"ch_1"}}})";
// A fixed time makes the window's edges exact: 300 seconds back is accepted, 301 is refused.
constexpr long long s_now = 1800000000;

// The signed text is the time, a dot and the body, as in "1800000000.{...}", so a change to either
// the time or the body breaks the signature.
std::string Sign(const std::string& body, long long time, const char* secret)
{
    std::string payload = std::to_string(time) + "." + body;
    // SHA-256 gives 32 bytes, which are 64 hex digits, plus one place for the closing zero.
    char out[65] = {};
    calculateHMACSHA256(payload.c_str(), secret, out);
    return out;
}

std::string Header(long long time, const std::string& signature)
{
    return "t=" + std::to_string(time) + ",v1=" + signature;
}

TEST(StripeSignature, OnlyTheSecretsSignatureOverTheExactBodyWithinTheWindowVerifies)
{
    const std::string good = Sign(s_body, s_now, s_secret);
    // Refused cases stay close to a good one, so that one rule decides. The changed time is a
    // single second off and well inside the window, so only the signature can refuse it. "18e8"
    // equals s_now as a floating-point number but is not plain digits. With no secret configured
    // the signature does match the empty key, and is refused all the same.
    struct Case {
        const char* what;
        std::string body;
        std::string header;
        const char* secret;
        bool verified;
    } cases[] = {
        {"signed now", s_body, Header(s_now, good), s_secret, true},
        {"one of several signatures", s_body, "t=" + std::to_string(s_now) + ",v1=00ff,v0=x,v1=" + good, s_secret, true},
        {"at the window's edge", s_body, Header(s_now - 300, Sign(s_body, s_now - 300, s_secret)), s_secret, true},
        {"replayed after the window", s_body, Header(s_now - 301, Sign(s_body, s_now - 301, s_secret)), s_secret, false},
        {"stamped in the future", s_body, Header(s_now + 301, Sign(s_body, s_now + 301, s_secret)), s_secret, false},
        {"time changed after signing", s_body, Header(s_now + 1, good), s_secret, false},
        {"body changed", std::string(s_body) + " ", Header(s_now, good), s_secret, false},
        {"other secret", s_body, Header(s_now, Sign(s_body, s_now, "whsec_other")), s_secret, false},
        {"no secret configured", s_body, Header(s_now, Sign(s_body, s_now, "")), "", false},
        {"no signature", s_body, "t=" + std::to_string(s_now), s_secret, false},
        {"no time", s_body, "v1=" + good, s_secret, false},
        {"time not a number", s_body, "t=18e8,v1=" + good, s_secret, false},
        {"empty header", s_body, "", s_secret, false},
        {"upper-case signature", s_body, Header(s_now, "A" + good.substr(1)), s_secret, false},
    };
    for (const Case& c : cases) {
        // A new string for each case, so a message from an earlier case cannot pass for this
        // one's.
        ClsString error;
        EXPECT_EQ(VerifyStripeSignature(c.body, c.header.c_str(), c.secret, static_cast<double>(s_now), error), c.verified)
            << c.what;
        // The error is filled exactly when verification fails.
        EXPECT_EQ(error.IsEmpty(), c.verified) << c.what;
    }
}

// The fraction stands for a clock that does not tick in whole seconds.
double FixedNow() { return static_cast<double>(s_now) + 0.25; }

class StripeEventTest : public ::testing::Test {
protected:
    StripeEventTest()
    {
        {
            // The inner block closes the stream, which writes the file out before LoadSecrets
            // reads it.
            std::ofstream secrets(m_folder.File("secrets"));
            secrets << "stripe_webhook_secret=" << s_secret << "\n";
        }
        ClsDataObjectBase::setServer(true);
        EXPECT_TRUE(ClsSettings::GetSingleton()->LoadSecrets(m_folder.File("secrets").c_str()));
        ClsClockSetUtcSecondsSource(&FixedNow);
    }
    // Without this, later tests would run at the fixed time, with the test secret loaded and as a
    // server.
    ~StripeEventTest() override
    {
        ClsClockSetUtcSecondsSource(nullptr);
        ClsSettings::Free();
        ClsDataObjectBase::setServer(false);
    }

    TestDatabase m_db;
    // Members are built before the constructor's body runs, so the folder exists when the secrets
    // file is written.
    TempFolder m_folder;
};

TEST_F(StripeEventTest, AnEventIsParsedOnlyAfterItsSignatureVerifies)
{
    ClsJson event;
    ClsString error;
    ASSERT_TRUE(ReceiveStripeEvent(s_body, Header(s_now, Sign(s_body, s_now, s_secret)).c_str(), event, error))
        << static_cast<const char*>(error);
    EXPECT_EQ(event["data"]["object"]["charge"].GetString(false), "ch_1");

    ClsJson refused;
    EXPECT_FALSE(ReceiveStripeEvent(s_body, Header(s_now, Sign(s_body, s_now, "whsec_other")).c_str(), refused, error));
    // The body is valid JSON, so a value still null shows that it was not parsed before the
    // refusal.
    EXPECT_EQ(refused.GetType(), ClsJson::eNull);

    // The signature over this array is good, so the refusal comes from the later check that an
    // event is an object.
    const std::string notObject = "[1,2]";
    EXPECT_FALSE(ReceiveStripeEvent(notObject, Header(s_now, Sign(notObject, s_now, s_secret)).c_str(), refused, error));
    EXPECT_EQ(error, "Malformed event");
}

TEST_F(StripeEventTest, TheSigningSecretNeverComesFromTheSettingsTable)
{
    // Drops the settings that hold the secret from the file, so that only the planted one could
    // still verify the event.
    ClsSettings::Free();
    EXPECT_FALSE(ClsSettings::GetSingleton()->Set(s_stripe_webhook_secret_setting, "whsec_planted"));
    ClsJson event;
    ClsString error;
    EXPECT_FALSE(ReceiveStripeEvent(s_body, Header(s_now, Sign(s_body, s_now, "whsec_planted")).c_str(), event, error));
}

TEST(StripeAmount, RoundsHundredthsHalfAwayFromZero)
{
    // In binary floating point 0.29 * 100 falls just below 29, and cutting it off would give 28.
    // Amounts too large for 32 bits stop at the limits: 1e12 would be 1e14 hundredths and gives
    // 2147483647.
    const struct {
        double amount;
        long hundredths;
    } cases[] = {{1.995, 200}, {0.004, 0}, {0.005, 1}, {-1.995, -200}, {0.0, 0}, {12.34, 1234}, {0.29, 29},
                 {1e12, 2147483647}, {-1e12, -2147483648L}};
    for (const auto& c : cases)
        EXPECT_EQ(StripeAmount(c.amount), c.hundredths) << c.amount;
}

// A null argument leaves its key out altogether, which lets the tables cover missing fields. The
// object type is set first, so even without keys the result is an object and not null.
ClsJson WithStatus(const char* status, const char* cancelAtPeriodEnd = nullptr)
{
    ClsJson object;
    object.ChangeType(ClsJson::eObject);
    if (status != nullptr)
        object["status"] = status;
    if (cancelAtPeriodEnd != nullptr)
        object["cancel_at_period_end"] = std::string(cancelAtPeriodEnd) == "true";
    return object;
}

TEST(StripeStatus, IntentsGiveOrderStatuses)
{
    // An unknown or missing status gives 3, the same as the "requires_" ones. "%s%n" is such an
    // unknown status, made of format directives that must be treated as plain text.
    const struct {
        const char* status;
        long long order;
    } cases[] = {{"requires_payment_method", 3}, {"requires_confirmation", 3}, {"requires_action", 3},
                 {"processing", 1}, {"succeeded", 2}, {"no_payment_required", 1}, {"canceled", 4},
                 {"%s%n", 3}, {nullptr, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(ClsOrder::TranslateStatus(WithStatus(c.status)), c.order) << (c.status ? c.status : "missing");
}

TEST(StripeStatus, SubscriptionsAreJudgedAgainstTheirPaidDate)
{
    // The dates are taken from the current day, because the statuses depend on whether the paid
    // date has passed.
    const ClsDate today = ClsDate::GetSystemDate();
    const ClsDate yesterday = today + -1;
    const ClsDate none;
    // The paid date decides within a status: "past_due" gives 1 through today and 3 from
    // yesterday. "active" with cancellation requested gives 2 and then 3 in the same way, while
    // "trialing" gives 1 even with yesterday's date. Without a date "active" gives 0 and "unpaid"
    // gives 3.
    const struct {
        const char* status;
        const char* cancelAtPeriodEnd;
        ClsDate validUntil;
        long long local;
    } cases[] = {
        {nullptr, nullptr, today, 0},
        {"incomplete", nullptr, today, 0},
        {"incomplete_expired", nullptr, today, 3},
        {"trialing", nullptr, yesterday, 1},
        {"active", nullptr, today, 1},
        {"active", "false", today, 1},
        {"active", "true", today, 2},
        {"active", "true", yesterday, 3},
        {"active", nullptr, none, 0},
        {"past_due", nullptr, today, 1},
        {"past_due", nullptr, yesterday, 3},
        {"unpaid", nullptr, today, 1},
        {"unpaid", nullptr, none, 3},
        {"canceled", nullptr, today, 3},
        {"paused", nullptr, today, 0},
    };
    for (const auto& c : cases) {
        ClsDate validUntil = c.validUntil;
        EXPECT_EQ(ClsSubscription::TranslateStatus(validUntil, WithStatus(c.status, c.cancelAtPeriodEnd)), c.local)
            << (c.status ? c.status : "missing") << " " << (c.cancelAtPeriodEnd ? c.cancelAtPeriodEnd : "-") << " "
            << (validUntil - today);
    }
}

} // namespace
