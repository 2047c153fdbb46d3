// Currency groups (see currencyGroup.h).
#include "currencyGroup.h"

#include "dataObject.h"

// Creates the currency group tables in schema step 39 to 40 and puts the currencies known by then
// into one unnamed group.
bool ClsCurrencyGroup::Upgrade(long from, long to)
{
    if (from != 39 || to != 40)
        return true;
    // The first row of the new table gets id 1, which the item step relies on.
    return ClsDataExecute({"CREATE TABLE CurrencyGroups (id INTEGER PRIMARY KEY,name TEXT NOT NULL)",
                           "INSERT INTO CurrencyGroups(name) VALUES('')"});
}

bool ClsCurrencyGroupItem::Upgrade(long from, long to)
{
    if (from != 39 || to != 40)
        return true;
    // Needs the group row to exist already, because idCurrencyGroup refers to it.
    return ClsDataExecute({"CREATE TABLE CurrencyGroupItems (id INTEGER PRIMARY KEY,idCurrencyGroup INTEGER NOT NULL,"
                           "idCurrency INTEGER NOT NULL,FOREIGN KEY(idCurrencyGroup) REFERENCES CurrencyGroups(id),"
                           "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
                           "INSERT INTO CurrencyGroupItems (idCurrencyGroup, idCurrency) SELECT 1, id FROM Currencies;"});
}
