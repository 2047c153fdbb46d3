// Installations, the current client and the Clients schema steps (see client.h).
#include "client.h"

#include "session.h"

// Stores installations and holds one process-wide current client, a static that SetCurrentClient
// overwrites in place, so the pointer from GetCurrentClient stays valid while what it points to
// changes. A single load, and a set's load in server mode, narrow the SQL by ids from the current
// session. Insert and Delete run in a transaction whose end takes their result.
const ClsDataTable<ClsClient> ClsClient::s_table("Clients", {
    {"name", &ClsClient::name},
    {"buildVersion", &ClsClient::buildVersion},
    {"databaseVersion", &ClsClient::databaseVersion},
});

namespace {

// Built blank on first use, destroyed at exit.
ClsClient& Current()
{
    static ClsClient s_current;
    return s_current;
}

} // namespace

ClsClient* ClsClient::GetCurrentClient() { return &Current(); }

bool ClsClient::SetCurrentClient(long long id)
{
    ClsClient& current = Current();
    // Blanking first keeps a previous client's name and versions from surviving, also for id 0.
    current = ClsClient();
    if (id == 0)
        return true;
    // Load looks for the row by m_id, so the id goes in first.
    current.m_id = id;
    if (current.Load())
        return true;
    // After a failed load m_id is still set and would pass for a loaded client.
    current = ClsClient();
    return false;
}

bool ClsClient::Load()
{
    ClsString sql;
    // Both ids must name the same row: with session client 7 and m_id 9 the query asks for id 7
    // and id 9 at once, finds nothing, and the load fails.
    sql.Format("%s WHERE id = %lld AND id = ?", static_cast<const char*>(s_table.GetSelect()),
               ClsSession::GetCurrentSession()->idClient);
    ClsRecordset recordset;
    if (!recordset.Prepare(sql) || !recordset.Bind(0, m_id) || !recordset.GetNextRow(true))
        return false;
    ReadRow(recordset, 0);
    return true;
}

bool ClsClient::Insert()
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->BeginTransaction())
        return false;
    ClsRecordset recordset;
    // The id is parameter 0, so the fields start at 1; the chain stops at the first step that
    // fails.
    bool ok = recordset.Prepare(s_table.GetInsert()) && recordset.Bind(0, m_id, true) && BindFields(recordset, 1) &&
              recordset.Execute(true);
    if (ok)
        m_id = database->GetLastInsertId();
    else
        m_error = "Failed to insert client";
    // On a server a new installation belongs to the account that registers it, or to none yet (the
    // application registers before anyone signs in); a row id used again starts without its old owner.
    if (ok && isServer())
        ok = ClsSession::SetInstallationOwner(m_id, ClsSession::GetCurrentSession()->idUser);
    // Row and owner share the transaction, so a failure to set the owner fails the whole insert.
    return ClsDataEndTransaction(ok);
}

bool ClsClient::Update() const
{
    if (m_id == 0)
        return false;
    if (ClsDataObject::Update())
        return true;
    m_error = "Failed to update client";
    return false;
}

bool ClsClient::Delete()
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    bool ok = ClsDataObject::Delete();
    if (!ok)
        m_error = "Failed to delete client";
    return ClsDataEndTransaction(ok);
}

bool ClsClient::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"name", ClsFilterForm::eContains}}, true);
}

bool ClsClientSet::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition&)
{
    // Only switches the flag on: "all" with another value leaves it as it was.
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.name == "all" && node->m_value.value == "true")
            all = true;
    }
    return true;
}

bool ClsClientSet::Load(const ClsDataCondition& where)
{
    ClsString sql;
    if (!ClsDataObjectBase::isServer()) {
        sql = ClsDataSelect(ClsClient::s_table.GetSelect(), where, ClsString());
    } else {
        const ClsSession* current = ClsSession::GetCurrentSession();
        if (all)
            sql.Format("%s WHERE id IN (SELECT idClient FROM Sessions WHERE idUser = %lld)",
                       static_cast<const char*>(ClsClient::s_table.GetSelect()), current->idUser);
        else
            sql.Format("%s WHERE id = %lld", static_cast<const char*>(ClsClient::s_table.GetSelect()), current->idClient);
        // The text has a WHERE already, so the caller's condition joins with AND.
        if (!where.IsEmpty()) {
            sql += " AND ";
            sql += where.GetText();
        }
    }
    if (ClsDataRecords::Query<ClsClient>(sql, where, 0, [&](const ClsPointer<ClsClient>& client) { Add(client); }))
        return true;
    m_error = "Failed to load clients";
    return false;
}

bool ClsClient::Upgrade(long from, long to)
{
    // Only single steps do anything: 20 to 21 creates the table, 20 to 22 changes nothing and
    // still answers true.
    if (to != from + 1)
        return true;
    switch (from) {
    case 20:
        return ClsDataExecute({"CREATE TABLE Clients (id INTEGER PRIMARY KEY,name TEXT NOT NULL)"});
    case 36:
        // Rows already stored need a value for a new NOT NULL column, so they take the default 0.
        return ClsDataExecute({"ALTER TABLE Clients ADD buildVersion INTEGER NOT NULL default 0",
                               "ALTER TABLE Clients ADD databaseVersion INTEGER NOT NULL default 0"});
    default:
        return true;
    }
}
