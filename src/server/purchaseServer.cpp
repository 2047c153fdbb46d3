// The server-mode handlers of the payment service's reports on subscription invoices: a paid invoice is
// recorded once per charge, at what it was paid, and extends its subscription; a failed one is mailed to
// the subscriber. The application never runs them.
#include "purchase.h"

#include "emailer.h"
#include "mainHost.h"
#include "packAndMail.h"
#include "settings.h"
#include "paymentHelpers.h"
#include "stripe.h"
#include "subscription.h"
#include "user.h"

namespace {

// The first subscription whose code at the payment service is code, whoever it belongs to.
bool FindSubscription(const ClsString& code, bool& loaded, ClsPointer<ClsSubscription>& subscription)
{
    ClsSubscriptionSet subscriptions;
    loaded = subscriptions.LoadAll(Equals("stripeCode", code));
    subscription = subscriptions.First();
    return loaded && !subscription.IsNull();
}

} // namespace

bool ClsTransaction::OnStripeInvoicePaymentSucceeded(const ClsJson& event, ClsString& error)
{
    const ClsJson& invoice = event["object"];
    if (event.GetType() != ClsJson::eObject || invoice.GetType() != ClsJson::eObject) {
        error = "Error: Could not load object";
        return false;
    }
    bool loaded = false;
    ClsPointer<ClsSubscription> subscription;
    if (!FindSubscription(TextOrEmpty(invoice["subscription"]), loaded, subscription)) {
        error = "Error: Could not find subscription";
        return false;
    }
    ClsPlanSet plans;
    ClsPointer<ClsPlan> plan;
    if (!plans.LoadById(subscription->idPlan, plan)) {
        error = "Error: Could not find plan";
        return false;
    }

    // What the invoice was paid, not the plan's price: a discount or a credit makes it less, and an invoice
    // of nothing brings no income (an invoice that does not say is taken at the plan's price).
    const ClsJson& amountPaid = invoice["amount_paid"];
    const double gross = amountPaid.GetType() == ClsJson::eNull ? plan->dbAmount : amountPaid.GetReal() / 100.0;
    const ClsString charge = TextOrEmpty(invoice["charge"]);
    const ClsString paymentId = charge.IsEmpty() ? TextOrEmpty(invoice["id"]) : charge;
    const bool income = gross > 0.0;
    if (income && !paymentId.IsEmpty()) {
        ClsTransactionSet transactions;
        if (transactions.LoadAll(Equals("externalID", paymentId)) && transactions.GetCount() > 0)
            return true;
    }
    double net = gross;
    if (income && !charge.IsEmpty()) {
        // The net amount is the charge's; without it nothing is recorded yet and the event comes again.
        ClsJson reply;
        if (!stripeApiRequest("GET", "/v1/charges/" + charge + "?expand[]=balance_transaction", "", reply, error))
            return false;
        const ClsJson& balance = static_cast<const ClsJson&>(reply)["balance_transaction"];
        if (balance.GetType() == ClsJson::eNull) {
            error = "Error: Could not find balance transaction";
            return false;
        }
        if (balance["net"].GetType() == ClsJson::eNull) {
            error = "Error: Could not find net amount";
            return false;
        }
        net = balance["net"].GetReal() / 100.0;
    }

    ClsTransaction transaction;
    transaction.idUser = subscription->idUser;
    transaction.externalID = paymentId;
    transaction.idGrossCurrency = plan->idCurrency;
    transaction.grossAmount = gross;
    transaction.idNetCurrency = 2;
    transaction.netAmount = net;
    transaction.datetime = ClsDateTime::GetSystemDateTime();
    ClsPointer<ClsTransactionItem> item(new ClsTransactionItem);
    item->idUser = subscription->idUser;
    item->idPlan = plan->m_id;
    item->externalID = transaction.externalID;
    item->idCurrency = plan->idCurrency;
    item->amount = gross;
    item->fxRate = 1.0;
    item->datetime = transaction.datetime;
    transaction.items.AddTail(item);
    ClsDate validUntil = ClsDate::GetSystemDate();
    validUntil += plan->interval;
    validUntil += 7;
    subscription->validUntil = validUntil;
    subscription->status = 1;
    // The payment and the extension it buys are kept together: a payment recorded without its extension
    // would make the redelivery skip the extension.
    if (!ClsDatabase::GetSingleton()->BeginTransaction()) {
        error = "Could not begin transaction";
        return false;
    }
    bool ok = !income || transaction.InsertInternal();
    if (!ok)
        error = transaction.m_error;
    else if (!(ok = subscription->UpdateInternal()))
        error = subscription->m_error;
    return ClsDataEndTransaction(ok);
}

bool ClsTransaction::OnStripeInvoicePaymentFailed(const ClsJson& event, ClsString& error)
{
    bool loaded = false;
    ClsPointer<ClsSubscription> subscription;
    if (!FindSubscription(event["object"]["subscription"].GetString(false), loaded, subscription)) {
        error = loaded ? "Could not find subscription" : "Could not load subscriptions";
        return false;
    }
    ClsUser user;
    if (!user.Load(subscription->idUser)) {
        error = "Could not load user";
        return false;
    }
    ClsString support;
    ClsSettings::GetSingleton()->Get("email_address_support", support);
    // Only plain addresses go into the headers and the SMTP commands, where anything else could add lines.
    ClsString sender;
    ClsString recipient;
    if (!PlainEmailAddress(support, sender) || !PlainEmailAddress(user.email, recipient)) {
        error = "Failed to send smtp email";
        return false;
    }
    ClsString page;
    page.Format("https://%s/subscriptions", s_main_host);
    ClsString body;
    body.Format("<!doctype html>\n<html>\n<body>\n<h2 style=\"color:#4798F2\">Velmora Subscription Problem</h2>\n"
                "Dear %s<br><br>\n"
                "There is a problem with your Velmora subscription. The latest payment failed.<br><br>\n"
                "Please can you visit your Velmora subscriptions page to update your payment information, at:<br>\n"
                "<a href=\"%s\">%s</a><br><br>\nkind regards,<br>\nThe Velmora Support Team\n</body>\n</html>",
                static_cast<const char*>(ClsEmailer::HtmlText(user.name)), static_cast<const char*>(page),
                static_cast<const char*>(page));
    if (ClsEmailer::GetSingleton()->SendEmail(
            sender, recipient, ClsEmailer::HtmlMessage(sender, recipient, "Velmora Subscription Message", body)))
        return true;
    error = "Failed to send smtp email";
    return false;
}
