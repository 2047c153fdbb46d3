// The server-mode handlers of the payment service's reports on orders: a completed hosted checkout (a
// payment or the set-up of a payment method) and a direct payment that succeeded, each recorded on its
// order with the payment and, when asked for, the payment method made the customer's default. The
// application never runs them.
#include "order.h"

#include "paymentHelpers.h"
#include "stripe.h"
#include "subscription.h"

namespace {

// A checkout's payment that succeeded: recorded once, and its method made the customer's default (and the
// user's) when the buyer asked to keep it.
bool RecordCheckoutPayment(ClsOrder& order, const ClsJson& intent, ClsString& error)
{
    if (!order.InsertTransaction(error))
        return false;
    // The event's intent names its method by id; the intent read with its method expanded holds it whole.
    const ClsJson& method = intent["payment_method"];
    const ClsString methodId = method.GetType() == ClsJson::eObject ? TextOrEmpty(method["id"]) : TextOrEmpty(method);
    ClsString requestError;
    if (order.rememberPaymentMethod || order.items.GetCount() == 0) {
        ClsJson customer;
        if (!stripeApiRequest("POST", "/v1/customers/" + intent["customer"].GetString(false),
                              "invoice_settings[default_payment_method]=" + methodId, customer, requestError))
            error = "Failed to update customer: " + requestError;
    }
    if (order.rememberPaymentMethod && !order.UpdateUserPaymentMethod(requestError))
        error = "Failed to update user payment method: " + requestError;
    return true;
}

// The completed session of a "payment" checkout: the intent's outcome, its payment method and, once it
// succeeded, the payment.
bool CompletePayment(ClsOrder& order, const ClsJson& session, ClsString& error)
{
    order.stripePaymentIntentID = session["payment_intent"].GetString(false);
    ClsJson reply;
    ClsString requestError;
    if (!stripeApiRequest("GET", "/v1/payment_intents/" + order.stripePaymentIntentID + "?expand[]=payment_method", "",
                          reply, requestError)) {
        error = "Failed to get payment intent: " + requestError;
        return false;
    }
    const ClsJson& intent = reply;
    order.status = ClsOrder::TranslateStatus(intent);
    order.failureMessage = TextOrEmpty(intent["last_payment_error"]["message"]);
    if (!order.InsertOrGetPaymentMethod(intent["payment_method"], error))
        return false;
    if (!order.Update()) {
        error = "Failed to update order: " + order.m_error;
        return false;
    }
    if (order.status != ClsOrder::eSucceeded)
        return true;
    return RecordCheckoutPayment(order, intent, error);
}

// The completed session of a "setup" checkout: the new payment method becomes the customer's default and
// that of the customer's running subscriptions, and the order's items are charged to it.
bool CompleteSetup(ClsOrder& order, const ClsJson& session, ClsString& error)
{
    ClsJson reply;
    ClsString requestError;
    if (!stripeApiRequest("GET", "/v1/setup_intents/" + session["setup_intent"].GetString(false) + "?expand[]=payment_method",
                          "", reply, requestError)) {
        error = "Failed to get setup intent: " + requestError;
        return false;
    }
    const ClsJson& intent = reply;
    order.status = ClsOrder::TranslateStatus(intent);
    // Items still to be charged: the order succeeds only once the charge has.
    if (order.items.GetCount() > 0 && order.status == ClsOrder::eSucceeded) {
        order.status = ClsOrder::eProcessing;
        order.failureMessage = "";
    }
    const ClsString method = intent["payment_method"]["id"].GetString(false);
    ClsJson answer;
    if (!stripeApiRequest("POST", "/v1/customers/" + intent["customer"].GetString(false),
                          "invoice_settings[default_payment_method]=" + method, answer, requestError)) {
        error = "Failed to update customer: " + requestError;
        return false;
    }
    ClsSubscriptionSet subscriptions;
    subscriptions.LoadAll(Equals("idUser", Decimal(order.idUser)));
    bool moved = subscriptions.ForEach([&](ClsSubscription& subscription) {
        if (subscription.stripeCode.IsEmpty() || subscription.status > 2)
            return true;
        if (stripeApiRequest("POST", "/v1/subscriptions/" + subscription.stripeCode, "default_payment_method=" + method,
                             answer, requestError))
            return true;
        error = "Failed to update subscription payment method: " + requestError;
        return false;
    });
    if (!moved)
        return false;
    ClsString methodError;
    if (!order.InsertOrGetPaymentMethod(intent["payment_method"], methodError)) {
        error = "Failed to insert payment method: " + methodError;
        return false;
    }
    if (!order.Update()) {
        error = "Failed to update order: " + order.m_error;
        return false;
    }
    if (order.rememberPaymentMethod && !order.UpdateUserPaymentMethod(methodError)) {
        error = "Failed to update user payment method: " + methodError;
        return false;
    }
    if (order.items.GetCount() > 0 && !order.CreateStripePaymentOrSubscription()) {
        error = "Failed to insert payment intent: " + order.m_error;
        // A refused charge leaves the order failed, with the service's reason.
        if (!order.failureMessage.IsEmpty()) {
            order.status = ClsOrder::eNeedsAction;
            if (!order.Update())
                error += "; failed to update order: " + order.m_error;
        }
        return false;
    }
    return true;
}

} // namespace

bool ClsOrder::OnStripeCheckoutSessionCompleted(const ClsJson& event, ClsString& error)
{
    const ClsJson& session = event["object"];
    ClsOrderSet orders;
    if (!orders.LoadAll(Equals("id", session["client_reference_id"].GetString(false)))) {
        error = "Could not load orders";
        return false;
    }
    ClsPointer<ClsOrder> order = orders.First();
    if (order.IsNull()) {
        error = "Could not find order";
        return false;
    }
    const ClsString mode = session["mode"].GetString(false);
    if (mode == "payment")
        return CompletePayment(*order, session, error);
    if (mode == "setup")
        return CompleteSetup(*order, session, error);
    if (mode != "subscription") {
        error = "Unknown mode " + mode;
        return false;
    }
    // Plans the direct payment subscribed keep their own subscriptions.
    const ClsString subscription = session["subscription"].GetString(false);
    order->items.ForEach([&](ClsOrderItem& item) {
        if (item.idPlan != 0 && item.externalID.IsEmpty())
            item.externalID = subscription;
        return true;
    });
    // The service may have reported the subscription as created already, which settled the order.
    if (order->status != eSucceeded)
        order->status = eProcessing;
    if (!order->Update()) {
        error = "Failed to update order: " + order->m_error;
        return false;
    }
    // Songs the direct payment left unpaid were sold in this checkout and charged with the subscription's
    // first invoice; once that is paid they are recorded under the session, the one id this checkout alone
    // has, so that a completion reported again finds them recorded.
    if (!order->stripePaymentIntentID.IsEmpty() || TextOrEmpty(session["payment_status"]) != "paid")
        return true;
    const ClsString checkout = TextOrEmpty(session["id"]);
    if (checkout.IsEmpty()) {
        error = "Could not find checkout session";
        return false;
    }
    return order->InsertTransaction(error, checkout);
}

bool ClsOrder::OnStripePaymentIntentSucceeded(const ClsJson& event, ClsString& error)
{
    const ClsJson& intent = event["object"];
    const ClsString id = TextOrEmpty(intent["id"]);
    if (id.IsEmpty()) {
        error = "No payment intent id found";
        return false;
    }
    if (TextOrEmpty(intent["status"]) != "succeeded")
        return true;
    ClsOrderSet orders;
    if (!orders.LoadAll(Equals("stripePaymentIntentID", id))) {
        error = "Could not load orders";
        return false;
    }
    // A checkout's payment reported before its completion is recorded by the completion, which names it.
    ClsPointer<ClsOrder> order = orders.First();
    if (order.IsNull())
        return true;
    if (order->status == eProcessing) {
        order->status = eSucceeded;
        order->failureMessage = "";
        if (!order->Update()) {
            error = "Failed to update order: " + order->m_error;
            return false;
        }
    }
    // A direct payment's method is the user's already; a checkout's may have to become the default.
    if (order->stripeCheckoutSessionID.IsEmpty())
        return order->InsertTransaction(error);
    return RecordCheckoutPayment(*order, intent, error);
}
