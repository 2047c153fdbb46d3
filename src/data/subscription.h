// Subscriptions: groups of songs that can be subscribed to (ClsSubscribable, table Subscribables), their
// priced plans (ClsPlan, table Plans) and a user's subscription to a plan (ClsSubscription, table
// Subscriptions). An active subscription raises its user's limit of installations from 3 to 5 and an
// expired one lowers it again. Through a request a user may only move his own subscription's status
// between 1 and 2; the server's own code inserts and updates them directly. Application loop thread only;
// operations may block on the database.
#pragma once

#include "dataObject.h"

// The id of the Subscribables row named "Legacy Songs" (0 until the schema steps found or made it).
extern long long id_subscribable_legacy_songs;

class ClsSubscribable : public ClsDataObject<ClsSubscribable> {
public:
    // In a nested transaction.
    bool Insert() override;
    // In a nested transaction.
    bool Delete() override;

    // id_subscribable_legacy_songs, looked up by name (and kept) while it is 0; 0 when there is no row.
    static long long LegacySongsId();
    // "id" equals, "name" and "stripeCode" contain, "bits" bit test.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    ClsString name;
    ClsString stripeCode;   // the group's code at the payment service
    long bits = 0;          // the group's kind as the server marks it; kept unchanged

    static const ClsDataTable<ClsSubscribable> s_table;
};

class ClsSubscribableSet : public ClsDataObjectSet<ClsSubscribable> {};

class ClsPlan : public ClsDataObject<ClsPlan> {
public:
    // The price comes from "dbAmount", or from "amount" when that is missing.
    bool FromJson(const ClsJson& json) override;

    // "id", "idSubscribable", "idCurrency" and "interval" equal, "stripeCode" contains.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idSubscribable = 0;
    long long idCurrency = 0;
    ClsDateInterval interval;   // the billing period
    double dbAmount = 0.0;      // the price; JSON "amount"
    ClsString stripeCode;       // the plan's code at the payment service

    static const ClsDataTable<ClsPlan> s_table;
};

class ClsPlanSet : public ClsDataObjectSet<ClsPlan> {};

class ClsSubscription : public ClsDataObject<ClsSubscription> {
public:
    // Server mode: only the signed-in user's own stored subscription, with nothing changed but a status
    // moving between 1 and 2 (or staying). Loads the stored row.
    bool canUpdate() const override;
    // Both this record and the other may be updated.
    bool canSync(const ClsSubscription& other) const override;

    // In a nested transaction: InsertInternal, then in server mode InsertStripe.
    bool Insert() override;
    // The row, then, for a running subscription (status 1 or 2), the user's limit of installations; one
    // not paid yet leaves the limit alone. "Failed to generate subscription id", "Failed to insert
    // subscription", "Failed to load user".
    bool InsertInternal();
    // In a nested transaction: UpdateInternal, then in server mode UpdateStripe when the status moves
    // between 1 and 2 (compared with the stored row; without one it counts as moving).
    bool Update() const override;
    // The row, then the user's limit by whether validUntil has not passed (UTC). False for id 0;
    // "Failed to update subscription", "Failed to load user".
    bool UpdateInternal() const;
    // Raises the user's limit from 3 to 5 when active, lowers it from 5 to 3 when not; any other limit
    // stays. "Failed to load user".
    bool UpdateUser(bool active) const;

    // Server mode: registers the subscription at the payment service unless it has a stripeCode: the
    // user's customer on the plan, with the first coupon of the plan's group the signed-in user qualifies
    // for; keeps the service's id (and stores it when the row exists). Blocks on the service. Failures:
    // "Failed to load user", "Failed to find plan stripe code", the request's error text, "Failed to save
    // subscription id from Stripe". The service's status of the new subscription lands in serviceStatus.
    // The request carries idempotencyKey, or without one a key derived from the row's id.
    bool InsertStripe(const ClsString& idempotencyKey = ClsString());
    // Server mode: tells the payment service to cancel at the period's end (true) or to go on (false).
    // "Stripe ID is missing", or the request's error text. Blocks on the service.
    bool UpdateStripe(bool cancelAtPeriodEnd) const;
    // The payment service reports a subscription it created (data: the event's data, whose "object" is
    // the subscription): a known one is handled as an update; otherwise the subscription of the customer's
    // account on the plan is recorded (validUntil today) and, once the service reports it running, the
    // order that bought it succeeds. False with error set when nothing could be recorded; a failure to
    // settle the order only sets error.
    static bool OnStripeSubscriptionCreated(const ClsJson& data, ClsString& error);
    // The payment service reports a changed subscription: its local status follows, judged against its
    // own validUntil, and is written (row only) when it changed; a subscription now running settles the
    // order that bought it. False with error set.
    static bool OnStripeSubscriptionUpdated(const ClsJson& data, ClsString& error);
    // The local status for the payment service's subscription object, judged against validUntil (only
    // read; the empty date when unknown) and today in UTC.
    static long long TranslateStatus(ClsDate& validUntil, const ClsJson& subscription);

    // "id", "idUser", "idPlan" and "status" equal, "stripeCode" contains.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idUser = 0;
    long long idPlan = 0;
    ClsString stripeCode;   // the subscription's code at the payment service
    long status = 0;        // as the server sets it; 1 and 2 are the states a user may switch between
    ClsDate validUntil;     // the last day paid for
    ClsString serviceStatus;   // not stored: the service's status as its creation reported it

    static const ClsDataTable<ClsSubscription> s_table;
};

// The current user's subscriptions by id.
class ClsSubscriptionSet : public ClsDataObjectSet<ClsSubscription> {
public:
    // False when the statement fails.
    bool Load(const ClsDataCondition& where) override;
    // Every account's subscriptions that satisfy where; for the server's payment-service handlers. False
    // when the statement fails.
    bool LoadAll(const ClsDataCondition& where);
};
