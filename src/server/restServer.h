// The server's answers to REST requests: every record set is a resource, its collection addressed by an
// empty path and each record by a path that starts with its id. HandleRestRequest answers any set by the
// record class's own rights, filters and JSON; the sets that need more wrap it. A failure is an error
// answer whose body is the reason text. Server mode only; one request at a time on the loop thread, with
// the current session already set from the request's cookie.
#pragma once

#include "dataObject.h"
#include "http.h"
#include "json.h"
#include "session.h"

namespace ClsRest {

// Status, reason and the reason as the body; no Content-Type. Always true.
bool ErrorAnswer(ClsHttpResponse& response, ClsString& responseBody, int status, const ClsString& reason);
// 200 "OK", Content-Type "application/json" and the JSON text as the body.
bool JsonAnswer(ClsHttpResponse& response, ClsString& responseBody, const ClsString& json);
// An empty body is null. False for text that is not JSON.
bool ParseBody(const ClsString& body, ClsJson& json);
// Compact JSON text of value.
bool Print(const ClsJson& value, ClsString& text);
// The leading decimal number of a record's path.
bool ReadId(const ClsString& path, long long& id);
// The record's JSON answer, or 500 "Internal Server Error" when it cannot be written.
bool RecordAnswer(const ClsDataObjectBase& record, ClsHttpResponse& response, ClsString& responseBody);
// "[" and every record's compact JSON in the set's order separated by ",", then "]"; before printing,
// decorate(record, json) may add to a record's object. False when a record cannot be written.
template <class T, class Decorate>
bool PrintRecords(const ClsDataObjectSet<T>& set, ClsString& text, Decorate decorate)
{
    text = "[";
    bool first = true;
    bool ok = set.ForEach([&](T& record) {
        ClsJson json;
        ClsString printed;
        if (!record.ToJson(json))
            return false;
        decorate(record, json);
        if (!Print(json, printed))
            return false;
        if (!first)
            text += ",";
        text += printed;
        first = false;
        return true;
    });
    text += "]";
    return ok;
}
template <class T>
bool SetAnswer(const ClsDataObjectSet<T>& set, ClsHttpResponse& response, ClsString& responseBody)
{
    ClsString text;
    if (!PrintRecords(set, text, [](const T&, ClsJson&) {}))
        return ErrorAnswer(response, responseBody, 500, "Internal Server Error");
    return JsonAnswer(response, responseBody, text);
}
// Makes keys present in body replace their fields of record: the record's own JSON with body's members
// laid over it is read back. A body that is no object is read as it stands (and refused by FromJson).
bool MergeJson(ClsDataObjectBase& record, const ClsJson& body);
// Cache-Control "no-cache" for a GET, POST or PATCH that ended in 200 or 404.
void SetCacheControl(const ClsHttpRequest& request, ClsHttpResponse& response);

template <class T>
bool CollectionRequest(ClsDataObjectSet<T>& set, const ClsHttpRequest& request, const ClsString& body,
                       ClsHttpResponse& response, ClsString& responseBody)
{
    const ClsString& method = request.method;
    if (method == "GET") {
        if (!set.LoadFromRequest(request.parameters))
            return ErrorAnswer(response, responseBody, 400, set.m_error);
        return SetAnswer(set, response, responseBody);
    }
    if (method == "OPTIONS") {
        response.setHeader("Allow", "GET, HEAD, POST, PUT, PATCH, OPTIONS, TRACE");
        response.status = 200;
        response.reason = "OK";
        return true;
    }
    if (method == "DELETE")
        return ErrorAnswer(response, responseBody, 403, "Forbidden");
    if (method != "POST" && method != "PUT" && method != "PATCH")
        return ErrorAnswer(response, responseBody, 400, "Bad Request");
    ClsJson json;
    if (!ParseBody(body, json))
        return ErrorAnswer(response, responseBody, 400, "Bad Request");
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (method == "POST") {
        T record;
        record.FromJson(json);   // a body that fills nothing leaves the record's defaults to Insert
        if (!record.canInsert() || !database->AcceptsId(record.m_id))
            return ErrorAnswer(response, responseBody, 403, "Forbidden");
        if (!record.Insert())
            return ErrorAnswer(response, responseBody, 400, record.m_error);
        return RecordAnswer(record, response, responseBody);
    }
    const int flags = method == "PUT" ? eSyncAll : eSyncInsert | eSyncUpdate;
    ClsDataObjectSet<T> received;
    if (!received.FromJson(json))
        return ErrorAnswer(response, responseBody, 400, "Bad Request");
    if (!set.LoadFromRequest(request.parameters))
        return ErrorAnswer(response, responseBody, 401, set.m_error);
    // A record that is not stored yet is inserted under the id it comes with.
    bool ownIds = received.ForEach(
        [&](T& record) { return set.Lookup(record.m_id) != nullptr || database->AcceptsId(record.m_id); });
    if (!ownIds || !set.canSync(received, flags))
        return ErrorAnswer(response, responseBody, 403, "Forbidden");
    if (!set.Sync(received, flags))
        return ErrorAnswer(response, responseBody, 401, set.m_error);
    if (flags == eSyncAll)
        return SetAnswer(received, response, responseBody);
    set.RemoveAll();
    if (!set.LoadFromRequest(request.parameters))
        return ErrorAnswer(response, responseBody, 401, set.m_error);
    return SetAnswer(set, response, responseBody);
}

// The stored record with id for the record requests; a 404 answer when there is none.
template <class T>
bool LoadStored(ClsDataObjectSet<T>& set, long long id, ClsPointer<T>& stored, ClsHttpResponse& response,
                ClsString& responseBody)
{
    if (set.LoadById(id, stored))
        return true;
    ErrorAnswer(response, responseBody, 404, set.m_error.IsEmpty() ? ClsString("Not Found") : set.m_error);
    return false;
}

template <class T>
bool RecordRequest(ClsDataObjectSet<T>& set, long long id, const ClsHttpRequest& request, const ClsString& body,
                   ClsHttpResponse& response, ClsString& responseBody)
{
    const ClsString& method = request.method;
    if (method == "OPTIONS") {
        response.setHeader("Allow", "GET, HEAD, PUT, PATCH, DELETE, OPTIONS, TRACE");
        response.status = 200;
        response.reason = "OK";
        return true;
    }
    if (method != "GET" && method != "PUT" && method != "PATCH" && method != "DELETE")
        return ErrorAnswer(response, responseBody, 405, "Method Not Allowed");
    ClsJson json;
    if (method != "GET" && method != "DELETE" && !ParseBody(body, json))
        return ErrorAnswer(response, responseBody, 400, "Bad Request");
    // Every method works on the stored row: its rights, not the body's, decide whether it may change.
    ClsPointer<T> stored;
    if (!LoadStored(set, id, stored, response, responseBody))
        return true;
    if (method == "GET")
        return RecordAnswer(*stored, response, responseBody);
    if (method == "DELETE") {
        if (!stored->canDelete())
            return ErrorAnswer(response, responseBody, 403, "Forbidden");
        if (!stored->Delete())
            return ErrorAnswer(response, responseBody, 401, stored->m_error);
        response.status = 200;
        response.reason = "OK";
        return true;
    }
    if (!stored->canUpdate())
        return ErrorAnswer(response, responseBody, 403, "Forbidden");
    // PUT replaces the record whole, PATCH only the fields the body names.
    T changed;
    T& record = method == "PUT" ? changed : *stored;
    bool read = method == "PUT" ? changed.FromJson(json) : MergeJson(*stored, json);
    if (!read)
        return ErrorAnswer(response, responseBody, 500, "Internal Server Error");
    if (record.m_id != id)
        return ErrorAnswer(response, responseBody, 400, "Bad Request");
    if (!record.canUpdate())
        return ErrorAnswer(response, responseBody, 403, "Forbidden");
    if (!record.Update())
        return ErrorAnswer(response, responseBody, 401, record.m_error);
    return RecordAnswer(record, response, responseBody);
}

} // namespace ClsRest

// Answers request (its path what follows the resource's own path) from set, which it loads and changes;
// the outcome is in response and responseBody (empty on entry). A record that would be stored under an id
// of a block that is neither the server's nor one of the caller's installations' is refused: 403 for the
// records of the body, a failed insert for their children. Always true.
template <class T>
bool HandleRestRequest(ClsDataObjectSet<T>& set, const ClsHttpRequest& request, const ClsString& body,
                       ClsHttpResponse& response, ClsString& responseBody)
{
    // Records (and their children) that come with ids keep them only in the caller's own blocks.
    ClsOwnIdBlocks ownIds;
    if (request.path.IsEmpty()) {
        ClsRest::CollectionRequest(set, request, body, response, responseBody);
    } else {
        long long id = 0;
        if (!ClsRest::ReadId(request.path, id))
            ClsRest::ErrorAnswer(response, responseBody, 400, "Bad Request");
        else
            ClsRest::RecordRequest(set, id, request, body, response, responseBody);
    }
    ClsRest::SetCacheControl(request, response);
    return true;
}
