// Per-table rights (see tablePermission.h).
#include "tablePermission.h"

#include "dataObject.h"
#include "recordset.h"
#include "restServer.h"
#include "session.h"

bool ClsTablePermission::Load(const ClsString& table)
{
    const ClsSession* session = ClsSession::GetCurrentSession();
    ClsRecordset recordset;
    // Administrators need no row: all rights are granted first and the query can only raise
    // canDelete. A stored 2 gives 2, while a stored 0 or 1, a missing row or a failed query leaves
    // 1.
    if (session->isAdmininstrator()) {
        canRead = canInsert = canUpdate = true;
        canDelete = 1;
        long long stored = 0;
        if (recordset.Prepare("SELECT canDelete FROM TablePermissions WHERE tableName = ? AND idUser = ?") &&
            recordset.Bind(0, table) && recordset.Bind(1, session->idUser) && recordset.GetNextRow(true) &&
            recordset.GetColumn(0, stored) && stored >= 2)
            canDelete = stored;
        return true;
    }
    *this = ClsTablePermission();
    // The reset just before clears rights left from an earlier load, so a user without a row, or a
    // query that fails, ends with the defaults and false.
    if (!recordset.Prepare("SELECT canRead, canInsert, canUpdate, canDelete FROM TablePermissions "
                           "WHERE tableName = ? AND idUser = ?") ||
        !recordset.Bind(0, table) || !recordset.Bind(1, session->idUser) || !recordset.GetNextRow(true))
        return false;
    // Column numbers follow the order of the SELECT list, so a right added there needs its number
    // here.
    recordset.GetColumn(0, canRead);
    recordset.GetColumn(1, canInsert);
    recordset.GetColumn(2, canUpdate);
    recordset.GetColumn(3, canDelete);
    return true;
}

bool ClsTablePermission::FromJson(const ClsJson& json)
{
    // Only the four rights are read; neither the table's name nor the user is part of this JSON.
    // canDelete is read as an integer to keep values above 1.
    canRead = json["canRead"].GetBoolean();
    canInsert = json["canInsert"].GetBoolean();
    canUpdate = json["canUpdate"].GetBoolean();
    canDelete = json["canDelete"].GetInteger();
    return true;
}

bool ClsTablePermission::ToJson(ClsJson& json) const
{
    // Clearing first drops whatever the caller's value held, so the object ends up with exactly
    // these four members.
    json.SetNull();
    json["canRead"] = ClsJson(canRead);
    json["canInsert"] = ClsJson(canInsert);
    json["canUpdate"] = ClsJson(canUpdate);
    json["canDelete"] = ClsJson(canDelete);
    return true;
}

bool ClsTablePermissionSet::Load()
{
    const ClsSession* session = ClsSession::GetCurrentSession();
    // The set stays empty for an administrator and that is no failure: Get answers administrators
    // from the session without looking into it.
    if (session->isAdmininstrator())
        return true;
    ClsRecordset recordset;
    if (!recordset.Prepare("SELECT tableName, canRead, canInsert, canUpdate, canDelete FROM TablePermissions "
                           "WHERE idUser = ? ORDER BY id") ||
        !recordset.Bind(0, session->idUser))
        return false;
    while (recordset.GetNextRow(true)) {
        ClsString table;
        // Each row gets its own object because the set keeps the pointer; one shared object would
        // give every table the rights of the last row.
        ClsPointer<ClsTablePermission> permission(new ClsTablePermission);
        recordset.GetColumn(0, table);
        recordset.GetColumn(1, permission->canRead);
        recordset.GetColumn(2, permission->canInsert);
        recordset.GetColumn(3, permission->canUpdate);
        recordset.GetColumn(4, permission->canDelete);
        Insert(table, permission);
    }
    return true;
}

bool ClsTablePermissionSet::Load(const ClsList<ClsHttpParameter>& parameters)
{
    ClsString table;
    // The first parameter called "table" wins and later ones are ignored.
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.name == "table") {
            table = node->m_value.value;
            break;
        }
    }
    ClsPointer<ClsTablePermission> permission(new ClsTablePermission);
    // A missing or empty table name fails before any query. For other users than administrators,
    // so does a table they have no row for, which ProcessRequest turns into 403.
    if (table.IsEmpty() || !permission->Load(table))
        return false;
    return Insert(table, permission);
}

bool ClsTablePermissionSet::Get(const ClsString& table, ClsTablePermission& out) const
{
    // Here an administrator's canDelete is 1 whatever is stored; only ClsTablePermission::Load
    // looks for a higher stored value.
    if (ClsSession::GetCurrentSession()->isAdmininstrator()) {
        out = ClsTablePermission();
        out.canRead = out.canInsert = out.canUpdate = true;
        out.canDelete = 1;
        return true;
    }
    if (const auto* node = Lookup(table)) {
        out = *node->m_value;
        return true;
    }
    // `out` is overwritten on a miss too, so a caller that ignores the result sees default rights
    // and not those of an earlier lookup.
    out = ClsTablePermission();
    return false;
}

bool ClsTablePermissionSet::ProcessRequest(const ClsHttpRequest& request, const ClsString&,
                                           ClsHttpResponse& response, ClsString& responseBody)
{
    // The order matters: Load runs only for a GET on the collection itself. The answer lists
    // everything the set holds, so entries loaded into it earlier would appear as well.
    if (request.method != "GET" || !request.path.IsEmpty() || !Load(request.parameters))
        return ClsRest::ErrorAnswer(response, responseBody, 403, "Forbidden");
    ClsJson list;
    list.ChangeType(ClsJson::eArray);
    unsigned long i = 0;
    bool printed = true;
    // ToJson stands left of && so that it runs for every entry even after one has failed. The
    // index grows with each entry, so one requested table gives an array of one object.
    for (auto* node = GetFirst(); node != nullptr; GetNext(node))
        printed = node->m_value->ToJson(list[i++]) && printed;
    ClsString text;
    if (!printed || !ClsRest::Print(list, text)) {
        responseBody = "";
        return ClsRest::ErrorAnswer(response, responseBody, 500, "Internal Server Error");
    }
    return ClsRest::JsonAnswer(response, responseBody, text);
}
