// Coupons and who qualifies for them (see coupon.h).
#include "coupon.h"

#include "session.h"

const ClsDataTable<ClsCoupon> ClsCoupon::s_table("Coupons", {
    {"idSubscribable", &ClsCoupon::idSubscribable},
    {"minimumSongs", &ClsCoupon::minimumSongs, eFieldInteger},
    {"maximumSongs", &ClsCoupon::maximumSongs, eFieldInteger},
    {"once", &ClsCoupon::once},
    {"text", &ClsCoupon::text},
    {"stripeCode", &ClsCoupon::stripeCode},
});

namespace {

// The single integer a program-written query yields; 0 without a row.
long long Count(const ClsString& sql)
{
    ClsRecordset recordset;
    long long count = 0;
    if (recordset.Prepare(sql) && recordset.GetNextRow(true))
        recordset.GetColumn(0, count);
    return count;
}

bool Qualifies(const ClsCoupon& coupon, long long user)
{
    ClsString sql;
    if (coupon.minimumSongs >= 1) {
        // Every song entry of every product bought: a song in two products counts twice.
        sql.Format("SELECT COUNT(*) FROM ProductItems WHERE idProduct IN "
                   "(SELECT idProduct FROM TransactionItems WHERE idUser = %lld)",
                   user);
        const long long songs = Count(sql);
        if (songs < coupon.minimumSongs || (coupon.maximumSongs != 0 && songs > coupon.maximumSongs))
            return false;
    }
    if (!coupon.once)
        return true;
    // A subscription the service holds counts from the moment it is made, not only once its first invoice
    // is paid (status 0 until then): otherwise every subscription made before that payment, in the same
    // order or another, would get the coupon again. The row of a subscription still being made has no code.
    sql.Format("SELECT COUNT(*) FROM Subscriptions WHERE idUser = %lld AND (status > 0 OR stripeCode <> '') AND idPlan IN "
               "(SELECT id FROM Plans WHERE idSubscribable = %lld)",
               user, coupon.idSubscribable);
    return Count(sql) == 0;
}

} // namespace

bool ClsCoupon::Insert()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    return ClsDataEndTransaction(ClsDataObject::Insert());
}

bool ClsCoupon::Delete()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    return ClsDataEndTransaction(ClsDataObject::Delete());
}

bool ClsCoupon::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}});
}

bool ClsCoupon::Upgrade(long from, long to)
{
    if (from != 46 || to != 47)
        return true;
    return ClsDataExecute({"CREATE TABLE Coupons (id INTEGER PRIMARY KEY,idSubscribable INTEGER NOT NULL,"
                           "minimumSongs INTEGER NOT NULL,maximumSongs INTEGER NOT NULL,once INTEGER NOT NULL,"
                           "text TEXT NOT NULL,stripeCode TEXT NOT NULL,"
                           "FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id))"});
}

bool ClsCouponSet::Load(const ClsDataCondition& where)
{
    const long long user = ClsSession::GetCurrentSession()->idUser;
    ClsDataObjectSet<ClsCoupon> all;
    all.Load(where);
    for (auto* node = all.GetFirst(); node != nullptr; all.GetNext(node)) {
        if (Qualifies(*node->m_value, user))
            Add(node->m_value);
    }
    return true;
}
