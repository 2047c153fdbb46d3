// The server-mode payment-service side of subscriptions: creating a subscription at the service (with a
// coupon), switching its cancellation at the period's end, the status table, and the service's reports
// of created and changed subscriptions. The application never runs them.
#include "subscription.h"

#include "coupon.h"
#include "log.h"
#include "paymentHelpers.h"
#include "stripe.h"
#include "user.h"

namespace {

bool Missing(const ClsJson& member) { return member.GetType() == ClsJson::eNull; }

// Whether the service's subscription object is paid for and running (not incomplete, past due or ended).
bool Running(const ClsJson& subscription)
{
    const ClsString status = TextOrEmpty(subscription["status"]);
    return status == "active" || status == "trialing";
}

// Whether a report carries a subscription object with its id; the error to answer with otherwise.
bool HasSubscriptionObject(const ClsJson& object, ClsString& error)
{
    if (Missing(object)) {
        error = "No data object found";
        return false;
    }
    if (Missing(object["id"])) {
        error = "No stripe subscription id found";
        return false;
    }
    return true;
}

// Sets the order that bought the subscription to succeeded; the failure's text otherwise.
const char* SettleOrder(const ClsString& code)
{
    ClsRecordset find;
    if (!find.Prepare("SELECT idOrder FROM OrderItems WHERE externalID = ?") || !find.Bind(0, code))
        return "Could not prepare to find order";
    long long idOrder = 0;
    if (!find.GetNextRow(true) || !find.GetColumn(0, idOrder))
        return "Could not find order to update";
    ClsRecordset update;
    if (!update.Prepare("UPDATE Orders SET status = ? WHERE id = ?"))
        return "Could not prepare order update";
    if (!update.Bind(0, 2L) || !update.Bind(1, idOrder) || !update.Execute(true))
        return "Could not update order";
    return nullptr;
}

} // namespace

bool ClsSubscription::InsertStripe(const ClsString& idempotencyKey)
{
    if (!stripeCode.IsEmpty())
        return true;
    ClsUser user;
    if (!user.Load(idUser)) {
        m_error = "Failed to load user";
        return false;
    }
    ClsPlanSet plans;
    ClsPointer<ClsPlan> plan;
    if (!plans.LoadById(idPlan, plan)) {
        m_error = "Failed to find plan stripe code";
        return false;
    }
    ClsString body;
    body.Format("customer=%s&items[0][plan]=%s", static_cast<const char*>(user.stripeID),
                static_cast<const char*>(plan->stripeCode));
    ClsCouponSet coupons;
    coupons.Load(Equals("id", Decimal(idPlan)).Within("idSubscribable IN (SELECT idSubscribable FROM Plans WHERE %s)"));
    if (ClsPointer<ClsCoupon> coupon = coupons.First(); !coupon.IsNull())
        body += "&coupon=" + coupon->stripeCode;
    ClsJson reply;
    ClsString error;
    ClsString key = idempotencyKey;
    if (key.IsEmpty() && m_id != 0)
        key = "velmora-subscription-" + Decimal(m_id);
    if (!stripeApiRequest("POST", "/v1/subscriptions", body, reply, error, key)) {
        m_error = error;
        return false;
    }
    const ClsJson& answer = reply;
    const ClsJson& id = answer["id"];
    if (id.GetType() != ClsJson::eString || id.GetString(false).IsEmpty()) {
        m_error = "Could not parse Stripe API response";
        return false;
    }
    stripeCode = id.GetString(false);
    serviceStatus = TextOrEmpty(answer["status"]);
    if (m_id == 0)
        return true;
    ClsRecordset recordset;
    if (recordset.Prepare("UPDATE Subscriptions SET stripeCode = ? WHERE id = ?") && recordset.Bind(0, stripeCode) &&
        recordset.Bind(1, m_id) && recordset.Execute(true))
        return true;
    m_error = "Failed to save subscription id from Stripe";
    return false;
}

bool ClsSubscription::UpdateStripe(bool cancelAtPeriodEnd) const
{
    if (stripeCode.IsEmpty()) {
        m_error = "Stripe ID is missing";
        return false;
    }
    ClsJson reply;
    ClsString error;
    if (stripeApiRequest("POST", "/v1/subscriptions/" + stripeCode,
                         cancelAtPeriodEnd ? "cancel_at_period_end=true" : "cancel_at_period_end=false", reply, error))
        return true;
    m_error = error;
    return false;
}

long long ClsSubscription::TranslateStatus(ClsDate& validUntil, const ClsJson& subscription)
{
    const ClsJson& member = subscription["status"];
    if (member.GetType() == ClsJson::eNull)
        return 0;
    ClsString status = member.GetString(false);
    bool paidUp = validUntil >= ClsDate::GetSystemDate();
    if (status == "incomplete")
        return 0;
    if (status == "incomplete_expired" || status == "canceled")
        return 3;
    if (status == "trialing")
        return 1;
    if (status == "active") {
        if (!paidUp)
            return validUntil.IsNull() ? 0 : 3;
        return subscription["cancel_at_period_end"].GetBoolean() ? 2 : 1;
    }
    if (status == "past_due" || status == "unpaid")
        return paidUp ? 1 : 3;
    Trace("Unknown subscription status\n");
    return 0;
}

bool ClsSubscription::OnStripeSubscriptionCreated(const ClsJson& data, ClsString& error)
{
    const ClsJson& object = data["object"];
    if (!HasSubscriptionObject(object, error))
        return false;
    const ClsString code = object["id"].GetString(false);
    ClsSubscriptionSet known;
    if (!known.LoadAll(Equals("stripeCode", code))) {
        error = "Could not load subscriptions";
        return false;
    }
    if (known.GetCount() > 0)
        return OnStripeSubscriptionUpdated(data, error);
    ClsDate unknown;
    const long long status = TranslateStatus(unknown, object);

    if (Missing(object["customer"])) {
        error = "Could not find user in callback";
        return false;
    }
    ClsUserSet users;
    users.LoadAll(Equals("stripeID", object["customer"].GetString(false)));
    ClsPointer<ClsUser> user = users.First();
    if (user.IsNull()) {
        error = "Could not load user";
        return false;
    }
    const ClsJson& items = object["items"];
    const char* missing = Missing(items)                       ? "Could not find items"
                          : Missing(items["data"])             ? "Error: Could not find data"
                          : Missing(items["data"][0])          ? "Error: Could not data item"
                          : Missing(items["data"][0]["plan"])  ? "Error: Could not find plan"
                          : Missing(items["data"][0]["plan"]["id"]) ? "Error: Could not find plan id"
                                                                     : nullptr;
    if (missing != nullptr) {
        error = missing;
        return false;
    }
    ClsPlanSet plans;
    if (!plans.Load(Equals("stripeCode", items["data"][0]["plan"]["id"].GetString(false)))) {
        error = "Could not load plans";
        return false;
    }
    ClsPointer<ClsPlan> plan = plans.First();
    if (plan.IsNull()) {
        error = "Could not find plan in database";
        return false;
    }
    ClsSubscription subscription;
    subscription.idUser = user->m_id;
    subscription.idPlan = plan->m_id;
    subscription.status = status;
    subscription.stripeCode = code;
    subscription.validUntil = ClsDate::GetSystemDate();
    if (!subscription.Insert()) {
        error = "Could not insert subscription: " + subscription.m_error;
        return false;
    }
    // The subscription is recorded whatever becomes of its order, which succeeds only once it is paid.
    if (!Running(object))
        return true;
    if (const char* failure = SettleOrder(code))
        error = failure;
    return true;
}

bool ClsSubscription::OnStripeSubscriptionUpdated(const ClsJson& data, ClsString& error)
{
    const ClsJson& object = data["object"];
    if (!HasSubscriptionObject(object, error))
        return false;
    ClsSubscriptionSet subscriptions;
    if (!subscriptions.LoadAll(Equals("stripeCode", object["id"].GetString(false)))) {
        error = "Could not load subscriptions";
        return false;
    }
    ClsPointer<ClsSubscription> subscription = subscriptions.First();
    if (subscription.IsNull()) {
        error = "No subscription found";
        return false;
    }
    if (Running(object)) {
        // A first payment made after the subscription was created settles the order that bought it.
        if (const char* failure = SettleOrder(subscription->stripeCode))
            error = failure;
    }
    const long long status = TranslateStatus(subscription->validUntil, object);
    if (status == subscription->status)
        return true;
    subscription->status = status;
    if (subscription->UpdateInternal())
        return true;
    error = "Could not update subscription: " + subscription->m_error;
    return false;
}
