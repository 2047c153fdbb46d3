// Sessions, the current session and the Sessions schema steps (see session.h).
#include "session.h"

#include "settings.h"

#include <openssl/rand.h>

const ClsDataTable<ClsSession> ClsSession::s_table("Sessions", {
    {"value", &ClsSession::value},
    {"idUser", &ClsSession::idUser},
    {"idClient", &ClsSession::idClient, eFieldNullable},
    {"timeout", &ClsSession::timeout, eFieldJsonDays},
});

namespace {

// Built blank on first use, destroyed at exit.
ClsSession& Current()
{
    static ClsSession s_current;
    return s_current;
}

// Who has signed in on the installation client: how many sessions name it, whether one of them is user's,
// and whether the installation is registered at all.
struct ClsInstallationClaims {
    long sessions = 0;
    bool own = false;
    bool registered = false;
};

// The settings key under which the server keeps the account an installation belongs to.
ClsString OwnerKey(long long client)
{
    ClsString key;
    key.Format("installationOwner%lld", client);
    return key;
}

bool ReadClaims(long long user, long long client, ClsInstallationClaims& claims)
{
    ClsRecordset recordset;
    if (!recordset.PrepareKept("SELECT COUNT(*), IFNULL(MAX(idUser = ?), 0), EXISTS (SELECT 1 FROM Clients WHERE "
                               "id = ?) FROM Sessions WHERE idClient = ?") ||
        !recordset.Bind(0, user) || !recordset.Bind(1, client) || !recordset.Bind(2, client) ||
        !recordset.GetNextRow(true))
        return false;
    return recordset.GetColumn(0, claims.sessions) && recordset.GetColumn(1, claims.own) &&
           recordset.GetColumn(2, claims.registered);
}

} // namespace

ClsSession* ClsSession::GetCurrentSession() { return &Current(); }

bool ClsSession::SetCurrentSession(const ClsSession& session)
{
    Current() = session;
    return true;
}

bool ClsSession::SetCurrentSessionWithValue(const ClsString& value)
{
    ClsSession found;
    ClsRecordset recordset;
    bool exists = !value.IsEmpty() && recordset.Prepare(s_table.GetSelect() + " WHERE value = ?") &&
                  recordset.Bind(0, value) && recordset.GetNextRow(true);
    if (exists)
        found.ReadRow(recordset, 0);
    Current() = found;
    return exists;
}

ClsString ClsSession::generateToken()
{
    // Bytes of 234 and above are drawn again, so each of the 26 letters is equally likely.
    char token[21] = {0};
    for (int i = 0; i < 20;) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof(bytes)) != 1)
            return ClsString();
        for (unsigned char byte : bytes) {
            if (byte < 234 && i < 20)
                token[i++] = static_cast<char>('A' + byte % 26);
        }
    }
    return ClsString(token);
}

bool ClsSession::canChange() const
{
    if (idUser == Current().idUser)
        return true;
    return ClsDataObject::canChange();
}

bool ClsSession::Load()
{
    const ClsSession& current = Current();
    ClsString sql;
    if (current.m_id != 0)
        sql.Format("%s WHERE id = %lld AND id = ?", static_cast<const char*>(s_table.GetSelect()), current.m_id);
    else
        sql.Format("%s WHERE idUser = %lld AND id = ?", static_cast<const char*>(s_table.GetSelect()), current.idUser);
    ClsRecordset recordset;
    if (!recordset.Prepare(sql) || !recordset.Bind(0, m_id) || !recordset.GetNextRow(true))
        return false;
    ClsSession row;
    row.ReadRow(recordset, 0);
    if (row.idUser != 0)
        row.user = ClsPointer<ClsUser>(new ClsUser);
    *this = row;
    return !user.IsNull() && user->Load(idUser);
}

bool ClsSession::StoreUser() const
{
    if (user.IsNull() || user->Load(user->m_id))
        return true;
    return user->Insert();
}

bool ClsSession::IsOwnInstallation(long client)
{
    const ClsSession& current = Current();
    if (current.idUser == 0)
        return false;
    if (const long long owner = InstallationOwner(client); owner != 0)
        return owner == current.idUser;
    ClsInstallationClaims claims;
    if (!ReadClaims(current.idUser, client, claims))
        return false;
    // A sign-in sent before its installation was registered has none (the application holds it until the
    // registration answers): it may use a registered installation that nobody has signed in on yet.
    return claims.own || (current.idClient == 0 && claims.registered && claims.sessions == 0);
}

bool ClsSession::MayAttachInstallation(long long idUser, long long client)
{
    if (const long long owner = InstallationOwner(client); owner != 0)
        return owner == idUser;
    // Installations registered before owners were kept: any session of the user there makes it the
    // user's own, whoever else signed in on it before.
    ClsInstallationClaims claims;
    return ReadClaims(idUser, client, claims) && (claims.sessions == 0 || claims.own);
}

long long ClsSession::InstallationOwner(long long client)
{
    long owner = 0;
    ClsSettings::GetSingleton()->Get(OwnerKey(client), owner);
    return owner;
}

bool ClsSession::SetInstallationOwner(long long client, long long idUser)
{
    ClsSettings* settings = ClsSettings::GetSingleton();
    return idUser == 0 ? settings->Unset(OwnerKey(client)) : settings->Set(OwnerKey(client), static_cast<long>(idUser));
}

ClsOwnIdBlocks::ClsOwnIdBlocks()
    : m_previous(ClsDatabase::GetSingleton()->SetBlockCheck(&ClsSession::IsOwnInstallation))
{
}

ClsOwnIdBlocks::~ClsOwnIdBlocks() { ClsDatabase::GetSingleton()->SetBlockCheck(m_previous); }

bool ClsSession::PrepareServerSession()
{
    const ClsSession& current = Current();
    if (current.idUser == 0) {
        m_error = current.m_error;
        return false;
    }
    idUser = current.idUser;
    idClient = current.idClient;
    value = generateToken();
    timeout = ClsDateTime(ClsDateTime::GetSystemDateTime().GetInternal() + 30);
    user = ClsPointer<ClsUser>(new ClsUser);
    user->Load(idUser);
    if (idClient == 0)
        return true;
    // The installation's earlier session of this account gives way; another account's sessions on the
    // same installation are theirs (a client id is a small number anyone can name).
    ClsString sql;
    sql.Format("DELETE FROM Sessions WHERE idClient = %lld AND idUser = %lld", idClient, idUser);
    return ClsDatabase::GetSingleton()->ExecuteSQL(sql);
}

bool ClsSession::Insert()
{
    bool ready = isServer() ? PrepareServerSession() : StoreUser();
    if (!ready || !ClsDataObject::Insert())
        return false;
    Current() = *this;
    return true;
}

bool ClsSession::Update() const
{
    if (isServer() || m_id == 0)
        return false;
    if (ClsDataObject::Update())
        return true;
    // The row may be refused because its user is not stored yet: store it for the next attempt.
    StoreUser();
    return false;
}

bool ClsSession::Delete()
{
    // The session's own user, not the current one: a set deleting several sessions may delete the current
    // session first, and the later deletions must still find their rows.
    ClsString sql;
    sql.Format("DELETE FROM Sessions WHERE id = %lld AND idUser = %lld", m_id, idUser);
    if (!ClsDatabase::GetSingleton()->ExecuteSQL(sql))
        return false;
    const ClsSession& current = Current();
    if (m_id != 0 && m_id == current.m_id && idUser == current.idUser)
        Current() = ClsSession();
    return true;
}

bool ClsSession::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    if (isServer())
        m_id = Current().m_id;
    user.Free();
    const ClsJson& userJson = json["user"];
    if (userJson.GetType() != ClsJson::eNull) {
        ClsPointer<ClsUser> received(new ClsUser);
        if (received->FromJson(userJson))
            user = received;
    }
    return true;
}

bool ClsSession::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    if (!user.IsNull())
        user->ToJson(json["user"]);
    return true;
}

bool ClsSession::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    const ClsSession& current = Current();
    ClsString own;
    if (current.m_id != 0)
        own.Format("id = %lld", current.m_id);
    else
        own.Format("idUser = %lld", current.idUser);
    where.And(own);
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"value", ClsFilterForm::eContains}});
}

bool ClsSessionSet::Load(const ClsDataCondition& where)
{
    ClsString sql;
    sql.Format("%s WHERE idUser = %lld", static_cast<const char*>(ClsSession::s_table.GetSelect()),
               ClsSession::GetCurrentSession()->idUser);
    if (!where.IsEmpty()) {
        sql += " AND ";
        sql += where.GetText();
    }
    if (!ClsDataRecords::Query<ClsSession>(sql, where, 0, [&](const ClsPointer<ClsSession>& session) { Add(session); }))
        return false;
    ClsUserSet users;
    if (!users.Load(where.IsEmpty() ? ClsDataCondition() : where.Within("id IN (SELECT idUser FROM Sessions WHERE %s)")))
        return false;
    ForEach([&](ClsSession& session) {
        if (auto* found = users.Lookup(session.idUser))
            session.user = found->m_value;
        return true;
    });
    return true;
}

bool ClsSession::Upgrade(long from, long to)
{
    if (to != from + 1)
        return true;
    const char* const create = "CREATE TABLE Sessions (id INTEGER PRIMARY KEY,value TEXT NOT NULL,idUser INTEGER NOT NULL,"
                               "idClient INTEGER NULL,timeout TEXT NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
                               "FOREIGN KEY(idClient) REFERENCES Clients(id))";
    switch (from) {
    case 14:
        return ClsDataExecute({"CREATE TABLE Sessions (id INTEGER PRIMARY KEY,value TEXT NOT NULL,idUser INTEGER NOT NULL,"
                               "timeout FLOAT NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id))"});
    case 24:
        return ClsDataRebuildTable(
            "Sessions", "Temps",
            "CREATE TABLE Sessions (id INTEGER PRIMARY KEY,value TEXT NOT NULL,idUser INTEGER NOT NULL,"
            "idClient INTEGER NULL,timeout FLOAT NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
            "FOREIGN KEY(idClient) REFERENCES Clients(id))",
            "INSERT INTO Sessions (id, value, idUser, idClient, timeout) SELECT id, value, idUser, null, timeout FROM Temps");
    case 31: {
        // Time-outs stored as real days become date-time text.
        if (!ClsDataDaysToText("Sessions", "timeout"))
            return false;
        return ClsDataRebuildTable("Sessions", "TempSessions", create,
                                   "INSERT INTO Sessions (id, value, idUser, idClient, timeout) "
                                   "SELECT id, value, idUser, idClient, timeout2 FROM TempSessions");
    }
    default:
        return true;
    }
}
