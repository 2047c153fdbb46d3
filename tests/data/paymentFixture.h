// What the payment tests share: the schema steps of every table the payment records use.
#pragma once

// Runs each payment table's schema step for every version from `from` to `to`, in the upgrade's order.
bool UpgradePayments(long from, long to);
