// The server-mode payment side of orders: the choice at insertion between charging the stored payment
// method and a hosted checkout, the two request bodies, the payment methods and payments recorded from the
// service's objects (its reports on orders are handled in the server library). Money always comes from the
// price bands, never from the amounts a client sent. Every step that the service has taken is kept on the
// order at once, so that a retried report or a fallback from the direct payment to a checkout never charges
// twice.
#include "order.h"

#include "coupon.h"
#include "log.h"
#include "mainHost.h"
#include "paymentMethod.h"
#include "price.h"
#include "product.h"
#include "purchase.h"
#include "paymentHelpers.h"
#include "stripe.h"
#include "subscription.h"
#include "user.h"

namespace {

// The only currency for which the service offers bank debit.
constexpr long long s_bank_debit_currency = 2;
// The currency in which the service pays out, and so every transaction's net amount.
constexpr long long s_net_currency = 2;
// How often a payment's charge is asked for before its record is left to the service's report.
constexpr int s_lookup_attempts = 3;

// The id of the object the service made; empty when its reply names none.
ClsString ReplyId(const ClsJson& reply)
{
    const ClsJson& id = reply["id"];
    return id.GetType() == ClsJson::eString ? id.GetString(false) : ClsString();
}

bool IsProduct(const ClsOrderItem& item) { return item.idProduct != 0; }
bool IsPlan(const ClsOrderItem& item) { return item.idProduct == 0 && item.idPlan != 0; }

// Whether the hosted checkout may send the buyer to url: an HTTPS address on the main host.
bool IsOwnAddress(const ClsString& url)
{
    ClsString own;
    own.Format("https://%s", s_main_host);
    const unsigned long length = own.Length();
    if (url.Length() < length || url.Left(length).Lower() != own)
        return false;
    if (url.Length() == length)
        return true;
    const char next = static_cast<const char*>(url)[length];
    return next == '/' || next == '?' || next == '#';
}

// The texts of the two operations that load what an order's payment needs.
struct ClsLoadTexts {
    bool userDetail;   // the user's own error text follows the user text
    const char* user;
    const char* currency;
    const char* products;
    const char* bands;
    const char* plans;
};
const ClsLoadTexts s_direct_texts = {false, "Could not load user", "Could not load currency", "Could not load products",
                                     "Could not load price bands", "Could not load plans"};
const ClsLoadTexts s_checkout_texts = {true, "Failed to load user: ", "Failed to load currency", "Failed to load products",
                                       "Failed to load price bands", "Failed to load plans"};

// What an order's payment reads from the accounts and the catalogue.
struct ClsOrderCatalogue {
    ClsUser user;
    ClsPointer<ClsCurrency> currency;
    ClsProductSet products;
    ClsPriceBandSet bands;
    ClsPlanSet plans;

    // False with the failing step's text (the user's own error after the checkout's user text).
    bool Load(const ClsOrder& order, const ClsLoadTexts& texts, ClsString& error)
    {
        if (!user.Load(order.idUser)) {
            error = texts.userDetail ? texts.user + user.m_error : ClsString(texts.user);
            return false;
        }
        return LoadPrices(order, texts, error);
    }

    // The currency, products, price bands and plans alone.
    bool LoadPrices(const ClsOrder& order, const ClsLoadTexts& texts, ClsString& error)
    {
        ClsCurrencySet currencies;
        if (!currencies.LoadById(order.idCurrency, currency)) {
            error = texts.currency;
            return false;
        }
        ClsList<long long> productIds;
        ClsList<long long> planIds;
        order.items.ForEach([&](ClsOrderItem& item) {
            if (IsProduct(item))
                productIds.AddTail(item.idProduct);
            else if (IsPlan(item))
                planIds.AddTail(item.idPlan);
            return true;
        });
        if (productIds.GetCount() > 0) {
            if (!products.LoadByIds(productIds)) {
                error = texts.products;
                return false;
            }
            if (!bands.Load(ClsDataCondition())) {
                error = texts.bands;
                return false;
            }
        }
        if (planIds.GetCount() > 0 && !plans.LoadByIds(planIds)) {
            error = texts.plans;
            return false;
        }
        return true;
    }

    // The loaded product of a product item; null when it was not loaded.
    const ClsProduct* Product(const ClsOrderItem& item) const
    {
        const auto* node = products.Lookup(item.idProduct);
        return node != nullptr && !node->m_value.IsNull() ? node->m_value.GetData() : nullptr;
    }

    const ClsPlan* Plan(const ClsOrderItem& item) const
    {
        const auto* node = plans.Lookup(item.idPlan);
        return node != nullptr && !node->m_value.IsNull() ? node->m_value.GetData() : nullptr;
    }

    // The product's price band entry for the order's currency and the item's group.
    bool Price(const ClsProduct& product, const ClsOrderItem& item, long long idCurrency, double& price) const
    {
        const auto* band = bands.Lookup(product.idPriceBand);
        if (band == nullptr || band->m_value.IsNull())
            return false;
        bool found = false;
        band->m_value->items.ForEach([&](ClsPriceBandItem& entry) {
            if (entry.idCurrency != idCurrency || entry.idSubscribable != item.idSubscribable)
                return true;
            price = entry.dbAmount;
            found = true;
            return false;
        });
        return found;
    }

    // Prices a product item from its band: of the entries in the order's currency the dearest (the
    // lowest id among equals) whatever group the client named, and the rate to the net currency that
    // the same group's entries imply. An item without an entry keeps no group and no amount.
    void PriceProduct(const ClsProduct& product, ClsOrderItem& item, long long idCurrency) const
    {
        const auto* band = bands.Lookup(product.idPriceBand);
        if (band == nullptr || band->m_value.IsNull())
            return;
        const ClsPriceBandItem* chosen = nullptr;
        band->m_value->items.ForEach([&](ClsPriceBandItem& entry) {
            if (entry.idCurrency == idCurrency &&
                (chosen == nullptr || entry.dbAmount > chosen->dbAmount ||
                 (entry.dbAmount == chosen->dbAmount && entry.m_id < chosen->m_id)))
                chosen = &entry;
            return true;
        });
        if (chosen == nullptr)
            return;
        item.idSubscribable = chosen->idSubscribable;
        item.amount = chosen->dbAmount;
        if (idCurrency == s_net_currency) {
            item.fxRate = 1.0;
            return;
        }
        band->m_value->items.ForEach([&](ClsPriceBandItem& entry) {
            if (entry.idCurrency != s_net_currency || entry.idSubscribable != chosen->idSubscribable)
                return true;
            if (chosen->dbAmount > 0.0)
                item.fxRate = entry.dbAmount / chosen->dbAmount;
            return false;
        });
    }
};

} // namespace

bool ClsOrder::PriceFromCatalogue()
{
    ClsOrderCatalogue catalogue;
    if (!catalogue.LoadPrices(*this, s_direct_texts, m_error))
        return false;
    amount = 0.0;
    items.ForEach([&](ClsOrderItem& item) {
        item.idSubscribable = 0;
        item.idCurrency = idCurrency;
        item.amount = 0.0;
        item.fxRate = 0.0;
        if (const ClsProduct* product = IsProduct(item) ? catalogue.Product(item) : nullptr) {
            catalogue.PriceProduct(*product, item, idCurrency);
        } else if (const ClsPlan* plan = IsPlan(item) ? catalogue.Plan(item) : nullptr) {
            item.idCurrency = plan->idCurrency;
            item.amount = plan->dbAmount;
            item.fxRate = plan->idCurrency == s_net_currency ? 1.0 : 0.0;
        }
        if (item.idCurrency == idCurrency)
            amount += item.amount;
        return true;
    });
    return true;
}

bool ClsOrder::SaveText(const char* column, const ClsString& value) const
{
    ClsString sql;
    sql.Format("UPDATE Orders SET %s = ? WHERE id = ?", column);
    ClsRecordset recordset;
    return recordset.Prepare(sql) && recordset.Bind(0, value) && recordset.Bind(1, m_id) && recordset.Execute(true);
}

bool ClsOrder::InsertStripe()
{
    if (items.GetCount() == 0)
        return CreateStripeCheckoutSession();
    ClsUser user;
    if (!user.Load(idUser)) {
        m_error = "Cannot load user";
        return false;
    }
    if (user.stripeID.IsEmpty() && !user.InsertStripe()) {
        m_error = "Failed to insert Stripe user";
        return false;
    }
    if (user.idPaymentMethod > 0) {
        if (CreateStripePaymentOrSubscription())
            return true;
    } else if (!user.stripeID.IsEmpty() && rememberPaymentMethod) {
        ClsJson reply;
        ClsString error;
        if (!stripeApiRequest("GET", "/v1/customers/" + user.stripeID + "?expand[]=invoice_settings.default_payment_method",
                              "", reply, error)) {
            m_error = "Failed to get customer: " + error;
            return false;
        }
        const ClsJson& method = static_cast<const ClsJson&>(reply)["invoice_settings"]["default_payment_method"];
        if (method.GetType() != ClsJson::eNull) {
            if (!InsertOrGetPaymentMethod(method, error)) {
                m_error = "Failed to insert payment method: " + error;
                return false;
            }
            if (!UpdateUserPaymentMethod(error)) {
                m_error = "Failed to update payment method: " + error;
                return false;
            }
            if (CreateStripePaymentOrSubscription())
                return true;
        }
    }
    // What the direct payment left unpaid goes to a checkout; its failure text stays with the order.
    return CreateStripeCheckoutSession();
}

bool ClsOrder::CreateStripePaymentOrSubscription()
{
    if (!isServer())
        return true;
    ClsOrderCatalogue catalogue;
    if (!catalogue.Load(*this, s_direct_texts, m_error))
        return false;
    double total = 0.0;
    bool priced = items.ForEach([&](ClsOrderItem& item) {
        const ClsProduct* product = IsProduct(item) ? catalogue.Product(item) : nullptr;
        double price = 0.0;
        if (product != nullptr && !catalogue.Price(*product, item, idCurrency, price))
            return false;
        total += price;
        return true;
    });
    if (!priced) {
        m_error = "Could not find price band";
        return false;
    }

    // The songs first: a refused payment leaves nothing at the service for a checkout to repeat.
    const long amount = StripeAmount(total);
    long long songs = eSucceeded;   // how the songs' payment stands (nothing to pay counts as paid)
    if (amount > 0 && stripePaymentIntentID.IsEmpty()) {
        ClsString body = "payment_method_types[0]=card";
        if (idCurrency == s_bank_debit_currency)
            body += "&payment_method_types[1]=bacs_debit";
        ClsString money;
        money.Format("&currency=%s&amount=%ld", static_cast<const char*>(catalogue.currency->code), amount);
        body += money;
        if (catalogue.user.stripeID.IsEmpty()) {
            m_error = "No customer Stripe ID";
            return false;
        }
        body += "&customer=" + catalogue.user.stripeID;
        if (catalogue.user.idPaymentMethod == 0) {
            m_error = "No customer Stripe payment method ID";
            return false;
        }
        ClsPaymentMethodSet methods;
        if (!methods.LoadAll(Equals("id", Decimal(catalogue.user.idPaymentMethod)))) {
            m_error = "Could not load payment methods";
            return false;
        }
        ClsPointer<ClsPaymentMethod> method = methods.First();
        if (method.IsNull()) {
            m_error = "Could not find payment method";
            return false;
        }
        body += "&payment_method=" + method->stripeID + "&off_session=true&confirm=true";
        idPaymentMethod = method->m_id;
        ClsJson reply;
        ClsString error;
        // One key per order and method: a repeated request (a lost answer, a retried report) never charges
        // twice, while another method after a refusal is a new attempt.
        if (!stripeApiRequest("POST", "/v1/payment_intents", body, reply, error,
                              IdempotencyKey("payment-" + method->stripeID))) {
            failureMessage = error;
            m_error = "Could no create payment intent: " + error;
            return false;
        }
        const ClsJson& intent = reply;
        const ClsString id = ReplyId(intent);
        if (id.IsEmpty()) {
            failureMessage = "Could not parse Stripe API response";
            m_error = "Could no create payment intent: " + failureMessage;
            return false;
        }
        // Only a payment the service took counts: one that needs the buyer (authentication, another
        // method) is settled at a checkout instead.
        const long long outcome = TranslateStatus(intent);
        if (outcome != eSucceeded && outcome != eProcessing) {
            failureMessage = TextOrEmpty(intent["last_payment_error"]["message"]);
            if (failureMessage.IsEmpty())
                failureMessage = "The payment was not completed (" + TextOrEmpty(intent["status"]) + ")";
            m_error = "Could no create payment intent: " + failureMessage;
            return false;
        }
        stripePaymentIntentID = id;
        if (!SaveText("stripePaymentIntentID", stripePaymentIntentID)) {
            m_error = "Failed to update data from Stripe";
            return false;
        }
        songs = outcome;
    } else if (amount > 0) {
        // An earlier attempt made the payment: the service says how it stands now.
        ClsJson reply;
        ClsString error;
        if (!stripeApiRequest("GET", "/v1/payment_intents/" + stripePaymentIntentID, "", reply, error)) {
            m_error = "Failed to get payment intent: " + error;
            return false;
        }
        songs = TranslateStatus(reply);
    }
    if (amount > 0 && songs == eSucceeded) {
        // The songs are paid whatever the record's fate: when the charge cannot be read now, the service's
        // report of the payment records it (see OnStripePaymentIntentSucceeded).
        ClsString error;
        if (!InsertTransaction(error))
            Trace("Payment %s of order %lld not recorded yet: %s\n", static_cast<const char*>(stripePaymentIntentID),
                  m_id, static_cast<const char*>(error));
    }

    // Then the plans not subscribed yet, each kept on its item as soon as the service made it.
    bool incomplete = false;
    bool subscribed = items.ForEach([&](ClsOrderItem& item) {
        if (!IsPlan(item) || !item.externalID.IsEmpty())
            return true;
        ClsSubscription subscription;
        subscription.idUser = idUser;
        subscription.idPlan = item.idPlan;
        if (!subscription.InsertStripe(IdempotencyKey("item-" + Decimal(item.m_id)))) {
            failureMessage = subscription.m_error;
            m_error = "Failed to insert Stripe subscription: " + subscription.m_error;
            return false;
        }
        item.externalID = subscription.stripeCode;
        ClsRecordset recordset;
        if (!recordset.Prepare("UPDATE OrderItems SET externalID = ? WHERE id = ?") ||
            !recordset.Bind(0, item.externalID) || !recordset.Bind(1, item.m_id) || !recordset.Execute(true)) {
            m_error = "Failed to update data from Stripe";
            return false;
        }
        // A subscription whose first payment the service did not take is kept, not running: it neither
        // pays the order nor raises the installations.
        const bool running = subscription.serviceStatus == "active" || subscription.serviceStatus == "trialing";
        subscription.status = running ? 1 : 0;
        if (!running) {
            incomplete = true;
            failureMessage = "The subscription's first payment was not completed (" + subscription.serviceStatus + ")";
        }
        if (!subscription.InsertInternal()) {
            m_error = "Failed to insert subscription: " + subscription.m_error;
            return false;
        }
        idPaymentMethod = catalogue.user.idPaymentMethod;
        return true;
    });
    if (!subscribed)
        return false;

    // Paid only when the service took everything; a payment still under way is processing.
    status = incomplete || (songs != eSucceeded && songs != eProcessing) ? eNeedsAction : songs;
    if (Update())
        return true;
    m_error = "Failed to update order";
    return false;
}

ClsString ClsOrder::IdempotencyKey(const ClsString& step) const
{
    return "velmora-order-" + Decimal(m_id) + "-" + step;
}

bool ClsOrder::CreateStripeCheckoutSession()
{
    if (!isServer())
        return true;
    if (!IsOwnAddress(successURL) || !IsOwnAddress(cancelURL)) {
        m_error = "Invalid success or cancel URL";
        return false;
    }
    ClsOrderCatalogue catalogue;
    if (!catalogue.Load(*this, s_checkout_texts, m_error))
        return false;

    // Songs already paid and plans already subscribed by the direct payment stay out of the checkout.
    auto unpaid = [&](const ClsOrderItem& item) {
        return (IsProduct(item) && stripePaymentIntentID.IsEmpty()) || (IsPlan(item) && item.externalID.IsEmpty());
    };
    bool anyPlan = false;
    bool anyUnpaid = false;
    items.ForEach([&](ClsOrderItem& item) {
        anyPlan = anyPlan || IsPlan(item);
        anyUnpaid = anyUnpaid || unpaid(item);
        return true;
    });
    if (items.GetCount() > 0 && !anyUnpaid) {
        if (m_error.IsEmpty())
            m_error = "Nothing left to pay";
        return false;
    }

    ClsString body;
    if (paymentType == "bank") {
        if (idCurrency != s_bank_debit_currency)
            Assert("idCurrency == 2", __FILE__, __LINE__);
        body = idCurrency == s_bank_debit_currency ? "payment_method_types[0]=bacs_debit" : "payment_method_types[0]=card";
    } else {
        body = "payment_method_types[0]=card";
        if (paymentType == "all" && idCurrency == s_bank_debit_currency)
            body += "&payment_method_types[1]=bacs_debit";
    }
    if (!catalogue.user.stripeID.IsEmpty())
        body += "&customer=" + catalogue.user.stripeID;
    else
        body += "&customer_email=" + encodeURIComponent(catalogue.user.email);
    body += "&client_reference_id=" + Decimal(m_id);
    if (items.GetCount() > 0 && !anyPlan && rememberPaymentMethod)
        body += "&payment_intent_data[setup_future_usage]=off_session";
    body += "&billing_address_collection=required";

    if (items.GetCount() == 0) {
        body += "&mode=setup";
    } else {
        bool subscription = false;
        long position = 0;
        bool priced = items.ForEach([&](ClsOrderItem& item) {
            ClsString prefix;
            prefix.Format("&line_items[%ld]", position++);
            if (!unpaid(item))
                return true;
            if (IsProduct(item)) {
                body += prefix + "[price_data][currency]=" + catalogue.currency->code;
                if (const ClsProduct* product = catalogue.Product(item)) {
                    double price = 0.0;
                    if (!catalogue.Price(*product, item, idCurrency, price))
                        return false;
                    ClsString amount;
                    amount.Format("%ld", StripeAmount(price));
                    body += prefix + "[price_data][product_data][name]=" + encodeURIComponent(product->name);
                    body += prefix + "[price_data][unit_amount]=" + amount;
                }
                body += prefix + "[quantity]=1";
                return true;
            }
            subscription = true;
            if (const ClsPlan* plan = catalogue.Plan(item))
                body += prefix + "[price]=" + plan->stripeCode + prefix + "[quantity]=1";
            ClsCouponSet coupons;
            coupons.Load(
                Equals("id", Decimal(item.idPlan)).Within("idSubscribable IN (SELECT idSubscribable FROM Plans WHERE %s)"));
            if (ClsPointer<ClsCoupon> coupon = coupons.First(); !coupon.IsNull())
                body += "&subscription_data[coupon]=" + coupon->stripeCode;
            return true;
        });
        if (!priced) {
            m_error = "Could not find price band";
            return false;
        }
        body += subscription ? "&mode=subscription" : "&mode=payment";
    }
    body += "&success_url=" + encodeURIComponent(successURL) + "&cancel_url=" + encodeURIComponent(cancelURL);

    ClsJson reply;
    ClsString error;
    if (!stripeApiRequest("POST", "/v1/checkout/sessions", body, reply, error)) {
        m_error = "Failed to create checkout session: " + error;
        return false;
    }
    stripeCheckoutSessionID = ReplyId(reply);
    if (stripeCheckoutSessionID.IsEmpty()) {
        m_error = "Failed to create checkout session: Could not parse Stripe API response";
        return false;
    }
    ClsRecordset recordset;
    if (!recordset.Prepare("UPDATE Orders SET stripeCheckoutSessionID = ? WHERE id = ?")) {
        m_error = "Could not prepare order update";
        return false;
    }
    if (!recordset.Bind(0, stripeCheckoutSessionID) || !recordset.Bind(1, m_id) || !recordset.Execute(true)) {
        m_error = "Failed to update data from Stripe";
        return false;
    }
    return true;
}

bool ClsOrder::InsertOrGetPaymentMethod(const ClsJson& paymentMethod, ClsString& error)
{
    const ClsString stripeID = paymentMethod["id"].GetString(false);
    ClsPaymentMethodSet methods;
    if (!methods.LoadAll(Equals("stripeID", stripeID))) {
        error = "Failed to load payment methods";
        return false;
    }
    if (ClsPointer<ClsPaymentMethod> stored = methods.First(); !stored.IsNull()) {
        idPaymentMethod = stored->m_id;
        return true;
    }
    ClsPaymentMethod method;
    method.stripeID = stripeID;
    if (paymentMethod["type"].GetString(false) == "bacs_debit") {
        method.type = 1;
        method.brand = "bacs";
        method.last4 = TextOrEmpty(paymentMethod["bacs_debit"]["last4"]);
    } else {
        method.brand = TextOrEmpty(paymentMethod["card"]["brand"]);
        method.last4 = TextOrEmpty(paymentMethod["card"]["last4"]);
    }
    const ClsJson& billing = paymentMethod["billing_details"];
    const ClsJson& address = billing["address"];
    method.name = TextOrEmpty(billing["name"]);
    method.addressLine1 = TextOrEmpty(address["line1"]);
    method.addressLine2 = TextOrEmpty(address["line2"]);
    method.addressCity = TextOrEmpty(address["city"]);
    method.postalCode = TextOrEmpty(address["postal_code"]);
    method.state = TextOrEmpty(address["state"]);
    method.country = TextOrEmpty(address["country"]);
    if (!method.Insert()) {
        error = "Failed to insert payment method";
        return false;
    }
    idPaymentMethod = method.m_id;
    return true;
}

bool ClsOrder::UpdateUserPaymentMethod(ClsString& error)
{
    ClsRecordset recordset;
    if (!recordset.Prepare("UPDATE Users SET idPaymentMethod = ? WHERE id = ?")) {
        error = "Failed to prepare user update";
        return false;
    }
    if (!recordset.Bind(0, idPaymentMethod, true) || !recordset.Bind(1, idUser) || !recordset.Execute(true)) {
        error = "Failed to update user";
        return false;
    }
    return true;
}

bool ClsOrder::InsertTransaction(ClsString& error, const ClsString& checkoutSession)
{
    if (items.GetCount() == 0)
        return true;
    // A payment is recorded once, however often it is reported.
    const ClsString record = checkoutSession.IsEmpty() ? stripePaymentIntentID : checkoutSession;
    if (!record.IsEmpty()) {
        ClsTransactionSet recorded;
        if (!recorded.LoadAll(Equals("externalID", record))) {
            error = recorded.m_error.IsEmpty() ? ClsString("Failed to load transactions") : recorded.m_error;
            return false;
        }
        if (recorded.GetCount() > 0)
            return true;
    }
    ClsJson reply;
    ClsString requestError;
    // A charge that has just been made may not be readable at the first attempt.
    bool read = !checkoutSession.IsEmpty();
    for (int attempt = 0; attempt < s_lookup_attempts && !read; ++attempt)
        read = stripeApiRequest("GET", "/v1/charges?payment_intent=" + stripePaymentIntentID +
                                           "&expand[]=data.balance_transaction",
                                "", reply, requestError);
    if (!read) {
        error = "Failed to load payment intent from Stripe: " + requestError;
        return false;
    }
    // What was charged comes from the price bands, as for the charge itself, never from the client's amounts.
    ClsOrderCatalogue catalogue;
    if (!catalogue.Load(*this, s_direct_texts, error))
        return false;
    ClsTransaction transaction;
    transaction.idUser = idUser;
    transaction.externalID = record;
    transaction.idOrder = m_id;
    transaction.idGrossCurrency = idCurrency;
    transaction.datetime = datetime;
    bool priced = items.ForEach([&](ClsOrderItem& item) {
        if (!IsProduct(item))
            return true;
        const ClsProduct* product = catalogue.Product(item);
        double price = 0.0;
        if (product != nullptr && !catalogue.Price(*product, item, idCurrency, price))
            return false;
        ClsPointer<ClsTransactionItem> paid(new ClsTransactionItem);
        paid->idUser = idUser;
        paid->idProduct = item.idProduct;
        paid->idSubscribable = item.idSubscribable;
        paid->externalID = item.externalID;
        paid->idCurrency = idCurrency;
        paid->amount = price;
        paid->fxRate = item.fxRate;
        paid->datetime = datetime;
        transaction.grossAmount += price;
        transaction.items.AddTail(paid);
        return true;
    });
    if (!priced) {
        error = "Could not find price band";
        return false;
    }
    if (!(transaction.grossAmount > 0.0))
        return true;
    if (checkoutSession.IsEmpty()) {
        const ClsJson& data = static_cast<const ClsJson&>(reply)["data"];
        const ClsJson& charge = data.GetType() == ClsJson::eArray ? data[0] : data;
        transaction.netAmount = charge["balance_transaction"]["net"].GetReal() / 100.0;
    }
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    if (ClsDataEndTransaction(transaction.InsertInternal()))
        return true;
    error = transaction.m_error;
    return false;
}

long long ClsOrder::TranslateStatus(const ClsJson& intent)
{
    struct Mapping {
        const char* service;
        long long status;
    };
    static const Mapping mappings[] = {
        {"requires_payment_method", eNeedsAction}, {"requires_confirmation", eNeedsAction},
        {"requires_action", eNeedsAction},         {"processing", eProcessing},
        {"succeeded", eSucceeded},                 {"no_payment_required", eProcessing},
        {"canceled", eCanceled},
    };
    ClsString status = intent["status"].GetString(false);
    for (const Mapping& mapping : mappings)
        if (status == mapping.service)
            return mapping.status;
    Trace("Unknown order status: %s\n", static_cast<const char*>(status));
    return eNeedsAction;
}
