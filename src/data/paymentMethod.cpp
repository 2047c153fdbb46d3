// Payment methods with encrypted billing details (see paymentMethod.h).
#include "paymentMethod.h"

#include "crypto.h"
#include "session.h"

// Keeps payment methods with their billing name and address encrypted in the table. Insert and
// Update therefore use their own SQL with encrypt() instead of statements built from s_table, and
// Select reads back through decrypt(). Both writers refuse to run while the database has no key.
// Load narrows every query to the current user, LoadAll does not, and IsOwn builds on the narrowed
// set.
const ClsDataTable<ClsPaymentMethod> ClsPaymentMethod::s_table("PaymentMethods", {
    {"stripeID", &ClsPaymentMethod::stripeID},
    {"type", &ClsPaymentMethod::type},
    {"brand", &ClsPaymentMethod::brand},
    {"last4", &ClsPaymentMethod::last4},
    {"name", &ClsPaymentMethod::name},
    {"addressLine1", &ClsPaymentMethod::addressLine1},
    {"addressLine2", &ClsPaymentMethod::addressLine2},
    {"addressCity", &ClsPaymentMethod::addressCity},
    {"postalCode", &ClsPaymentMethod::postalCode},
    {"state", &ClsPaymentMethod::state},
    {"country", &ClsPaymentMethod::country},
});

namespace {

// id comes first and the other columns follow the order of s_table. A field added there needs its
// place here and in the statements of Insert and Update, with encrypt() and decrypt() if it is
// personal data.
const char* const s_select = "SELECT id, stripeID, type, brand, last4, decrypt(name), decrypt(addressLine1), "
                             "decrypt(addressLine2), decrypt(addressCity), decrypt(postalCode), decrypt(state), "
                             "decrypt(country) FROM PaymentMethods";

bool Select(ClsPaymentMethodSet& set, const ClsDataCondition& where)
{
    return ClsDataRecords::Query<ClsPaymentMethod>(ClsDataSelect(s_select, where, ClsString()), where, 0, [&](const ClsPointer<ClsPaymentMethod>& record) {
        set.Add(record);
    });
}

} // namespace

bool ClsPaymentMethod::Insert()
{
    // Without the database key encrypt() would pass the billing details through in the clear.
    if (!enabledAES()) {
        m_error = "Failed to insert payment method";
        return false;
    }
    // The placeholders stand for id and then the fields in the order of s_table. The two texts let
    // InsertRow report a failed id apart from a failed row.
    return InsertRow("INSERT INTO PaymentMethods(id, stripeID, type, brand, last4, name, addressLine1, addressLine2, "
                     "addressCity, postalCode, state, country) VALUES(?, ?, ?, ?, ?, encrypt(?), encrypt(?), "
                     "encrypt(?), encrypt(?), encrypt(?), encrypt(?), encrypt(?))",
                     "Failed to generate payment method id", "Failed to insert payment method");
}

bool ClsPaymentMethod::Update() const
{
    if (m_id == 0)
        return false;
    // Without a key UpdateRow is never reached and the call ends in the same error text as a
    // failed statement. Here the id is the last placeholder, not the first.
    if (enabledAES() && UpdateRow("UPDATE PaymentMethods SET stripeID = ?, type = ?, brand = ?, last4 = ?, name = encrypt(?), "
                  "addressLine1 = encrypt(?), addressLine2 = encrypt(?), addressCity = encrypt(?), "
                  "postalCode = encrypt(?), state = encrypt(?), country = encrypt(?) WHERE id = ?"))
        return true;
    m_error = "Failed to update payment method";
    return false;
}

bool ClsPaymentMethod::Delete()
{
    // The qualified name calls the base version; an unqualified call would come back to this
    // method without end.
    if (ClsDataObject::Delete())
        return true;
    m_error = "Failed to delete payment method";
    return false;
}

bool ClsPaymentMethod::Sync(const ClsPaymentMethod& other)
{
    // It is the other record that gets written, so it must carry the id of the row. This object
    // keeps its old values.
    return !(*this != other) || other.Update();
}

bool ClsPaymentMethod::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}});
}

bool ClsPaymentMethod::Upgrade(long from, long to)
{
    if (from == 56 && to == 57)
        return ClsDataExecute({"CREATE TABLE PaymentMethods (id INTEGER PRIMARY KEY,stripeID STRING NOT NULL,"
                               "type INTEGER NOT NULL,brand STRING NOT NULL,last4 STRING NOT NULL,"
                               "name STRING NOT NULL,addressLine1 STRING NOT NULL,addressLine2 STRING NOT NULL,"
                               "addressCity STRING NOT NULL,postalCode STRING NOT NULL,state STRING NOT NULL,"
                               "country STRING NOT NULL)"});
    return true;
}

bool ClsPaymentMethodSet::Load(const ClsDataCondition& where)
{
    const long long user = ClsSession::GetCurrentSession()->idUser;
    ClsString own;
    // A user 7 whose default is method 3 and whose orders used 3 and 5 sees ids 3 and 5; UNION
    // drops the duplicate. The caller's condition can only narrow this further.
    own.Format("id IN (SELECT idPaymentMethod FROM Users WHERE id = %lld UNION SELECT idPaymentMethod FROM Orders "
               "WHERE idUser = %lld)",
               user, user);
    return Select(*this, where.Restrict(own));
}

bool ClsPaymentMethodSet::LoadAll(const ClsDataCondition& where)
{
    return Select(*this, where);
}

bool ClsPaymentMethodSet::IsOwn(long long id)
{
    ClsPaymentMethodSet methods;
    ClsPointer<ClsPaymentMethod> method;
    // There is no ownership query of its own here: the answer rests on the restriction in Load, so
    // loosening Load would loosen this check too.
    return methods.LoadById(id, method);
}
