// The server-mode handlers of the payment service's reports on subscriptions: one created (recorded for the
// customer's account and the plan, or taken as a change when its code is known already) and one changed (its
// status); a running subscription settles the order that bought it. The application never runs them.
#include "subscription.h"

#include "paymentHelpers.h"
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
