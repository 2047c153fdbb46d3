// The payment tables' schema steps (see paymentFixture.h).
#include "paymentFixture.h"

#include "coupon.h"
#include "order.h"
#include "paymentMethod.h"
#include "price.h"
#include "product.h"
#include "purchase.h"
#include "subscription.h"
#include "user.h"

// Takes the schema up one version at a time: all tables make the step v to w before any of them
// sees the next, so 64 to 69 is five rounds. The && chain stops at the first table that fails, and
// tables after it keep the older version. When `from` is not below `to`, nothing runs and the
// result is true.
bool UpgradePayments(long from, long to)
{
    for (long v = from; v < to; ++v) {
        long w = v + 1;
        bool ok = ClsUser::Upgrade(v, w) && ClsCurrency::Upgrade(v, w) && ClsCountry::Upgrade(v, w) &&
                  ClsPriceBand::Upgrade(v, w) && ClsPriceBandItem::Upgrade(v, w) && ClsProduct::Upgrade(v, w) &&
                  ClsProductItem::Upgrade(v, w) && ClsSubscribable::Upgrade(v, w) && ClsPlan::Upgrade(v, w) &&
                  ClsTransaction::Upgrade(v, w) && ClsTransactionItem::Upgrade(v, w) &&
                  ClsSubscription::Upgrade(v, w) && ClsPaymentMethod::Upgrade(v, w) && ClsCoupon::Upgrade(v, w) &&
                  ClsOrder::Upgrade(v, w) && ClsOrderItem::Upgrade(v, w);
        if (!ok)
            return false;
    }
    return true;
}
