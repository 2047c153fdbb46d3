// Schema steps of the server-only tables (see server.h): none is known here yet.
#include "server.h"

bool ClsPaymentMethod::Upgrade(long, long) { return true; }
bool ClsStorePage::Upgrade(long, long) { return true; }
bool ClsStoreSection::Upgrade(long, long) { return true; }
bool ClsStoreRow::Upgrade(long, long) { return true; }
bool ClsRoyalityBasis::Upgrade(long, long) { return true; }
bool ClsRoyality::Upgrade(long, long) { return true; }
bool ClsRoyalityItem::Upgrade(long, long) { return true; }
bool ClsFXRate::Upgrade(long, long) { return true; }
bool ClsCoupon::Upgrade(long, long) { return true; }
bool ClsFeedback::Upgrade(long, long) { return true; }
bool ClsFeedbackItem::Upgrade(long, long) { return true; }
bool ClsVisit::Upgrade(long, long) { return true; }
