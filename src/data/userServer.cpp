// The server-mode operations of accounts that the record's own insert and update use: the field rules, the
// password rule, the payment-service customer and the welcome e-mail. The application never runs them.
#include "user.h"

#include "emailer.h"
#include "mainHost.h"
#include "packAndMail.h"
#include "paymentMethod.h"
#include "settings.h"
#include "stripe.h"

// Checks an account's fields, mirrors the account to a customer at the payment service and sends
// the welcome mail. The checks and the payment call leave their reason in m_error when they return
// false, while the mail sets no text. A payment call with an empty stripeID creates the customer
// and keeps the returned id in the object and in its Users row; with a filled one it posts to that
// customer. The row must already exist under m_id at creation, because the id is stored by an
// UPDATE.
bool ClsUser::Validate() const
{
    const char* failure = nullptr;
    if (name.IsEmpty())
        failure = "Please enter a name";
    else if (email.IsEmpty())
        failure = "Please enter an email address";
    else if (email.Find("@", false) < 0)
        failure = "Please enter a valid email address";
    else if (email.Find(" ", false) >= 0)
        failure = "Please enter a valid email address without any spaces";
    else
        failure = CheckPassword(password);
    // Tested only when nothing failed before, so one message comes back at a time: a
    // five-character password with idCurrency 0 reports the password.
    if (failure == nullptr && idCurrency == 0)
        failure = "Please select a currency";
    if (failure == nullptr)
        return true;
    m_error = failure;
    return false;
}

const char* ClsUser::CheckPassword(const ClsString& password)
{
    if (password.IsEmpty())
        return "Please enter a password";
    // Length 5 fails and length 6 passes.
    if (password.Length() < 6)
        return "Please ensure password is at least 6 chararcters long";
    return nullptr;
}

bool ClsUser::ProcessStripe()
{
    if (!isServer())
        return true;
    // This choice decides the payment method test, the request path and whether an id is read from
    // the reply.
    const bool create = stripeID.IsEmpty();
    ClsString body;
    // Encoding keeps a "&" or "=" inside a value from starting another form field: the name "A&B"
    // is sent as "A%26B".
    body.Format("name=%s&email=%s", static_cast<const char*>(encodeURIComponent(name)),
                static_cast<const char*>(encodeURIComponent(email)));
    // A new customer names any default payment method; an existing one only a real one.
    if (create ? idPaymentMethod != 0 : idPaymentMethod >= 1) {
        // With idPaymentMethod -1 a new customer still goes through this lookup, and an existing
        // one skips it.
        ClsPaymentMethodSet methods;
        ClsPointer<ClsPaymentMethod> method;
        if (!methods.LoadById(idPaymentMethod, method)) {
            m_error = "Could not load payment method";
            return false;
        }
        body += "&invoice_settings[default_payment_method]=" + method->stripeID;
    }
    ClsJson reply;
    ClsString error;
    if (!stripeApiRequest("POST", create ? ClsString("/v1/customers") : "/v1/customers/" + stripeID, body, reply,
                          error)) {
        m_error = error;
        return false;
    }
    if (!create)
        return true;
    const ClsJson& customer = static_cast<const ClsJson&>(reply)["id"];
    // Returning here leaves stripeID empty, so a later InsertStripe tries again.
    if (customer.GetType() == ClsJson::eNull) {
        m_error = "Failed to find customer id";
        return false;
    }
    stripeID = customer.GetString(false);
    ClsRecordset recordset;
    if (!recordset.Prepare("UPDATE Users SET stripeID = ? WHERE id = ?") || !recordset.Bind(0, stripeID) ||
        !recordset.Bind(1, m_id) || !recordset.Execute(true)) {
        m_error = "Failed to save customer id from Stripe";
        return false;
    }
    return true;
}

bool ClsUser::InsertStripe() { return stripeID.IsEmpty() ? ProcessStripe() : true; }

bool ClsUser::SendEmail() const
{
    ClsString support;
    ClsSettings::GetSingleton()->Get("email_address_support", support);
    // Only plain addresses go into the headers and the SMTP commands, where anything else could add lines.
    ClsString sender;
    ClsString recipient;
    // Both outputs are filled before use, since either failure ends the method before a message is
    // built.
    if (!PlainEmailAddress(support, sender) || !PlainEmailAddress(email, recipient))
        return false;
    ClsString page;
    page.Format("https://%s/subscription", s_main_host);
    ClsString store;
    store.Format("https://%s/store", s_main_host);
    ClsString body;
    // The five placeholders take the name, then page twice and store twice, as each link is both
    // target and visible text. HtmlText keeps markup in a name from becoming part of the page.
    body.Format("<!doctype html>\n<html>\n<body>\n<h2 style=\"color:#4798F2\">Welcome to Velmora</h2>\n"
                "Dear %s<br><br>\nThank you for creating your new Velmora account.<br><br>\n"
                "You will need to setup one of our music subscriptions at:<br>\n<a href=\"%s\">%s</a><br><br>\n"
                "You can also search our song library at:<br>\n<a href=\"%s\">%s</a><br><br>\n"
                "kind regards,<br>\nThe Velmora Team\n</body>\n</html>",
                static_cast<const char*>(ClsEmailer::HtmlText(name)), static_cast<const char*>(page),
                static_cast<const char*>(page), static_cast<const char*>(store), static_cast<const char*>(store));
    return ClsEmailer::GetSingleton()->SendEmail(sender, recipient,
                                                 ClsEmailer::HtmlMessage(sender, recipient, "Welcome to Velmora", body));
}
