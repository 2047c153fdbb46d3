// A card or bank-debit mandate the payment service holds for a user (ClsPaymentMethod, table
// PaymentMethods, server only). The billing name and address are personal data: they pass through the
// database's encrypt() and decrypt() functions, so the table holds only cipher text under the key the
// server takes from its environment. A user sees a payment method only when it is the user's default or
// was used by one of the user's orders. Application loop thread; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsPaymentMethod : public ClsDataObject<ClsPaymentMethod> {
public:
    bool canInsert() const override { return true; }
    // Without a transaction of its own. "Failed to generate payment method id", "Failed to insert
    // payment method" (also while the database has no key: billing details are never stored in clear).
    bool Insert() override;
    // False without a text for id 0; "Failed to update payment method" (also without a database key).
    bool Update() const override;
    // "Failed to delete payment method".
    bool Delete() override;
    // The other record's values under its id, without a transaction; true when nothing differs.
    bool Sync(const ClsPaymentMethod& other) override;

    // "id" equals.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // 56 → 57 creates the table.
    static bool Upgrade(long from, long to);

    ClsString stripeID;   // the service's id
    long type = 0;        // 0 card, 1 bank debit
    ClsString brand;
    ClsString last4;
    ClsString name;       // billing name and address: encrypted in the table
    ClsString addressLine1;
    ClsString addressLine2;
    ClsString addressCity;
    ClsString postalCode;
    ClsString state;
    ClsString country;

    static const ClsDataTable<ClsPaymentMethod> s_table;
};

class ClsPaymentMethodSet : public ClsDataObjectSet<ClsPaymentMethod> {
public:
    // The current user's default payment method and those of the user's orders that satisfy where.
    bool Load(const ClsDataCondition& where) override;
    // Every payment method that satisfies where, whoever it belongs to; for the server's order flows.
    bool LoadAll(const ClsDataCondition& where);
    // Whether the current user may use the payment method: the user's default or one of the user's orders'.
    static bool IsOwn(long long id);
};
