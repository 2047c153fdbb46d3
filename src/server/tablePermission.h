// Per-table rights of an account (server mode only): one TablePermissions row per account and table says
// whether it may read, insert, update and delete that table's records; the administrator holds every
// right without rows. A client reads its own rights on one table through the table-permissions resource.
// Nothing here consults the rights when records are read or written; a server that does uses
// ClsTablePermissionSet::Load () and Get.
// Application loop thread only; operations may block on the database.
#pragma once

#include "http.h"
#include "json.h"
#include "map.h"
#include "pointer.h"
#include "string2.h"

class ClsTablePermission {
public:
    // The current account's rights on table: the administrator's are all granted (canDelete 1, or a
    // stored value of 2 or more). For anyone else false, refusing everything, without a row.
    bool Load(const ClsString& table);
    // A missing member reads as false or 0. Always true.
    bool FromJson(const ClsJson& json);
    // "canRead", "canInsert", "canUpdate", "canDelete". Always true.
    bool ToJson(ClsJson& json) const;

    // Server mode, step 41 → 42: the table. True for every other step.
    static bool Upgrade(long from, long to);

    bool canRead = false;
    bool canInsert = false;
    bool canUpdate = false;
    long long canDelete = 0;   // 0 refuses deletion; any other value grants it
};

// The current account's rights by table name.
class ClsTablePermissionSet : public ClsMap<ClsString, ClsPointer<ClsTablePermission>> {
public:
    // Every row of the account (nothing for the administrator). False when the query cannot be prepared.
    bool Load();
    // The one table named by the parameter "table"; false without a name or without rights on it.
    bool Load(const ClsList<ClsHttpParameter>& parameters);
    // The rights on table: all for the administrator; false, refusing everything, for an unknown table.
    bool Get(const ClsString& table, ClsTablePermission& out) const;
    // GET with an empty path and "?table=": a JSON array of the one permission; 403 "Forbidden"
    // otherwise. Always true.
    bool ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                        ClsString& responseBody);
};
