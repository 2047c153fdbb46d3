// Price bands with their items, currencies and countries: storage, JSON, loads and schema steps (see
// price.h).
#include "price.h"

#include "subscription.h"

// Stores price bands with their amounts, and the currencies and countries those amounts and
// defaults refer to. The tables here tie fields to columns for the base class, so the methods
// below add only what a single row can't cover. A band is a family: inserts, deletes, JSON,
// comparison and loads treat the row and its items together, joined by idPriceBand. The Upgrade
// methods build the tables one version at a time, and the steps from 64 and 65 move the
// subscribable from the band to its items.
const ClsDataTable<ClsPriceBandItem> ClsPriceBandItem::s_table("PriceBandItems", {
    {"idPriceBand", &ClsPriceBandItem::idPriceBand},
    {"idCurrency", &ClsPriceBandItem::idCurrency},
    {"idSubscribable", &ClsPriceBandItem::idSubscribable},
    {"dbAmount", &ClsPriceBandItem::dbAmount, 0, "amount"},
});

const ClsDataTable<ClsPriceBand> ClsPriceBand::s_table("PriceBands", {
    {"name", &ClsPriceBand::name},
});

const ClsDataTable<ClsCurrency> ClsCurrency::s_table("Currencies", {
    {"name", &ClsCurrency::name},
    {"format", &ClsCurrency::format},
    {"code", &ClsCurrency::code},
});

const ClsDataTable<ClsCountry> ClsCountry::s_table("Countries", {
    {"name", &ClsCountry::name},
    {"idDefaultCurrency", &ClsCountry::idDefaultCurrency},
});

// ---- price band items ----

bool ClsPriceBandItem::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"idPriceBand", ClsFilterForm::eEquals},
                                            {"idCurrency", ClsFilterForm::eEquals},
                                            {"idSubscribable", ClsFilterForm::eEquals}});
}

// Handles exactly one version step per call. Upgrade(65, 66) rebuilds the table, Upgrade(64, 65)
// reaches the default and changes nothing, and Upgrade(0, 66) is no single step, so it returns
// true without touching the database. A new table starts without idSubscribable and gains it at
// step 65.
bool ClsPriceBandItem::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    switch (from) {
    case 0:
        return ClsDataExecute({"CREATE TABLE PriceBandItems (id INTEGER PRIMARY KEY,idPriceBand INTEGER NOT NULL,"
                               "idCurrency INTEGER NOT NULL,dbAmount REAL NOT NULL,"
                               "FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id),"
                               "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
    case 65: {
        // Every amount stored so far is a price of the songs sold before subscriptions. The group is looked
        // up before anything changes, so a database without it is left as it was.
        long long legacySongs = ClsSubscribable::LegacySongsId();
        if (legacySongs == 0) {
            Trace("Error: there is no subscribable named Legacy Songs\n");
            return false;
        }
        ClsString copy;
        // The id is written into the select list as a constant, so each copied row gets the same
        // subscribable. With legacySongs 7, the row (3, 2, 1, 9.99) becomes (3, 2, 1, 7, 9.99).
        // Row ids are kept.
        copy.Format("INSERT INTO PriceBandItems (id, idPriceBand, idCurrency, idSubscribable, dbAmount) "
                    "SELECT id, idPriceBand, idCurrency, %lld, dbAmount FROM TempPriceBandItems",
                    legacySongs);
        // The new table declares a foreign key to Subscribables, and the copy reads the old rows
        // under the temporary name, so both names here must match the ones in the copy statement.
        return ClsDataRebuildTable("PriceBandItems", "TempPriceBandItems",
                                   "CREATE TABLE PriceBandItems (id INTEGER PRIMARY KEY,idPriceBand INTEGER NOT NULL,"
                                   "idCurrency INTEGER NOT NULL,idSubscribable INTEGER NOT NULL,"
                                   "dbAmount REAL NOT NULL,FOREIGN KEY(idPriceBand) REFERENCES PriceBands(id),"
                                   "FOREIGN KEY(idCurrency) REFERENCES Currencies(id),"
                                   "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id))",
                                   copy);
    }
    default:
        return true;
    }
}

// ---- price bands ----

bool ClsPriceBand::Insert()
{
    // The call is qualified because a plain Insert() would come back to this override. The second
    // function reads m_id when it runs, not when it is built, so items receive the id that the
    // row's insert produced.
    return ClsDataInsertFamily([&] { return ClsDataObject::Insert(); }, items,
                               [&](ClsPriceBandItem& item) { item.idPriceBand = m_id; });
}

// Works from table names and m_id, not from the items member, so the stored items go even when
// this object was never loaded with them. They must go first because they reference the band's
// row.
bool ClsPriceBand::Delete() { return ClsDataDeleteFamily("PriceBands", "PriceBandItems", "idPriceBand", m_id); }

bool ClsPriceBand::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // The result isn't passed on: true means that the band's own fields were read, and says
    // nothing about the items.
    items.FromJson(json["items"]);
    return true;
}

bool ClsPriceBand::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    json["items"] = items.ToJson();
    return true;
}

bool ClsPriceBand::operator!=(const ClsPriceBand& other) const
{
    // The items are compared only when the rows are equal, so one changed amount is enough to make
    // two otherwise equal bands differ.
    return ClsDataObject::operator!=(other) || ClsDataRecords::SetsDiffer<ClsPriceBandItem>(items, other.items);
}

bool ClsPriceBand::SyncChildren(const ClsPriceBand& other) { return items.Sync(other.items, eSyncAll); }

bool ClsPriceBand::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"name", ClsFilterForm::eContains}});
}

bool ClsPriceBandSet::Load(const ClsDataCondition& where)
{
    if (!ClsDataObjectSet::Load(where))
        return false;
    ClsPriceBandItemSet loaded;
    // The condition names columns of PriceBands, so it is nested to keep its meaning. "id = 5"
    // becomes "idPriceBand IN (SELECT id FROM PriceBands WHERE id = 5)"; used directly it would
    // pick the item with id 5. An empty condition stays as it is, since a WHERE with nothing after
    // it is not valid SQL.
    if (!loaded.Load(where.IsEmpty() ? where : where.Within("idPriceBand IN (SELECT id FROM PriceBands WHERE %s)")))
        return false;
    // Items of bands that are not in this set are dropped.
    for (auto* node = loaded.GetFirst(); node != nullptr; loaded.GetNext(node)) {
        // One query fetches the items of all selected bands, and this lookup by band id hands each
        // to its owner.
        if (auto* parent = Lookup(node->m_value->idPriceBand))
            parent->m_value->items.Add(node->m_value);
    }
    return true;
}

bool ClsPriceBand::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    // Shared by steps 0 and 65, because the latter brings the table back to the form it had at
    // first.
    const char* const finalTable = "CREATE TABLE PriceBands (id INTEGER PRIMARY KEY,name TEXT NOT NULL)";
    switch (from) {
    case 0:
        return ClsDataExecute({finalTable});
    case 64: {
        // For one version bands named their subscribable; the next step takes it to the items instead.
        ClsString copy;
        copy.Format("INSERT INTO PriceBands (id, idSubscribable, name) SELECT id, %lld, name FROM TempPriceBands",
                    ClsSubscribable::LegacySongsId());
        return ClsDataRebuildTable("PriceBands", "TempPriceBands",
                                   "CREATE TABLE PriceBands (id INTEGER PRIMARY KEY,idSubscribable INTEGER NOT NULL,"
                                   "name TEXT NOT NULL,FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id))",
                                   copy);
    }
    case 65:
        // Leaving idSubscribable out of the column list drops its values. The ids are copied, so
        // rows that point to a band through idPriceBand still find it.
        return ClsDataRebuildTable("PriceBands", "TempPriceBands", finalTable,
                                   "INSERT INTO PriceBands (id, name) SELECT id, name FROM TempPriceBands");
    default:
        return true;
    }
}

// ---- currencies and countries ----

bool ClsCurrency::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"name", ClsFilterForm::eContains},
                                            {"code", ClsFilterForm::eContains}});
}

bool ClsCurrency::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    switch (from) {
    case 0:
        return ClsDataExecute({"CREATE TABLE Currencies (id INTEGER PRIMARY KEY,name TEXT NOT NULL,format TEXT NOT NULL)"});
    case 23:
        // The default is needed because the column is NOT NULL and existing rows must get a value:
        // they hold an empty code until one is stored.
        return ClsDataExecute({"ALTER TABLE Currencies ADD code TEXT NOT NULL default ''"});
    default:
        return true;
    }
}

bool ClsCountry::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"name", ClsFilterForm::eContains}});
}

bool ClsCountry::Upgrade(long from, long to)
{
    // Creating the table is the single step here; other version pairs succeed without a statement.
    if (to != from + 1 || from != 0)
        return true;
    return ClsDataExecute({"CREATE TABLE Countries (id INTEGER PRIMARY KEY,name TEXT NOT NULL,idDefaultCurrency "
                           "INTEGER NOT NULL,FOREIGN KEY(idDefaultCurrency) REFERENCES Currencies(id))"});
}
