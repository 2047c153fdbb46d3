// One prepared SQLite statement on a database's connection: prepare SQL with "?" parameters, bind
// values by 0-based index, step through the rows and read columns into the framework's types.
// Every value from outside reaches SQL through these bindings. Reads check SQLite's storage class
// strictly (a REAL is no integer, an INTEGER no real) and refuse, with a trace, what they do not take.
// A `long` travels as a signed 32-bit integer (stored colours rely on that); ids use `long long`.
// Used on the application loop thread only, like the database.
#pragma once

#include "string2.h"

class ClsDatabase;
class ClsDate;
class ClsTime;
class ClsDateTime;
class ClsDateInterval;
class ClsJson;
struct sqlite3;
struct sqlite3_stmt;

class ClsRecordset {
public:
    ClsRecordset();                                  // on the process-wide database
    explicit ClsRecordset(ClsDatabase* database);
    ~ClsRecordset();                                 // closes the statement
    ClsRecordset(const ClsRecordset&) = delete;
    ClsRecordset& operator=(const ClsRecordset&) = delete;

    // Finalizes an earlier statement, then prepares sql; false without a connection.
    bool Prepare(const ClsString& sql);
    // Prepare for program-written SQL that runs once per record: the statement comes from the database's
    // kept ones when it has one of that text and goes back to them, reset and unbound, when closed.
    bool PrepareKept(const ClsString& sql);
    // Steps once: a row or the end is success; at the end the statement is finalized when `done`,
    // else reset for another run with new bindings. May block up to the busy time-out.
    bool Execute(bool done);
    // Steps once: true when a row is ready; at the end (false) finalized when `done`, else reset so
    // the next call starts again at the first row. May block up to the busy time-out.
    bool GetNextRow(bool done);
    bool Close();
    // True for SQLite's OK, ROW and DONE; otherwise traces the connection's error and gives false.
    bool HandleReturn(int code);

    int GetColumns() const;
    bool GetColumnName(int column, ClsString& name) const;
    bool isColumnNull(int column) const;
    int GetLastErrorCode() const;
    ClsString GetLastError() const;

    // Binding; index 0 is the first "?". Text is copied at once, so temporaries are safe.
    bool Bind(int index, const ClsString& text);
    bool Bind(int index, const char* text);          // nullptr binds NULL
    // Binds the text where it stands, uncopied: it must stay alive and unchanged until the statement has
    // run and this recordset is closed or the placeholder bound again.
    bool BindInPlace(int index, const ClsString& text);
    bool Bind(int index, const long& value);         // low 32 bits, signed
    bool Bind(int index, const int& value);
    bool Bind(int index, const unsigned char& value);
    bool Bind(int index, const bool& value);         // 1 or 0
    // NULL for id 0 when `null`; a temporary (negative) id binds the real id that the process-wide
    // database recorded for it.
    bool Bind(int index, const long long& id, bool null = false);
    bool Bind(int index, const double& value);
    bool Bind(int index);                            // NULL

    // Reading the current row; index 0 is the first column. A refused storage class traces a
    // "Recordset error" line, leaves the target unchanged and gives false.
    bool GetColumn(int column, ClsString& value);    // any value as text, NULL as ""
    bool GetColumn(int column, long& value);         // INTEGER, 32-bit
    bool GetColumn(int column, int& value);          // INTEGER, 32-bit
    bool GetColumn(int column, unsigned char& value); // INTEGER, 32-bit
    bool GetColumn(int column, bool& value);         // INTEGER, not 0 is true
    bool GetColumn(int column, long long& value, bool null = false); // INTEGER; NULL is 0 when `null`
    bool GetColumn(int column, double& value);       // REAL
    bool GetColumn(int column, ClsDate& value);      // INTEGER day serial, TEXT, NULL
    bool GetColumn(int column, ClsTime& value);      // INTEGER seconds, TEXT, NULL
    bool GetColumn(int column, ClsDateTime& value);  // REAL or INTEGER days, TEXT, NULL
    bool GetColumn(int column, ClsDateInterval& value); // TEXT
    // With `parse` TEXT is read as JSON text and NULL as JSON null; without it each storage class
    // becomes the matching JSON kind (BLOB refused).
    bool GetColumn(int column, ClsJson& value, bool parse);

private:
    // sqlite3_step, noting the current row's column count (0 without a row).
    int Step();
    bool StepFailed(int code);
    bool Refuse();
    int ColumnType(int column) const;
    // An INTEGER column read as SQLite's 32-bit integer and converted to T.
    template <class T>
    bool GetInteger32(int column, T& value);
    // A date, time or date-time: its INTEGER serial (a date-time also REAL days), its TEXT form, or NULL
    // for the blank value.
    template <class T>
    bool GetSerialOrText(int column, T& value);

    ClsDatabase* m_pDatabase = nullptr;
    sqlite3* m_pConnection = nullptr;
    sqlite3_stmt* m_pStatement = nullptr;
    // The database's slot a kept statement goes back to when closed; null for any other statement.
    sqlite3_stmt** m_pSlot = nullptr;
    // Columns of the row the last step gave: reads check against it without asking SQLite per column.
    int m_columns = 0;
};
