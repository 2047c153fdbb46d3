// Products and their items: storage, JSON, loads and the schema steps of Products and ProductItems
// (see product.h).
#include "product.h"

#include "session.h"

// Stores products and the songs each one contains, and loads them with the directory of each song.
// That directory belongs to the Songs table, so it is missing from the item's column table and is
// handled by hand in JSON, comparison and loading. A product and its items are written, deleted
// and compared as a family joined by idProduct. For a set, ProcessFilterParameters must run before
// Load, because it leaves a flag that Load turns into a restriction to the user's own products.
const ClsDataTable<ClsProductItem> ClsProductItem::s_table("ProductItems", {
    {"idProduct", &ClsProductItem::idProduct},
    {"idSong", &ClsProductItem::idSong},
});

const ClsDataTable<ClsProduct> ClsProduct::s_table("Products", {
    {"name", &ClsProduct::name},
    {"appleCode", &ClsProduct::appleCode},
    {"stripeCode", &ClsProduct::stripeCode},
    {"idPriceBand", &ClsProduct::idPriceBand},
});

// ---- items ----

bool ClsProductItem::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // The base class knows only the fields in s_table, so the directory has to be read here, and
    // written in ToJson, to survive an exchange.
    RetrieveJsonString(directory, json["directory"]);
    return true;
}

bool ClsProductItem::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    json["directory"] = CreateJsonString(directory);
    return true;
}

bool ClsProductItem::operator!=(const ClsProductItem& other) const
{
    // Two items with the same product and song still differ when the song's directory does.
    return ClsDataObject::operator!=(other) || directory != other.directory;
}

bool ClsProductItem::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"idProduct", ClsFilterForm::eEquals},
                                            {"idSong", ClsFilterForm::eEquals}});
}

bool ClsProductItemSet::Load(const ClsDataCondition& where)
{
    // The condition names ProductItems' columns ("id" among them), so it selects ids from that table alone
    // rather than from the join, where "id" would be ambiguous.
    ClsDataCondition items =
        where.IsEmpty() ? where : where.Within("ProductItems.id IN (SELECT id FROM ProductItems WHERE %s)");
    // The column order is fixed by the reads below: ReadRow takes the id and the s_table fields
    // from column 0 on, and the directory is column 3. A new field in s_table needs its column
    // before Songs.directory and moves that index. Being an inner join, this leaves out items
    // without a matching song.
    ClsString sql("SELECT ProductItems.id, ProductItems.idProduct, ProductItems.idSong, Songs.directory FROM "
                  "ProductItems, Songs WHERE ProductItems.idSong = Songs.id");
    if (!items.IsEmpty()) {
        // The join already opened the WHERE clause, so the condition is appended with AND. For
        // "idProduct = 4" this adds "ProductItems.id IN (SELECT id FROM ProductItems WHERE
        // idProduct = 4)".
        sql += " AND ";
        sql += items.GetText();
    }
    ClsRecordset recordset;
    if (!recordset.Prepare(sql) || !items.Bind(recordset, 0))
        return false;
    while (recordset.GetNextRow(true)) {
        ClsPointer<ClsProductItem> item(new ClsProductItem);
        item->ReadRow(recordset, 0);
        recordset.GetColumn(3, item->directory);
        Add(item);
    }
    // The loop ends after the last row and also on an error; the error code tells the two apart.
    // Items added before an error stay in the set.
    return recordset.GetLastErrorCode() == 0;
}

bool ClsProductItem::Upgrade(long from, long to)
{
    if (to != from + 1 || from != 0)
        return true;
    return ClsDataExecute({"CREATE TABLE ProductItems (id INTEGER PRIMARY KEY,idProduct INTEGER NOT NULL,"
                           "idSong INTEGER NOT NULL,FOREIGN KEY(idProduct) REFERENCES Products(id),"
                           "FOREIGN KEY(idSong) REFERENCES Songs(id))"});
}

// ---- products ----

bool ClsProduct::Insert()
{
    // The row goes first because the items need its id, which the second function reads only when
    // it is called for an item.
    return ClsDataInsertFamily([&] { return ClsDataObject::Insert(); }, items,
                               [&](ClsProductItem& item) { item.idProduct = m_id; });
}

bool ClsProduct::Delete() { return ClsDataDeleteFamily("Products", "ProductItems", "idProduct", m_id); }

bool ClsProduct::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    items.FromJson(json["items"]);
    return true;
}

bool ClsProduct::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    // Repeats appleCode under a second key; FromJson has no matching read for it.
    json["code"] = CreateJsonString(appleCode);
    json["items"] = items.ToJson();
    return true;
}

bool ClsProduct::operator!=(const ClsProduct& other) const
{
    return ClsDataObject::operator!=(other) || ClsDataRecords::SetsDiffer<ClsProductItem>(items, other.items);
}

bool ClsProduct::SyncChildren(const ClsProduct& other) { return items.Sync(other.items, eSyncAll); }

bool ClsProduct::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters,
                               {{"id", ClsFilterForm::eEquals},
                                {"name", ClsFilterForm::eContains},
                                {"appleCode", ClsFilterForm::eContains},
                                {"stripeCode", ClsFilterForm::eContains},
                                {"idPriceBand", ClsFilterForm::eEquals}},
                               true);
}

bool ClsProductSet::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition&)
{
    // The condition is left alone and the wish is kept in m_purchasedOnly. Only the exact value
    // "true" sets it, so "purchased=1" has no effect, and nothing here clears it again.
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.name == "purchased" && node->m_value.value == "true")
            m_purchasedOnly = true;
    }
    return true;
}

bool ClsProductSet::Load(const ClsDataCondition& where)
{
    ClsDataCondition products = where;
    if (m_purchasedOnly) {
        ClsString own;
        // Selects what the user has transactions for, plus the products of price band 1 whether
        // bought or not. If the user's transaction items name products 3 and 5 and product 8 is in
        // band 1, the result is 3, 5 and 8. A current session must exist, as its idUser is read
        // without a test.
        own.Format("id IN (SELECT idProduct FROM TransactionItems WHERE idUser = %lld UNION "
                   "SELECT id FROM Products WHERE idPriceBand = 1)",
                   ClsSession::GetCurrentSession()->idUser);
        products = where.Restrict(own);
    }
    if (!ClsDataObjectSet::Load(products))
        return false;
    ClsProductItemSet loaded;
    // Uses the narrowed condition rather than where, so with the purchased filter the items are
    // limited to the same products. The nesting makes "id" mean the product's id and not the
    // item's.
    if (!loaded.Load(products.IsEmpty() ? products : products.Within("idProduct IN (SELECT id FROM Products WHERE %s)")))
        return false;
    // Items of products that are not in this set are dropped.
    for (auto* node = loaded.GetFirst(); node != nullptr; loaded.GetNext(node)) {
        // Items arrive in one set for all products and are shared out by idProduct.
        if (auto* parent = Lookup(node->m_value->idProduct))
            parent->m_value->items.Add(node->m_value);
    }
    return true;
}

bool ClsProduct::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    switch (from) {
    case 0:
        return ClsDataExecute({"CREATE TABLE Products (id INTEGER PRIMARY KEY,name TEXT NOT NULL,code TEXT NOT NULL,"
                               "idPriceBand INTEGER NOT NULL,FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id))"});
    case 46:
        // The Apple code keeps its value under its new name; the payment service's code starts empty.
        return ClsDataRebuildTable("Products", "TempProducts",
                                   "CREATE TABLE Products (id INTEGER PRIMARY KEY,name TEXT NOT NULL,"
                                   "appleCode TEXT NOT NULL,stripeCode TEXT NOT NULL,idPriceBand INTEGER NOT NULL,"
                                   "FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id))",
                                   "INSERT INTO Products (id, name, appleCode, stripeCode, idPriceBand) "
                                   "SELECT id, name, code, '', idPriceBand FROM TempProducts");
    default:
        return true;
    }
}
