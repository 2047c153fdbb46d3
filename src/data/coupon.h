// Discounts on a subscription that the payment service knows by its own code (ClsCoupon, table Coupons,
// server only), with who qualifies: buyers of at least (and at most) a number of songs, and optionally
// only those who never subscribed to the group before. In server mode requests never change a coupon.
// Application loop thread; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsCoupon : public ClsDataObject<ClsCoupon> {
public:
    // In a nested transaction.
    bool Insert() override;
    // In a nested transaction.
    bool Delete() override;

    // "id" equals; no restriction to a user.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // 46 → 47 creates the table.
    static bool Upgrade(long from, long to);

    long long idSubscribable = 0;
    long long minimumSongs = 0;   // fewest bought song entries; 0 or below: no song-count test
    long long maximumSongs = 0;   // most bought song entries; 0: no upper limit
    bool once = false;            // only for buyers with no subscription to the group yet, paid or still unpaid
    ClsString text;
    ClsString stripeCode;         // the payment service's coupon id

    static const ClsDataTable<ClsCoupon> s_table;
};

// The coupons satisfying where that the current session's user qualifies for.
class ClsCouponSet : public ClsDataObjectSet<ClsCoupon> {
public:
    // Always true: a failing statement yields no coupons.
    bool Load(const ClsDataCondition& where) override;
};
