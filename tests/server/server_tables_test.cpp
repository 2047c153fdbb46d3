// The server's own tables as their schema steps make them, run the way the upgrade driver runs them: every
// table's step for one version before the next version, server tables only in server mode.
#include "client.h"
#include "dataObject.h"
#include "price.h"
#include "product.h"
#include "purchase.h"
#include "recordset.h"
#include "serverTables.h"
#include "session.h"
#include "songCorrelation.h"
#include "subscription.h"
#include "support.h"
#include "test_database.h"
#include "user.h"

#include <string>
#include <vector>

namespace {

// Runs the tables' schema steps on a test database and checks the tables, columns and migrated
// rows they leave behind. The server flag is shared static state that UpgradeStep reads on each
// call, so a test puts a ServerMode on its stack before its first upgrade. UpgradeServer covers a
// range of versions, which lets a test stop at an older layout, insert rows in that layout and
// then carry on to 69. The fixture's Query turns the result into one string that can be compared
// whole.
struct ServerMode {
    ServerMode() { ClsDataObjectBase::setServer(true); }
    // Sets false instead of restoring the earlier value, so guards must not be nested. It also
    // runs when a failed ASSERT leaves the test early, which keeps server mode out of the next
    // test.
    ~ServerMode() { ClsDataObjectBase::setServer(false); }
};

// The steps of the commerce tables and of every server table, in the driver's order, for one version.
bool UpgradeStep(long v)
{
    long w = v + 1;
    bool server = ClsDataObjectBase::isServer();
    // The chain stops at the first step that fails. Outside server mode the first operand is
    // simply true, so the payment methods are skipped without ending the chain.
    bool ok = (!server || ClsPaymentMethod::Upgrade(v, w)) && ClsUser::Upgrade(v, w) && ClsSession::Upgrade(v, w) &&
              ClsClient::Upgrade(v, w) && ClsCurrency::Upgrade(v, w) && ClsCountry::Upgrade(v, w) &&
              ClsPriceBand::Upgrade(v, w) && ClsPriceBandItem::Upgrade(v, w) && ClsProduct::Upgrade(v, w) &&
              ClsProductItem::Upgrade(v, w) && ClsSubscribable::Upgrade(v, w) && ClsPlan::Upgrade(v, w) &&
              ClsTransaction::Upgrade(v, w) && ClsTransactionItem::Upgrade(v, w) && ClsSubscription::Upgrade(v, w);
    // Testing ok first keeps an earlier failure from being overwritten by this group's result.
    if (ok && server)
        ok = ClsStorePage::Upgrade(v, w) && ClsStoreSection::Upgrade(v, w) && ClsStoreRow::Upgrade(v, w) &&
             ClsReset::Upgrade(v, w) && ClsReport::Upgrade(v, w) && ClsReportItem::Upgrade(v, w) &&
             ClsReportPermission::Upgrade(v, w) && ClsRoyalityBasis::Upgrade(v, w) && ClsRoyality::Upgrade(v, w) &&
             ClsRoyalityItem::Upgrade(v, w) && ClsFXRate::Upgrade(v, w) && ClsTablePermission::Upgrade(v, w) &&
             ClsCoupon::Upgrade(v, w);
    if (ok && server)
        ok = ClsFeedback::Upgrade(v, w) && ClsFeedbackItem::Upgrade(v, w) && ClsVisit::Upgrade(v, w);
    // Runs in both modes, but not after a failure.
    return ok && ClsSongCorrelation::Upgrade(v, w);
}

// The range is half open: (0, 69) runs 0 to 1 up to 68 to 69, so (0, 35) followed by (35, 39)
// repeats and skips nothing. An empty range succeeds. After a failure the steps already run are
// not undone here.
bool UpgradeServer(long from, long to)
{
    for (long v = from; v < to; ++v) {
        if (!UpgradeStep(v))
            return false;
    }
    return true;
}

class ServerTablesTest : public ::testing::Test {
protected:
    ServerTablesTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only
        // UpgradeStep calls no step of a songs class, so the table is made by hand, with nothing
        // but its key.
        db.Run("CREATE TABLE Songs (id INTEGER PRIMARY KEY)");
    }

    // Columns are joined by "|" and each row ends in ";", so two rows of two columns read
    // "1|a;2|NULL;" and no rows give an empty string. A stored text 'NULL' would look the same as
    // a null.
    std::string Query(const std::string& sql) const
    {
        ClsRecordset recordset;
        std::string rows;
        EXPECT_TRUE(recordset.Prepare(sql.c_str())) << sql;
        while (recordset.GetNextRow(true)) {
            for (int c = 0; c < recordset.GetColumns(); ++c) {
                ClsString value;
                recordset.GetColumn(c, value);
                rows += (c == 0 ? "" : "|") + std::string(recordset.isColumnNull(c) ? "NULL" : (const char*)value);
            }
            rows += ";";
        }
        return rows;
    }

    // SQLite compares names byte by byte by default, capitals before small letters, so FXRates
    // comes before FeedbackItems in the expected list.
    std::string Tables() const
    {
        return Query("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('StorePages', 'StoreSections', "
                     "'StoreRows', 'Resets', 'Reports', 'ReportItems', 'ReportPermissions', 'RoyalityBases', "
                     "'Royalities', 'RoyalityItems', 'FXRates', 'TablePermissions', 'Coupons', 'PaymentMethods', "
                     "'Feedbacks', 'FeedbackItems', 'Visits', 'SongCorrelations') ORDER BY name");
    }

    TestDatabase db;
};

TEST_F(ServerTablesTest, ServerModeCreatesEveryServerTableAndTheApplicationNone)
{
    {
        ServerMode server;
        ASSERT_TRUE(UpgradeServer(0, 69));
    }
    EXPECT_EQ(Tables(), "Coupons;FXRates;FeedbackItems;Feedbacks;PaymentMethods;ReportItems;ReportPermissions;Reports;"
                        "Resets;Royalities;RoyalityBases;RoyalityItems;SongCorrelations;StorePages;StoreRows;"
                        "StoreSections;TablePermissions;Visits;");
    // The final columns, in order.
    EXPECT_EQ(Query("SELECT group_concat(name) FROM pragma_table_info('Visits')"),
              "id,datetime,ip,country,page,browser,platform,idUser,lastdatetime;");
    EXPECT_EQ(Query("SELECT group_concat(name) FROM pragma_table_info('RoyalityItems')"),
              "id,idRoyality,idSong,dateFrom,dateTo,idCurrencyGroup,factor;");
    EXPECT_EQ(Query("SELECT \"notnull\" FROM pragma_table_info('Feedbacks') WHERE name IN ('idUser', 'name')"),
              "0;0;");
    EXPECT_EQ(Query("PRAGMA foreign_keys"), "1;");
}

// Has no ServerMode, so it relies on the flag being off. The aggregate query yields one row even
// when no name matches, so it is the name comparison that proves the result.
TEST(ServerTablesClientTest, TheApplicationGetsOnlyTheCorrelations)
{
    TestDatabase db;
    db.Run("PRAGMA synchronous = OFF");   // speed only
    db.Run("CREATE TABLE Songs (id INTEGER PRIMARY KEY)");
    ASSERT_TRUE(UpgradeServer(0, 69));
    ClsRecordset recordset;
    ASSERT_TRUE(recordset.Prepare("SELECT group_concat(name) FROM sqlite_master WHERE type = 'table' AND name IN "
                                  "('StorePages', 'FXRates', 'Visits', 'Feedbacks', 'SongCorrelations')"));
    ASSERT_TRUE(recordset.GetNextRow(true));
    ClsString names;
    recordset.GetColumn(0, names);
    EXPECT_STREQ(names, "SongCorrelations");
}

TEST_F(ServerTablesTest, EveryCurrencyConvertsToItselfAndOldRoyaltyItemsJoinTheFirstGroup)
{
    ServerMode server;
    // Stops while the currencies can be inserted ahead of the steps that give each its rate of 1.0
    // to itself.
    ASSERT_TRUE(UpgradeServer(0, 35));
    for (int id = 1; id <= 6; ++id)
        db.Run(("INSERT INTO Currencies (id, name, format) VALUES (" + std::to_string(id) + ", 'C', '%.2f')").c_str());
    ASSERT_TRUE(UpgradeServer(35, 39));
    EXPECT_EQ(Query("SELECT * FROM FXRates ORDER BY id"),
              "1|1|1|NULL|NULL|1.0;2|2|2|NULL|NULL|1.0;3|3|3|NULL|NULL|1.0;4|4|4|NULL|NULL|1.0;"
              "5|5|5|NULL|NULL|1.0;6|6|6|NULL|NULL|1.0;");
    // Parents go in first: item 7 names royalty 1, which names basis 1 and currency 1.
    db.Run("INSERT INTO RoyalityBases (id, name, idParent) VALUES (1, 'All', NULL)");
    db.Run("INSERT INTO Royalities (id, name, idBasis, idCurrency) VALUES (1, 'Writers', 1, 1)");
    // Gives six values by position, so it fits only the layout before idCurrencyGroup is added.
    // Afterwards the row has a 1 between its null dateTo and its factor of 0.25.
    db.Run("INSERT INTO RoyalityItems VALUES (7, 1, NULL, '2026-01-01', NULL, 0.25)");
    ASSERT_TRUE(UpgradeServer(39, 69));
    EXPECT_EQ(Query("SELECT * FROM RoyalityItems"), "7|1|NULL|2026-01-01|NULL|1|0.25;");
}

TEST_F(ServerTablesTest, StoredVisitsKeepTheirCountryAndLearnTheirAddressesPreviousVisit)
{
    ServerMode server;
    ASSERT_TRUE(UpgradeServer(0, 60));
    // Visits 1 and 3 share an address, so visit 3 receives the time of visit 1, while 1 and 2 have
    // no earlier visit and get NULL. The pages lose their slashes and ".htm": '/songs/index.htm'
    // becomes 'songsindex' and '/' becomes empty.
    db.Run("INSERT INTO Visits (id, datetime, ip, country, page, browser, platform, idUser) VALUES "
           "(1, '2026-01-01 10:00:00', '10.0.0.1', 'NZ', '/songs/index.htm', 'Mozilla Googlebot/2.1', 'x', NULL),"
           "(2, '2026-01-02 10:00:00', '10.0.0.2', 'DE', '/a/b.html', 'Mozilla (CrOS) AppleWebKit', 'y', NULL),"
           "(3, '2026-01-03 10:00:00', '10.0.0.1', 'NZ', '/', 'MySpider', 'Chrome Book', NULL)");
    ASSERT_TRUE(UpgradeServer(60, 69));
    EXPECT_EQ(Query("SELECT id, country, page, browser, platform, lastdatetime FROM Visits ORDER BY id"),
              "1|NZ|songsindex|Googlebot|Bot/Crawler|NULL;"
              "2|DE|abl|Apple Mail|Chrome|NULL;"
              "3|NZ||MySpider|Bot/Crawler|2026-01-01 10:00:00;");
    EXPECT_EQ(Query("PRAGMA foreign_keys"), "1;");
}

TEST_F(ServerTablesTest, AFailedRebuildSwitchesForeignKeysBackOn)
{
    ServerMode server;
    // Stops just before the step under test, so that the blocking table is in place when it runs.
    ASSERT_TRUE(UpgradeServer(0, 57));
    db.Run("CREATE TABLE TempFeedbacks (id INTEGER PRIMARY KEY)");   // the rename cannot take this name
    EXPECT_FALSE(UpgradeServer(57, 58));
    // SQLite keeps this setting per connection, so if it stayed off after the failure, later
    // statements on the connection would go unchecked.
    EXPECT_EQ(Query("PRAGMA foreign_keys"), "1;");
}

}
