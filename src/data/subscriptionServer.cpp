// The server-mode payment-service calls of subscriptions. The application never runs them. The payment
// service belongs to the server and is not part of this program yet, so a call that would reach it
// reports that nothing was done.
#include "subscription.h"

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
