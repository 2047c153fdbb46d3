// Tables that exist only on the server (server mode, never in the application). Their schema steps are
// the server's own; until the server's record classes are written here no step concerns them, so each
// Upgrade answers true for every step, as it does for the steps of other tables.
#pragma once

#include "passwordReset.h"
#include "report.h"
#include "tablePermission.h"

class ClsPaymentMethod {
public:
    static bool Upgrade(long from, long to);
};

class ClsStorePage {
public:
    static bool Upgrade(long from, long to);
};

class ClsStoreSection {
public:
    static bool Upgrade(long from, long to);
};

class ClsStoreRow {
public:
    static bool Upgrade(long from, long to);
};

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

class ClsCoupon {
public:
    static bool Upgrade(long from, long to);
};

class ClsFeedback {
public:
    static bool Upgrade(long from, long to);
};

class ClsFeedbackItem {
public:
    static bool Upgrade(long from, long to);
};

class ClsVisit {
public:
    static bool Upgrade(long from, long to);
};
