// Purchases (ClsTransaction, table Transactions) with what was bought (ClsTransactionItem, table
// TransactionItems), as the server reports them for the signed-in user. Both belong to the current
// session's user: their JSON always carries that user's id, and every load is restricted to that user.
// Through a request (canSync, then Sync) they are never written in server mode; the server's own code
// records a purchase with Insert. Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsTransactionItem : public ClsDataObject<ClsTransactionItem> {
public:
    // idUser is the current session's user, whatever the JSON says.
    bool FromJson(const ClsJson& json) override;
    // "idUser" is the current session's user, not the field.
    bool ToJson(ClsJson& json) const override;

    // Restricted to the current user; "id" and "idTransaction" equal.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idTransaction = 0;
    long long idUser = 0;
    long long idProduct = 0;        // 0: none (NULL)
    long long idSubscribable = 0;   // 0: none (NULL)
    long long idPlan = 0;           // 0: none (NULL)
    ClsString externalID;           // the item's reference at the purchase's source
    long long idCurrency = 0;
    double amount = 0.0;
    double fxRate = 0.0;
    ClsDateTime datetime;

    static const ClsDataTable<ClsTransactionItem> s_table;
};

// The current user's transaction items by id.
class ClsTransactionItemSet : public ClsDataObjectSet<ClsTransactionItem> {
public:
    bool Load(const ClsDataCondition& where) override;
};

// The current user's transaction items in the order of the order clause.
class ClsTransactionItemList : public ClsDataObjectList<ClsTransactionItem> {
public:
    bool Load(const ClsDataCondition& where, const ClsString& order) override;
};

class ClsTransaction : public ClsDataObject<ClsTransaction> {
public:
    // In a nested transaction: InsertInternal.
    bool Insert() override;
    // Without a transaction of its own: the row stamped with the current UTC time, then every item given
    // this id (and this time when it has none) and inserted. "Failed to generate transaction id",
    // "Failed to insert transaction", "Failed to insert transaction item".
    bool InsertInternal();
    // In a nested transaction: the row, then every item's row (items are only updated here; the item
    // list's Sync adds and removes them). False for id 0; "Failed to update transaction",
    // "Failed to update transaction item".
    bool Update() const override;
    // In a nested transaction: every item, then the row. "Failed to delete transaction item",
    // "Failed to delete transaction".
    bool Delete() override;
    // idUser is the current session's user; "items" as a list (a failing element leaves it empty).
    bool FromJson(const ClsJson& json) override;
    // "idUser" is the current session's user; "items" in list order.
    bool ToJson(ClsJson& json) const override;
    // The row and the items, in list order.
    bool operator!=(const ClsTransaction& other) const;

    // Server mode, for the payment service's report of a paid subscription invoice (the event's data,
    // whose "object" is the invoice): records the payment as a transaction of the plan at what the
    // invoice was paid ("amount_paid"; the plan's price when it does not say), under the invoice's charge
    // (the invoice's own id without one), unless that is stored already, and extends the subscription to
    // today plus the plan's interval plus 7 days. An invoice paid nothing records no income but extends
    // the subscription. Blocks on the service to read the charge's net amount; when that cannot be read
    // nothing is recorded and the answer is false, so the service reports the invoice again. False with
    // error set.
    static bool OnStripeInvoicePaymentSucceeded(const ClsJson& event, ClsString& error);
    // Server mode, for a failed subscription invoice: mails the subscriber. False with error set.
    static bool OnStripeInvoicePaymentFailed(const ClsJson& event, ClsString& error);

    // Restricted to the current user; "id" equals.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idUser = 0;
    long externalSource = 1;   // 1 the payment service, 2 the App Store
    ClsString externalID;      // the purchase's reference at that source
    long long idOrder = 0;     // 0: none (NULL)
    long long idGrossCurrency = 0;
    double grossAmount = 0.0;
    long long idNetCurrency = 2;
    double netAmount = 0.0;
    ClsDateTime datetime;
    ClsTransactionItemList items;   // copies share the item records

    static const ClsDataTable<ClsTransaction> s_table;

protected:
    // The items follow the other transaction's completely.
    bool SyncChildren(const ClsTransaction& other) override;
};

// The current user's transactions by id, each with its items.
class ClsTransactionSet : public ClsDataObjectSet<ClsTransaction> {
public:
    // False when a statement fails.
    bool Load(const ClsDataCondition& where) override;
    // Every user's transactions that satisfy where, with their items; for the server's own checks.
    // False, "Failed to load transactions" when the items fail, when a statement fails.
    bool LoadAll(const ClsDataCondition& where);

private:
    // Appends each item to its transaction in this set.
    void AdoptItems(const ClsTransactionItemSet& items);
};
