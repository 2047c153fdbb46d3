// Tables that exist only on the server (server mode, never in the application): the schema step of each.
// Upgrade performs the class's step when the step from `from` to `to` concerns its table, answers true for
// every other step and false when a statement fails. The upgrade driver calls them in server mode only.
// The steps of the classes whose code is in the server library (reports, table permissions, password resets,
// feedback) are defined here too, so the upgrade driver needs nothing from that library.
#pragma once

#include "coupon.h"
#include "feedback.h"
#include "passwordReset.h"
#include "paymentMethod.h"
#include "report.h"
#include "storePage.h"
#include "tablePermission.h"
#include "visit.h"

class ClsRoyalityBasis {
public:
    static bool Upgrade(long from, long to);
};

class ClsRoyality {
public:
    static bool Upgrade(long from, long to);
};

class ClsRoyalityItem {
public:
    static bool Upgrade(long from, long to);
};

class ClsFXRate {
public:
    static bool Upgrade(long from, long to);
};
