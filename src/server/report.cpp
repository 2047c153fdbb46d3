// Reports (see report.h): the stored queries, their parameters and grants, and the run that answers a
// JSON table.
#include "report.h"

#include "restServer.h"
#include "session.h"

// Answers listings of stored queries and runs one of them with values taken from a request.
// Loading narrows the reports to those granted to the session's account, then fetches their
// parameters in one query and hangs each on its report. A run loads the one report through that
// same path, overlays the request's items, binds them by position and turns the rows into a JSON
// array of arrays. Both loading and running read the current session, so it has to be set
// beforehand.
const ClsDataTable<ClsReportItem> ClsReportItem::s_table("ReportItems", {
    {"idReport", &ClsReportItem::idReport},
    {"name", &ClsReportItem::name},
    {"value", &ClsReportItem::value},
});

// The flag keeps the query text out of JSON, so merging a request into a loaded report leaves the
// stored query in place for Run.
const ClsDataTable<ClsReport> ClsReport::s_table("Reports", {
    {"name", &ClsReport::name},
    {"sql", &ClsReport::sql, eFieldNoJson},
});

bool ClsReportItem::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"idReport", ClsFilterForm::eEquals}});
}

namespace {

// A default written as a query ("SELECT" in capitals) becomes the first value of its first row.
void ComputeDefault(ClsString& value)
{
    if (value.Left(6) != "SELECT")
        return;
    ClsRecordset recordset;
    ClsString computed;
    // The result goes to a separate string, so a query that fails or has no row leaves the default
    // as it was.
    if (recordset.Prepare(value) && recordset.GetNextRow(true) && recordset.GetColumn(0, computed))
        value = computed;
}

} // namespace

bool ClsReportItemList::Load(const ClsDataCondition& where)
{
    // The id order matters beyond display: Run matches items to placeholders by their place in
    // this list.
    ClsDataRecords::Query<ClsReportItem>(ClsDataSelect(ClsReportItem::s_table.GetSelect(), where, "id"), where, 0,
                                         [&](const ClsPointer<ClsReportItem>& item) {
                                             // The caller's id marker does not start with
                                             // "SELECT", so it comes through unchanged and Run can
                                             // still recognise it.
                                             ComputeDefault(item->value);
                                             AddTail(item);
                                         });
    return true;
}

bool ClsReport::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    items.RemoveAll();
    return items.FromJson(json["items"]);
}

bool ClsReport::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    ClsJson list = items.ToJson();
    // A report without parameters then shows "items" as an empty array instead of null.
    if (list.GetType() == ClsJson::eNull)
        list.ChangeType(ClsJson::eArray);
    json["items"] = std::move(list);
    return true;
}

bool ClsReport::operator!=(const ClsReport& other) const
{
    if (ClsDataObject::operator!=(other) || items.GetCount() != other.items.GetCount())
        return true;
    // The counts are equal here, so b cannot run out before a. Items are compared pairwise, so the
    // same items in another order count as different.
    for (auto *a = items.GetHead(), *b = other.items.GetHead(); a != nullptr; a = a->m_next, b = b->m_next) {
        if (*a->m_value != *b->m_value)
            return true;
    }
    return false;
}

bool ClsReport::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"name", ClsFilterForm::eContains}});
}

bool ClsReportSet::Load(const ClsDataCondition& where)
{
    const ClsSession* session = ClsSession::GetCurrentSession();
    ClsDataCondition reports = where;
    if (!session->isAdmininstrator()) {
        ClsString granted;
        granted.Format("id IN (SELECT idReport FROM ReportPermissions WHERE idUser = %lld)", session->idUser);
        reports = where.Restrict(granted);
    }
    ClsDataRecords::Query<ClsReport>(ClsDataSelect(ClsReport::s_table.GetSelect(), reports, ClsString()), reports, 0,
                                     [&](const ClsPointer<ClsReport>& report) { Add(report); });
    ClsReportItemList items;
    // For the condition "id = 7" this selects the items whose idReport is in (SELECT id FROM
    // Reports WHERE id = 7). An empty condition has nothing to put after WHERE, so it is passed on
    // as it is and loads all items.
    items.Load(reports.IsEmpty() ? reports : reports.Within("idReport IN (SELECT id FROM Reports WHERE %s)"));
    for (auto* node = items.GetHead(); node != nullptr; node = node->m_next) {
        // An item whose report is not in the set is skipped. Appending in list order keeps each
        // report's items sorted by id.
        if (auto* report = Lookup(node->m_value->idReport))
            report->m_value->items.AddTail(node->m_value);
    }
    return true;
}

bool ClsReportSet::ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                                  ClsString& responseBody)
{
    if (request.method != "POST" && request.method != "PATCH")
        return HandleRestRequest(*this, request, body, response, responseBody);
    long long id = 0;
    if (request.path.IsEmpty() || !ClsRest::ReadId(request.path, id))
        return ClsRest::ErrorAnswer(response, responseBody, 400, "Bad request");
    ClsString condition;
    condition.Format("id = %lld", id);
    // Load applies the grants as well, so a report the account may not run gets the same 404 as
    // one that does not exist.
    Load(ClsDataCondition(condition));
    auto* node = Lookup(id);
    if (node == nullptr)
        return ClsRest::ErrorAnswer(response, responseBody, 404, "Not found");
    ClsReport& report = *node->m_value;
    ClsJson json;
    if (!ClsRest::ParseBody(body, json))
        return ClsRest::ErrorAnswer(response, responseBody, 400, m_error);
    // The stored items say which parameters take the caller's id, whatever the request's items hold.
    ClsReportItemList stored = report.items;
    // An empty body (or an empty object, which reads as null) runs the report without items.
    if (json.GetType() == ClsJson::eNull)
        report.items.RemoveAll();
    else if (!report.FromJson(json))
        return ClsRest::ErrorAnswer(response, responseBody, 400, m_error);
    return Run(report, stored, response, responseBody);
}

bool ClsReportSet::Run(const ClsReport& report, const ClsReportItemList& stored, ClsHttpResponse& response,
                       ClsString& responseBody)
{
    ClsRecordset recordset;
    if (!recordset.Prepare(report.sql))
        return ClsRest::ErrorAnswer(response, responseBody, 400, m_error);
    const long long caller = ClsSession::GetCurrentSession()->idUser;
    auto* given = report.items.GetHead();
    auto* kept = stored.GetHead();
    // Runs until both lists end, so a caller's id position is bound even when the request sends
    // fewer items. With stored values "@idUser" and "10" and request values "5" and "20", position
    // 0 gets the session's account id and position 1 gets "20". A stored default is not
    // substituted for an item the request leaves out.
    for (int j = 0; given != nullptr || kept != nullptr; ++j) {
        // A position past the query's placeholders binds nothing, and a missing one stays null.
        if (kept != nullptr && kept->m_value->value == ClsReportItem::s_callerId)
            recordset.Bind(j, caller);
        else if (given != nullptr)
            recordset.Bind(j, given->m_value->value);
        given = given != nullptr ? given->m_next : nullptr;
        kept = kept != nullptr ? kept->m_next : nullptr;
    }
    ClsJson table;
    // Set before any row is read, so a query without rows answers an empty array, with no row of
    // column names either.
    table.ChangeType(ClsJson::eArray);
    unsigned long row = 0;
    while (recordset.GetNextRow(true)) {
        const int columns = recordset.GetColumns();
        // The names take index 0 and the first record index 1: columns a and b with one record 1,
        // 2 give [["a","b"],[1,2]].
        if (row == 0) {
            ClsJson& names = table[row++];
            names.ChangeType(ClsJson::eArray);
            for (int c = 0; c < columns; ++c) {
                ClsString name;
                recordset.GetColumnName(c, name);
                names[c] = ClsJson(name);
            }
        }
        ClsJson& values = table[row++];
        values.ChangeType(ClsJson::eArray);
        for (int c = 0; c < columns; ++c) {
            ClsJson value;
            recordset.GetColumn(c, value, false);
            values[c] = std::move(value);
        }
    }
    ClsString text;
    // The loop also ends when stepping fails, so the error code tells that from the normal end;
    // rows gathered until then are dropped.
    if (recordset.GetLastErrorCode() != 0 || !ClsRest::Print(table, text))
        return ClsRest::ErrorAnswer(response, responseBody, 400, m_error);
    return ClsRest::JsonAnswer(response, responseBody, text);
}
