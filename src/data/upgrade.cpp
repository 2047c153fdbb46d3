// Schema upgrade of client.db (see upgrade.h).
#include "upgrade.h"

#include "arrangement.h"
#include "arrangementSection.h"
#include "change.h"
#include "client.h"
#include "currencyGroup.h"
#include "database.h"
#include "dataObject.h"
#include "log.h"
#include "order.h"
#include "page.h"
#include "play.h"
#include "playlist.h"
#include "price.h"
#include "product.h"
#include "purchase.h"
#include "coupon.h"
#include "paymentMethod.h"
#include "storePage.h"
#include "visit.h"
#include "session.h"
#include "settings.h"
#include "song.h"
#include "songCorrelation.h"
#include "state.h"
#include "subscription.h"
#include "transition.h"
#include "user.h"

namespace {

struct UpgradeStep {
    const char* words;   // what the failure message names
    // Called in every pass, also for versions that do not concern the table; it must then return
    // true, as false ends the upgrade.
    bool (*step)(long from, long to);
    // True for tables that exist only in server mode; the application skips their steps.
    bool serverOnly;
};

// A table's step may rely on the tables before it having reached the same version.
constexpr UpgradeStep s_steps[] = {
    {"settings", ClsSettings::Upgrade, false},
    {"payment methods", ClsPaymentMethod::Upgrade, true},
    {"users", ClsUser::Upgrade, false},
    {"sessions", ClsSession::Upgrade, false},
    {"clients", ClsClient::Upgrade, false},
    {"currencies", ClsCurrency::Upgrade, false},
    {"country groups", ClsCurrencyGroup::Upgrade, false},
    {"country group items", ClsCurrencyGroupItem::Upgrade, false},
    {"countries", ClsCountry::Upgrade, false},
    {"price bands", ClsPriceBand::Upgrade, false},
    {"price bands items", ClsPriceBandItem::Upgrade, false},
    {"products", ClsProduct::Upgrade, false},
    {"songs", ClsSong::Upgrade, false},
    {"sections", ClsSection::Upgrade, false},
    {"states", ClsState::Upgrade, false},
    {"transitions", ClsTransition::Upgrade, false},
    {"regions", ClsRegion::Upgrade, false},
    {"pages", ClsPage::Upgrade, false},
    {"arrangements", ClsArrangement::Upgrade, false},
    {"arrangementSections", ClsArrangementSection::Upgrade, false},
    {"product items", ClsProductItem::Upgrade, false},
    {"subscribables", ClsSubscribable::Upgrade, false},
    {"plans", ClsPlan::Upgrade, false},
    {"orders", ClsOrder::Upgrade, false},
    {"order items", ClsOrderItem::Upgrade, false},
    {"transactions", ClsTransaction::Upgrade, false},
    {"transaction items", ClsTransactionItem::Upgrade, false},
    {"subscriptions", ClsSubscription::Upgrade, false},
    {"playlists", ClsPlaylist::Upgrade, false},
    {"playlist items", ClsPlaylistItem::Upgrade, false},
    {"store pages", ClsStorePage::Upgrade, true},
    {"store sections", ClsStoreSection::Upgrade, true},
    {"store rows", ClsStoreRow::Upgrade, true},
    {"coupons", ClsCoupon::Upgrade, true},
    {"song facts", ClsSongFact::Upgrade, false},
    {"changes", ClsChange::Upgrade, false},
    {"plays", ClsPlay::Upgrade, false},
    {"visits", ClsVisit::Upgrade, true},
    {"song correlations", ClsSongCorrelation::Upgrade, false},
};

// The array is borrowed, not copied. With the initial count of 0 the loop over it does nothing.
const ClsUpgradeStep* s_serverSteps = nullptr;
std::size_t s_serverStepCount = 0;

// Every step of one pass and the new "version", all or nothing. Inside the transaction the steps'
// own foreign-key switches do nothing, which the run relies on.
bool UpgradePass(long v, ClsString& error)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->BeginTransaction()) {
        error.Format("Failed to upgrade from %ld to %ld\n", v, v + 1);
        return false;
    }
    // Runs one step and, when it fails, writes the message and rolls the transaction back. Callers
    // therefore only return false and must not roll back again.
    auto run = [&](const char* words, bool (*step)(long, long)) {
        if (step(v, v + 1))
            return true;
        error.Format("Failed to upgrade %s from %ld to %ld\n", words, v, v + 1);
        database->Rollback();
        return false;
    };
    bool server = ClsDataObjectBase::isServer();
    for (const UpgradeStep& step : s_steps) {
        if ((!step.serverOnly || server) && !run(step.words, step.step))
            return false;
    }
    for (std::size_t i = 0; server && i < s_serverStepCount; i++) {
        if (!run(s_serverSteps[i].words, s_serverSteps[i].step))
            return false;
    }
    // Stored inside the same transaction as the table changes, so an interrupted pass can't leave
    // a new schema with the old number or the reverse.
    if (!ClsSettings::GetSingleton()->Set("version", v + 1)) {
        error.Format("Failed to upgrade from %ld to %ld\n", v, v + 1);
        database->Rollback();
        return false;
    }
    if (!database->Commit()) {
        error.Format("Failed to upgrade from %ld to %ld\n", v, v + 1);
        return false;
    }
    return true;
}

// What memory holds from the tables a rolled-back pass touched is read again from the file.
void ForgetRolledBackPass()
{
    // A step or the Set of "version" may have changed the settings in memory during the pass, and
    // the rollback undoes only the file.
    ClsSettings::Free();
    // With 0, LegacySongsId looks the row up by name again instead of returning an id that the
    // rollback may have removed.
    id_subscribable_legacy_songs = 0;
}

} // namespace

void SetServerUpgradeSteps(const ClsUpgradeStep* steps, std::size_t count)
{
    s_serverSteps = steps;
    s_serverStepCount = count;
}

bool UpgradeDatabaseTo(long last, ClsString& error)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    // Version 0 is a database without tables: the steps from 0 to 1 create them.
    long v = 0;
    ClsSettings::GetSingleton()->Get("version", v);
    if (v >= last)
        return true;
    // Foreign keys can only be switched outside a transaction, so they stay off for the whole run. Renames
    // leave other tables' references alone: a rebuilt table keeps its children pointing at its name.
    if (!database->ExecuteSQL("PRAGMA foreign_keys=OFF") || !database->ExecuteSQL("PRAGMA legacy_alter_table=ON")) {
        error.Format("Failed to upgrade from %ld to %ld\n", v, v + 1);
        return false;
    }
    bool done = true;
    // The increment also runs after a failed pass, so v names the reached version only when done
    // is true. After the last successful pass from 68 to 69, v is 69.
    for (; v < last && done; ++v) {
        done = UpgradePass(v, error);
        if (done)
            Trace("Upgraded to version = %ld\n", v + 1);
        else
            ForgetRolledBackPass();
    }
    // Restored after a failure too, because the setting belongs to the connection and would change
    // how later renames behave.
    bool restored = database->ExecuteSQL("PRAGMA legacy_alter_table=OFF");
    // After a failure UpgradeDatabase returns before its own foreign-key statement, so they are
    // switched on here. After success they stay off, and UpgradeDatabase turns them on.
    if (!done)
        database->ExecuteSQL("PRAGMA foreign_keys=ON");
    else if (!restored)
        error.Format("Failed to upgrade from %ld to %ld\n", v - 1, v);
    return done && restored;
}

bool UpgradeDatabase(ClsString& error)
{
    if (!UpgradeDatabaseTo(s_final_schema_version, error))
        return false;
    // Needed even when no pass ran: SQLite keeps this switch per connection and not in the file.
    // It has to come after the passes, which rebuild tables that others refer to.
    if (!ClsDatabase::GetSingleton()->ExecuteSQL("PRAGMA foreign_keys=ON")) {
        error = "Failed to turn on foreign keys\n";
        return false;
    }
    if (!ClsChange::Consolidate(false)) {
        error = "ClsChange consolidate failed";
        return false;
    }
    if (!ClsDatabase::GetSingleton()->ExecuteSQL("PRAGMA optimize")) {
        error = "Database optimize failed";
        return false;
    }
    error = "";
    return true;
}

bool DailyDatabase(ClsString& error)
{
    // Unlike the call at the end of an upgrade, this one passes true, which moves the cut-off on
    // by a day.
    if (!ClsChange::Consolidate(true)) {
        error = "ClsChange consolidate failed";
        return false;
    }
    if (!ClsDatabase::GetSingleton()->ExecuteSQL("PRAGMA optimize")) {
        error = "Database optimize failed";
        return false;
    }
    error = "";
    return true;
}
