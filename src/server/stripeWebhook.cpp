// The payment service's event endpoint (see stripeWebhook.h): verify, skip what was handled, dispatch,
// remember.
#include "stripeWebhook.h"

#include "database.h"
#include "log.h"
#include "order.h"
#include "purchase.h"
#include "restServer.h"
#include "stripe.h"
#include "subscription.h"

#include <string>

namespace {

// The handled events' ids. Made when first needed, so a server's database gains it without a schema step.
bool MakeEventTable()
{
    // Runs before each lookup of an event id, and IF NOT EXISTS makes every run after the first
    // harmless. UNIQUE backs up the lookup: a second row for the same event id is refused by the
    // database itself.
    return ClsDatabase::GetSingleton()->ExecuteSQL(
        "CREATE TABLE IF NOT EXISTS StripeEvents (id INTEGER PRIMARY KEY,stripeEventID TEXT NOT NULL UNIQUE,"
        "type TEXT NOT NULL,datetime REAL NOT NULL)");
}

bool Handled(const ClsString& id, bool& handled)
{
    // The return value tells whether the question could be answered, and `handled` carries the
    // answer. The caller needs the two apart, since an unreadable table must not pass for a new
    // event.
    ClsRecordset recordset;
    if (!recordset.Prepare("SELECT id FROM StripeEvents WHERE stripeEventID = ?") || !recordset.Bind(0, id))
        return false;
    handled = recordset.GetNextRow(true);
    // GetNextRow gives false both for no row and for an error. An error code of 0 identifies the
    // first case, an event not seen before, which is a successful lookup with handled false.
    return handled || recordset.GetLastErrorCode() == 0;
}

bool Remember(const ClsString& id, const ClsString& type)
{
    ClsRecordset recordset;
    // The chain stops at the first call that fails, so Execute runs only with all three values
    // bound. The row's own id is left out of the INSERT and assigned by the database.
    return recordset.Prepare("INSERT INTO StripeEvents (stripeEventID, type, datetime) VALUES (?, ?, ?)") &&
           recordset.Bind(0, id) && recordset.Bind(1, type) &&
           recordset.Bind(2, ClsDateTime::GetSystemDateTime().GetInternal()) && recordset.Execute(true);
}

using EventHandler = bool (*)(const ClsJson& data, ClsString& error);

// The handler of an event type; null for the types this server leaves alone.
EventHandler HandlerOf(const ClsString& type)
{
    struct Route {
        const char* type;
        EventHandler handler;
    };
    static const Route routes[] = {
        {"checkout.session.completed", &ClsOrder::OnStripeCheckoutSessionCompleted},
        // A bank debit settles days after its checkout completed: the session is read again then.
        {"checkout.session.async_payment_succeeded", &ClsOrder::OnStripeCheckoutSessionCompleted},
        {"checkout.session.async_payment_failed", &ClsOrder::OnStripeCheckoutSessionCompleted},
        {"payment_intent.succeeded", &ClsOrder::OnStripePaymentIntentSucceeded},
        {"invoice.payment_succeeded", &ClsTransaction::OnStripeInvoicePaymentSucceeded},
        {"invoice.payment_failed", &ClsTransaction::OnStripeInvoicePaymentFailed},
        {"customer.subscription.created", &ClsSubscription::OnStripeSubscriptionCreated},
        {"customer.subscription.updated", &ClsSubscription::OnStripeSubscriptionUpdated},
        {"customer.subscription.deleted", &ClsSubscription::OnStripeSubscriptionUpdated},
    };
    // Types are compared whole, so a new event type needs its own entry even when it shares a
    // handler. A deleted subscription shares the update handler, which takes the new status from
    // the delivered object.
    for (const Route& route : routes)
        if (type == route.type)
            return route.handler;
    // Null is no failure: the caller answers such a type with 200, which keeps the service from
    // sending it again.
    return nullptr;
}

bool Received(ClsHttpResponse& response, ClsString& responseBody)
{
    // One answer serves an event just handled, one handled before and one of no interest, so the
    // sender cannot tell them apart.
    return ClsRest::JsonAnswer(response, responseBody, "{\"received\":true}");
}

} // namespace

bool ProcessStripeEvent(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                        ClsString& responseBody)
{
    if (request.method != "POST")
        return ClsRest::ErrorAnswer(response, responseBody, 405, "Method Not Allowed");
    ClsString signature;
    request.getHeader("Stripe-Signature", signature);
    ClsJson event;
    ClsString error;
    // The body is passed with its explicit length because the signature covers the exact bytes;
    // building the string from the pointer alone would stop at a zero byte. The reason for a
    // refusal goes to the log only.
    if (!ReceiveStripeEvent(std::string(static_cast<const char*>(body), body.Length()), signature, event, error)) {
        Trace("Payment-service event refused: %s\n", static_cast<const char*>(error));
        return ClsRest::ErrorAnswer(response, responseBody, 400, "Bad Request");
    }
    // Reading through a const reference keeps the lookups below from adding members to the event
    // when one is missing.
    const ClsJson& verified = event;
    const ClsJson& id = verified["id"];
    const ClsString type = verified["type"].GetString(false);
    // The id is the key under which a handled event is remembered. Without a non-empty string,
    // different events would share a key and the second would be taken for a repeat.
    if (id.GetType() != ClsJson::eString || id.GetString(false).IsEmpty())
        return ClsRest::ErrorAnswer(response, responseBody, 400, "Bad Request");
    // Looked up before the database is touched, so events without a handler neither create the
    // table nor leave a row in it.
    EventHandler handler = HandlerOf(type);
    if (handler == nullptr)
        return Received(response, responseBody);
    bool handled = false;
    if (!MakeEventTable() || !Handled(id.GetString(false), handled))
        return ClsRest::ErrorAnswer(response, responseBody, 500, "Internal Server Error");
    if (handled)
        return Received(response, responseBody);
    // Only the returned bool decides. A handler may return true with `error` filled, as the
    // subscription handlers do when no order could be settled; the event then counts as handled
    // and the text is not logged here. On false the event stays unremembered, so a redelivery runs
    // the handler again.
    if (!handler(verified["data"], error)) {
        Trace("Payment-service event %s (%s) failed: %s\n", static_cast<const char*>(id.GetString(false)),
              static_cast<const char*>(type), static_cast<const char*>(error));
        return ClsRest::ErrorAnswer(response, responseBody, 500, "Internal Server Error");
    }
    // Remembering comes last, since an id stored before a failing handler would block every retry.
    // If this insert itself fails, the 500 brings the event back after its handler has already
    // succeeded, which is why handlers must tolerate a second run.
    if (!Remember(id.GetString(false), type))
        return ClsRest::ErrorAnswer(response, responseBody, 500, "Internal Server Error");
    return Received(response, responseBody);
}
