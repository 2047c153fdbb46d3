// Schema steps of the server-only tables (see server.h).
#include "server.h"

#include "log.h"
#include "map.h"
#include "recordset.h"

namespace {

// One CREATE in the step from `step` to the next; every other step does nothing and succeeds.
bool CreateAt(long step, long from, long to, const char* create)
{
    // The match is exact, so a table is created only in a step that moves one version. With step
    // 56, the call from 56 to 57 creates it, while 56 to 58 or 55 to 57 does nothing and still
    // answers true. The versions must therefore be walked one at a time.
    if (from != step || to != step + 1)
        return true;
    return ClsDataExecute({create});
}

} // namespace

bool ClsPaymentMethod::Upgrade(long from, long to)
{
    // Every column is NOT NULL, so a part that a payment method lacks, such as a second address
    // line, must be stored as some value and not as NULL.
    return CreateAt(56, from, to,
                    "CREATE TABLE PaymentMethods (id INTEGER PRIMARY KEY,stripeID STRING NOT NULL,type INTEGER NOT NULL,"
                    "brand STRING NOT NULL,last4 STRING NOT NULL,name STRING NOT NULL,addressLine1 STRING NOT NULL,"
                    "addressLine2 STRING NOT NULL,addressCity STRING NOT NULL,postalCode STRING NOT NULL,"
                    "state STRING NOT NULL,country STRING NOT NULL)");
}

bool ClsCoupon::Upgrade(long from, long to)
{
    // SQLite does not look for the parent table when it creates a foreign key, only when rows are
    // written with enforcement on. Subscribables may therefore be created before or after this
    // table.
    return CreateAt(46, from, to,
                    "CREATE TABLE Coupons (id INTEGER PRIMARY KEY,idSubscribable INTEGER NOT NULL,"
                    "minimumSongs INTEGER NOT NULL,maximumSongs INTEGER NOT NULL,once INTEGER NOT NULL,"
                    "text TEXT NOT NULL,stripeCode TEXT NOT NULL,"
                    "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id))");
}

bool ClsRoyalityBasis::Upgrade(long from, long to)
{
    // The bases form a tree inside one table. idParent is nullable so that a root can be stored,
    // and a parent has to be stored before the bases that name it when foreign keys are enforced.
    return CreateAt(35, from, to,
                    "CREATE TABLE RoyalityBases (id INTEGER PRIMARY KEY,name STRING NOT NULL,"
                    "idParent INTEGER NULL,FOREIGN KEY(idParent) REFERENCES RoyalityBases(id))");
}

bool ClsRoyality::Upgrade(long from, long to)
{
    // This is the same step that creates RoyalityBases. Either of the two may run first, because
    // the reference is resolved only when rows are written.
    return CreateAt(35, from, to,
                    "CREATE TABLE Royalities (id INTEGER PRIMARY KEY,name TEXT NOT NULL,"
                    "idBasis INTEGER NOT NULL,idCurrency INTEGER NOT NULL,"
                    "FOREIGN KEY(idBasis) REFERENCES RoyalityBases(id),"
                    "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))");
}

bool ClsRoyalityItem::Upgrade(long from, long to)
{
    // After this test `from` alone identifies the step, which is why the switch does not look at
    // `to`.
    if (to != from + 1)
        return true;
    switch (from) {
    // A new database passes through this step and later through 39, so this statement keeps the
    // shape without idCurrencyGroup. A change to the table belongs in a new step.
    case 35:
        return ClsDataExecute({"CREATE TABLE RoyalityItems (id INTEGER PRIMARY KEY,idRoyality INTEGER NOT NULL,"
                               "idSong INTEGER NULL,dateFrom STRING NULL,dateTo STRING NULL,factor REAL NOT NULL,"
                               "FOREIGN KEY(idRoyality) REFERENCES Royalities(id),"
                               "FOREIGN KEY(idSong) REFERENCES Songs(id))"});
    // SQLite cannot add a NOT NULL column without a non-null default, so the table is built anew
    // and filled from the old rows under the temporary name. The two column lists pair by
    // position, which puts the literal 1 into idCurrencyGroup. With foreign keys enforced, a
    // currency group with id 1 has to exist by then.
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
    // The test is written out here because CreateAt takes a single statement and this step needs
    // two, the table and then its first rows. The INSERT names no columns, so it relies on their
    // order in the CREATE. Currency 3 gives the row 3, 3, 3, NULL, NULL, 1. Only currencies stored
    // when the step runs get such a row.
    if (from != 35 || to != 36)
        return true;
    // Every currency converts to itself at 1, under the currency's own id.
    return ClsDataExecute({"CREATE TABLE FXRates (id INTEGER PRIMARY KEY,idCurrencyFrom INTEGER NOT NULL,"
                           "idCurrencyTo INTEGER NOT NULL,dateFrom TEXT NULL,dateTo TEXT NULL,factor FLOAT NOT NULL,"
                           "FOREIGN KEY(idCurrencyFrom) REFERENCES Currencies(id),"
                           "FOREIGN KEY(idCurrencyTo) REFERENCES Currencies(id))",
                           "INSERT INTO FXRates SELECT id, id, id, NULL, NULL, 1 FROM Currencies"});
}

bool ClsFeedback::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    switch (from) {
    case 54:
        return ClsDataExecute({"CREATE TABLE Feedbacks (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                               "name TEXT NOT NULL,datetime REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id))"});
    // SQLite has no ALTER that lifts NOT NULL from a column, hence the rebuild. The ids are copied
    // unchanged, so the idFeedback values in FeedbackItems still name the same forms.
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
    // The items arrive in the same step as Feedbacks and hold one name and value each, so a form
    // can have any number of answers without a change of schema.
    return CreateAt(54, from, to,
                    "CREATE TABLE FeedbackItems (id INTEGER PRIMARY KEY,idFeedback INTEGER NOT NULL,"
                    "name TEXT NOT NULL,value TEXT NOT NULL,FOREIGN KEY(idFeedback) REFERENCES Feedbacks(id))");
}

namespace {

// Gives every stored visit the time of the previous visit from its address, walking the visits in time order.
bool BackfillLastVisits()
{
    // Holds one entry for each distinct address, with the time of the latest visit met so far.
    ClsMap<ClsString, ClsDateTime> latest(10001);
    ClsRecordset visits;
    // The time order is what makes the map's entry the previous visit. In any other order a visit
    // could be given a later one.
    if (!visits.Prepare("SELECT id, ip, datetime FROM Visits ORDER BY datetime"))
        return false;
    long count = 0;
    while (visits.GetNextRow(true)) {
        // Reports progress at 0, 1000, 2000 and so on, counted before the current row is handled.
        if (count % 1000 == 0)
            Trace("Upgraded %ld visits\n", count);
        ++count;
        long long id = 0;
        ClsString ip;
        ClsDateTime datetime;
        visits.GetColumn(0, id);
        visits.GetColumn(1, ip);
        visits.GetColumn(2, datetime);
        // An address met for the first time only enters the map, and its row keeps the NULL
        // written by the rebuild. Visits from one address at times 10, 12 and 15 end up with NULL,
        // 10 and 12.
        if (auto* seen = latest.Lookup(ip)) {
            ClsRecordset update;
            if (update.Prepare("UPDATE Visits SET lastdatetime = ? WHERE id = ?") &&
                update.Bind(0, seen->m_value.GetString()) && update.Bind(1, id) && !update.Execute(true))
                return false;
            // This has to follow the update. Done earlier, it would give the visit its own time as
            // the previous one.
            seen->m_value = datetime;
        } else {
            latest.Insert(ip, datetime);
        }
    }
    return true;
}

} // namespace

bool ClsVisit::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    // The five steps from 58 to 62 build on each other, each expecting the table as the step
    // before left it.
    switch (from) {
    case 58:
        return ClsDataExecute({"CREATE TABLE Visits (id INTEGER PRIMARY KEY,datetime REAL NOT NULL,ip TEXT NOT NULL,"
                               "page TEXT NOT NULL,browser TEXT NOT NULL,platform TEXT NOT NULL,idUser INTEGER NULL,"
                               "FOREIGN KEY(idUser) REFERENCES Users(id))"});
    // Rows stored so far have no country, and the column is NOT NULL, so they receive an empty
    // text.
    case 59:
        return ClsDataRebuildTable("Visits", "TempVisits",
                                   "CREATE TABLE Visits (id INTEGER PRIMARY KEY,datetime REAL NOT NULL,"
                                   "ip TEXT NOT NULL,country TEXT NOT NULL,page TEXT NOT NULL,browser TEXT NOT NULL,"
                                   "platform TEXT NOT NULL,idUser INTEGER NULL,"
                                   "FOREIGN KEY(idUser) REFERENCES Users(id))",
                                   "INSERT INTO Visits (id, datetime, ip, country, page, browser, platform, idUser) "
                                   "SELECT id, datetime, ip, '', page, browser, platform, idUser FROM TempVisits");
    // The inner REPLACE takes out the ending and the outer one every slash, so "/songs/list.htm"
    // becomes "songslist" and "/" becomes an empty text.
    case 60:
        return ClsDataExecute({"UPDATE Visits SET page = REPLACE(REPLACE(page, '.htm', ''), '/', '')"});
    // The order matters, because the statements test the browser text that earlier ones overwrite.
    // A text with both CrOS and AppleWebKit must get its platform before it is renamed to Apple
    // Mail, and the FBAN rule must also come before that renaming. The Chrome Book rule precedes
    // the CrOS rule, so a row matching both ends as Chrome.
    case 61:
        // Rows stored before the agent rules knew bots and a few more browsers are classified again.
        return ClsDataExecute(
            {"UPDATE Visits SET browser = 'Googlebot', platform = 'Bot/Crawler' WHERE browser LIKE '%Googlebot%'",
             "UPDATE Visits SET browser = 'bingbot', platform = 'Bot/Crawler' WHERE browser LIKE '%bingbot%'",
             "UPDATE Visits SET browser = 'HttpClient', platform = 'Bot/Crawler' WHERE browser LIKE '%HttpClient%'",
             "UPDATE Visits SET platform = 'Bot/Crawler' WHERE browser LIKE '%bot%' OR browser LIKE '%spider%'",
             "UPDATE Visits SET browser = 'Facebook App' WHERE browser LIKE '%FBAN%'",
             "UPDATE Visits SET platform = 'Android' WHERE platform = 'Chrome Book'",
             "UPDATE Visits SET platform = 'Chrome' WHERE browser like '%CrOS%'",
             "UPDATE Visits SET browser = 'Apple Mail' WHERE browser like '%AppleWebKit%'",
             "UPDATE Visits SET browser = 'Internet Explorer' WHERE browser like '%Trident%'",
             "UPDATE Visits SET browser = 'facebook', platform = 'Bot/Crawler' "
             "WHERE browser like '%facebookexternalhit%'"});
    // The back-fill writes the column that the rebuild adds, so it runs only when the rebuild has
    // succeeded. Its failure fails the whole step.
    case 62:
        // The stored countries are carried over with the rest of each row.
        return ClsDataRebuildTable("Visits", "TempVisits",
                                   "CREATE TABLE Visits (id INTEGER PRIMARY KEY,datetime REAL NOT NULL,"
                                   "ip TEXT NOT NULL,country TEXT NOT NULL,page TEXT NOT NULL,browser TEXT NOT NULL,"
                                   "platform TEXT NOT NULL,idUser INTEGER NULL,lastdatetime REAL NULL,"
                                   "FOREIGN KEY(idUser) REFERENCES Users(id))",
                                   "INSERT INTO Visits (id, datetime, ip, country, page, browser, platform, idUser, "
                                   "lastdatetime) SELECT id, datetime, ip, country, page, browser, platform, idUser, "
                                   "NULL FROM TempVisits") &&
               BackfillLastVisits();
    default:
        return true;
    }
}
