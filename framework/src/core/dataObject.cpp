// Record base, conditions, statement texts and the column conversions (see dataObject.h).
#include "dataObject.h"
#include "numeric.h"

namespace {

// Server mode: off in the application, switched on once by a server program.
bool s_server = false;

} // namespace

// ---- conditions ----

void ClsDataCondition::And(const ClsString& sql)
{
    // The clause is joined as it stands, so one with an OR at its top level must bring its own
    // parentheses.
    if (!m_sql.IsEmpty())
        m_sql += " AND ";
    m_sql += sql;
}

// The column name becomes part of the SQL text, while the value is only bound. Each case adds one
// ? and one value, which keeps m_values in the order of the placeholders, as Bind needs. For
// example, eContains on title with "ab" adds "title LIKE ?" and the value "%ab%".
void ClsDataCondition::And(const char* column, ClsFilterForm form, const ClsString& value)
{
    ClsString sql;
    switch (form) {
    case ClsFilterForm::eEquals:
        sql.Format("%s = ?", column);
        m_values.AddTail(value);
        break;
    case ClsFilterForm::eContains:
        sql.Format("%s LIKE ?", column);
        m_values.AddTail("%" + value + "%");
        break;
    case ClsFilterForm::eBitTest:
        sql.Format("(%s & ?) <> 0", column);
        m_values.AddTail(value);
        break;
    // Unlike eContains, adds no wildcards: the value must bring its own % or _.
    case ClsFilterForm::eLike:
        sql.Format("%s LIKE ?", column);
        m_values.AddTail(value);
        break;
    case ClsFilterForm::eGreater:
        sql.Format("%s > ?", column);
        m_values.AddTail(value);
        break;
    case ClsFilterForm::eAtMost:
        sql.Format("%s <= ?", column);
        m_values.AddTail(value);
        break;
    }
    And(sql);
}

void ClsDataCondition::AndCondition(const ClsDataCondition& other)
{
    // An empty condition would otherwise add "()", which is not valid SQL.
    if (other.IsEmpty())
        return;
    // In parentheses, so an OR in the other condition cannot step outside the clauses before it.
    And("(" + other.m_sql + ")");
    // The values follow in the same order as their clause was appended, so they still match the
    // placeholders.
    for (auto* node = other.m_values.GetHead(); node != nullptr; node = node->m_next)
        m_values.AddTail(node->m_value);
}

// Adds one clause for each parameter whose name is a filter key; the first filter with that key
// decides. On false the clauses of the parameters before the unknown one have already been added,
// so the condition should not be used.
bool ClsDataCondition::AndParameters(const ClsList<ClsHttpParameter>& parameters,
                                     std::initializer_list<ClsDataFilter> filters, bool ignoreUnknown)
{
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        const ClsHttpParameter& parameter = node->m_value;
        const ClsDataFilter* match = nullptr;
        for (const ClsDataFilter& filter : filters) {
            if (parameter.name == filter.m_key) {
                match = &filter;
                break;
            }
        }
        if (match == nullptr) {
            if (ignoreUnknown)
                continue;
            return false;
        }
        // A filter without a column uses its key as the column name. Either way the name comes
        // from the filter list, so a parameter's own name never enters the SQL text.
        And(match->m_column != nullptr ? match->m_column : match->m_key, match->m_form, parameter.value);
    }
    return true;
}

// Puts the condition's text in place of the first "%s" in frame and keeps its values. The frame
// must hold no ? of its own, as no value would belong to it. A frame without "%s" asserts and
// gives back the condition unchanged.
ClsDataCondition ClsDataCondition::Within(const char* frame) const
{
    ClsDataCondition framed(*this);
    ClsString text(frame);
    long at = text.Find("%s", false);
    if (at < 0) {
        Assert("false", "dataObject.cpp", __LINE__);
        return framed;
    }
    // With the frame "NOT (%s)" at is 5: Left takes "NOT (", and Mid goes on at 7, past the two
    // characters of "%s". Splicing rather than formatting leaves any % in the condition's text
    // alone.
    framed.m_sql = text.Left(static_cast<unsigned long>(at)) + m_sql + text.Mid(static_cast<unsigned long>(at) + 2);
    return framed;
}

// Own "a = 1" with the condition "b = ? OR c = ?" gives "a = 1 AND (b = ? OR c = ?)"; the
// parentheses keep the OR from reaching past own. Own must hold no ?, because only this
// condition's values are bound.
ClsDataCondition ClsDataCondition::Restrict(const ClsString& own) const
{
    if (IsEmpty())
        return ClsDataCondition(own);
    ClsDataCondition restricted(*this);
    restricted.m_sql = own + " AND (" + m_sql + ")";
    return restricted;
}

// The argument first is the index of the condition's first placeholder, counted from 0; a
// statement with placeholders of its own before the condition passes their number. Stops at the
// first value that cannot be bound.
bool ClsDataCondition::Bind(ClsRecordset& recordset, int first) const
{
    int index = first;
    for (auto* node = m_values.GetHead(); node != nullptr; node = node->m_next) {
        if (!recordset.Bind(index++, node->m_value))
            return false;
    }
    return true;
}

// ---- statements ----

bool ClsDataExecute(std::initializer_list<const char*> statements)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    // Stops at the first failure. The statements before it stay in effect unless the caller has
    // opened a transaction around the call.
    for (const char* sql : statements) {
        if (!database->ExecuteSQL(sql))
            return false;
    }
    return true;
}

bool ClsDataRebuildTable(const char* table, const char* temp, const char* create, const char* copy)
{
    // The braces select the list overload; a plain copy would call this function again without
    // end.
    return ClsDataRebuildTable(table, temp, create, {copy});
}

bool ClsDataRebuildTable(const char* table, const char* temp, const char* create,
                         std::initializer_list<const char*> copies)
{
    ClsString rename;
    rename.Format("ALTER TABLE %s RENAME TO %s", table, temp);
    ClsString drop;
    drop.Format("DROP TABLE %s", temp);
    // Foreign keys are off during the rebuild because dropping a table with them on deletes its
    // rows first, which could trigger actions or violations in tables that refer to it.
    bool done = ClsDataExecute({"PRAGMA foreign_keys = OFF", rename, create});
    for (const char* copy : copies)
        done = done && ClsDatabase::GetSingleton()->ExecuteSQL(copy);
    // Reached with done still true only when each copy succeeded; after a failure the old rows
    // remain in temp.
    done = done && ClsDataExecute({drop});
    // Foreign keys come back on even after a failed step, so the connection keeps checking them.
    return ClsDatabase::GetSingleton()->ExecuteSQL("PRAGMA foreign_keys = ON") && done;
}

// Adds a text column named after the old one with a 2 behind it and fills it from the old column,
// which stays in place. The table needs an id column, by which the rows are found again.
bool ClsDataDaysToText(const char* table, const char* column)
{
    ClsString add;
    add.Format("ALTER TABLE %s ADD %s2 TEXT NOT NULL default ''", table, column);
    if (!ClsDataExecute({add}))
        return false;
    ClsString select;
    select.Format("SELECT id, %s FROM %s", column, table);
    // The rows are gathered before the first update, so the table is not changed while the SELECT
    // is still stepping through it.
    ClsList<std::pair<long long, ClsDateTime>> rows;
    ClsRecordset read;
    if (!read.Prepare(select))
        return false;
    while (read.GetNextRow(true)) {
        std::pair<long long, ClsDateTime> row;
        read.GetColumn(0, row.first);
        read.GetColumn(1, row.second);
        rows.AddTail(row);
    }
    ClsString update;
    update.Format("UPDATE %s SET %s2 = ? WHERE id = ?", table, column);
    for (auto* node = rows.GetHead(); node != nullptr; node = node->m_next) {
        ClsRecordset write;
        // A row that cannot be written is traced and keeps the empty default; the others still go
        // through, and the function returns true.
        if (!write.Prepare(update) || !write.Bind(0, node->m_value.second.GetString()) ||
            !write.Bind(1, node->m_value.first) || !write.Execute(true))
            Trace("%s row %lld keeps no %s\n", table, node->m_value.first, column);
    }
    return true;
}

bool ClsDataDeleteFamily(const char* table, const char* childTable, const char* link, long long id)
{
    ClsString children;
    // The children go first, since a foreign key on link could refuse to let their parent go while
    // they still refer to it.
    children.Format("DELETE FROM %s WHERE %s = %lld", childTable, link, id);
    ClsString row;
    row.Format("DELETE FROM %s WHERE id = %lld", table, id);
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (!database->BeginTransaction())
        return false;
    // If the children cannot be deleted the row is not tried, and the rollback restores both
    // tables.
    return ClsDataEndTransaction(database->ExecuteSQL(children) && database->ExecuteSQL(row));
}

// Closes a transaction the caller has begun. The result is true only for a successful commit, so
// callers can return it as their own.
bool ClsDataEndTransaction(bool ok)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (ok)
        return database->Commit();
    database->Rollback();
    return false;
}

// Only joins the text. The placeholders of where are still open, so the caller must bind its
// values after preparing the statement.
ClsString ClsDataSelect(const ClsString& select, const ClsDataCondition& where, const ClsString& order)
{
    ClsString sql(select);
    if (!where.IsEmpty()) {
        sql += " WHERE ";
        sql += where.GetText();
    }
    if (!order.IsEmpty()) {
        sql += " ORDER BY ";
        sql += order;
    }
    return sql;
}

// Builds the four statements once from the column list. For table t with title and colour, the
// insert is "INSERT INTO t(id, title, colour) VALUES(?, ?, ?)" and the update "UPDATE t SET title
// = ?, colour = ? WHERE id = ?". So id is the first placeholder of the insert but the last of the
// update, and binding must follow that.
ClsDataTableBase::ClsDataTableBase(const char* table, const ClsList<const char*>& columns) : m_name(table)
{
    ClsString names("id");
    ClsString places("?");
    for (auto* node = columns.GetHead(); node != nullptr; node = node->m_next) {
        names += ", ";
        names += node->m_value;
        places += ", ?";
        if (node != columns.GetHead())
            m_update += ", ";
        m_update += node->m_value;
        m_update += " = ?";
    }
    m_select.Format("SELECT %s FROM %s", static_cast<const char*>(names), table);
    m_insert.Format("INSERT INTO %s(%s) VALUES(%s)", table, static_cast<const char*>(names),
                    static_cast<const char*>(places));
    // Until here m_update holds only the list of assignments; now the rest of the statement is put
    // around it.
    m_update = ClsString("UPDATE ") + table + " SET " + m_update + " WHERE id = ?";
    m_delete.Format("DELETE FROM %s WHERE id = ?", table);
}

ClsString ClsDataRecords::IdList(const ClsList<long long>& ids)
{
    ClsString list;
    for (auto* node = ids.GetHead(); node != nullptr; node = node->m_next) {
        ClsString item;
        item.Format(node == ids.GetHead() ? "%lld" : ",%lld", node->m_value);
        list += item;
    }
    return list;
}

// No ids give an empty text, because an empty IN list is not standard SQL. An empty condition
// restricts nothing, so a caller must treat the case of no ids separately.
ClsString ClsDataRecords::IdCondition(const ClsList<long long>& ids)
{
    const ClsString list = IdList(ids);
    return list.IsEmpty() ? list : "id IN (" + list + ")";
}

// Rebuilds the list from the parsed numbers, so nothing else from value reaches the SQL text: "4
// ,05" becomes "4,5". On false, list may still hold the ids read before the bad one.
bool ClsDataRecords::IdListText(const ClsString& value, ClsString& list)
{
    list = ClsString();
    const char* text = value;
    while (true) {
        char* end = nullptr;
        long long id = ClsStrtoll(text, &end, 10);
        // No number was found: value is empty, has a comma at its end or two in a row, or holds
        // other text.
        if (end == text)
            return false;
        while (*end == ' ')
            ++end;
        if (*end != ',' && *end != 0)
            return false;
        ClsString number;
        number.Format(list.IsEmpty() ? "%lld" : ",%lld", id);
        list += number;
        if (*end == 0)
            return true;
        text = end + 1;
    }
}

// ---- record base ----

bool ClsDataObjectBase::Insert()
{
    // A call that ends up in this base version asserts and reports failure, so a record type must
    // supply each operation it is used with. The same goes for Update, Delete, FromJson and ToJson
    // below.
    Assert("false", "dataObject.cpp", __LINE__);
    return false;
}

bool ClsDataObjectBase::Update() const
{
    Assert("false", "dataObject.cpp", __LINE__);
    return false;
}

bool ClsDataObjectBase::Delete()
{
    Assert("false", "dataObject.cpp", __LINE__);
    return false;
}

bool ClsDataObjectBase::FromJson(const ClsJson&)
{
    Assert("false", "dataObject.cpp", __LINE__);
    return false;
}

bool ClsDataObjectBase::ToJson(ClsJson&) const
{
    Assert("false", "dataObject.cpp", __LINE__);
    return false;
}

bool ClsDataObjectBase::isServer() { return s_server; }

void ClsDataObjectBase::setServer(bool server) { s_server = server; }

// ---- column and JSON conversions ----

namespace ClsDataValue {

// A field's text is bound where it stands: BindFields' callers run the statement while the record holds still.
bool Bind(ClsRecordset& recordset, int index, const ClsString& value, int) { return recordset.BindInPlace(index, value); }

bool Bind(ClsRecordset& recordset, int index, const long long& value, int flags)
{
    // The flag is passed on here and in Read alike, so a nullable id is written and read back
    // under the same rule.
    return recordset.Bind(index, value, (flags & eFieldNullable) != 0);
}

// The unnamed flags parameter is there so that field code can call each overload in the same way,
// whatever the field's type.
bool Bind(ClsRecordset& recordset, int index, const long& value, int) { return recordset.Bind(index, value); }
bool Bind(ClsRecordset& recordset, int index, const double& value, int) { return recordset.Bind(index, value); }
bool Bind(ClsRecordset& recordset, int index, const bool& value, int) { return recordset.Bind(index, value); }

bool Bind(ClsRecordset& recordset, int index, const ClsDate& value, int)
{
    return recordset.Bind(index, value.GetString());
}

bool Bind(ClsRecordset& recordset, int index, const ClsDateTime& value, int)
{
    return recordset.Bind(index, value.GetString());
}

bool Bind(ClsRecordset& recordset, int index, const ClsDateInterval& value, int)
{
    return recordset.Bind(index, value.GetString());
}

void Read(ClsRecordset& recordset, int column, ClsString& value, int) { recordset.GetColumn(column, value); }

void Read(ClsRecordset& recordset, int column, long long& value, int flags)
{
    recordset.GetColumn(column, value, (flags & eFieldNullable) != 0);
}

void Read(ClsRecordset& recordset, int column, long& value, int) { recordset.GetColumn(column, value); }
void Read(ClsRecordset& recordset, int column, double& value, int) { recordset.GetColumn(column, value); }
void Read(ClsRecordset& recordset, int column, bool& value, int) { recordset.GetColumn(column, value); }
void Read(ClsRecordset& recordset, int column, ClsDate& value, int) { recordset.GetColumn(column, value); }
void Read(ClsRecordset& recordset, int column, ClsDateTime& value, int) { recordset.GetColumn(column, value); }
void Read(ClsRecordset& recordset, int column, ClsDateInterval& value, int) { recordset.GetColumn(column, value); }

ClsJson ToJson(const ClsString& value, int) { return CreateJsonString(value); }
ClsJson ToJson(const long long& value, int flags)
{
    // Without eFieldInteger a long long is taken for a record id and gets the JSON form of ids;
    // the flag marks a plain number.
    if ((flags & eFieldInteger) != 0)
        return CreateJsonInteger(static_cast<long>(value));
    return CreateJsonId(value);
}
ClsJson ToJson(const long& value, int) { return CreateJsonInteger(value); }
ClsJson ToJson(const double& value, int) { return CreateJsonReal(value); }
ClsJson ToJson(const bool& value, int) { return CreateJsonBoolean(value); }
ClsJson ToJson(const ClsDate& value, int) { return CreateJsonDate(value); }

ClsJson ToJson(const ClsDateTime& value, int flags)
{
    // With this flag the field leaves as its internal number rather than in the date-time form.
    if ((flags & eFieldJsonDays) != 0)
        return CreateJsonReal(value.GetInternal());
    return CreateJsonDateTime(value);
}

ClsJson ToJson(const ClsDateInterval& value, int) { return CreateJsonDateInterval(value); }

void FromJson(ClsString& value, const ClsJson& json, int) { RetrieveJsonString(value, json); }
void FromJson(long long& value, const ClsJson& json, int) { RetrieveJsonId(value, json); }
void FromJson(long& value, const ClsJson& json, int) { RetrieveJsonInteger(value, json); }
void FromJson(double& value, const ClsJson& json, int) { RetrieveJsonReal(value, json); }
void FromJson(bool& value, const ClsJson& json, int) { RetrieveJsonBoolean(value, json); }
// Dates are stored as "%04hd-%02hu-%02hu" text: outside 1899-12-30 .. 9999-12-31 that text would read
// back as another date, so such a value from outside is refused (null) rather than stored wrong.
namespace {
// Both ends count as storable. The internal number of 1899-12-30 is 0, so a negative one lies
// before the range; the upper end is computed once, on the first call.
bool Storable(const ClsDate& date)
{
    static const int s_last = ClsDate(9999, 12, 31).GetInternal();
    return date.GetInternal() >= 0 && date.GetInternal() <= s_last;
}
} // namespace

void FromJson(ClsDate& value, const ClsJson& json, int)
{
    RetrieveJsonDate(value, json);
    if (!Storable(value))
        value.Reset();
}

void FromJson(ClsDateTime& value, const ClsJson& json, int)
{
    RetrieveJsonDateTime(value, json);
    // Only the date part decides, so any time of day on 9999-12-31 is still kept.
    if (!Storable(value.GetDate()))
        value.Reset();
}
void FromJson(ClsDateInterval& value, const ClsJson& json, int) { RetrieveJsonDateInterval(value, json); }

} // namespace ClsDataValue
