// Accounts: storage, JSON, password hashes and the Users schema steps (see user.h).
#include "user.h"

#include "crypto.h"
#include "paymentMethod.h"
#include "session.h"

// Stores accounts, as they are in the application and with encrypted e-mail and name in server
// mode, where hand-written SQL replaces the statements built from this table. Rows are read and
// written by position, so that SQL must keep this column order. On the server a registration
// passes through FromJson, which fixes the fields a client may not choose, and Insert, which
// hashes the password, stores the row and then turns to the payment service. Password and salt are
// excluded from the generic JSON, and FromJson and ToJson add them only in the cases that need
// them.
const ClsDataTable<ClsUser> ClsUser::s_table("Users", {
    {"email", &ClsUser::email},
    {"password", &ClsUser::password, eFieldNoJson},
    {"salt", &ClsUser::salt, eFieldNoJson},
    {"name", &ClsUser::name},
    {"idCountry", &ClsUser::idCountry, eFieldNullable},
    {"idCurrency", &ClsUser::idCurrency, eFieldNullable},
    {"stripeID", &ClsUser::stripeID},
    {"idPaymentMethod", &ClsUser::idPaymentMethod, eFieldNullable},
    {"maxClients", &ClsUser::maxClients},
});

namespace {

// Server mode keeps e-mail and name encrypted in the table.
const char* const s_server_select = "SELECT id, decrypt(email), password, salt, decrypt(name), idCountry, idCurrency, "
                                    "stripeID, idPaymentMethod, maxClients FROM Users";
// The address is lower-cased before encryption, as in EmailUsed. That comparison works on
// encrypted text, so encrypt must give the same result for the same address each time.
const char* const s_server_insert = "INSERT INTO Users(id, email, password, salt, name, idCountry, idCurrency, "
                                    "stripeID, idPaymentMethod, maxClients) "
                                    "VALUES(?, encrypt(lower(?)), ?, ?, encrypt(?), ?, ?, ?, ?, ?)";
// The id is the last parameter here but the first in the insert.
const char* const s_server_update = "UPDATE Users SET email = encrypt(lower(?)), password = ?, salt = ?, name = encrypt(?), "
                                    "idCountry = ?, idCurrency = ?, stripeID = ?, idPaymentMethod = ?, "
                                    "maxClients = ? WHERE id = ?";

// The static string is built once, which lets the function return a reference in both modes.
const ClsString& Select()
{
    static const ClsString s_server(s_server_select);
    return ClsDataObjectBase::isServer() ? s_server : ClsUser::s_table.GetSelect();
}

// Does an account other than except hold this e-mail address already (server mode)? Addresses are stored
// and compared lower-cased: sign-in and password resets find an account by its address alone.
bool EmailUsed(const ClsString& email, long long except)
{
    // Insert passes 0 as except, so every stored account counts; Update passes the account's own
    // id, so keeping one's address is no clash.
    ClsRecordset recordset;
    return recordset.Prepare("SELECT id FROM Users WHERE email = encrypt(lower(?)) AND id <> ?") &&
           recordset.Bind(0, email) && recordset.Bind(1, except) && recordset.GetNextRow(true);
}

const char* const s_email_used = "Email address is already used";

// The hash stored for an account; empty when there is none.
ClsString StoredHash(long long id)
{
    // Update compares against this value to tell a kept password from a new one.
    ClsString hash;
    ClsRecordset recordset;
    if (recordset.Prepare("SELECT password FROM Users WHERE id = ?") && recordset.Bind(0, id) &&
        recordset.GetNextRow(true))
        recordset.GetColumn(0, hash);
    return hash;
}

} // namespace

bool ClsUser::canChange() const
{
    // The test for 0 matters because CurrentUserId() can be 0 too; an unsaved record would then
    // pass as the user's own.
    if (m_id != 0 && m_id == CurrentUserId())
        return true;
    return ClsDataObject::canChange();
}

bool ClsUser::Load(long long id)
{
    ClsRecordset recordset;
    if (!recordset.Prepare(Select() + " WHERE id = ?") || !recordset.Bind(0, id) || !recordset.GetNextRow(true))
        return false;
    // Reached only when a row was found, so a failed Load leaves the record's fields as they were.
    ClsUser row;
    row.ReadRow(recordset, 0);
    *this = row;   // the error text stays this record's
    return true;
}

bool ClsUser::Insert()
{
    // The application stores the record as given; validation, hashing and the payment service
    // belong to the server.
    if (!isServer()) {
        if (InsertRow(s_table.GetInsert()))
            return true;
        m_error = "Failed to insert user";
        return false;
    }
    // Validation has to precede hashing, because afterwards password no longer holds what the user
    // typed.
    if (!Validate())
        return false;
    // Replaces any salt that FromJson took from the request. It must be set before the next line,
    // which hashes with it.
    salt = generateSalt();
    password = encryptPassword(password, salt);
    if (EmailUsed(email, 0)) {
        m_error = s_email_used;
        return false;
    }
    if (!InsertRow(s_server_insert)) {
        m_error = "Failed to insert user";
        return false;
    }
    // The account is stored by now, so the registration has succeeded: a customer the service refused
    // leaves it without a welcome, and a welcome that cannot be sent is logged, not answered as a failure
    // that a retry would only meet as an address already used.
    if (ProcessStripe() && !SendEmail())
        Trace("Warning: welcome e-mail for user %lld not sent\n", m_id);
    return true;
}

// Writes password exactly as it stands, so in server mode it must already hold a hash. Update sees
// to that before calling it.
bool ClsUser::UpdateInternal() const
{
    if (UpdateRow(isServer() ? ClsString(s_server_update) : s_table.GetUpdate()))
        return true;
    m_error = "Failed to update user";
    return false;
}

bool ClsUser::Update() const
{
    if (!isServer())
        return UpdateInternal();
    if (!Validate())
        return false;
    if (EmailUsed(email, m_id)) {
        m_error = s_email_used;
        return false;
    }
    // Anything but the stored hash is a new password, whatever its length: it is stored only hashed.
    ClsUser row(*this);
    // A record saved with its password untouched carries the stored hash and passes through;
    // hashing it again would lock the user out. The change is made on a copy because this method
    // is const.
    if (row.password != StoredHash(m_id))
        row.password = encryptPassword(row.password, row.salt);
    // Errors arise on the copy, so its text is carried over to the record the caller holds.
    if (!row.UpdateInternal() || !row.ProcessStripe()) {
        m_error = row.m_error;
        return false;
    }
    return true;
}

bool ClsUser::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    if (isServer()) {
        // The id in the JSON is ignored: the record becomes the signed-in user's, or a new
        // registration when that id is 0.
        m_id = CurrentUserId();
        // The customer id is the server's, set from the payment service's answer alone: a client's would
        // tie the account to another account's customer and card. The number of installations is the
        // server's too (a subscription raises it). A payment method that is not the user's own leaves the
        // stored one in place.
        ClsUser stored;
        // For a registration nothing is loaded, so the customer id starts empty and the limit at
        // its ordinary value.
        const bool loaded = m_id != 0 && stored.Load(m_id);
        stripeID = loaded ? stored.stripeID : ClsString();
        maxClients = loaded ? stored.maxClients : s_ordinary_max_clients;
        if (idPaymentMethod != 0 && !ClsPaymentMethodSet::IsOwn(idPaymentMethod))
            idPaymentMethod = loaded ? stored.idPaymentMethod : 0;
    }
    // On the server a password is taken from JSON only for a registration; for a signed-in user
    // this method leaves password and salt alone. The application reads both whenever they come.
    if (!isServer() || m_id == 0) {
        RetrieveJsonString(password, json["password"]);
        RetrieveJsonString(salt, json["salt"]);
    }
    return true;
}

bool ClsUser::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    // The password leaves the application only with an account that has no id yet, that is, with a
    // registration. The salt is not written at all.
    if (!isServer() && m_id == 0)
        json["password"] = CreateJsonString(password);
    return true;
}

ClsString ClsUser::generateSalt()
{
    // Room for 64 characters and the terminating zero. The :: below selects the global function;
    // without it the name would mean this method, which takes no argument.
    char text[65] = {0};
    if (!::generateSalt(text))
        return ClsString();
    return ClsString(text);
}

ClsString ClsUser::encryptPassword(const ClsString& password, const ClsString& salt)
{
    // A SHA-256 hash is 64 hexadecimal digits, plus the terminating zero. The order, password and
    // then salt, is part of every stored hash: changing it would make existing passwords fail.
    char hash[65] = {0};
    calculateSHA256(password + salt, hash);
    return ClsString(hash);
}

bool ClsUser::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    ClsString own;
    // This condition is joined by AND, so the request's filters can only narrow it: user 7 asking
    // for id 9 gets id = 7 and id = 9, which matches nothing.
    own.Format("id = %lld", CurrentUserId());
    where.And(own);
    // The name is encrypted in the table, so a search for part of it has to run on the decrypted
    // text.
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                            {"name", ClsFilterForm::eContains, "decrypt(name)"}});
}

bool ClsUserSet::Load(const ClsDataCondition& where)
{
    if (!ClsDataObjectBase::isServer())
        return ClsDataObjectSet::Load(where);
    // On the server the set holds at most one account, the signed-in user's; where is added as a
    // further restriction.
    ClsString sql;
    sql.Format("%s WHERE id = %lld", s_server_select, CurrentUserId());
    if (!where.IsEmpty()) {
        sql += " AND ";
        sql += where.GetText();
    }
    return ClsDataRecords::Query<ClsUser>(sql, where, 0, [&](const ClsPointer<ClsUser>& user) { Add(user); });
}

bool ClsUserSet::LoadAll(const ClsDataCondition& where)
{
    // Adds no restriction to the signed-in account, unlike Load. Select() still decrypts e-mail
    // and name in server mode.
    ClsDataRecords::Query<ClsUser>(ClsDataSelect(Select(), where, ""), where, 0,
                                   [&](const ClsPointer<ClsUser>& user) { Add(user); });
    return true;
}

bool ClsUser::Upgrade(long from, long to)
{
    // Steps go one version at a time, and each case is named by the version it starts from: case
    // 10 leads from 10 to 11.
    if (to != from + 1)
        return true;
    switch (from) {
    // Countries and Currencies get their steps later in the same pass; SQLite allows references to
    // tables that do not exist yet.
    case 0:
        return ClsDataExecute({"CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
                               "name TEXT NOT NULL,idCountry INTEGER NOT NULL,idCurrency INTEGER NOT NULL,"
                               "stripeToken TEXT NOT NULL,FOREIGN KEY(idCountry) REFERENCES Countries(id),"
                               "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
    // SQLite demands a default for a NOT NULL column added to a table; existing accounts get the
    // empty salt.
    case 10:
        return ClsDataExecute({"ALTER TABLE Users ADD salt TEXT NOT NULL default ''"});
    // Country and currency become optional. SQLite can't drop NOT NULL from a column in place, so
    // the table is rebuilt and its rows copied.
    case 11:
        return ClsDataRebuildTable(
            "Users", "TempUsers",
            "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,salt TEXT NOT NULL,"
            "name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,stripeToken TEXT NOT NULL,"
            "FOREIGN KEY(idCountry) REFERENCES Countries(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
            "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeToken) "
            "SELECT id, email, password, salt, name, idCountry, idCurrency, stripeToken FROM TempUsers");
    case 25:
        // Accounts stored before the limit existed get the ordinary limit of three installations.
        return ClsDataRebuildTable(
            "Users", "Temps",
            "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,salt TEXT NOT NULL,"
            "name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,stripeToken TEXT NOT NULL,"
            "maxClients INTEGER NOT NULL,"
            "FOREIGN KEY(idCountry) REFERENCES Countries(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
            "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeToken, maxClients) "
            "SELECT id, email, password, salt, name, idCountry, idCurrency, stripeToken, 3 FROM Temps");
    // Encrypts what is stored in plain text, lower-casing addresses as later inserts do. Stored
    // report statements that name Users.email are changed to decrypt it. The step must run only
    // once, since a second run would encrypt the encrypted text.
    case 38:
        if (!isServer())
            return true;
        return ClsDataExecute({"UPDATE Users SET email = encrypt(lower(email)), name = encrypt(name)",
                               "UPDATE Reports SET sql = replace(sql, 'Users.email', 'decrypt(Users.email)')"});
    // The application gets an account with id 0, so that rows referring to user 0 find a parent.
    // Its NULL country and currency are possible since the rebuild from version 11.
    case 40:
        if (isServer())
            return true;
        return ClsDataExecute({"INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, "
                               "stripeToken, maxClients) VALUES (0, '', '', '', '', NULL, NULL, '', 0)"});
    // Renames stripeToken to stripeID and keeps its values. On the server, e-mail and name are
    // already encrypted, and this and the later rebuilds copy them as they are.
    case 42:
        return ClsDataRebuildTable(
            "Users", "TempUsers",
            "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,salt TEXT NOT NULL,"
            "name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,stripeID TEXT NOT NULL,"
            "maxClients INTEGER NOT NULL,"
            "FOREIGN KEY(idCountry) REFERENCES Countries(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
            "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeID, maxClients) "
            "SELECT id, email, password, salt, name, idCountry, idCurrency, stripeToken, maxClients FROM TempUsers");
    // Adds stripeSourceToken, empty for existing accounts.
    case 44:
        return ClsDataRebuildTable(
            "Users", "TempUsers",
            "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,salt TEXT NOT NULL,"
            "name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,stripeID TEXT NOT NULL,"
            "stripeSourceToken TEXT NOT NULL,maxClients INTEGER NOT NULL,"
            "FOREIGN KEY(idCountry) REFERENCES Countries(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
            "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeID, stripeSourceToken, "
            "maxClients) SELECT id, email, password, salt, name, idCountry, idCurrency, stripeID, '', maxClients "
            "FROM TempUsers");
    // Replaces stripeSourceToken by stripePaymentMethodID. The old tokens are not carried over;
    // the new column starts empty.
    case 55:
        return ClsDataRebuildTable(
            "Users", "TempUsers",
            "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,salt TEXT NOT NULL,"
            "name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,stripeID TEXT NOT NULL,"
            "stripePaymentMethodID TEXT NOT NULL,maxClients INTEGER NOT NULL,"
            "FOREIGN KEY(idCountry) REFERENCES Countries(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
            "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeID, "
            "stripePaymentMethodID, maxClients) SELECT id, email, password, salt, name, idCountry, idCurrency, "
            "stripeID, '', maxClients FROM TempUsers");
    // Replaces the text column by a reference that starts as NULL. Only the server's table
    // declares the foreign key, because PaymentMethods exists only there; its step runs before
    // this one in each pass.
    case 56:
        return ClsDataRebuildTable(
            "Users", "TempUsers",
            isServer() ? "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
                         "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
                         "stripeID TEXT NOT NULL,idPaymentMethod INTEGER NULL,maxClients INTEGER NOT NULL,"
                         "FOREIGN KEY(idCountry) REFERENCES Countries(id),"
                         "FOREIGN KEY(idCurrency) REFERENCES Currencies(id),"
                         "FOREIGN KEY(idPaymentMethod) REFERENCES PaymentMethods(id))"
                       : "CREATE TABLE Users (id INTEGER PRIMARY KEY,email TEXT NOT NULL,password TEXT NOT NULL,"
                         "salt TEXT NOT NULL,name TEXT NOT NULL,idCountry INTEGER NULL,idCurrency INTEGER NULL,"
                         "stripeID TEXT NOT NULL,idPaymentMethod INTEGER NULL,maxClients INTEGER NOT NULL,"
                         "FOREIGN KEY(idCountry) REFERENCES Countries(id),"
                         "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
            "INSERT INTO Users (id, email, password, salt, name, idCountry, idCurrency, stripeID, idPaymentMethod, "
            "maxClients) SELECT id, email, password, salt, name, idCountry, idCurrency, stripeID, NULL, maxClients "
            "FROM TempUsers");
    // Versions that do not touch Users count as done; false would make the pass roll back.
    default:
        return true;
    }
}
