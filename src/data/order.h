// Orders a signed-in user starts in the web store (ClsOrder, table Orders) with their lines
// (ClsOrderItem, table OrderItems). Both tables exist in every installation; only the server writes
// them. Everything an order says about its payment (status, the payment service's ids, the failure
// message, the payment method, and in server mode the amounts, rates and price groups) is the server's
// to set: a new order starts without them whatever the client sent, and may name only a payment method
// of its own user. Application loop thread only;
// operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsOrderItem : public ClsDataObject<ClsOrderItem> {
public:
    // idUser is the current session's user, whatever the JSON says.
    bool FromJson(const ClsJson& json) override;
    // "idUser" is the current session's user, not the field.
    bool ToJson(ClsJson& json) const override;

    // Restricted to the current user; "id" and "idOrder" equal.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // 56 → 57 creates the table, 64 → 65 adds idSubscribable.
    static bool Upgrade(long from, long to);

    long long idOrder = 0;
    long long idUser = 0;
    long long idProduct = 0;        // song product; 0 (NULL) for a plan
    long long idSubscribable = 0;   // 0: none (NULL)
    long long idPlan = 0;           // subscription plan; 0 (NULL) for a product
    ClsString externalID;           // the service's subscription id once a plan's checkout completed
    long long idCurrency = 0;
    double amount = 0.0;
    double fxRate = 0.0;
    ClsDateTime datetime;

    static const ClsDataTable<ClsOrderItem> s_table;
};

// The current user's order items by id; LoadAll every user's. A failing statement leaves them empty.
class ClsOrderItemSet : public ClsDataObjectSet<ClsOrderItem> {
public:
    bool Load(const ClsDataCondition& where) override;
    bool LoadAll(const ClsDataCondition& where);
};

// The current user's order items in the order of the order clause.
class ClsOrderItemList : public ClsDataObjectList<ClsOrderItem> {
public:
    bool Load(const ClsDataCondition& where, const ClsString& order) override;
};

class ClsOrder : public ClsDataObject<ClsOrder> {
public:
    enum eStatus : long long { eNew = 0, eProcessing = 1, eSucceeded = 2, eNeedsAction = 3, eCanceled = 4 };

    bool canInsert() const override { return true; }
    // In a nested transaction: InsertInternal. In server mode that is committed first and InsertStripe
    // follows outside it, so that a charge, subscription or checkout the service made stays recorded on
    // the order when a later step fails; an order the service never heard of is deleted again on failure.
    // In server mode an order is refused inside an open transaction ("Orders are placed one at a time"),
    // whose rollback would take the order's rows but not what the service did.
    bool Insert() override;
    // Without a transaction of its own: a new order of the current user, stamped with the current UTC
    // time, with no payment state and a payment method only when it is the user's, in server mode
    // priced from the catalogue (PriceFromCatalogue); then its items.
    // "Failed to generate order id", "Failed to insert order", "Failed to insert order item".
    bool InsertInternal();
    // Server mode, after the insertion's rows are committed: an order without items gets a checkout session
    // that only collects a payment method; otherwise the user's customer is made when missing, the
    // stored (or the customer's default) payment method is charged directly, and whatever that leaves
    // unpaid goes to a checkout session. Blocks on the payment service.
    bool InsertStripe();
    // Server mode: charges the order's songs to the user's payment method in one confirmed off-session
    // payment, records it, then starts the plans' subscriptions. Each step is kept as soon as the service
    // took it (the payment's id on the order, a subscription's id on its item), a step already taken is
    // never repeated, and each request carries an idempotency key of the order's step, so a retry or a
    // fallback to checkout never charges or subscribes twice. The order succeeds only when the service
    // reports the payment succeeded and every subscription running; a payment still under way leaves it
    // processing (the service's report of the payment records it later), a subscription whose first
    // payment was not taken leaves it needing action. A payment the service did not take (it needs the
    // buyer) is not kept and fails, for a checkout to take over. Outside server mode true.
    bool CreateStripePaymentOrSubscription();
    // Server mode: a hosted checkout session for what the order still has to pay (or, without items, to
    // collect a payment method), its id stored on the order. The success and cancel addresses must lie on
    // the main host ("Invalid success or cancel URL"). Outside server mode true.
    bool CreateStripeCheckoutSession();
    // Finds the stored payment method with the service object's id, or stores a new one from it, and
    // makes it the order's. "Failed to load payment methods", "Failed to insert payment method".
    bool InsertOrGetPaymentMethod(const ClsJson& paymentMethod, ClsString& error);
    // Makes the order's payment method its user's default. "Failed to prepare user update",
    // "Failed to update user".
    bool UpdateUserPaymentMethod(ClsString& error);
    // Records what the order's payment intent paid for its songs, once: nothing when a transaction with
    // the intent's id is stored already. Blocks on the service for the net amount (asked up to three
    // times: a charge just made may not be readable at once). With checkoutSession
    // the songs were charged in a subscription checkout's first invoice instead: the transaction is kept
    // under the session's id, asks nothing of the service, and leaves the net amount to the invoice's
    // own record, whose charge holds it.
    bool InsertTransaction(ClsString& error, const ClsString& checkoutSession = ClsString());
    // The order status for a payment or setup intent of the payment service, by its "status"; an
    // unknown one needs action (3) and is traced.
    static long long TranslateStatus(const ClsJson& intent);
    // The payment service reports a completed checkout session (event: the event's data, whose "object"
    // is the session): the order it names takes the outcome by the session's mode. False with error set.
    static bool OnStripeCheckoutSessionCompleted(const ClsJson& event, ClsString& error);
    // The payment service reports a payment intent that succeeded (event: the event's data, whose
    // "object" is the intent), as a bank debit does days after its checkout completed or a direct payment
    // whose charge could not be read at once: the order that holds the intent records the payment once
    // and, when it was processing, succeeds. An intent of no order (an invoice's) is passed over. False
    // with error set; the service then reports it again.
    static bool OnStripePaymentIntentSucceeded(const ClsJson& event, ClsString& error);
    // In a nested transaction: the row, then every item's row. False for id 0; "Failed to update order",
    // "Failed to update order item".
    bool Update() const override;
    // In a nested transaction: every item, then the row. "Failed to delete order item",
    // "Failed to delete order".
    bool Delete() override;
    // idUser is the current session's user; "items" replaces the item list.
    bool FromJson(const ClsJson& json) override;
    // "idUser" is the current session's user; "items" in list order.
    bool ToJson(ClsJson& json) const override;
    // The row, the addresses and payment type, and the items in order.
    bool operator!=(const ClsOrder& other) const;

    // Restricted to the current user; "id" equals.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // 56 → 57 creates the table.
    static bool Upgrade(long from, long to);

    long long idUser = 0;
    ClsString stripeCheckoutSessionID;
    ClsString stripePaymentIntentID;
    long long idPaymentMethod = 0;   // 0: none (NULL)
    long long idCurrency = 0;
    double amount = 0.0;
    ClsDateTime datetime;
    long long status = eNew;
    ClsString failureMessage;
    ClsString successURL;            // not stored: where the hosted checkout returns after payment
    ClsString cancelURL;             // not stored: where it returns when the buyer cancels
    ClsString paymentType;           // not stored: "bank", "all" or card only
    bool rememberPaymentMethod = false;
    ClsOrderItemList items;          // copies share the item records

    static const ClsDataTable<ClsOrder> s_table;

protected:
    // The items follow the other order's completely.
    bool SyncChildren(const ClsOrder& other) override;

private:
    // Forgets whatever payment state a new order came with.
    void ClearPaymentState();
    // Server mode: the amounts, rates, currencies and price groups of the order and its items from the
    // catalogue, whatever the client sent: a song at its band's entry in the order's currency, a plan at
    // its own price and currency, anything else at 0; the order's amount is the sum in its currency.
    // False with the catalogue's load error.
    bool PriceFromCatalogue();
    // Whether the payment service holds anything of the order: a payment, a checkout or a subscription.
    bool ReachedService() const;
    // Stores one text column of the order's row at once.
    bool SaveText(const char* column, const ClsString& value) const;
    // The idempotency key of a request that pays for step of this order ("payment-<method>",
    // "item-<id>"): the same for every attempt at the same step, so the service makes it once.
    ClsString IdempotencyKey(const ClsString& step) const;
};

// Orders by id, each with its items: Load the current user's, LoadAll every user's.
class ClsOrderSet : public ClsDataObjectSet<ClsOrder> {
public:
    bool Load(const ClsDataCondition& where) override;
    bool LoadAll(const ClsDataCondition& where);
    // In server mode a set never places orders: each is placed (and paid) alone by its own Insert, so no
    // enclosing transaction can roll back an order the payment service has charged.
    bool canSync(const ClsDataObjectSet<ClsOrder>& other, int flags) const override;

private:
    bool LoadWith(const ClsDataCondition& where, bool own);
};
