// Purchases, subscriptions and the catalogue on a real database file whose tables come from their own
// schema steps: server replies stored and loaded back, the signed-in user's restrictions, the limit of
// installations a subscription gives, the rights of request writes in server mode, and the upgrade of
// stored rows.
#include "client.h"
#include "jsonParser.h"
#include "price.h"
#include "product.h"
#include "purchase.h"
#include "session.h"
#include "song.h"
#include "subscription.h"
#include "support.h"
#include "test_database.h"
#include "user.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The same number stands as a literal 5 in the SQL rows and JSON replies of the tests, so it
// cannot be changed here alone.
constexpr long long s_ann = 5;   // the signed-in user
constexpr long long s_bob = 6;
// The stamps the tests expect, such as 2026-12-17T08:00:00Z, and the border between active and
// expired subscriptions both follow from this moment.
constexpr double s_now = 1797494400.0;   // 2026-12-17 08:00:00 UTC


// Runs the schema steps of every table these records use, in the upgrade's order, from `from` to `to`.
bool UpgradeCommerce(long from, long to)
{
    // Moves the tables forward together, one version at a time, so that a step finds the other
    // tables at the version it was written for. UpgradeCommerce(18, 19) runs step 18 to 19 once
    // for each class. With from equal to to nothing runs and the result is true.
    for (long v = from; v < to; ++v) {
        long w = v + 1;
        // The order puts a referenced table before the table that points at it, such as currencies
        // before countries and products before product items. The && chain stops at the first step
        // that fails, so later classes do not run for that version; this loop undoes nothing that
        // came before.
        bool ok = ClsUser::Upgrade(v, w) && ClsSession::Upgrade(v, w) && ClsClient::Upgrade(v, w) &&
                  ClsCurrency::Upgrade(v, w) && ClsCountry::Upgrade(v, w) && ClsPriceBand::Upgrade(v, w) &&
                  ClsPriceBandItem::Upgrade(v, w) && ClsProduct::Upgrade(v, w) && ClsProductItem::Upgrade(v, w) &&
                  ClsSubscribable::Upgrade(v, w) && ClsPlan::Upgrade(v, w) && ClsTransaction::Upgrade(v, w) &&
                  ClsTransactionItem::Upgrade(v, w) && ClsSubscription::Upgrade(v, w);
        if (!ok)
            return false;
    }
    return true;
}

// The folder goes into the statement as it stands, so it must not hold a single quote. The row has
// seven values, which fits the Songs table as its first step makes it.
void AddSong(const TestDatabase& db, int id, const char* directory)
{
    std::string sql = "INSERT INTO Songs (id, vlmID, productID, directory, title, subtitle, version) VALUES (" +
                      std::to_string(id) + ", 0, '', '" + directory + "', '', '', 1)";
    db.Run(sql.c_str());
}

// The Songs table as its first step makes it: product items need only a song's id and folder, and the
// song's later steps reach into tables of the song model that these tests do not create.
void CreateSongs(const TestDatabase& db)
{
    // A failing ASSERT leaves this helper but not the calling test. Songs 101 and 102 must exist
    // before any product item is stored, since ProductItems.idSong references Songs.
    ASSERT_TRUE(ClsSong::Upgrade(0, 1));
    AddSong(db, 101, "amazing-grace");
    AddSong(db, 102, "be-thou-my-vision");
}

// The function returns a value, which rules out ASSERT, so a parse error is recorded with the text
// and the parser's message and the test runs on with whatever json holds.
ClsJson Parse(const std::string& text)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(parser.Parse(text.c_str(), json, error)) << text << ": " << Text(error);
    return json;
}

// A text form of a JSON value that ignores member order, members that are null and the order of array
// elements (sets have no order); numbers keep their kind.
std::string Canonical(const ClsJson& json)
{
    // Recurses into objects and arrays and gives each kind its own mark. {"b": null, "a": [2, 1]}
    // becomes {a:[i1,i2,],}: b is dropped, the elements are sorted and each entry ends in a comma.
    switch (json.GetType()) {
    case ClsJson::eObject: {
        std::vector<std::string> members;
        // GetMap hands out a map that can be changed, so it is called on a copy and the const
        // argument stays untouched. The copy must live as long as the loop, because map refers
        // into it.
        ClsJson copy(json);
        ClsMap<ClsString, ClsJson>& map = copy.GetMap();
        for (auto* node = map.GetFirst(); node != nullptr; map.GetNext(node)) {
            if (node->m_value.GetType() != ClsJson::eNull)
                members.push_back(Text(node->m_key) + ":" + Canonical(node->m_value));
        }
        // Each entry starts with its key, so sorting the finished texts gives two objects with the
        // same members the same text whatever order they were written in.
        std::sort(members.begin(), members.end());
        std::string text = "{";
        for (const std::string& member : members)
            text += member + ",";
        return text + "}";
    }
    case ClsJson::eArray: {
        // Elements are sorted by their canonical text, so a wrong order of rows cannot show up in
        // this comparison. The tests that care about order read a list or an array type directly.
        std::vector<std::string> elements;
        for (unsigned long i = 0; i < json.GetCount(); ++i)
            elements.push_back(Canonical(json[i]));
        std::sort(elements.begin(), elements.end());
        std::string text = "[";
        for (const std::string& element : elements)
            text += element + ",";
        return text + "]";
    }
    // Seventeen significant digits tell any two different doubles apart. The leading r keeps a
    // real 0.0, written r0, distinct from the integer 0, written i0, so an amount that came back
    // as an integer would fail the comparison.
    case ClsJson::eReal: {
        char text[64];
        std::snprintf(text, sizeof(text), "r%.17g", json.GetReal());
        return text;
    }
    case ClsJson::eInteger:
        return "i" + std::to_string(json.GetInteger());
    // The quotes keep a string such as "true" or "null" apart from the boolean or null value of
    // the same spelling.
    case ClsJson::eString:
        return "\"" + Text(json.GetString(false)) + "\"";
    case ClsJson::eBool:
        return json.GetBoolean() ? "true" : "false";
    // A null reaches this point as an array element or as the whole value, since null members of
    // an object were already skipped above.
    default:
        return "null";
    }
}

// A reply stored as the data manager stores it (the stored set synchronised with flags 7), then every
// stored row loaded again, as canonical JSON.
template <class Set>
std::string StoreAndLoad(const std::string& reply)
{
    // The stored set is loaded before the sync because the sync works out its changes from the
    // rows that set holds: a row missing from the reply is deleted, a new one inserted, a known
    // one updated. With currencies 1 and 2 stored and a reply of 1 and 3, row 2 goes and row 3
    // comes.
    Set incoming;
    EXPECT_TRUE(incoming.FromJson(Parse(reply)));
    Set stored;
    EXPECT_TRUE(stored.Load(ClsDataCondition()));
    EXPECT_TRUE(stored.Sync(incoming, eSyncAll));
    // A fresh set is loaded so that the result comes from the tables and not from objects still
    // held by the two sets used for the sync.
    Set loaded;
    EXPECT_TRUE(loaded.Load(ClsDataCondition()));
    return Canonical(loaded.ToJson());
}

// Reads the first column of the first row as an integer, which also serves for fetching an id. The
// start value -1 keeps a failed statement from passing as a count of 0.
long long Count(const char* sql)
{
    ClsRecordset recordset;
    long long count = -1;
    EXPECT_TRUE(recordset.Prepare(sql) && recordset.GetNextRow(true) && recordset.GetColumn(0, count)) << sql;
    return count;
}

// Reads the first column of the first row as text, so a number compares as "3" and a stored date
// as "2027-01-17". A failed statement is reported here, because the empty string then returned
// could match an expected empty column.
std::string Column(const char* sql)
{
    ClsRecordset recordset;
    ClsString value;
    EXPECT_TRUE(recordset.Prepare(sql) && recordset.GetNextRow(true) && recordset.GetColumn(0, value)) << sql;
    return Text(value);
}

// The current session is shared by the whole process, and the loads and rights checks under test
// read the user from it. Passing 0 stands for nobody signed in.
void SignIn(long long idUser)
{
    ClsSession session;
    session.idUser = idUser;
    ClsSession::SetCurrentSession(session);
}

// The server flag is static, so it would leak into the next test. The destructor clears it even
// when a failing ASSERT leaves the test early. It sets false rather than the previous value, so
// two of these must not be nested.
struct ServerMode {
    ServerMode() { ClsDataObjectBase::setServer(true); }
    ~ServerMode() { ClsDataObjectBase::setServer(false); }
};

// Gives each test its own database at schema version 69 with currencies 1 and 2, users Ann and Bob
// with a limit of 3 installations each, a fixed clock and Ann signed in. Tests that need an older
// schema version do not use it.
class CommerceTest : public ::testing::Test {
protected:
    CommerceTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only: nothing here tests durability
        CreateSongs(db);
        // The schema steps remember the id of the "Legacy Songs" row in this global. It is cleared
        // before the upgrade so that an id found in an earlier test's database is not taken for
        // one in this database.
        id_subscribable_legacy_songs = 0;
        EXPECT_TRUE(UpgradeCommerce(0, 69));
        db.Get().SetClientId(7);
        db.Get().UseLastIdPointers(false);
        // The clock is fixed after the upgrade and before any user or purchase is stored, so times
        // stamped by the tests are known in advance.
        clock.SetUtcSeconds(s_now);
        db.Run("INSERT INTO Currencies VALUES (1, 'Pound', '£%.2f', 'gbp'), (2, 'Dollar', '$%.2f', 'usd')");
        AddUser(s_ann, 3);
        AddUser(s_bob, 3);
        SignIn(s_ann);
    }
    // Signs the user out again, since the session outlives the fixture and would otherwise
    // restrict the loads of later tests.
    ~CommerceTest() override { ClsSession::SetCurrentSession(ClsSession()); }

    // Being a void function of its own lets this use ASSERT, which the constructor that calls it
    // could not do directly.
    static void AddUser(long long id, long maxClients)
    {
        ClsUser user;
        user.m_id = id;
        user.name = "User";
        user.email = "user@example.org";
        user.maxClients = maxClients;
        ASSERT_TRUE(user.Insert());
    }

    // Loads the user afresh, so the answer is the limit in the Users table and not a value kept in
    // some object.
    static long MaxClients(long long id)
    {
        ClsUser user;
        EXPECT_TRUE(user.Load(id));
        return user.maxClients;
    }

    // Subscribable 5 with plan 21; band 1 with product 41 (song 101) and band 2 with product 42 (song 102).
    void AddCatalogue()
    {
        // The statements run from referenced to referencing table, because foreign keys are
        // enforced: the plan needs its subscribable, the products their band, the items their
        // product and song. Product 43 in band 2 shares song 102 with product 42. Band 1 matters
        // beyond its price: its products count as purchased for a user who bought nothing.
        db.Run("INSERT INTO Subscribables VALUES (5, 'Hymns', 'prod_h', 3)");
        db.Run("INSERT INTO Plans VALUES (21, 5, 1, '0001-00-00', 49.99, 'plan_y')");
        db.Run("INSERT INTO PriceBands VALUES (1, 'Free'), (2, 'Standard')");
        db.Run("INSERT INTO Products VALUES (41, 'Amazing Grace', 'com.ag', 'prod_ag', 1), "
               "(42, 'Be Thou My Vision', 'com.btmv', 'prod_btmv', 2), (43, 'Abide With Me', 'com.awm', '', 2)");
        db.Run("INSERT INTO ProductItems VALUES (51, 41, 101), (52, 42, 102), (53, 43, 102)");
    }

    // Members are built in this order and destroyed in reverse, so the database is there first and
    // goes last, after the clock and the log capture.
    TestDatabase db;
    LogCapture log;
    TestClock clock;
};

} // namespace

// The cases run in order on one database and build on each other. The currencies reply brings in
// currency 3 before a country or plan names it, the bands come before their products, and the
// second bands reply adds band 4 before product 42 moves to it. Reordering the cases would break
// foreign keys.
TEST_F(CommerceTest, ServerRepliesAreStoredAndLoadBackUnchanged)
{
    AddSong(db, 103, "abide-with-me");
    // The transaction case shows what storing changes. User 999 becomes 5, the user of the
    // session. Transaction 61 arrives with a time in 2020 and is stamped 2026-12-17 08:00 instead.
    // Item 71 keeps its own time of 2020, while item 72, which has none, gets the stamp.
    struct Case {
        const char* what;
        // A pointer to one instance of the template lets a single loop run the same round trip for
        // different set types.
        std::string (*storeAndLoad)(const std::string&);
        const char* reply;
        const char* expected;   // what loads back, when it is not the reply itself
    } const cases[] = {
        {"currencies", StoreAndLoad<ClsCurrencySet>,
         R"([{"id": 1, "name": "Pound", "format": "£%.2f", "code": "gbp"},
             {"id": 3, "name": "Euro", "format": "%.2f €", "code": "eur"}])",
         nullptr},
        {"countries", StoreAndLoad<ClsCountrySet>,
         R"([{"id": 44, "name": "United Kingdom", "idDefaultCurrency": 1},
             {"id": 353, "name": "Ireland", "idDefaultCurrency": 3}])",
         nullptr},
        {"subscribables (the two seeded ones are not in the reply)", StoreAndLoad<ClsSubscribableSet>,
         R"([{"id": 5, "name": "Hymns", "stripeCode": "prod_h", "bits": 3},
             {"id": 6, "name": "Psalms", "stripeCode": "", "bits": 0}])",
         nullptr},
        {"plans: the price is read from dbAmount or amount and written as amount", StoreAndLoad<ClsPlanSet>,
         R"([{"id": 21, "idSubscribable": 5, "idCurrency": 1, "interval": "0001-00-00", "dbAmount": 49.99,
              "stripeCode": "plan_y"},
             {"id": 22, "idSubscribable": 5, "idCurrency": 3, "interval": "0000-01-00", "amount": 4.5,
              "stripeCode": "plan_m"}])",
         R"([{"id": 21, "idSubscribable": 5, "idCurrency": 1, "interval": "0001-00-00", "amount": 49.99,
              "stripeCode": "plan_y"},
             {"id": 22, "idSubscribable": 5, "idCurrency": 3, "interval": "0000-01-00", "amount": 4.5,
              "stripeCode": "plan_m"}])"},
        {"price bands with their items", StoreAndLoad<ClsPriceBandSet>,
         R"([{"id": 1, "name": "Free", "items": [
                {"id": 31, "idPriceBand": 1, "idCurrency": 1, "idSubscribable": 5, "amount": 0.0},
                {"id": 32, "idPriceBand": 1, "idCurrency": 3, "idSubscribable": 5, "amount": 0.0}]},
             {"id": 2, "name": "Standard", "items": [
                {"id": 33, "idPriceBand": 2, "idCurrency": 1, "idSubscribable": 5, "amount": 12.5}]},
             {"id": 3, "name": "Unpriced"}])",
         nullptr},
        {"products with their items: the Apple code also travels as code", StoreAndLoad<ClsProductSet>,
         R"([{"id": 41, "name": "Amazing Grace", "appleCode": "com.ag", "code": "com.ag", "stripeCode": "prod_ag",
              "idPriceBand": 1, "items": [{"id": 51, "idProduct": 41, "idSong": 101, "directory": "amazing-grace"}]},
             {"id": 42, "name": "Hymn pack", "appleCode": "com.pack", "code": "com.pack", "stripeCode": "",
              "idPriceBand": 2, "items": [
                {"id": 52, "idProduct": 42, "idSong": 102, "directory": "be-thou-my-vision"},
                {"id": 53, "idProduct": 42, "idSong": 103, "directory": "abide-with-me"}]}])",
         nullptr},
        {"transactions with their items: stamped now, user from the session", StoreAndLoad<ClsTransactionSet>,
         R"([{"id": 61, "idUser": 999, "externalSource": 2, "externalID": "GPA.3301", "idGrossCurrency": 1,
              "grossAmount": 1.5, "idNetCurrency": 3, "netAmount": 1.25, "datetime": "2020-02-03T04:05:06Z",
              "items": [
                {"id": 71, "idTransaction": 61, "idUser": 999, "idProduct": 41, "externalID": "a",
                 "idCurrency": 1, "amount": 0.99, "fxRate": 1.0, "datetime": "2020-02-03T04:05:06Z"},
                {"id": 72, "idTransaction": 61, "idUser": 999, "idSubscribable": 5, "idPlan": 21,
                 "externalID": "b", "idCurrency": 1, "amount": 0.51, "fxRate": 1.25}]},
             {"id": 62, "idUser": 5, "externalSource": 1, "externalID": "ch_9", "idGrossCurrency": 3,
              "grossAmount": 49.99, "idNetCurrency": 1, "netAmount": 42.1, "datetime": null}])",
         R"([{"id": 61, "idUser": 5, "externalSource": 2, "externalID": "GPA.3301", "idGrossCurrency": 1,
              "grossAmount": 1.5, "idNetCurrency": 3, "netAmount": 1.25, "datetime": "2026-12-17T08:00:00Z",
              "items": [
                {"id": 71, "idTransaction": 61, "idUser": 5, "idProduct": 41, "externalID": "a",
                 "idCurrency": 1, "amount": 0.99, "fxRate": 1.0, "datetime": "2020-02-03T04:05:06Z"},
                {"id": 72, "idTransaction": 61, "idUser": 5, "idSubscribable": 5, "idPlan": 21,
                 "externalID": "b", "idCurrency": 1, "amount": 0.51, "fxRate": 1.25,
                 "datetime": "2026-12-17T08:00:00Z"}]},
             {"id": 62, "idUser": 5, "externalSource": 1, "externalID": "ch_9", "idGrossCurrency": 3,
              "grossAmount": 49.99, "idNetCurrency": 1, "netAmount": 42.1, "datetime": "2026-12-17T08:00:00Z"}])"},
        {"subscriptions", StoreAndLoad<ClsSubscriptionSet>,
         R"([{"id": 81, "idUser": 5, "idPlan": 21, "stripeCode": "sub_1", "status": 1, "validUntil": "2027-01-31"},
             {"id": 82, "idUser": 5, "idPlan": 22, "stripeCode": "", "status": 2, "validUntil": "2026-12-01"}])",
         nullptr},
        // Second replies: rows changed, added and dropped, children included.
        {"price bands again", StoreAndLoad<ClsPriceBandSet>,
         R"([{"id": 1, "name": "Free", "items": [
                {"id": 31, "idPriceBand": 1, "idCurrency": 1, "idSubscribable": 6, "amount": 0.0},
                {"id": 34, "idPriceBand": 1, "idCurrency": 3, "idSubscribable": 6, "amount": 0.0}]},
             {"id": 2, "name": "Standard 2027"},
             {"id": 4, "name": "Premium", "items": [
                {"id": 35, "idPriceBand": 4, "idCurrency": 3, "idSubscribable": 5, "amount": 19.75}]}])",
         nullptr},
        {"products again", StoreAndLoad<ClsProductSet>,
         R"([{"id": 41, "name": "Amazing Grace", "appleCode": "com.ag", "code": "com.ag", "stripeCode": "prod_ag",
              "idPriceBand": 1, "items": [{"id": 51, "idProduct": 41, "idSong": 101, "directory": "amazing-grace"}]},
             {"id": 42, "name": "Hymn pack", "appleCode": "com.pack2", "code": "com.pack2", "stripeCode": "pr_2",
              "idPriceBand": 4, "items": [
                {"id": 53, "idProduct": 42, "idSong": 101, "directory": "amazing-grace"},
                {"id": 54, "idProduct": 42, "idSong": 103, "directory": "abide-with-me"}]},
             {"id": 43, "name": "Abide With Me", "appleCode": "com.awm", "code": "com.awm", "stripeCode": "",
              "idPriceBand": 2, "items": [{"id": 55, "idProduct": 43, "idSong": 103, "directory": "abide-with-me"}]}])",
         nullptr},
        {"transactions again: an update keeps the stored time", StoreAndLoad<ClsTransactionSet>,
         R"([{"id": 61, "idUser": 5, "externalSource": 2, "externalID": "GPA.3301-R", "idGrossCurrency": 1,
              "grossAmount": 1.5, "idNetCurrency": 3, "netAmount": 1.0, "datetime": "2026-12-17T08:00:00Z",
              "items": [
                {"id": 72, "idTransaction": 61, "idUser": 5, "idSubscribable": 5, "idPlan": 21,
                 "externalID": "b", "idCurrency": 1, "amount": 0.75, "fxRate": 1.25,
                 "datetime": "2026-12-17T08:00:00Z"},
                {"id": 73, "idTransaction": 61, "idUser": 5, "idProduct": 43, "externalID": "c",
                 "idCurrency": 1, "amount": 0.0, "fxRate": 1.0, "datetime": "2026-12-17T09:00:00Z"}]}])",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides go through Canonical, so the text of the reply can order its members and rows
        // freely.
        EXPECT_EQ(c.storeAndLoad(c.reply), Canonical(Parse(c.expected != nullptr ? c.expected : c.reply)));
    }
    // The dropped children left their tables.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PriceBandItems WHERE id IN (32, 33)"), 0);
    // Product 42 is still in the second reply, with items 53 and 54, so item 52 goes because the
    // items are synchronised and not because its product was deleted.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProductItems WHERE id = 52"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TransactionItems WHERE id = 71"), 0);
    // Here a whole transaction was dropped from the reply, in contrast to item 71 above, whose
    // transaction 61 stayed.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Transactions WHERE id = 62"), 0);
}

// Each table gets rows of both users. Item 73 is the telling one: it belongs to Ann inside Bob's
// transaction, so it separates a restriction on the item's own user from one reached through the
// transaction.
TEST_F(CommerceTest, PurchasesAndSubscriptionsLoadOnlyForTheSignedInUser)
{
    AddCatalogue();
    db.Run("INSERT INTO Transactions VALUES (61, 5, 1, 'mine', NULL, 1, 1.0, 2, 1.0, '2026-01-01 00:00:00'), "
           "(62, 6, 1, 'bobs', NULL, 1, 1.0, 2, 1.0, '2026-01-01 00:00:00')");
    db.Run("INSERT INTO TransactionItems VALUES (71, 61, 5, 41, NULL, NULL, '', 1, 1.0, 1.0, '2026-01-01 00:00:00'), "
           "(72, 62, 6, 42, NULL, NULL, '', 1, 1.0, 1.0, '2026-01-01 00:00:00'), "
           "(73, 62, 5, 43, NULL, NULL, '', 1, 1.0, 1.0, '2026-01-01 00:00:00')");
    db.Run("INSERT INTO Subscriptions VALUES (81, 5, 21, '', 1, '2027-01-01'), (82, 6, 21, '', 1, '2027-01-01')");

    ClsTransactionSet transactions;
    ASSERT_TRUE(transactions.Load(ClsDataCondition()));
    ASSERT_EQ(transactions.GetCount(), 1u);
    // The items held by a transaction are checked too: 61 has item 71 and nothing else.
    EXPECT_EQ(transactions.Lookup(61)->m_value->items.GetCount(), 1u);
    // A condition cannot reach past the user's own rows.
    ClsTransactionSet widened;
    // The OR tests how the condition is joined to the user restriction. Without brackets, idUser =
    // 5 AND id = 61 OR id = 62 would let row 62 through, because AND binds tighter than OR.
    ASSERT_TRUE(widened.Load(ClsDataCondition("id = 61 OR id = 62")));
    EXPECT_EQ(widened.GetCount(), 1u);
    ClsTransactionItemSet items;
    ASSERT_TRUE(items.Load(ClsDataCondition()));
    EXPECT_EQ(items.GetCount(), 2u);   // 73 is Ann's item although its transaction is Bob's
    ClsTransactionItemList ordered;
    ASSERT_TRUE(ordered.Load(ClsDataCondition(), "id DESC"));
    ASSERT_EQ(ordered.GetCount(), 2u);
    // Descending ids give 73, then 71. A list is used because a set keeps no order to check.
    EXPECT_EQ(ordered.GetHead()->m_value->m_id, 73);
    ClsSubscriptionSet subscriptions;
    ASSERT_TRUE(subscriptions.Load(ClsDataCondition()));
    ASSERT_EQ(subscriptions.GetCount(), 1u);
    EXPECT_NE(subscriptions.Lookup(81), nullptr);

    // Through a request: the filter keeps the restriction and binds its values.
    ClsList<ClsHttpParameter> parameters;
    parameters.AddTail(ClsHttpParameter("id", "62"));
    ClsTransactionSet requested;
    // Asking for a row of another user is no error: the request is valid and finds nothing, so it
    // gives no hint that the row exists.
    ASSERT_TRUE(requested.LoadFromRequest(parameters));
    EXPECT_TRUE(requested.IsEmpty());
    parameters.AddTail(ClsHttpParameter("idUser", "6"));
    // The list now holds id and idUser. The id alone was accepted above, so the user name is what
    // gets the whole request refused, instead of being ignored or used to widen the restriction.
    EXPECT_FALSE(requested.LoadFromRequest(parameters));
    EXPECT_EQ(Text(requested.m_error), "Bad Request");

    // Bob's session sees Bob's rows; his stored set never deletes Ann's.
    SignIn(s_bob);
    ClsSubscriptionSet bobs;
    ASSERT_TRUE(bobs.Load(ClsDataCondition()));
    // Bob's set holds row 82 alone, so syncing it with an empty set deletes that one row and the
    // count falls from 2 to 1. Rows the set never loaded must not be treated as dropped.
    ASSERT_TRUE(bobs.Sync(ClsSubscriptionSet(), eSyncDelete));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Subscriptions"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Subscriptions WHERE id = 81"), 1);
}

// A load has to return false when its SQL is wrong, since an empty result would look like a user
// with no rows, and a later sync would work from that.
TEST_F(CommerceTest, LoadsReportAStatementThatCannotBePrepared)
{
    const ClsDataCondition broken("noSuchColumn = 1");
    EXPECT_FALSE(ClsTransactionSet().Load(broken));
    EXPECT_FALSE(ClsTransactionItemSet().Load(broken));
    EXPECT_FALSE(ClsTransactionItemList().Load(broken, ""));
    EXPECT_FALSE(ClsSubscribableSet().Load(broken));
    EXPECT_FALSE(ClsPlanSet().Load(broken));
    EXPECT_FALSE(ClsSubscriptionSet().Load(broken));
    EXPECT_FALSE(ClsProductSet().Load(broken));
    EXPECT_FALSE(ClsProductItemSet().Load(broken));
    EXPECT_FALSE(ClsPriceBandSet().Load(broken));
    EXPECT_FALSE(ClsPriceBandItemSet().Load(broken));
    EXPECT_FALSE(ClsCurrencySet().Load(broken));
    EXPECT_FALSE(ClsCountrySet().Load(broken));
    // The broken name sits in the sort order here, with an empty condition, so the other piece of
    // caller text in the statement is covered as well.
    EXPECT_FALSE(ClsCurrencyArray().Load(ClsDataCondition(), "noSuchColumn"));
    // A missing table fails the same way.
    db.Run("DROP TABLE Subscriptions");
    ClsSubscriptionSet subscriptions;
    EXPECT_FALSE(subscriptions.Load(ClsDataCondition()));
    EXPECT_TRUE(log.Contains("no such table: Subscriptions"));
}

// Covers insert, update and delete of a transaction with its items. Each failure is arranged to
// strike after part of the work is done, so that leaving the tables unchanged takes a real
// rollback.
TEST_F(CommerceTest, TransactionWritesAreAllOrNothing)
{
    AddCatalogue();
    ClsTransaction purchase;
    purchase.m_id = 61;
    purchase.idUser = s_ann;
    purchase.idGrossCurrency = 1;
    ClsPointer<ClsTransactionItem> item(new ClsTransactionItem);
    item->idUser = s_ann;
    item->idProduct = 41;
    item->idCurrency = 1;
    // The list shares the object with the variable item, which is how the test can read the id and
    // time that Insert writes into it further down.
    purchase.items.AddTail(item);
    // The copy comes second in the list and differs in its product alone. By the time its foreign
    // key fails, the transaction row and the first item have been written, and both must disappear
    // again.
    ClsPointer<ClsTransactionItem> broken(new ClsTransactionItem(*item));
    broken->idProduct = 999;   // no such product
    purchase.items.AddTail(broken);
    EXPECT_FALSE(purchase.Insert());
    EXPECT_EQ(Text(purchase.m_error), "Failed to insert transaction item");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Transactions"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TransactionItems"), 0);

    // The same purchase is inserted again without the broken item, so a failed attempt must leave
    // the object fit for another try.
    purchase.items.RemoveTail();
    ASSERT_TRUE(purchase.Insert());
    // Insert passes the transaction's id down to the item and fills the time the item lacked from
    // the clock.
    EXPECT_EQ(item->idTransaction, 61);
    EXPECT_EQ(item->datetime, ClsDateTime(2026, 12, 17, 8, 0, 0));

    // An item never stored cannot be updated: nothing of the update stays.
    purchase.externalID = "changed";
    ClsPointer<ClsTransactionItem> unsaved(new ClsTransactionItem(*item));
    // An id of 0 marks an object that has no row yet. Everything else in the copy is valid, so the
    // missing row is the reason the update fails.
    unsaved->m_id = 0;
    purchase.items.AddTail(unsaved);
    EXPECT_FALSE(purchase.Update());
    EXPECT_EQ(Text(purchase.m_error), "Failed to update transaction item");
    // The object still says "changed" while the row is back at its old empty value, so after a
    // failed update the two may differ.
    EXPECT_EQ(Column("SELECT externalID FROM Transactions WHERE id = 61"), "");

    // Deleting takes the items first; a failure keeps both tables.
    purchase.items.RemoveTail();
    // The extra table references the transaction, so deleting the transaction row fails once its
    // items are already gone. The count of 1 below proves that the item was restored.
    db.Run("CREATE TABLE Refunds (idTransaction INTEGER NOT NULL REFERENCES Transactions(id))");
    db.Run("INSERT INTO Refunds VALUES (61)");
    EXPECT_FALSE(purchase.Delete());
    EXPECT_EQ(Text(purchase.m_error), "Failed to delete transaction");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TransactionItems"), 1);
    db.Run("DELETE FROM Refunds");
    ASSERT_TRUE(purchase.Delete());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Transactions"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TransactionItems"), 0);
}

// An active subscription lifts a limit of 3 to 5 and an expired one brings 5 back to 3. Other
// limits are left alone, which user 7 with a limit of 4 checks.
TEST_F(CommerceTest, SubscriptionSetsTheUsersLimitOfInstallations)
{
    AddCatalogue();
    AddUser(7, 4);
    struct Case {
        const char* what;
        long long idUser;
        // The end date itself still counts as active: the first case ends on 2026-12-17, which is
        // today.
        ClsDate validUntil;   // today is 2026-12-17
        long afterInsert;
        long afterUpdate;     // after validUntil moved to the other side of today
    } const cases[] = {
        {"an active subscription raises 3 to 5, an expired one lowers it again", s_ann, ClsDate(2026, 12, 17), 5, 3},
        {"a limit of 4 is never changed", 7, ClsDate(2027, 1, 1), 4, 4},
    };
    long long id = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For Ann the limit runs 3, 5, 3, 5 through the insert and the two updates; for user 7 it
        // stays 4 throughout. The last update shows that a lapsed subscription can be renewed.
        ClsSubscription subscription;
        subscription.m_id = ++id;
        subscription.idUser = c.idUser;
        subscription.idPlan = 21;
        subscription.status = 1;
        subscription.validUntil = c.validUntil;
        ASSERT_TRUE(subscription.Insert());
        EXPECT_EQ(MaxClients(c.idUser), c.afterInsert);
        // The day before today is the latest date that counts as expired, so together with the
        // 17th this pins the border from both sides.
        subscription.validUntil = ClsDate(2026, 12, 16);
        ASSERT_TRUE(subscription.Update());
        EXPECT_EQ(MaxClients(c.idUser), c.afterUpdate);
        subscription.validUntil = ClsDate(2026, 12, 17);
        ASSERT_TRUE(subscription.Update());
        EXPECT_EQ(MaxClients(c.idUser), c.afterInsert);
    }

    // A subscription of a user who is not stored is refused by the row's key, and the reply that holds it
    // stores nothing.
    ClsSubscriptionSet reply;
    // Row 90 is valid and row 91 names a user who does not exist. The sync must take back 90 as
    // well, in whatever order the two are handled.
    ASSERT_TRUE(reply.FromJson(Parse(R"([{"id": 90, "idUser": 5, "idPlan": 21, "status": 1},
                                         {"id": 91, "idUser": 77, "idPlan": 21, "status": 1}])")));
    ClsSubscriptionSet stored;
    ASSERT_TRUE(stored.Load(ClsDataCondition()));
    EXPECT_FALSE(stored.Sync(reply, eSyncAll));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Subscriptions WHERE id IN (90, 91)"), 0);
    ClsSubscription orphan;
    orphan.idUser = 77;
    orphan.idPlan = 21;
    // Calling the inner insert directly shows its own error text. The id stays 0, so the object
    // does not claim a row that was never written.
    EXPECT_FALSE(orphan.InsertInternal());
    EXPECT_EQ(Text(orphan.m_error), "Failed to insert subscription");
    EXPECT_EQ(orphan.m_id, 0);
}

// Checks two gates against each other: canSync, asked by the set and by the single object, and the
// direct Insert that server code uses. The rights belong to the sync of a request and not to the
// write itself.
TEST_F(CommerceTest, InServerModeRequestsCannotWritePurchasesAndOnlySwitchAnOwnSubscription)
{
    AddCatalogue();
    // Three subscriptions cover the cases: 81 is Ann's with status 1, 82 is Bob's, and 83 is Ann's
    // with status 3.
    db.Run("INSERT INTO Subscriptions VALUES (81, 5, 21, 'sub_1', 1, '2027-01-01'), "
           "(82, 6, 21, 'sub_2', 1, '2027-01-01'), (83, 5, 21, '', 3, '2027-01-01')");
    const char* const purchase = R"([{"id": 61, "externalSource": 1, "externalID": "free", "idGrossCurrency": 1,
        "grossAmount": 0.0, "idNetCurrency": 1, "netAmount": 0.0,
        "items": [{"id": 71, "idProduct": 42, "idCurrency": 1, "amount": 0.0, "fxRate": 1.0}]}])";
    ServerMode server;

    ClsTransactionSet transactions;
    ASSERT_TRUE(transactions.Load(ClsDataCondition()));
    // The refusal comes before anything is written, which the count of 0 below confirms.
    EXPECT_FALSE(transactions.SyncFromJson(Parse(purchase), eSyncInsert));
    EXPECT_EQ(Text(transactions.m_error), "Forbidden");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Transactions"), 0);
    // The server's own code records the purchase directly.
    ClsTransactionSet recorded;
    ASSERT_TRUE(recorded.FromJson(Parse(purchase)));
    // The same JSON that was forbidden as a request goes in here, since Insert does not ask for
    // the rights of a request.
    ASSERT_TRUE(recorded.Lookup(61)->m_value->Insert());
    // ... and a request cannot change it either.
    ClsTransactionSet stored;
    ASSERT_TRUE(stored.Load(ClsDataCondition()));
    ClsTransactionSet changed;
    // The copy is made through the set's own JSON, so the amount set on the next line is the one
    // difference and must be what causes the refusal.
    ASSERT_TRUE(changed.FromJson(stored.ToJson()));
    changed.Lookup(61)->m_value->grossAmount = 100.0;
    EXPECT_FALSE(stored.canSync(changed, eSyncUpdate));
    EXPECT_FALSE(stored.Lookup(61)->m_value->canSync(*changed.Lookup(61)->m_value));

    // A user may move an own subscription from status 1 to 2 with its other fields unchanged, or
    // send it back as it is. Any second difference, such as a later end date beside the allowed
    // switch, turns the whole change down.
    struct Case {
        const char* what;
        long long id;
        const char* change;   // JSON of the incoming subscription
        bool allowed;
    } const cases[] = {
        {"own, status 1 to 2", 81, R"({"id": 81, "idUser": 5, "idPlan": 21, "stripeCode": "sub_1", "status": 2,
                                       "validUntil": "2027-01-01"})", true},
        {"own, unchanged", 81, R"({"id": 81, "idUser": 5, "idPlan": 21, "stripeCode": "sub_1", "status": 1,
                                   "validUntil": "2027-01-01"})", true},
        {"own, status 1 to 3", 81, R"({"id": 81, "idUser": 5, "idPlan": 21, "stripeCode": "sub_1", "status": 3,
                                       "validUntil": "2027-01-01"})", false},
        {"own, status and end date", 81, R"({"id": 81, "idUser": 5, "idPlan": 21, "stripeCode": "sub_1",
                                             "status": 2, "validUntil": "2030-01-01"})", false},
        {"own, given to another user", 81, R"({"id": 81, "idUser": 6, "idPlan": 21, "stripeCode": "sub_1",
                                               "status": 1, "validUntil": "2027-01-01"})", false},
        {"own, status 3 to 1", 83, R"({"id": 83, "idUser": 5, "idPlan": 21, "stripeCode": "", "status": 1,
                                       "validUntil": "2027-01-01"})", false},
        {"another user's", 82, R"({"id": 82, "idUser": 6, "idPlan": 21, "stripeCode": "sub_2", "status": 2,
                                   "validUntil": "2027-01-01"})", false},
        {"a new one", 0, R"({"idUser": 5, "idPlan": 21, "stripeCode": "", "status": 1,
                             "validUntil": "2027-01-01"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsSubscription incoming;
        ASSERT_TRUE(incoming.FromJson(Parse(c.change)));
        ClsSubscriptionSet reply;
        reply.Add(ClsPointer<ClsSubscription>(new ClsSubscription(incoming)));
        ClsSubscriptionSet mine;
        // Loaded as Ann, this set holds 81 and 83. Bob's 82 is not in it, so to the set that row
        // looks like a new one, and inserts by request are refused.
        ASSERT_TRUE(mine.Load(ClsDataCondition()));
        EXPECT_EQ(mine.canSync(reply, eSyncInsert | eSyncUpdate), c.allowed);
        const auto* loaded = mine.Lookup(c.id);
        // For 82 and for the new subscription the lookup finds nothing, so an otherwise empty
        // object with the given id stands in. That way the check of the single object is run for
        // these cases too.
        ClsSubscription stored = loaded != nullptr ? *loaded->m_value : ClsSubscription();
        stored.m_id = c.id;
        EXPECT_EQ(stored.canSync(incoming), c.allowed);
    }
    // Nobody signed in may switch anything.
    SignIn(0);
    ClsSubscription switched;
    // This is the first case, which was allowed for Ann, so the refusal here comes from the
    // missing user and not from the change.
    ASSERT_TRUE(switched.FromJson(Parse(cases[0].change)));
    EXPECT_FALSE(switched.canUpdate());
}

TEST_F(CommerceTest, ServerUpdatesOfASubscriptionReachThePaymentServiceOnlyWhenTheStatusSwitches)
{
    AddCatalogue();
    // The subscription has no payment code and ended before today, so Ann's limit starts at 3 and
    // contact with the payment service would show up as an error.
    db.Run("INSERT INTO Subscriptions VALUES (81, 5, 21, '', 1, '2026-12-01')");
    ServerMode server;
    SignIn(0);   // a payment notification: nobody is signed in

    // Status stays 1 and just the end date moves, so the update succeeds although the code is
    // empty. The limit rises from 3 to 5 with nobody signed in, which means it follows the
    // subscription's user and not the session.
    ClsSubscription renewed;
    renewed.m_id = 81;
    renewed.idUser = s_ann;
    renewed.idPlan = 21;
    renewed.status = 1;
    renewed.validUntil = ClsDate(2027, 1, 17);
    ASSERT_TRUE(renewed.Update());
    EXPECT_EQ(Column("SELECT validUntil FROM Subscriptions WHERE id = 81"), "2027-01-17");
    EXPECT_EQ(MaxClients(s_ann), 5);

    // A switch asks the payment service first; without its code the switch is refused and undone.
    ClsSubscription cancelled(renewed);
    cancelled.status = 2;
    EXPECT_FALSE(cancelled.Update());
    EXPECT_EQ(Text(cancelled.m_error), "Stripe ID is missing");
    // The row still holds status 1, so a subscription is not shown as switched when the payment
    // service was never told.
    EXPECT_EQ(Column("SELECT status FROM Subscriptions WHERE id = 81"), "1");
    // A new subscription is registered at the payment service unless it has its code already.
    ClsSubscription registered(renewed);
    registered.m_id = 82;
    registered.stripeCode = "sub_2";
    EXPECT_TRUE(registered.Insert());
    ClsSubscription unregistered(renewed);
    unregistered.m_id = 83;
    // Without a code the insert depends on a registration that does not succeed here, and the row
    // must not remain.
    EXPECT_FALSE(unregistered.Insert());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Subscriptions WHERE id = 83"), 0);
}

// Pins which spelling of a member each type reads when both are sent, since old and new names
// travel side by side.
TEST_F(CommerceTest, ProductJsonCarriesTheAppleCodeTwiceAndReadsOnlyOne)
{
    ClsProduct product;
    ASSERT_TRUE(product.FromJson(Parse(R"({"id": 41, "name": "Amazing Grace", "code": "com.ag",
                                          "items": [{"id": 51, "idSong": 101}, "not an item"]})")));
    // The member code is written for readers of the JSON but not read back, so a product sent with
    // code alone has an empty Apple code.
    EXPECT_EQ(Text(product.appleCode), "");
    // One element that is not an object spoils the whole array: the valid item 51 is dropped as
    // well, while the product itself still parses.
    EXPECT_TRUE(product.items.IsEmpty());
    product.appleCode = "com.ag2";
    ClsJson json;
    ASSERT_TRUE(product.ToJson(json));
    EXPECT_EQ(Text(json["appleCode"].GetString(false)), "com.ag2");
    EXPECT_EQ(Text(json["code"].GetString(false)), "com.ag2");

    ClsPriceBandItem item;
    ASSERT_TRUE(item.FromJson(Parse(R"({"id": 31, "amount": 12.5, "dbAmount": 99.0})")));
    // The two types differ. A price band item takes amount and ignores dbAmount, giving 12.5,
    // while the plan below prefers dbAmount when both are present, giving 9.5.
    EXPECT_DOUBLE_EQ(item.dbAmount, 12.5);
    ClsPlan plan;
    ASSERT_TRUE(plan.FromJson(Parse(R"({"id": 21, "amount": 12.5, "dbAmount": 9.5})")));
    EXPECT_DOUBLE_EQ(plan.dbAmount, 9.5);
}

TEST_F(CommerceTest, PurchasedProductsAreTheUsersAndThoseOfTheFreeBand)
{
    AddCatalogue();
    db.Run("INSERT INTO Transactions VALUES (61, 5, 1, '', NULL, 1, 1.0, 2, 1.0, '2026-01-01 00:00:00'), "
           "(62, 6, 1, '', NULL, 1, 1.0, 2, 1.0, '2026-01-01 00:00:00')");
    // Ann bought product 42 and a subscription, whose item has no product. Bob bought 43. For Ann
    // the purchased products are therefore 42 plus 41 from band 1, and 43 must stay out.
    db.Run("INSERT INTO TransactionItems VALUES (71, 61, 5, 42, NULL, NULL, '', 1, 1.0, 1.0, '2026-01-01 00:00:00'), "
           "(72, 61, 5, NULL, 5, 21, '', 1, 1.0, 1.0, '2026-01-01 00:00:00'), "
           "(73, 62, 6, 43, NULL, NULL, '', 1, 1.0, 1.0, '2026-01-01 00:00:00')");
    AddSong(db, 103, "abide-with-me");
    // Enforcement is switched off for the single insert below, which would otherwise be refused
    // because song 999 does not exist, and is switched on again right after it.
    db.Run("PRAGMA foreign_keys = OFF");
    db.Run("INSERT INTO ProductItems VALUES (54, 42, 999)");   // its song is not stored
    db.Run("PRAGMA foreign_keys = ON");

    // The name filter matches part of the name, so "Vision" finds product 42. The purchased filter
    // needs the exact text "true"; with "1" it restricts nothing, and the three products match
    // "com." as usual.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> parameters;
        std::vector<long long> expected;
    } const cases[] = {
        {"all", {}, {41, 42, 43}},
        {"purchased", {{"purchased", "true"}, {"sort", "name"}}, {41, 42}},
        {"purchased and named", {{"name", "Vision"}, {"purchased", "true"}}, {42}},
        {"purchased, band 1 by name", {{"purchased", "true"}, {"name", "Grace"}}, {41}},
        {"not purchased when not true", {{"purchased", "1"}, {"appleCode", "com."}}, {41, 42, 43}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsList<ClsHttpParameter> parameters;
        for (const auto& [name, value] : c.parameters)
            parameters.AddTail(ClsHttpParameter(name, value));
        ClsProductSet products;
        ASSERT_TRUE(products.LoadFromRequest(parameters));
        std::vector<long long> ids;
        // The comma expression stores the id and then yields true, so that ForEach goes on to the
        // next product.
        products.ForEach([&](ClsProduct& product) { return (ids.push_back(product.m_id), true); });
        // The set promises no order, even with a sort parameter in the request, so the ids are
        // sorted before they are compared.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.expected);
    }
    ClsProductSet purchased;
    purchased.SetInclude(true);
    ASSERT_TRUE(purchased.Load(ClsDataCondition()));
    ASSERT_NE(purchased.Lookup(42), nullptr);
    const ClsProductItemSet& items = purchased.Lookup(42)->m_value->items;
    ASSERT_EQ(items.GetCount(), 1u);   // the item of the missing song is left out
    // The folder is taken from the Songs table and is not a column of ProductItems, which is why
    // an item depends on its song to load.
    EXPECT_EQ(Text(items.Lookup(52)->m_value->directory), "be-thou-my-vision");

    // Product items answer a request by id; a name they do not know is refused.
    ClsList<ClsHttpParameter> byId;
    byId.AddTail(ClsHttpParameter("id", "53"));
    ClsProductItemSet found;
    ASSERT_TRUE(found.LoadFromRequest(byId));
    ASSERT_EQ(found.GetCount(), 1u);
    EXPECT_EQ(Text(found.Lookup(53)->m_value->directory), "be-thou-my-vision");
    ClsPointer<ClsProductItem> one;
    EXPECT_TRUE(ClsProductItemSet().LoadById(51, one));
    ClsList<ClsHttpParameter> unknown;
    unknown.AddTail(ClsHttpParameter("directory", "amazing-grace"));
    ClsProductItemSet refused;
    // The folder appears in an item's JSON but is no accepted filter, so the request fails instead
    // of returning unfiltered rows.
    EXPECT_FALSE(refused.LoadFromRequest(unknown));
    EXPECT_EQ(Text(refused.m_error), "Bad Request");
}

TEST_F(CommerceTest, ParentsAndTheirItemsAreDeletedTogetherOrNotAtAll)
{
    AddCatalogue();
    // The purchase points at product 42, and that foreign key is what blocks its deletion below.
    db.Run("INSERT INTO Transactions VALUES (61, 5, 1, '', NULL, 1, 1.0, 2, 1.0, '2026-01-01 00:00:00')");
    db.Run("INSERT INTO TransactionItems VALUES (71, 61, 5, 42, NULL, NULL, '', 1, 1.0, 1.0, '2026-01-01 00:00:00')");
    db.Run("INSERT INTO PriceBandItems VALUES (31, 2, 1, 5, 0.99), (32, 2, 2, 5, 1.29)");
    ClsProductSet products;
    ASSERT_TRUE(products.Load(ClsDataCondition()));
    // Product 42 was bought: its row cannot go, so its items stay too.
    EXPECT_FALSE(products.Lookup(42)->m_value->Delete());
    // The items must be deleted before the product they reference, so finding the item still there
    // shows that its deletion was rolled back.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProductItems WHERE idProduct = 42"), 1);
    // Nobody bought product 43, so it and its item can go. This also leaves 42 as the one product
    // still in band 2.
    ASSERT_TRUE(products.Lookup(43)->m_value->Delete());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ProductItems WHERE idProduct = 43"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Products WHERE id = 43"), 0);

    ClsPriceBandSet bands;
    ASSERT_TRUE(bands.Load(ClsDataCondition("name = 'Standard'")));
    ASSERT_EQ(bands.GetCount(), 1u);
    // The reference points into an object owned by the set, so bands has to stay alive while
    // standard is used.
    ClsPriceBand& standard = *bands.Lookup(2)->m_value;
    EXPECT_EQ(standard.items.GetCount(), 2u);
    EXPECT_FALSE(standard.Delete());   // product 42 still points at it
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PriceBandItems"), 2);
    // Moving the products to band 1 removes the last reference to band 2, and the delete that
    // failed before now succeeds on the same object.
    db.Run("UPDATE Products SET idPriceBand = 1");
    ASSERT_TRUE(standard.Delete());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PriceBandItems"), 0);
}

TEST_F(CommerceTest, CataloguesFilterByRequestAndLoadInOrder)
{
    // Currency 3 has to exist before the country that names it as its default.
    db.Run("INSERT INTO Currencies VALUES (3, 'Australian Dollar', 'A$%.2f', 'aud')");
    db.Run("INSERT INTO Countries VALUES (44, 'United Kingdom', 1), (61, 'Australia', 3), (1, 'United States', 2)");
    // Name and code match on a part of the text: "Dollar" finds both the Dollar and the Australian
    // Dollar, and "au" finds aud. A format filter is refused even though the column exists.
    struct Case {
        const char* name;
        const char* value;
        bool accepted;
        unsigned long count;
    } const cases[] = {
        {"name", "Dollar", true, 2}, {"code", "au", true, 1}, {"id", "2", true, 1}, {"format", "$", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsList<ClsHttpParameter> parameters;
        parameters.AddTail(ClsHttpParameter(c.name, c.value));
        ClsCurrencySet currencies;
        EXPECT_EQ(currencies.LoadFromRequest(parameters), c.accepted);
        EXPECT_EQ(currencies.GetCount(), c.count);
        EXPECT_EQ(Text(currencies.m_error), c.accepted ? "" : "Bad Request");
    }

    ClsCountryArray countries;
    // The condition removes the United States, whose currency is 2, and the order puts United
    // Kingdom before Australia, the reverse of the alphabet.
    ASSERT_TRUE(countries.Load(ClsDataCondition("idDefaultCurrency <> 2"), "name DESC"));
    ASSERT_EQ(countries.GetCount(), 2u);
    EXPECT_EQ(Text(countries[0]->name), "United Kingdom");
    EXPECT_EQ(Text(countries[1]->name), "Australia");
    ClsCurrencyArray currencies;
    ASSERT_TRUE(currencies.Load(ClsDataCondition(), "code"));
    ASSERT_EQ(currencies.GetCount(), 3u);
    // By code the order is aud, gbp, usd, although the Australian currency was stored last.
    EXPECT_EQ(Text(currencies[0]->code), "aud");

    db.Run("INSERT INTO PriceBands VALUES (1, 'Free')");
    // The band does have an item in the table, so the empty item set below shows that the array
    // skips children and not that there were none.
    db.Run("INSERT INTO PriceBandItems VALUES (31, 1, 1, 1, 0.0)");
    ClsPriceBandArray bands;
    ASSERT_TRUE(bands.Load(ClsDataCondition(), ""));
    ASSERT_EQ(bands.GetCount(), 1u);
    EXPECT_TRUE(bands[0]->items.IsEmpty());   // an array holds the bands alone
}

// Runs every step on empty tables and compares the outcome with the definitions the code is built
// for. It manages its own database because it repeats single steps afterwards.
TEST(CommerceUpgradeTest, FreshTablesAreTheFinalOnesWithTheTwoSeededSubscribables)
{
    TestDatabase db;
    LogCapture log;
    db.Run("PRAGMA synchronous = OFF");
    CreateSongs(db);
    id_subscribable_legacy_songs = 0;
    ASSERT_TRUE(UpgradeCommerce(0, 69));
    // Each pair is a table name and the text SQLite keeps for it in sqlite_master. The comparison
    // is exact, spaces included, so even a reworded step with the same meaning needs a change
    // here.
    const char* const expected[][2] = {
        {"Countries", "CREATE TABLE Countries (id INTEGER PRIMARY KEY,name TEXT NOT NULL,idDefaultCurrency INTEGER "
                      "NOT NULL,FOREIGN KEY(idDefaultCurrency) REFERENCES Currencies(id))"},
        {"Currencies", "CREATE TABLE Currencies (id INTEGER PRIMARY KEY,name TEXT NOT NULL,format TEXT NOT NULL, "
                       "code TEXT NOT NULL default '')"},
        {"Plans", "CREATE TABLE Plans (id INTEGER PRIMARY KEY,idSubscribable INTEGER NOT NULL,idCurrency INTEGER NOT "
                  "NULL,interval TEXT NOT NULL,dbAmount REAL NOT NULL,stripeCode TEXT NOT NULL,FOREIGN "
                  "KEY(idSubscribable) REFERENCES Subscribables(id),FOREIGN KEY(idCurrency) REFERENCES "
                  "Currencies(id))"},
        {"PriceBandItems", "CREATE TABLE PriceBandItems (id INTEGER PRIMARY KEY,idPriceBand INTEGER NOT "
                           "NULL,idCurrency INTEGER NOT NULL,idSubscribable INTEGER NOT NULL,dbAmount REAL NOT "
                           "NULL,FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id),FOREIGN KEY(idCurrency) "
                           "REFERENCES Currencies(id),FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id))"},
        {"PriceBands", "CREATE TABLE PriceBands (id INTEGER PRIMARY KEY,name TEXT NOT NULL)"},
        {"ProductItems", "CREATE TABLE ProductItems (id INTEGER PRIMARY KEY,idProduct INTEGER NOT NULL,idSong "
                         "INTEGER NOT NULL,FOREIGN KEY(idProduct) REFERENCES Products(id),FOREIGN KEY(idSong) "
                         "REFERENCES Songs(id))"},
        {"Products", "CREATE TABLE Products (id INTEGER PRIMARY KEY,name TEXT NOT NULL,appleCode TEXT NOT "
                     "NULL,stripeCode TEXT NOT NULL,idPriceBand INTEGER NOT NULL,FOREIGN KEY(idPriceBand) "
                     "REFERENCES PriceBands(id))"},
        {"Subscribables", "CREATE TABLE Subscribables (id INTEGER PRIMARY KEY,name TEXT NOT NULL,stripeCode TEXT "
                          "NOT NULL,bits INTEGER NOT NULL)"},
        {"Subscriptions", "CREATE TABLE Subscriptions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,idPlan "
                          "INTEGER NOT NULL,stripeCode TEXT NOT NULL,status INTEGER NOT NULL,validUntil REAL NOT "
                          "NULL,FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idPlan) REFERENCES Plans(id))"},
        {"TransactionItems",
         "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,idUser INTEGER NOT "
         "NULL,idProduct INTEGER NULL,idSubscribable INTEGER NULL,idPlan INTEGER NULL,externalID TEXT NOT "
         "NULL,idCurrency INTEGER NOT NULL,amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,FOREIGN "
         "KEY(idTransaction) REFERENCES Transactions(id),FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN "
         "KEY(idProduct) REFERENCES Products(id),FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),FOREIGN "
         "KEY(idPlan) REFERENCES Plans(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"},
        {"Transactions",
         "CREATE TABLE Transactions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,externalSource INTEGER NOT "
         "NULL,externalID STRING NOT NULL,idOrder INTEGER NULL,idGrossCurrency INTEGER NOT NULL,grossAmount REAL NOT "
         "NULL,idNetCurrency INTEGER NOT NULL,netAmount REAL NOT NULL,datetime REAL NOT NULL,FOREIGN KEY(idUser) "
         "REFERENCES Users(id),FOREIGN KEY(idGrossCurrency) REFERENCES Currencies(id),FOREIGN KEY(idNetCurrency) "
         "REFERENCES Currencies(id))"},
    };
    for (const auto& table : expected) {
        std::string sql = std::string("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '") + table[0] + "'";
        EXPECT_EQ(Column(sql.c_str()), table[1]);
    }
    // Steps that rebuild a table go through a temporary one, and none of those may be left behind.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'Temp%'"), 0);

    // Seeded once, found again when the step runs a second time (in this run or a later one).
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Subscribables WHERE name = 'Legacy Songs'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Subscribables WHERE name = 'Free Songs'"), 1);
    const long long legacy = id_subscribable_legacy_songs;
    EXPECT_EQ(legacy, Count("SELECT id FROM Subscribables WHERE name = 'Legacy Songs'"));
    // The step first runs again with the id still remembered, then with it cleared to 0. Both
    // times it must find the rows by name: the id is the same and the count stays 2.
    ASSERT_TRUE(ClsSubscribable::Upgrade(63, 64));
    id_subscribable_legacy_songs = 0;
    ASSERT_TRUE(ClsSubscribable::Upgrade(63, 64));
    EXPECT_EQ(id_subscribable_legacy_songs, legacy);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Subscribables"), 2);
}

// Stops at the versions where a table still has its old columns, stores rows in that form and then
// upgrades on, so that the conversions work on real data. The inserts give no column names for
// most tables and therefore fit just the version at which they stand.
TEST(CommerceUpgradeTest, StoredPurchasesAndPricesSurviveEveryStep)
{
    TestDatabase db;
    LogCapture log;
    db.Run("PRAGMA synchronous = OFF");
    CreateSongs(db);
    id_subscribable_legacy_songs = 0;
    // At version 18 currencies have no code, price band items no subscribable and products a
    // single code, as the inserts below show.
    ASSERT_TRUE(UpgradeCommerce(0, 18));
    db.Run("INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeToken) "
           "VALUES (5, 'ann@example.org', '', '', 'Ann', NULL, NULL, '')");
    db.Run("INSERT INTO Currencies VALUES (1, 'Pound', '£%.2f')");
    db.Run("INSERT INTO PriceBands VALUES (1, 'Standard')");
    db.Run("INSERT INTO PriceBandItems VALUES (31, 1, 1, 0.99)");
    db.Run("INSERT INTO Products VALUES (41, 'Amazing Grace', 'com.ag', 1)");
    db.Run("INSERT INTO ProductItems VALUES (51, 41, 101)");
    // Before version 27 a purchase without a time holds 0.
    db.Run("INSERT INTO Transactions VALUES (61, 5, 'tok_1', 1, 0.99, 0), (62, 5, 'tok_2', 1, 1.5, 44197.5)");
    ASSERT_TRUE(UpgradeCommerce(18, 19));
    db.Run("INSERT INTO TransactionItems VALUES (71, 61, 5, 41), (72, 62, 5, 41)");
    ASSERT_TRUE(UpgradeCommerce(19, 47));
    // The row has three values because the bits column does not exist at version 47. The check for
    // "3" further down is the value a later step gives to existing rows.
    db.Run("INSERT INTO Subscribables VALUES (5, 'Hymns', 'prod_h')");
    ASSERT_TRUE(UpgradeCommerce(47, 64));
    // A later run resumes at version 64 without the id it found for "Legacy Songs".
    const long long legacy = id_subscribable_legacy_songs;
    id_subscribable_legacy_songs = 0;
    ASSERT_TRUE(UpgradeCommerce(64, 69));
    EXPECT_EQ(id_subscribable_legacy_songs, legacy);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'Temp%'"), 0);

    EXPECT_EQ(Column("SELECT bits FROM Subscribables WHERE id = 5"), "3");
    // Joining both columns with a bar checks them in one go: the old single code has become the
    // Apple code, and the new column is empty.
    EXPECT_EQ(Column("SELECT appleCode || '|' || stripeCode FROM Products WHERE id = 41"), "com.ag|");
    std::string legacyText = std::to_string(legacy);
    // The price had no subscribable when it was stored, so the step assigns it to "Legacy Songs".
    EXPECT_EQ(Column("SELECT idSubscribable FROM PriceBandItems WHERE id = 31"), legacyText);
    // A stored time of 0 is replaced by this fixed date, while transaction 62, which had a time,
    // keeps it.
    EXPECT_EQ(Column("SELECT datetime FROM Transactions WHERE id = 61"), "2017-10-01 00:00:00");

    // Transactions load for the signed-in user alone, so without this the set would be empty.
    SignIn(5);
    ClsTransactionSet transactions;
    ASSERT_TRUE(transactions.Load(ClsDataCondition()));
    ASSERT_EQ(transactions.GetCount(), 2u);
    const ClsTransaction& old = *transactions.Lookup(62)->m_value;
    EXPECT_EQ(old.externalSource, 1);
    EXPECT_EQ(Text(old.externalID), "");
    EXPECT_EQ(old.idGrossCurrency, 1);
    // The old row had one amount and one currency. They become the gross values, and the net
    // currency is filled with the same one.
    EXPECT_DOUBLE_EQ(old.grossAmount, 1.5);
    EXPECT_EQ(old.idNetCurrency, 1);
    EXPECT_EQ(old.idOrder, 0);
    // The old value 44197.5 counts days from 1899-12-30: 44197 is 2021-01-01 and the half day
    // makes it noon.
    EXPECT_EQ(old.datetime, ClsDateTime(2021, 1, 1, 12, 0, 0));
    ASSERT_EQ(old.items.GetCount(), 1u);
    const ClsTransactionItem& item = *old.items.GetHead()->m_value;
    EXPECT_EQ(item.m_id, 72);
    EXPECT_EQ(item.idProduct, 41);
    EXPECT_EQ(item.idSubscribable, legacy);
    EXPECT_EQ(item.idPlan, 0);
    EXPECT_EQ(item.idCurrency, 1);
    // The old item had no amount, so it comes from product 41 by way of its band 1 and price item
    // 31, which says 0.99. It is not the 1.5 of the transaction.
    EXPECT_DOUBLE_EQ(item.amount, 0.99);   // the band's price of a purchase through the payment service
    EXPECT_DOUBLE_EQ(item.fxRate, 1.0);
    EXPECT_EQ(item.datetime, old.datetime);
    // There is no fixture here to end the session, so the test does it itself.
    ClsSession::SetCurrentSession(ClsSession());
}

TEST(CommerceUpgradeTest, PriceItemsStepWithoutLegacySongsFailsAndChangesNothing)
{
    TestDatabase db;
    LogCapture log;
    db.Run("PRAGMA synchronous = OFF");
    CreateSongs(db);
    id_subscribable_legacy_songs = 0;
    // Version 65 is the last one before the price items are rebuilt with a subscribable, so the
    // step can be run alone below.
    ASSERT_TRUE(UpgradeCommerce(0, 65));
    db.Run("DELETE FROM Subscribables WHERE name = 'Legacy Songs'");
    // The row and the remembered id must both be gone; with the id left in place the step would
    // have no need to look for the row.
    id_subscribable_legacy_songs = 0;
    std::string before = Column("SELECT sql FROM sqlite_master WHERE name = 'PriceBandItems'");
    EXPECT_FALSE(ClsPriceBandItem::Upgrade(65, 66));
    EXPECT_TRUE(log.Contains("Legacy Songs"));
    // The same definition as before shows that the old table was neither replaced nor altered, and
    // the count below that no half-built copy remains.
    EXPECT_EQ(Column("SELECT sql FROM sqlite_master WHERE name = 'PriceBandItems'"), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'Temp%'"), 0);
}
