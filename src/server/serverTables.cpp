// Schema steps of the server library's own tables (see serverTables.h).
#include "serverTables.h"

#include "upgrade.h"

namespace {

// One CREATE in the step from `step` to the next; every other step does nothing and succeeds.
bool CreateAt(long step, long from, long to, const char* create)
{
    // A single step counts only when both ends match. With step 35 the pair (35, 36) creates the
    // table, while (34, 35) and (35, 37) fall through as successes that change nothing.
    if (from != step || to != step + 1)
        return true;
    // The statement's own result is the answer, so a failed CREATE reaches the upgrade driver as
    // false instead of passing for a step that was not concerned.
    return ClsDataExecute({create});
}

} // namespace

bool ClsRoyalityBasis::Upgrade(long from, long to)
{
    // idParent refers to the same table and may be NULL, so bases form a tree whose roots have no
    // parent.
    return CreateAt(35, from, to,
                    "CREATE TABLE RoyalityBases (id INTEGER PRIMARY KEY,name STRING NOT NULL,"
                    "idParent INTEGER NULL,FOREIGN KEY(idParent) REFERENCES RoyalityBases(id))");
}

bool ClsRoyality::Upgrade(long from, long to)
{
    // The basis table comes from this same step, 35 to 36, which is why RegisterServerTables lists
    // ClsRoyalityBasis before this class. Currencies has to come from outside the server's tables.
    return CreateAt(35, from, to,
                    "CREATE TABLE Royalities (id INTEGER PRIMARY KEY,name TEXT NOT NULL,"
                    "idBasis INTEGER NOT NULL,idCurrency INTEGER NOT NULL,"
                    "FOREIGN KEY(idBasis) REFERENCES RoyalityBases(id),"
                    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))");
}

bool ClsRoyalityItem::Upgrade(long from, long to)
{
    // Once only single steps are left, `from` alone identifies the step and the switch can do
    // without `to`. A call such as (35, 40) would answer true and leave the table untouched, so
    // both changes below depend on being called step by step.
    if (to != from + 1)
        return true;
    switch (from) {
    case 35:
        // This is the table's form as of step 36, without currency groups. It has to stay that way
        // even though the newest form differs, because a new database also passes through step 39,
        // whose copy expects exactly these columns.
        return ClsDataExecute({"CREATE TABLE RoyalityItems (id INTEGER PRIMARY KEY,idRoyality INTEGER NOT NULL,"
                               "idSong INTEGER NULL,dateFrom STRING NULL,dateTo STRING NULL,factor REAL NOT NULL,"
                               "FOREIGN KEY(idRoyality) REFERENCES Royalities(id),"
                               "FOREIGN KEY(idSong) REFERENCES Songs(id))"});
    // idCurrencyGroup is NOT NULL and has no default, so old rows need a value while they are
    // copied. The SELECT puts the literal 1 in the sixth place, matching the sixth name of the
    // INSERT list; the two lists must stay in the same order. Row ids are carried over unchanged,
    // and the new reference holds only if CurrencyGroups has a row with id 1.
    case 39:
        // Items stored so far belong to the first currency group.
        return ClsDataRebuildTable(
            "RoyalityItems", "TempRoyalityItems",
            "CREATE TABLE RoyalityItems (id INTEGER PRIMARY KEY,idRoyality INTEGER NOT NULL,idSong INTEGER NULL,"
            "dateFrom STRING NULL,dateTo STRING NULL,idCurrencyGroup INTEGER NOT NULL,factor REAL NOT NULL,"
            "FOREIGN KEY(idRoyality) REFERENCES Royalities(id),FOREIGN KEY(idSong) REFERENCES Songs(id),"
            "FOREIGN KEY(idCurrencyGroup) REFERENCES CurrencyGroups(id))",
            "INSERT INTO RoyalityItems (id, idRoyality, idSong, dateFrom, dateTo, idCurrencyGroup, factor) "
            "SELECT id, idRoyality, idSong, dateFrom, dateTo, 1, factor FROM TempRoyalityItems");
    default:
        return true;
    }
}

bool ClsFXRate::Upgrade(long from, long to)
{
    // The INSERT names no columns, so its SELECT follows the column order of the CREATE before it;
    // moving a column means changing both. Currency 3, for example, becomes the row (3, 3, 3,
    // NULL, NULL, 1), a rate without date limits. Only currencies present when this step runs get
    // such a row.
    if (from != 35 || to != 36)
        return true;
    // Every currency converts to itself at 1, under the currency's own id.
    return ClsDataExecute({"CREATE TABLE FXRates (id INTEGER PRIMARY KEY,idCurrencyFrom INTEGER NOT NULL,"
                           "idCurrencyTo INTEGER NOT NULL,dateFrom TEXT NULL,dateTo TEXT NULL,factor FLOAT NOT NULL,"
                           "FOREIGN KEY(idCurrencyFrom) REFERENCES Currencies(id),"
                           "FOREIGN KEY(idCurrencyTo) REFERENCES Currencies(id))",
                           "INSERT INTO FXRates SELECT id, id, id, NULL, NULL, 1 FROM Currencies"});
}

bool ClsReportItem::Upgrade(long from, long to)
{
    // Outside server mode the step is a success without effect, so a database that is not the
    // server's never gains this table. Reports, which idReport refers to, is made in the same step
    // by ClsReport, registered just before.
    if (!isServer() || from != 34 || to != 35)
        return true;
    return ClsDataExecute({"CREATE TABLE ReportItems (id INTEGER PRIMARY KEY,idReport INTEGER NOT NULL,"
                           "name TEXT NOT NULL,value TEXT NOT NULL,FOREIGN KEY(idReport) REFERENCES Reports(id))"});
}

bool ClsReport::Upgrade(long from, long to)
{
    // Step 34 to 35 makes this table and ReportItems together; this one must come first because
    // the items refer to it.
    if (!isServer() || from != 34 || to != 35)
        return true;
    return ClsDataExecute({"CREATE TABLE Reports (id INTEGER PRIMARY KEY,name TEXT NOT NULL,sql TEXT NOT NULL)"});
}

bool ClsReportPermission::Upgrade(long from, long to)
{
    // This table came thirteen steps after Reports, at 47 to 48, so the table its idReport refers
    // to already exists in a database that took the steps in turn.
    if (!ClsDataObjectBase::isServer() || from != 47 || to != 48)
        return true;
    return ClsDataExecute({"CREATE TABLE ReportPermissions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                           "idReport INTEGER NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
                           "FOREIGN KEY(idReport) REFERENCES Reports(id))"});
}

bool ClsTablePermission::Upgrade(long from, long to)
{
    // canDelete is a number with more meanings than yes and no: ClsTablePermission::Load treats
    // stored values from 2 upwards differently from 1. The other three rights are read as plain
    // booleans.
    if (!ClsDataObjectBase::isServer() || from != 41 || to != 42)
        return true;
    return ClsDataExecute({"CREATE TABLE TablePermissions (id INTEGER PRIMARY KEY,tableName TEXT NOT NULL,"
                           "idUser INTEGER NOT NULL,canRead INTEGER NOT NULL,canInsert INTEGER NOT NULL,"
                           "canUpdate INTEGER NOT NULL,canDelete INTEGER NOT NULL,"
                           "FOREIGN KEY(idUser) REFERENCES Users(id))"});
}

bool ClsReset::Upgrade(long from, long to)
{
    if (!isServer() || from != 32 || to != 33)
        return true;
    return ClsDataExecute({"CREATE TABLE Resets (id INTEGER PRIMARY KEY,value TEXT NOT NULL,email TEXT NOT NULL,"
                           "done INTEGER NOT NULL,timeout TEXT NOT NULL)"});
}

bool ClsFeedback::Upgrade(long from, long to)
{
    // As for the royality items, two separate steps change this table, and the switch relies on
    // `to` being the next number.
    if (to != from + 1)
        return true;
    switch (from) {
    case 54:
        return ClsDataExecute({"CREATE TABLE Feedbacks (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                               "name TEXT NOT NULL,datetime REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id))"});
    // The rebuild lifts NOT NULL from idUser and name and leaves the other columns as they were.
    // Copying the ids matters: FeedbackItems rows point at them through idFeedback and would lose
    // their form if the copy numbered them anew.
    case 57:
        // Anonymous forms have no account and may have no name.
        return ClsDataRebuildTable("Feedbacks", "TempFeedbacks",
                                   "CREATE TABLE Feedbacks (id INTEGER PRIMARY KEY,idUser INTEGER NULL,name TEXT NULL,"
                                   "datetime REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id))",
                                   "INSERT INTO Feedbacks (id, idUser, name, datetime) "
                                   "SELECT id, idUser, name, datetime FROM TempFeedbacks");
    default:
        return true;
    }
}

bool ClsFeedbackItem::Upgrade(long from, long to)
{
    // Shares step 54 to 55 with the first form of Feedbacks, which is registered one place earlier
    // so that the table referred to is made first.
    if (from != 54 || to != 55)
        return true;
    return ClsDataExecute({"CREATE TABLE FeedbackItems (id INTEGER PRIMARY KEY,idFeedback INTEGER NOT NULL,"
                           "name TEXT NOT NULL,value TEXT NOT NULL,FOREIGN KEY(idFeedback) REFERENCES Feedbacks(id))"});
}

void RegisterServerTables()
{
    // In the order the tables came: a table's step may rely on those before it.
    static constexpr ClsUpgradeStep s_serverTables[] = {
        {"resets", ClsReset::Upgrade},
        {"reports", ClsReport::Upgrade},
        {"report items", ClsReportItem::Upgrade},
        {"report permissions", ClsReportPermission::Upgrade},
        {"royality basis'", ClsRoyalityBasis::Upgrade},
        {"royalities", ClsRoyality::Upgrade},
        {"royality items", ClsRoyalityItem::Upgrade},
        {"fx rates", ClsFXRate::Upgrade},
        {"table permissions", ClsTablePermission::Upgrade},
        {"feedbacks", ClsFeedback::Upgrade},
        {"feedback items", ClsFeedbackItem::Upgrade},
    };
    // The driver receives a bare pointer and a count, so the array is static and stays valid after
    // this function returns. The count is computed from the array, 11 at present, and follows when
    // an entry is added; a class missing from the array never has its step run.
    SetServerUpgradeSteps(s_serverTables, sizeof(s_serverTables) / sizeof(s_serverTables[0]));
}
