// The server-mode payment-service calls of subscriptions. The application never runs them. The payment
// service belongs to the server and is not part of this program yet, so a call that would reach it
// reports that nothing was done.
#include "subscription.h"

#include "log.h"

bool ClsSubscription::InsertStripe()
{
    if (!stripeCode.IsEmpty())
        return true;
    m_error = "The payment service is not available";
    return false;
}

bool ClsSubscription::UpdateStripe(bool cancelAtPeriodEnd) const
{
    (void)cancelAtPeriodEnd;
    m_error = stripeCode.IsEmpty() ? "Stripe ID is missing" : "The payment service is not available";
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
