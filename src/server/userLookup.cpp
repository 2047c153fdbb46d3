// The look-ups of accounts by e-mail address that sign-in and password resets use: the id, the id after the
// password check, and the new password of a reset. The application never runs them.
#include "user.h"

namespace {

// The account's id and salt, and with withHash its stored hash, by address; false when the statement
// fails (prepared is then false too when it could not be prepared) or finds no row.
bool FindAccount(const ClsString& email, long long& id, ClsString& salt, ClsString* hash, bool& prepared)
{
    const char* sql = ClsDataObjectBase::isServer() ? "SELECT id, password, salt FROM Users WHERE email = encrypt(lower(?))"
                                                   : "SELECT id, password, salt FROM Users WHERE email = ?";
    ClsRecordset recordset;
    prepared = recordset.Prepare(sql);
    if (!prepared || !recordset.Bind(0, email) || !recordset.GetNextRow(true))
        return false;
    recordset.GetColumn(0, id);
    if (hash != nullptr)
        recordset.GetColumn(1, *hash);
    recordset.GetColumn(2, salt);
    return true;
}

} // namespace

long long ClsUser::GetUserIdWithEmail(const ClsString& email)
{
    long long id = 0;
    ClsString salt;
    bool prepared = false;
    return !email.IsEmpty() && FindAccount(email, id, salt, nullptr, prepared) ? id : 0;
}

long long ClsUser::GetUserIdWithEmailPassword(const ClsString& email, const ClsString& password, ClsString& error)
{
    if (email.IsEmpty()) {
        error = "Email address cannot be blank";
        return 0;
    }
    long long id = 0;
    ClsString salt;
    ClsString hash;
    bool prepared = false;
    if (!FindAccount(email, id, salt, &hash, prepared)) {
        error = prepared ? "Email address not found" : "Server error";
        return 0;
    }
    if (encryptPassword(password, salt) != hash) {
        error = "Incorrect password";
        return 0;
    }
    return id;
}

bool ClsUser::UpdateUserPasswordWithEmail(const ClsString& email, const ClsString& password)
{
    long long id = 0;
    ClsString salt;
    bool prepared = false;
    if (email.IsEmpty() || !FindAccount(email, id, salt, nullptr, prepared))
        return false;
    ClsRecordset recordset;
    return recordset.Prepare("UPDATE Users SET password = ? WHERE id = ?") &&
           recordset.Bind(0, encryptPassword(password, salt)) && recordset.Bind(1, id) && recordset.Execute(true);
}
