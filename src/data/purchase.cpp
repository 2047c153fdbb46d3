// Purchases and their items: storage, JSON, the current user's loads and the schema steps of
// Transactions and TransactionItems (see purchase.h).
#include "purchase.h"

#include "session.h"
#include "subscription.h"

// Maps transactions and their items to rows and JSON, keeps user-facing loads and filters to the
// session's user, and carries both tables from one schema version to the next. A transaction holds
// its items in a list, and its insert, update, delete and comparison take in the row and that list
// together. Loading a set runs one statement for the transactions and a second for the items, then
// joins the two in memory by transaction id. The user is read from the current session at the
// moment of the call, so the session must be set before loading, filtering or converting JSON.
const ClsDataTable<ClsTransactionItem> ClsTransactionItem::s_table("TransactionItems", {
    {"idTransaction", &ClsTransactionItem::idTransaction},
    {"idUser", &ClsTransactionItem::idUser},
    {"idProduct", &ClsTransactionItem::idProduct, eFieldNullable},
    {"idSubscribable", &ClsTransactionItem::idSubscribable, eFieldNullable},
    {"idPlan", &ClsTransactionItem::idPlan, eFieldNullable},
    {"externalID", &ClsTransactionItem::externalID},
    {"idCurrency", &ClsTransactionItem::idCurrency},
    {"amount", &ClsTransactionItem::amount},
    {"fxRate", &ClsTransactionItem::fxRate},
    {"datetime", &ClsTransactionItem::datetime},
});

// Rows are read and written by these column names, so they must match the table as the newest
// schema step leaves it; idOrder, for one, exists only from step 56 on.
const ClsDataTable<ClsTransaction> ClsTransaction::s_table("Transactions", {
    {"idUser", &ClsTransaction::idUser},
    {"externalSource", &ClsTransaction::externalSource},
    {"externalID", &ClsTransaction::externalID},
    {"idOrder", &ClsTransaction::idOrder, eFieldNullable},
    {"idGrossCurrency", &ClsTransaction::idGrossCurrency},
    {"grossAmount", &ClsTransaction::grossAmount},
    {"idNetCurrency", &ClsTransaction::idNetCurrency},
    {"netAmount", &ClsTransaction::netAmount},
    {"datetime", &ClsTransaction::datetime},
});

namespace {

// The current user's rows, and of them those that satisfy where.
ClsDataCondition OwnRows(const ClsDataCondition& where)
{
    // For user 7 this gives "idUser = 7". The caller's condition is left as it is and a narrowed
    // one is returned; a where of "id = 5" then finds row 5 only if user 7 owns it.
    ClsString own;
    own.Format("idUser = %lld", CurrentUserId());
    return where.Restrict(own);
}

// Unlike OwnRows, this changes the caller's condition in place. The user restriction goes in ahead
// of the request's parameters, so a request without parameters is still limited to the user's own
// rows.
bool OwnFilter(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where,
               std::initializer_list<ClsDataFilter> filters)
{
    ClsString own;
    own.Format("idUser = %lld", CurrentUserId());
    where.And(own);
    // Only the keys named in filters are offered to the request; a new filter key has to be added
    // to the caller's list.
    return where.AndParameters(parameters, filters);
}

} // namespace

// ---- items ----

bool ClsTransactionItem::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // Must follow the base call, which fills the table's fields from the JSON, idUser among them;
    // set any earlier, the value could be replaced by the sender's.
    idUser = CurrentUserId();
    return true;
}

bool ClsTransactionItem::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    // Replaces what the base call wrote from the field: an item with idUser 9, written while user
    // 7 is signed in, carries 7.
    json["idUser"] = CreateJsonId(CurrentUserId());
    return true;
}

bool ClsTransactionItem::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    // A request by user 7 with idTransaction=12 has to satisfy both conditions, so it finds
    // nothing when transaction 12's items belong to someone else.
    return OwnFilter(parameters, where, {{"id", ClsFilterForm::eEquals}, {"idTransaction", ClsFilterForm::eEquals}});
}

bool ClsTransactionItemSet::Load(const ClsDataCondition& where)
{
    // The restriction is applied here even if the condition came through ProcessFilterParameters
    // and holds it already; repeating it does not change the result. Code that needs other users'
    // items has to call the base Load by name, as LoadAll does.
    return ClsDataObjectSet::Load(OwnRows(where));
}

bool ClsTransactionItemList::Load(const ClsDataCondition& where, const ClsString& order)
{
    return ClsDataObjectList::Load(OwnRows(where), order);
}

// ---- transactions ----

bool ClsTransaction::Insert()
{
    // When no transaction can be begun, nothing has been written and there is nothing to end. Once
    // begun, it is ended on success and failure alike, because InsertInternal's result is handed
    // straight to ClsDataEndTransaction.
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    return ClsDataEndTransaction(InsertInternal());
}

bool ClsTransaction::InsertInternal()
{
    // Replaces any time the caller or the JSON had set. It has to come before InsertRow, which
    // writes it, and before the items, which may take it over.
    datetime = ClsDateTime::GetSystemDateTime();
    if (!InsertRow(s_table.GetInsert(), "Failed to generate transaction id", "Failed to insert transaction"))
        return false;
    // The row goes first because the items need its new id, and their idTransaction is a foreign
    // key to it. Item records are shared between copies of a transaction, so the id and time set
    // here show in those copies too. An item's idUser, currency and amounts are not touched here;
    // the caller must have filled them in.
    bool inserted = items.ForEach([&](ClsTransactionItem& item) {
        item.idTransaction = m_id;
        // With the transaction stamped 12:00, an item without a time gets 12:00, while one that
        // already says 09:30 keeps it.
        if (item.datetime.IsNull())
            item.datetime = datetime;
        return item.Insert();
    });
    // The transaction's row is already written by now. Insert deals with that through its own
    // database transaction; whoever calls InsertInternal directly must hold one and end it as
    // failed.
    if (!inserted)
        m_error = "Failed to insert transaction item";
    return inserted;
}

bool ClsTransaction::Update() const
{
    // No new time is stamped, unlike on insert: the method is const, and datetime is written as it
    // stands.
    return UpdateWithItems(items, "Failed to update transaction", "Failed to update transaction item");
}

bool ClsTransaction::Delete()
{
    // Items go before the row because they refer to it by foreign key. The list in memory is what
    // is passed on, so the transaction should have been loaded with its items before it is
    // deleted.
    return DeleteWithItems(items, "Failed to delete transaction item", "Failed to delete transaction");
}

bool ClsTransaction::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    idUser = CurrentUserId();
    // The result is deliberately not part of the answer: a transaction whose items cannot be read
    // still counts as read, with an empty list.
    items.FromJson(json["items"]);
    return true;
}

bool ClsTransaction::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    json["idUser"] = CreateJsonId(CurrentUserId());
    json["items"] = items.ToJson();
    return true;
}

bool ClsTransaction::operator!=(const ClsTransaction& other) const
{
    // The base operator is named explicitly, as a plain != would call this one again without end.
    // The items are compared only when the rows are equal, and the same items in another order
    // count as a difference.
    return ClsDataObject::operator!=(other) || ClsDataRecords::ListsDiffer<ClsTransactionItem>(items, other.items);
}

bool ClsTransaction::SyncChildren(const ClsTransaction& other)
{
    // Adding and removing items happens here; Update by itself only rewrites the rows of items
    // already in the list.
    return items.Sync(other.items, eSyncAll);
}

bool ClsTransaction::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return OwnFilter(parameters, where, {{"id", ClsFilterForm::eEquals}});
}

bool ClsTransactionSet::Load(const ClsDataCondition& where)
{
    // One condition serves both statements, so the items are chosen by exactly the rule that chose
    // the transactions.
    ClsDataCondition own = OwnRows(where);
    if (!ClsDataObjectSet::Load(own))
        return false;
    ClsTransactionItemSet items;
    // Within puts the condition in place of %s. Inside the subquery id and idUser are columns of
    // Transactions; the item set's own Load then adds idUser once more, this time on
    // TransactionItems. An item therefore needs the user's id itself, not just a transaction of
    // that user. If this fails, the set already holds transactions without their items, so a
    // caller must not use it after false.
    if (!items.Load(own.Within("idTransaction IN (SELECT id FROM Transactions WHERE %s)")))
        return false;
    AdoptItems(items);
    return true;
}

bool ClsTransactionSet::LoadAll(const ClsDataCondition& where)
{
    if (!ClsDataObjectSet::Load(where))
        return false;
    ClsTransactionItemSet items;
    // An empty condition is passed on as it is, which loads all items; put into the subquery it
    // would leave a WHERE with nothing behind it. Load needs no such case, since its condition
    // always contains the user.
    const ClsDataCondition itemRows =
        where.IsEmpty() ? where : where.Within("idTransaction IN (SELECT id FROM Transactions WHERE %s)");
    // The base Load is named on purpose. The override in ClsTransactionItemSet would restrict the
    // items to the session's user and leave other users' transactions without theirs.
    if (!items.ClsDataObjectSet::Load(itemRows)) {
        m_error = "Failed to load transactions";
        return false;
    }
    AdoptItems(items);
    return true;
}

void ClsTransactionSet::AdoptItems(const ClsTransactionItemSet& items)
{
    // Items of transactions that are not in this set are dropped.
    for (auto* node = items.GetFirst(); node != nullptr; items.GetNext(node)) {
        // Items are appended without a check for ones already listed, so this is meant to run
        // once, right after the transactions were loaded.
        if (auto* parent = Lookup(node->m_value->idTransaction))
            parent->m_value->items.AddTail(node->m_value);
    }
}

// ---- schema steps ----

bool ClsTransaction::Upgrade(long from, long to)
{
    // Steps go one version at a time: from 30 to 31 runs case 30, while from 30 to 32 does nothing
    // and still returns true. The caller has to walk through each version in turn.
    if (to != from + 1)
        return true;
    // The table from version 31 to 56: two currencies and the purchase's source.
    const char* const sourced =
        "CREATE TABLE Transactions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,externalSource INTEGER NOT NULL,"
        "externalID STRING NOT NULL,idGrossCurrency INTEGER NOT NULL,grossAmount REAL NOT NULL,"
        "idNetCurrency INTEGER NOT NULL,netAmount REAL NOT NULL,datetime REAL NOT NULL,"
        "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idGrossCurrency) REFERENCES Currencies(id),"
        "FOREIGN KEY(idNetCurrency) REFERENCES Currencies(id))";
    // Case n takes the table from version n to n + 1. A database past a version does not run its
    // step again, so a change to the table needs a new case, not an edit of an old one.
    switch (from) {
    case 17:
        return ClsDataExecute({"CREATE TABLE Transactions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                               "sourceToken STRING NOT NULL,idCurrency INTEGER NOT NULL,amount REAL NOT NULL,"
                               "datetime REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
                               "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
    // This compares and writes day numbers, so it has to run before step 31 turns the column into
    // text.
    case 26:
        // Day 43009 is 2017-10-01.
        return ClsDataExecute({"UPDATE Transactions SET datetime = 43009 WHERE datetime = 0"});
    case 30:
        // The old single currency and amount become the gross ones. A row with currency 3 and
        // amount 4.99 ends up with gross 3 and 4.99, source 1, an empty externalID, and net
        // currency 1 with 0.0. The old sourceToken is not carried over.
        return ClsDataRebuildTable("Transactions", "TempTransactions", sourced,
                                   "INSERT INTO Transactions (id, idUser, externalSource, externalID, idGrossCurrency, "
                                   "grossAmount, idNetCurrency, netAmount, datetime) SELECT id, idUser, 1, '', "
                                   "idCurrency, amount, 1, 0.0, datetime FROM TempTransactions");
    case 31: {
        // Date-times stored as real days become date-time text.
        if (!ClsDataDaysToText("Transactions", "datetime"))
            return false;
        // The copy reads datetime2, which the conversion above supplies, so the order matters. The
        // new table has no such column, and its text becomes datetime. The table definition is the
        // one from step 30, as only the stored form of the time changes.
        return ClsDataRebuildTable("Transactions", "TempTransactions", sourced,
                                   "INSERT INTO Transactions (id, idUser, externalSource, externalID, idGrossCurrency, "
                                   "grossAmount, idNetCurrency, netAmount, datetime) SELECT id, idUser, "
                                   "externalSource, externalID, idGrossCurrency, grossAmount, idNetCurrency, "
                                   "netAmount, datetime2 FROM TempTransactions");
    }
    case 56:
        // Server and client tables have the same columns, so one INSERT serves both; only the
        // server's has the foreign key to Orders. Existing purchases get a NULL idOrder, which the
        // field shows as 0.
        return ClsDataRebuildTable(
            "Transactions", "TempTransactions",
            isServer() ? "CREATE TABLE Transactions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                         "externalSource INTEGER NOT NULL,externalID STRING NOT NULL,idOrder INTEGER NULL,"
                         "idGrossCurrency INTEGER NOT NULL,grossAmount REAL NOT NULL,idNetCurrency INTEGER NOT NULL,"
                         "netAmount REAL NOT NULL,datetime REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
                         "FOREIGN KEY(idOrder) REFERENCES Orders(id),"
                         "FOREIGN KEY(idGrossCurrency) REFERENCES Currencies(id),"
                         "FOREIGN KEY(idNetCurrency) REFERENCES Currencies(id))"
                       : "CREATE TABLE Transactions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                         "externalSource INTEGER NOT NULL,externalID STRING NOT NULL,idOrder INTEGER NULL,"
                         "idGrossCurrency INTEGER NOT NULL,grossAmount REAL NOT NULL,idNetCurrency INTEGER NOT NULL,"
                         "netAmount REAL NOT NULL,datetime REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
                         "FOREIGN KEY(idGrossCurrency) REFERENCES Currencies(id),"
                         "FOREIGN KEY(idNetCurrency) REFERENCES Currencies(id))",
            "INSERT INTO Transactions (id, idUser, externalSource, externalID, idOrder, idGrossCurrency, grossAmount, "
            "idNetCurrency, netAmount, datetime) SELECT id, idUser, externalSource, externalID, NULL, "
            "idGrossCurrency, grossAmount, idNetCurrency, netAmount, datetime FROM TempTransactions");
    default:
        return true;
    }
}

namespace {

// TransactionItems from version 65 on: the subscribable that a purchase counts for.
bool RebuildItemsWithSubscribables()
{
    long long legacySongs = ClsSubscribable::LegacySongsId();
    // Looked up before the table is touched, so a failure here leaves TransactionItems as it was.
    // The subscribables must therefore be stored before this step runs.
    if (legacySongs == 0) {
        Trace("Error: there is no subscribable named Legacy Songs\n");
        return false;
    }
    ClsString withProduct;
    withProduct.Format("INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, idSubscribable, idPlan, "
                       "externalID, idCurrency, amount, fxRate, datetime) SELECT id, idTransaction, idUser, idProduct, "
                       "%lld, idPlan, externalID, idCurrency, amount, fxRate, datetime FROM TempTransactionItems "
                       "WHERE idProduct IS NOT NULL",
                       legacySongs);
    // The two INSERTs split the old rows by whether idProduct is NULL, so each row is copied
    // exactly once. If the legacy subscribable has id 3, an item with a product gets
    // idSubscribable 3, and one without a product gets NULL.
    return ClsDataRebuildTable(
        "TransactionItems", "TempTransactionItems",
        "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,idUser INTEGER NOT NULL,"
        "idProduct INTEGER NULL,idSubscribable INTEGER NULL,idPlan INTEGER NULL,externalID TEXT NOT NULL,"
        "idCurrency INTEGER NOT NULL,amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
        "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),FOREIGN KEY(idUser) REFERENCES Users(id),"
        "FOREIGN KEY(idProduct) REFERENCES Products(id),FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),"
        "FOREIGN KEY(idPlan) REFERENCES Plans(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
        {"INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, idSubscribable, idPlan, externalID, "
         "idCurrency, amount, fxRate, datetime) SELECT id, idTransaction, idUser, idProduct, NULL, idPlan, externalID, "
         "idCurrency, amount, fxRate, datetime FROM TempTransactionItems WHERE idProduct IS NULL",
         withProduct});
}

} // namespace

bool ClsTransactionItem::Upgrade(long from, long to)
{
    // Same rule as for Transactions: anything but a single step up does nothing and succeeds.
    if (to != from + 1)
        return true;
    switch (from) {
    // Comes one version after Transactions is created, which the foreign key here refers to.
    case 18:
        return ClsDataExecute({"CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
                               "idUser INTEGER NOT NULL,idProduct INTEGER NOT NULL,"
                               "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),"
                               "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idProduct) REFERENCES Products(id))"});
    case 33:
        return ClsDataRebuildTable(
            "TransactionItems", "TempTransactionItems",
            "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
            "idUser INTEGER NOT NULL,idProduct INTEGER NOT NULL,externalID TEXT NOT NULL,"
            "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),FOREIGN KEY(idUser) REFERENCES Users(id),"
            "FOREIGN KEY(idProduct) REFERENCES Products(id))",
            "INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, externalID) "
            "SELECT id, idTransaction, idUser, idProduct, '' FROM TempTransactionItems");
    // Relies on step 30, which gave Transactions its idGrossCurrency and externalSource. For a
    // transaction of source 1 in currency 2, an item whose price band lists 9.99 for currency 2
    // gets amount 9.99; with source 2 it gets 0.0. The rate is 1.0 in both cases. The joins are
    // inner ones, so an item is matched through its transaction, its product and a price in that
    // currency.
    case 43:
        // Each item takes the currency and time of its transaction and, for a purchase through the payment
        // service, its product's price in that currency.
        return ClsDataRebuildTable(
            "TransactionItems", "TempTransactionItems",
            "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
            "idUser INTEGER NOT NULL,idProduct INTEGER NOT NULL,externalID TEXT NOT NULL,idCurrency INTEGER NOT NULL,"
            "amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
            "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),FOREIGN KEY(idUser) REFERENCES Users(id),"
            "FOREIGN KEY(idProduct) REFERENCES Products(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
            "INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, externalID, idCurrency, amount, "
            "fxRate, datetime) SELECT TempTransactionItems.id, TempTransactionItems.idTransaction, "
            "TempTransactionItems.idUser, TempTransactionItems.idProduct, TempTransactionItems.externalID, "
            "Transactions.idGrossCurrency, CASE WHEN Transactions.externalSource = 1 THEN PriceBandItems.dbAmount "
            "ELSE 0.0 END, 1.0, Transactions.datetime FROM TempTransactionItems JOIN Transactions ON "
            "Transactions.id = TempTransactionItems.idTransaction JOIN Products ON "
            "Products.id = TempTransactionItems.idProduct JOIN PriceBandItems ON "
            "PriceBandItems.idPriceBand = Products.idPriceBand AND "
            "PriceBandItems.idCurrency = Transactions.idGrossCurrency");
    case 46:
        // idProduct may be NULL from here on and idPlan is new, so an item can stand for a plan
        // instead of a product. Existing items keep their product and get no plan.
        return ClsDataRebuildTable(
            "TransactionItems", "TempTransactionItems",
            "CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction INTEGER NOT NULL,"
            "idUser INTEGER NOT NULL,idProduct INTEGER NULL,idPlan INTEGER NULL,externalID TEXT NOT NULL,"
            "idCurrency INTEGER NOT NULL,amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
            "FOREIGN KEY(idTransaction) REFERENCES Transactions(id),FOREIGN KEY(idUser) REFERENCES Users(id),"
            "FOREIGN KEY(idProduct) REFERENCES Products(id),FOREIGN KEY(idPlan) REFERENCES Plans(id),"
            "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
            "INSERT INTO TransactionItems (id, idTransaction, idUser, idProduct, idPlan, externalID, idCurrency, "
            "amount, fxRate, datetime) SELECT id, idTransaction, idUser, idProduct, NULL, externalID, idCurrency, "
            "amount, fxRate, datetime FROM TempTransactionItems");
    case 64:
        return RebuildItemsWithSubscribables();
    case 66:
        // Purchases of two retired groups count for the group that replaced them.
        if (isServer())
            return true;
        // Needs the idSubscribable column from step 64. Items with 12 or 14 now say 5; other
        // values, NULL included, stay as they are.
        return ClsDataExecute({"UPDATE TransactionItems SET idSubscribable = 5 WHERE idSubscribable = 12 OR "
                               "idSubscribable = 14"});
    default:
        return true;
    }
}
