// Turning a main-server reply into records, and saving it over the stored ones. A reply holds an array of
// record objects or one record object; anything else (an empty body, "{}", an error object without an id,
// a text) is no reply at all, so it fails here rather than reaching Sync as "no records", which with the
// delete flag would empty the table. Application loop thread only; may block on the database and allocates.
#pragma once

#include "dataObject.h"
#include "http.h"
#include "json.h"
#include "jsonParser.h"
#include "log.h"

namespace ClsReply {

// The first byte of text that is not JSON white space, or 0 for none.
char FirstSignificant(const ClsString& text);

// Parses text into json; false (nothing shown, the parser's text traced) when it is no JSON value, or when
// its root is neither an array nor an object that carries a non-null "id".
bool ParseRoot(const ClsString& text, ClsJson& json, bool& isArray);

template <class Collection, class T>
bool AddRecord(Collection& records, const ClsPointer<T>& record)
{
    // Sets key by id (a later record replaces an earlier one); lists keep the reply's order.
    if constexpr (requires { records.Add(record); })
        return records.Add(record);
    else
        return records.AddTail(record) != nullptr;
}

// Fills records (one new T per record object, a record without an id passed over) from a reply body.
// False when the body is no reply (see ParseRoot) or when a record's FromJson fails; records may then
// hold what came before, and callers never save such a collection. response is not read; it is the
// reply the body came with.
template <class T, class Collection>
bool Parse(Collection& records, const ClsHttpResponse* response, const ClsString& body)
{
    (void)response;
    ClsJson json;
    bool isArray = false;
    if (!ParseRoot(body, json, isArray))
        return false;
    auto take = [&](const ClsJson& element) {
        ClsPointer<T> record(new T());
        if (!record->FromJson(element))
            return false;
        return record->m_id == 0 || AddRecord(records, record);
    };
    if (!isArray)
        return take(json);
    for (unsigned long i = 0; i < json.GetCount(); i++)
        if (!take(json[i]))
            return false;
    return true;
}

// Makes the stored records follow the parsed ones under flags in one transaction. With the delete flag the
// collection's rights check (canSync) must allow it first, so a short or truncated list never removes the
// rows it lacks beyond what the check accepts.
template <class Collection>
bool Save(Collection& stored, const Collection& parsed, int flags)
{
    if ((flags & eSyncDelete) != 0 && !stored.canSync(parsed, flags)) {
        Trace("Sync refused: the reply would delete rows it may not\n");
        return false;
    }
    return stored.Sync(parsed, flags);
}

} // namespace ClsReply
