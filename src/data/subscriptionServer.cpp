// The server-mode payment-service side of subscriptions: creating a subscription at the service (with a
// coupon), switching its cancellation at the period's end, and the status table (the service's reports of
// created and changed subscriptions are handled in the server library). The application never runs them.
#include "subscription.h"

#include "coupon.h"
#include "log.h"
#include "paymentHelpers.h"
#include "stripe.h"
#include "user.h"

// Sends form-encoded requests to the payment service and turns its answers into local state.
// InsertStripe collects the customer, plan and coupon codes, posts them and keeps the returned id
// in stripeCode, which UpdateStripe needs later to address the same subscription. Both leave the
// reason of a failure in m_error. TranslateStatus makes no request: it maps the service's status
// word and the paid-up date to a local status from 0 to 3.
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
    // The condition id = idPlan selects in Plans, not in Coupons: plan 7 yields the coupons of the
    // group that plan 7 belongs to.
    coupons.Load(Equals("id", Decimal(idPlan)).Within("idSubscribable IN (SELECT idSubscribable FROM Plans WHERE %s)"));
    if (ClsPointer<ClsCoupon> coupon = coupons.First(); !coupon.IsNull())
        body += "&coupon=" + coupon->stripeCode;
    ClsJson reply;
    ClsString error;
    ClsString key = idempotencyKey;
    // The key is the same each time for one row (row 42 gives a key ending in -42), so a repeated
    // request does not create a second subscription.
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
    // Without a row the code stays in memory, to be stored when the record is inserted.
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
    // The last paid day counts as paid: validUntil equal to today gives true.
    bool paidUp = validUntil >= ClsDate::GetSystemDate();
    if (status == "incomplete")
        return 0;
    if (status == "incomplete_expired" || status == "canceled")
        return 3;
    if (status == "trialing")
        return 1;
    if (status == "active") {
        // An active subscription with no known date is not paid yet (0); one whose date was
        // yesterday has expired (3).
        if (!paidUp)
            return validUntil.IsNull() ? 0 : 3;
        return subscription["cancel_at_period_end"].GetBoolean() ? 2 : 1;
    }
    // A late payment keeps the subscription running until validUntil has passed;
    // cancel_at_period_end is not consulted here.
    if (status == "past_due" || status == "unpaid")
        return paidUp ? 1 : 3;
    Trace("Unknown subscription status\n");
    return 0;
}
