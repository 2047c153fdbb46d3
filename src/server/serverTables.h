// The server library's own tables (server mode, never in the application): password resets, reports, royalties,
// exchange rates, table permissions and feedback. Upgrade performs the class's step when the step from `from`
// to `to` concerns its table, answers true for every other step and false when a statement fails. The
// upgrade driver of the record classes knows these tables only through RegisterServerTables.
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

// Hands the steps above to the upgrade driver, which runs them in every server-mode pass after the record
// classes' own steps. Main thread, before the server's database is upgraded.
void RegisterServerTables();
