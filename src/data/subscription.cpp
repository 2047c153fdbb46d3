// Subscribables, plans and subscriptions: storage, JSON, rights, the user's limit of installations and
// the schema steps with the two seeded subscribables (see subscription.h).
#include "subscription.h"

#include "session.h"
#include "user.h"

// Stores subscribables, plans and subscriptions, and keeps the user's limit of installations and
// the payment service in step with a subscription. Saving a subscription is one transaction: the
// row is written, the user's limit follows, and on the server the Stripe step comes last, with the
// combined result deciding what ClsDataEndTransaction is told. Rights are a separate matter:
// canUpdate and the set's Load look at the signed-in user, while Update and LoadAll do not. The
// variable here caches the id of "Legacy Songs", filled by the schema step or the first lookup,
// with 0 for not known yet.
long long id_subscribable_legacy_songs = 0;

const ClsDataTable<ClsSubscribable> ClsSubscribable::s_table("Subscribables", {
    {"name", &ClsSubscribable::name},
    {"stripeCode", &ClsSubscribable::stripeCode},
    {"bits", &ClsSubscribable::bits},
});

// The price goes by two names, the column "dbAmount" and "amount" in JSON, which is why FromJson
// looks for the column's name as well.
const ClsDataTable<ClsPlan> ClsPlan::s_table("Plans", {
    {"idSubscribable", &ClsPlan::idSubscribable},
    {"idCurrency", &ClsPlan::idCurrency},
    {"interval", &ClsPlan::interval},
    {"dbAmount", &ClsPlan::dbAmount, 0, "amount"},
    {"stripeCode", &ClsPlan::stripeCode},
});

const ClsDataTable<ClsSubscription> ClsSubscription::s_table("Subscriptions", {
    {"idUser", &ClsSubscription::idUser},
    {"idPlan", &ClsSubscription::idPlan},
    {"stripeCode", &ClsSubscription::stripeCode},
    {"status", &ClsSubscription::status},
    {"validUntil", &ClsSubscription::validUntil},
});

namespace {

// Bits of the subscribable groups: the server reads them, this program only stores them.
constexpr long s_bits_existing = 1;          // groups stored before version 54
constexpr long s_bits_old_songs = 1;         // replaced at version 64 ...
constexpr long s_bits_songs = 3;             // ... by this
constexpr long s_bits_old_free = 2;          // replaced at version 64 ...
constexpr long s_bits_free = 5;              // ... by this
constexpr long s_bits_legacy_songs = 9;      // the seeded "Legacy Songs"
constexpr long s_bits_free_songs = 17;       // the seeded "Free Songs"

// The id of the row `select` finds; a new subscribable with this name and bits when there is none.
bool FindOrSeed(const char* select, const char* name, long bits, long long& id)
{
    ClsRecordset recordset;
    if (!recordset.Prepare(select))
        return false;
    if (recordset.GetNextRow(true))
        return recordset.GetColumn(0, id);
    // GetNextRow is false both at the end of the rows and on an error. Without this test a failed
    // read would pass for a missing row and seed a second one.
    if (recordset.GetLastErrorCode() != 0)
        return false;
    ClsSubscribable seeded;
    seeded.name = name;
    seeded.bits = bits;
    if (!seeded.Insert())
        return false;
    id = seeded.m_id;
    return true;
}

// The stored row with this id, whoever it belongs to.
bool LoadStored(long long id, ClsSubscription& row)
{
    // False means either no such row or a failed statement. The two callers differ in what they
    // make of it: canUpdate refuses, and Update goes on with an assumed earlier status.
    ClsRecordset recordset;
    if (!recordset.Prepare(ClsSubscription::s_table.GetSelect() + " WHERE id = ?") || !recordset.Bind(0, id) ||
        !recordset.GetNextRow(true))
        return false;
    row.ReadRow(recordset, 0);
    return true;
}

// The pair of statuses a user may change between. canUpdate asks this of the stored and the new
// status, so a user can neither enter nor leave any other status.
bool UserMaySwitch(long status) { return status == 1 || status == 2; }

} // namespace

// ---- subscribables ----

bool ClsSubscribable::Insert()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    return ClsDataEndTransaction(ClsDataObject::Insert());
}

bool ClsSubscribable::Delete()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    return ClsDataEndTransaction(ClsDataObject::Delete());
}

long long ClsSubscribable::LegacySongsId()
{
    // Only a found id is kept. After a failed lookup the cache stays 0 and the next call asks the
    // database again.
    if (id_subscribable_legacy_songs != 0)
        return id_subscribable_legacy_songs;
    ClsRecordset recordset;
    long long id = 0;
    if (recordset.Prepare("SELECT id FROM Subscribables WHERE name = 'Legacy Songs'") && recordset.GetNextRow(true) &&
        recordset.GetColumn(0, id))
        id_subscribable_legacy_songs = id;
    return id_subscribable_legacy_songs;
}

bool ClsSubscribable::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"name", ClsFilterForm::eContains},
                                            {"stripeCode", ClsFilterForm::eContains},
                                            {"bits", ClsFilterForm::eBitTest}});
}

bool ClsSubscribable::Upgrade(long from, long to)
{
    // Acts on single steps only; a call with 46 and 48 would change nothing, so versions have to
    // be walked one at a time.
    if (to != from + 1)
        return true;
    switch (from) {
    case 46:
        return ClsDataExecute({"CREATE TABLE Subscribables (id INTEGER PRIMARY KEY,name TEXT NOT NULL,"
                               "stripeCode TEXT NOT NULL)"});
    case 53: {
        // The new bits column allows no NULL, so the copy gives every existing row the value 1.
        // The ids are copied too, which keeps the plans' references valid.
        ClsString copy;
        copy.Format("INSERT INTO Subscribables (id, name, stripeCode, bits) SELECT id, name, stripeCode, %ld "
                    "FROM TempSubscribables",
                    s_bits_existing);
        return ClsDataRebuildTable("Subscribables", "TempSubscribables",
                                   "CREATE TABLE Subscribables (id INTEGER PRIMARY KEY,name TEXT NOT NULL,"
                                   "stripeCode TEXT NOT NULL,bits INTEGER NOT NULL)",
                                   copy);
    }
    case 63: {
        ClsString songs;
        songs.Format("UPDATE Subscribables SET bits = %ld WHERE bits = %ld", s_bits_songs, s_bits_old_songs);
        ClsString free;
        free.Format("UPDATE Subscribables SET bits = %ld WHERE bits = %ld", s_bits_free, s_bits_old_free);
        long long freeSongs = 0;
        // The groups are converted before the seeds are added. Neither update can pick up the
        // other's result, since the new values 3 and 5 differ from the old values 1 and 2, and the
        // seeds' 9 and 17 match neither. The first seed's id goes straight into the cache; the
        // second one's is not needed afterwards.
        return ClsDataExecute({songs, free}) &&
               FindOrSeed("SELECT id FROM Subscribables WHERE name = 'Legacy Songs'", "Legacy Songs",
                          s_bits_legacy_songs, id_subscribable_legacy_songs) &&
               FindOrSeed("SELECT id FROM Subscribables WHERE name = 'Free Songs'", "Free Songs", s_bits_free_songs,
                          freeSongs);
    }
    default:
        return true;
    }
}

// ---- plans ----

bool ClsPlan::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // Plans are written with "amount"; a reply may carry the column's own name instead.
    const ClsJson& price = json["dbAmount"];
    // Read after the base class has taken its members, so "dbAmount" wins when both names are
    // present, and a missing or null one leaves the price as it was.
    if (price.GetType() != ClsJson::eNull)
        RetrieveJsonReal(dbAmount, price);
    return true;
}

bool ClsPlan::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"idSubscribable", ClsFilterForm::eEquals},
                                            {"idCurrency", ClsFilterForm::eEquals},
                                            {"interval", ClsFilterForm::eEquals},
                                            {"stripeCode", ClsFilterForm::eContains}});
}

bool ClsPlan::Upgrade(long from, long to)
{
    if (to != from + 1 || from != 46)
        return true;
    return ClsDataExecute({"CREATE TABLE Plans (id INTEGER PRIMARY KEY,idSubscribable INTEGER NOT NULL,"
                           "idCurrency INTEGER NOT NULL,interval TEXT NOT NULL,dbAmount REAL NOT NULL,"
                           "stripeCode TEXT NOT NULL,FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),"
                           "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
}

// ---- subscriptions ----

bool ClsSubscription::canUpdate() const
{
    // Outside the server this check lets every update pass; the comparison with the stored row is
    // made on the server alone.
    if (!isServer())
        return true;
    ClsSubscription stored;
    long long user = CurrentUserId();
    // Ownership is taken from the stored row, because the idUser in this object may be what the
    // caller wants to change. A user id of 0 stands for nobody signed in.
    if (user == 0 || !LoadStored(m_id, stored) || stored.idUser != user)
        return false;
    bool sameTerms = idUser == stored.idUser && idPlan == stored.idPlan && stripeCode == stored.stripeCode &&
                     validUntil == stored.validUntil;
    // With all other terms equal, a stored status 1 may become 2 and the reverse. A stored 3 may
    // be saved again as 3 but not turned into 1.
    return sameTerms && (status == stored.status || (UserMaySwitch(status) && UserMaySwitch(stored.status)));
}

// Both versions have to pass, each measured against the stored row with its own id.
bool ClsSubscription::canSync(const ClsSubscription& other) const { return canUpdate() && other.canUpdate(); }

bool ClsSubscription::Insert()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    // The row comes first, so a failed insert never reaches the payment service, and InsertStripe
    // runs with the row's id already generated.
    bool ok = InsertInternal() && (!isServer() || InsertStripe());
    return ClsDataEndTransaction(ok);
}

bool ClsSubscription::InsertInternal()
{
    if (!InsertRow(s_table.GetInsert(), "Failed to generate subscription id", "Failed to insert subscription"))
        return false;
    // A new subscription with status 1 or 2 raises the limit without a look at validUntil; with
    // any other status the user is left alone.
    return (status != 1 && status != 2) || UpdateUser(true);
}

bool ClsSubscription::Update() const
{
    if (m_id == 0)
        return false;
    // The stored row is read whoever is signed in: a notification from the payment service has no user.
    long before = status == 1 ? 2 : status == 2 ? 1 : status;
    // The old status has to be read before UpdateInternal overwrites it. If the row cannot be
    // read, the assumed value stays, which for 1 and 2 is the opposite of the new status, so the
    // Stripe step runs rather than being missed: a new status 2 assumes 1 and leads to
    // UpdateStripe(true).
    ClsSubscription stored;
    if (isServer() && LoadStored(m_id, stored))
        before = stored.status;
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    bool ok = UpdateInternal();
    // Only a real change between 1 and 2 is passed on. Saving with the status unchanged, or with
    // any other status, makes no call to the service.
    if (ok && isServer() && before == 2 && status == 1)
        ok = UpdateStripe(false);
    else if (ok && isServer() && before == 1 && status == 2)
        ok = UpdateStripe(true);
    return ClsDataEndTransaction(ok);
}

bool ClsSubscription::UpdateInternal() const
{
    if (m_id == 0)
        return false;
    if (!UpdateRow(s_table.GetUpdate())) {
        m_error = "Failed to update subscription";
        return false;
    }
    // The limit follows the date and not the status, so a subscription switched from 1 to 2 keeps
    // the higher limit up to and including its validUntil day.
    return UpdateUser(validUntil >= ClsDate::GetSystemDate());
}

bool ClsSubscription::UpdateUser(bool active) const
{
    ClsUser user;
    if (!user.Load(idUser)) {
        m_error = "Failed to load user";
        return false;
    }
    // The limit moves only between the ordinary value and 5. A user with some other limit, say 10,
    // keeps it in both directions, and when nothing has to change the user is not written at all.
    if (active && user.maxClients == ClsUser::s_ordinary_max_clients)
        user.maxClients = 5;
    else if (!active && user.maxClients == 5)
        user.maxClients = ClsUser::s_ordinary_max_clients;
    else
        return true;
    // Insert and Update come here with their transaction open, so the user's row is saved or
    // dropped together with the subscription. The user's error is copied over because callers look
    // for it on the subscription.
    if (user.UpdateInternal())
        return true;
    m_error = user.m_error;
    return false;
}

bool ClsSubscription::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"idUser", ClsFilterForm::eEquals},
                                            {"idPlan", ClsFilterForm::eEquals},
                                            {"status", ClsFilterForm::eEquals},
                                            {"stripeCode", ClsFilterForm::eContains}});
}

bool ClsSubscriptionSet::Load(const ClsDataCondition& where)
{
    // The restriction is added to whatever the caller asks for, so a filter naming another idUser
    // finds nothing. With nobody signed in it asks for idUser = 0.
    ClsString own;
    own.Format("idUser = %lld", CurrentUserId());
    return ClsDataObjectSet::Load(where.Restrict(own));
}

// Returns the subscriptions of all users that match, so the right to see them has to be settled by
// the caller.
bool ClsSubscriptionSet::LoadAll(const ClsDataCondition& where) { return ClsDataObjectSet::Load(where); }

bool ClsSubscription::Upgrade(long from, long to)
{
    if (to != from + 1 || from != 46)
        return true;
    // Belongs to the same step, 46 to 47, as the Subscribables and Plans tables, the second of
    // which it refers to.
    return ClsDataExecute({"CREATE TABLE Subscriptions (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                           "idPlan INTEGER NOT NULL,stripeCode TEXT NOT NULL,status INTEGER NOT NULL,"
                           "validUntil REAL NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
                           "FOREIGN KEY(idPlan) REFERENCES Plans(id))"});
}
