// One prepared statement (see recordset.h).
// Indexes are 0-based here and 1-based in SQLite's binding calls. Getters look at the value's
// storage class first and refuse what their type does not take, so a column that holds other data
// than expected is noticed instead of being silently converted.
#include "recordset.h"

#include "database.h"
#include "date.h"
#include "json.h"
#include "jsonParser.h"
#include "log.h"

#include <sqlite3.h>

#include <type_traits>
#include <utility>

// Drives one SQLite statement from preparing through binding, stepping and reading to finalizing
// it or handing it back to the database's slot. Execute and GetNextRow step through Step, which
// records how many columns the current row has, and the typed getters check their column against
// that count, so they refuse when no row is current. Result codes of preparing, binding and
// stepping pass through HandleReturn, which turns them into a bool and notes failures on the
// database. Both ways of preparing close the former statement first, so one object can serve
// several statements in turn.
ClsRecordset::ClsRecordset() : ClsRecordset(ClsDatabase::GetSingleton()) {}

// The connection is read once here and the stored pointer is used from then on. With a null
// database or one not yet connected it stays null, and both ways of preparing then return false.
ClsRecordset::ClsRecordset(ClsDatabase* database)
    : m_pDatabase(database), m_pConnection(database ? database->GetConnection() : nullptr)
{
}

ClsRecordset::~ClsRecordset() { Close(); }

// The null last argument means that only the first statement in the text is compiled and whatever
// follows it is ignored. If Close reports a failure this returns false, but the old statement is
// already gone by then, so a second call can go ahead.
bool ClsRecordset::Prepare(const ClsString& sql)
{
    if (!m_pConnection || !Close())
        return false;
    return HandleReturn(sqlite3_prepare_v2(m_pConnection, sql, static_cast<int>(sql.Length()), &m_pStatement, nullptr));
}

// Borrows an already compiled statement from the database's slot for this SQL text, or compiles
// one if the slot is empty. Close later puts it back, so the slot pointer has to stay valid until
// then.
bool ClsRecordset::PrepareKept(const ClsString& sql)
{
    if (!m_pConnection || !Close())
        return false;
    sqlite3_stmt** slot = m_pDatabase->StatementSlot(sql);
    // Taking the statement out empties the slot, so a second recordset using the same SQL
    // meanwhile compiles its own instead of sharing this one's bindings and position.
    if (slot != nullptr && *slot != nullptr)
        m_pStatement = std::exchange(*slot, nullptr);
    else if (!Prepare(sql))
        return false;
    // Set only once a statement is held. A null slot is fine: Close then finalizes the statement
    // like any other.
    m_pSlot = slot;
    return true;
}

// Steps once. If a row comes back it is current and the statement stays open whatever done says.
// Without a row, done closes the statement, while otherwise it is reset and can be run again; a
// reset keeps the bound values.
bool ClsRecordset::Execute(bool done)
{
    if (!m_pStatement)
        return HandleReturn(SQLITE_MISUSE);
    int code = Step();
    if (code == SQLITE_ROW)
        return true;
    if (code != SQLITE_DONE)
        return StepFailed(code);
    if (done) {
        Close();
        return true;
    }
    return HandleReturn(sqlite3_reset(m_pStatement));
}

// False means either the end of the rows or a failed step. With done set the two can be told apart
// afterwards: the end closes the statement, so GetColumns gives 0, while a failed step leaves it
// prepared. Without done the end resets the statement, and a further call starts again at the
// first row.
bool ClsRecordset::GetNextRow(bool done)
{
    if (!m_pStatement)
        return false;
    int code = Step();
    if (code == SQLITE_ROW)
        return true;
    if (code != SQLITE_DONE)
        return StepFailed(code);
    if (done)
        Close();
    else
        sqlite3_reset(m_pStatement);
    return false;
}

int ClsRecordset::Step()
{
    int code = sqlite3_step(m_pStatement);
    // The count is zero after anything but a row, which keeps the getters from reading a statement
    // that has finished or failed.
    m_columns = code == SQLITE_ROW ? sqlite3_data_count(m_pStatement) : 0;
    return code;
}

// Traces a failed step, then resets the statement: it stays prepared for new bindings, and its
// finalize will not report the same failure again (which would fail the next Prepare).
bool ClsRecordset::StepFailed(int code)
{
    // Traced before the reset, so the message taken from the connection belongs to the step.
    HandleReturn(code);
    sqlite3_reset(m_pStatement);
    return false;
}

// Closing an empty recordset succeeds. The members are cleared before SQLite is called, so the
// object is empty and reusable even when false is returned.
bool ClsRecordset::Close()
{
    if (!m_pStatement)
        return true;
    sqlite3_stmt* statement = std::exchange(m_pStatement, nullptr);
    m_columns = 0;
    sqlite3_stmt** slot = std::exchange(m_pSlot, nullptr);
    if (slot == nullptr)
        return HandleReturn(sqlite3_finalize(statement));
    // Reset reports a failed last step as finalize would; the statement goes back unbound, so no value
    // of this record stays with it.
    int code = sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // The slot may have been filled meanwhile by another recordset with the same SQL. It holds one
    // statement, so the surplus one is finalized here rather than leaked.
    if (*slot == nullptr)
        *slot = statement;
    else
        sqlite3_finalize(statement);
    return HandleReturn(code);
}

// SQLITE_ROW and SQLITE_DONE are normal outcomes of a step and count as success beside SQLITE_OK.
bool ClsRecordset::HandleReturn(int code)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return true;
    if (m_pDatabase != nullptr)
        m_pDatabase->NoteFailure(code);
    Trace("Recordset error: %d '%s'\n", sqlite3_errcode(m_pConnection), sqlite3_errmsg(m_pConnection));
    return false;
}

// Counts the columns the statement would return, whether or not a row is current, unlike
// m_columns. It is 0 when nothing is prepared and for statements that return no data.
int ClsRecordset::GetColumns() const { return m_pStatement ? sqlite3_column_count(m_pStatement) : 0; }

bool ClsRecordset::GetColumnName(int column, ClsString& name) const
{
    const char* text = m_pStatement ? sqlite3_column_name(m_pStatement, column) : nullptr;
    if (!text)
        return false;
    name = text;
    return true;
}

// Also false for a column outside the current row, where ColumnType gives -1, so false alone does
// not prove that there is a value.
bool ClsRecordset::isColumnNull(int column) const { return ColumnType(column) == SQLITE_NULL; }

int ClsRecordset::GetLastErrorCode() const { return sqlite3_errcode(m_pConnection); }

ClsString ClsRecordset::GetLastError() const { return ClsString(sqlite3_errmsg(m_pConnection)); }

// Binding. SQLITE_TRANSIENT copies text at once: callers often bind the text of a temporary.

bool ClsRecordset::Bind(int index, const ClsString& text)
{
    return HandleReturn(sqlite3_bind_text(m_pStatement, index + 1, text, static_cast<int>(text.Length()), SQLITE_TRANSIENT));
}

// SQLite keeps the pointer instead of a copy, so the text must stay alive and unchanged until the
// parameter is bound again or the statement is closed.
bool ClsRecordset::BindInPlace(int index, const ClsString& text)
{
    return HandleReturn(sqlite3_bind_text(m_pStatement, index + 1, text, static_cast<int>(text.Length()), SQLITE_STATIC));
}

bool ClsRecordset::Bind(int index, const char* text)
{
    // The length -1 makes SQLite read up to the terminating zero. A null pointer binds SQL NULL.
    return HandleReturn(sqlite3_bind_text(m_pStatement, index + 1, text, -1, SQLITE_TRANSIENT));
}

// Stored as a 32-bit integer, as the long getter reads it; values beyond the int range belong in
// the long long overload.
bool ClsRecordset::Bind(int index, const long& value)
{
    return HandleReturn(sqlite3_bind_int(m_pStatement, index + 1, static_cast<int>(value)));
}

bool ClsRecordset::Bind(int index, const int& value) { return HandleReturn(sqlite3_bind_int(m_pStatement, index + 1, value)); }

bool ClsRecordset::Bind(int index, const unsigned char& value)
{
    return HandleReturn(sqlite3_bind_int(m_pStatement, index + 1, value));
}

bool ClsRecordset::Bind(int index, const bool& value)
{
    return HandleReturn(sqlite3_bind_int(m_pStatement, index + 1, value ? 1 : 0));
}

// With null set, 0 stands for no id and is stored as SQL NULL; without it, 0 is stored as the
// number. A negative id is a temporary one and is exchanged for the id the database has for it, so
// -3 is bound as the result of GetIdFromTempId(-3).
bool ClsRecordset::Bind(int index, const long long& id, bool null)
{
    if (id == 0 && null)
        return Bind(index);
    long long value = id < 0 ? ClsDatabase::GetSingleton()->GetIdFromTempId(id) : id;
    return HandleReturn(sqlite3_bind_int64(m_pStatement, index + 1, value));
}

bool ClsRecordset::Bind(int index, const double& value)
{
    return HandleReturn(sqlite3_bind_double(m_pStatement, index + 1, value));
}

bool ClsRecordset::Bind(int index) { return HandleReturn(sqlite3_bind_null(m_pStatement, index + 1)); }

// Reading.

int ClsRecordset::ColumnType(int column) const
{
    // SQLite's storage classes are numbered from 1 to 5, so -1 matches none of them and callers
    // end in their refusing branch.
    if (column < 0 || column >= m_columns)
        return -1;
    return sqlite3_column_type(m_pStatement, column);
}

namespace {
// The current row's value in a column: read through it, one call into SQLite per column instead of one for
// the storage class and another for the content (the connection has no lock to keep, see database.cpp).
sqlite3_value* Cell(sqlite3_stmt* statement, int column, int columns)
{
    return column >= 0 && column < columns ? sqlite3_column_value(statement, column) : nullptr;
}
} // namespace

// A value of a storage class the getter does not take.
bool ClsRecordset::Refuse() { return HandleReturn(SQLITE_ERROR); }

// Takes every storage class: numbers are converted to text, and NULL empties the string and still
// succeeds. Only a column outside the current row is refused.
bool ClsRecordset::GetColumn(int column, ClsString& value)
{
    sqlite3_value* cell = Cell(m_pStatement, column, m_columns);
    if (cell == nullptr)
        return Refuse();
    if (sqlite3_value_type(cell) == SQLITE_NULL) {
        value.Free();
        return true;
    }
    // The text is fetched before the byte count, because the conversion to text decides how many
    // bytes there are.
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
    value.Copy(text ? text : "", static_cast<unsigned long>(sqlite3_value_bytes(cell)));
    return true;
}

// Refuses NULL, reals and text, leaving value untouched. The cast then fits the number to T: for
// bool any non-zero number is true, and for unsigned char the low eight bits remain, so 300 reads
// as 44.
template <class T>
bool ClsRecordset::GetInteger32(int column, T& value)
{
    sqlite3_value* cell = Cell(m_pStatement, column, m_columns);
    if (cell == nullptr || sqlite3_value_type(cell) != SQLITE_INTEGER)
        return Refuse();
    value = static_cast<T>(sqlite3_value_int(cell));
    return true;
}

bool ClsRecordset::GetColumn(int column, long& value) { return GetInteger32(column, value); }

bool ClsRecordset::GetColumn(int column, int& value) { return GetInteger32(column, value); }

bool ClsRecordset::GetColumn(int column, unsigned char& value) { return GetInteger32(column, value); }

bool ClsRecordset::GetColumn(int column, bool& value) { return GetInteger32(column, value); }

// With null set, SQL NULL reads as 0, the counterpart of the binding that stores 0 as NULL.
// Without it, NULL is refused.
bool ClsRecordset::GetColumn(int column, long long& value, bool null)
{
    sqlite3_value* cell = Cell(m_pStatement, column, m_columns);
    int type = cell != nullptr ? sqlite3_value_type(cell) : -1;
    if (type == SQLITE_NULL && null) {
        value = 0;
        return true;
    }
    if (type != SQLITE_INTEGER)
        return Refuse();
    value = sqlite3_value_int64(cell);
    return true;
}

// Strict about the class: a whole number stored as SQLITE_INTEGER is refused. In a column declared
// REAL, SQLite hands out 3 as 3.0, which is accepted.
bool ClsRecordset::GetColumn(int column, double& value)
{
    sqlite3_value* cell = Cell(m_pStatement, column, m_columns);
    if (cell == nullptr || sqlite3_value_type(cell) != SQLITE_FLOAT)
        return Refuse();
    value = sqlite3_value_double(cell);
    return true;
}

// Accepts a value stored as a serial number or as text, and resets the target on NULL. A stored
// 1.5 is taken by ClsDateTime but refused by ClsDate and ClsTime. Blobs and columns outside the
// row end in the default branch.
template <class T>
bool ClsRecordset::GetSerialOrText(int column, T& value)
{
    switch (ColumnType(column)) {
    case SQLITE_FLOAT:
        // Only a date-time is a real number of days; dates and times are whole serials.
        if constexpr (!std::is_same_v<T, ClsDateTime>)
            return Refuse();
        value.SetInternal(sqlite3_column_double(m_pStatement, column));
        return true;
    case SQLITE_INTEGER:
        value.SetInternal(sqlite3_column_int(m_pStatement, column));
        return true;
    case SQLITE_TEXT:
        value.SetString(ClsString(reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, column))));
        return true;
    case SQLITE_NULL:
        value.Reset();
        return true;
    default:
        return Refuse();
    }
}

bool ClsRecordset::GetColumn(int column, ClsDate& value) { return GetSerialOrText(column, value); }

bool ClsRecordset::GetColumn(int column, ClsTime& value) { return GetSerialOrText(column, value); }

bool ClsRecordset::GetColumn(int column, ClsDateTime& value) { return GetSerialOrText(column, value); }

// Intervals have no numeric form here, and NULL is refused too, unlike for dates and times.
bool ClsRecordset::GetColumn(int column, ClsDateInterval& value)
{
    if (ColumnType(column) != SQLITE_TEXT)
        return Refuse();
    value.SetString(ClsString(reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, column))));
    return true;
}

// With parse set, the column must hold JSON text: [1,2] becomes an array. Without it the stored
// value is wrapped as it is, so the same text becomes a string, and numbers keep their kind. NULL
// gives a JSON null either way.
bool ClsRecordset::GetColumn(int column, ClsJson& value, bool parse)
{
    int type = ColumnType(column);
    if (type == SQLITE_NULL) {
        value.SetNull();
        return true;
    }
    if (parse) {
        if (type != SQLITE_TEXT)
            return Refuse();
        // Parsed into a local first, so text that fails to parse leaves the caller's value as it
        // was.
        ClsJson parsed;
        ClsString error;
        ClsString text;
        GetColumn(column, text);
        if (!ClsJsonParser().Parse(text, parsed, error, 0))
            return Refuse();
        value = std::move(parsed);
        return true;
    }
    switch (type) {
    case SQLITE_INTEGER:
        value = ClsJson(static_cast<long long>(sqlite3_column_int64(m_pStatement, column)));
        return true;
    case SQLITE_FLOAT:
        value = ClsJson(sqlite3_column_double(m_pStatement, column));
        return true;
    case SQLITE_TEXT: {
        ClsString text;
        GetColumn(column, text);
        value = ClsJson(text);
        return true;
    }
    default:
        return Refuse();
    }
}
