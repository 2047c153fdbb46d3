// The process-wide SQLite connection (see database.h).
// Ids: each table has one shared counter (held in m_last_ids and in every record class's slot) that
// starts from the block's MAX(id) on first use and then only counts up (jumping past an id of the block
// that a record brought with it), so an id is never handed out twice in a run, even when the insert that
// asked for it failed.
#include "database.h"

#include "clock.h"
#include "crypto.h"
#include "log.h"
#include "recordset.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

ClsDatabase* ClsDatabase::s_pSingleton = nullptr;

namespace {
constexpr long long s_block_size = 1LL << 32;

void TraceError(sqlite3* connection)
{
    Trace("Database error: %d '%s'\n", sqlite3_errcode(connection), sqlite3_errmsg(connection));
}

// A table name is spliced into SQL text, so only plain identifiers pass.
bool IsPlainIdentifier(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* p = name; *p; ++p) {
        bool letter = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_';
        if (!letter && !(p > name && *p >= '0' && *p <= '9'))
            return false;
    }
    return true;
}

// encrypt(text): AES-128-CBC under the key, as Base64; the text itself while no key is set.
void SqlEncrypt(sqlite3_context* context, int count, sqlite3_value** values)
{
    if (count != 1 || sqlite3_value_type(values[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    if (!enabledAES()) {
        sqlite3_result_value(context, values[0]);
        return;
    }
    unsigned long size = 0;
    unsigned char* cipher = encryptAES(reinterpret_cast<const char*>(sqlite3_value_text(values[0])), size);
    int length = 0;
    char* text = cipher ? base64(cipher, static_cast<int>(size), &length) : nullptr;
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_text(context, text, length, free);
}

// decrypt(text): the reverse of encrypt; NULL for text that is no Base64 of whole cipher blocks.
void SqlDecrypt(sqlite3_context* context, int count, sqlite3_value** values)
{
    if (count != 1 || sqlite3_value_type(values[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    if (!enabledAES()) {
        sqlite3_result_value(context, values[0]);
        return;
    }
    int length = 0;
    unsigned char* cipher = unbase64(reinterpret_cast<const char*>(sqlite3_value_text(values[0])),
                                     sqlite3_value_bytes(values[0]), &length);
    if (!cipher || length <= 0 || length % 16 != 0) {
        free(cipher);
        sqlite3_result_null(context);
        return;
    }
    const char* plain = reinterpret_cast<const char*>(decryptAES(cipher, static_cast<unsigned long>(length)));
    free(cipher);
    if (!plain) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_text(context, plain, static_cast<int>(strnlen(plain, static_cast<size_t>(length))),
                        SQLITE_TRANSIENT);
}

// pow(base, exponent) as a real.
void SqlPow(sqlite3_context* context, int count, sqlite3_value** values)
{
    if (count != 2) {
        sqlite3_result_error(context, "Invalid number of parameters", -1);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        int type = sqlite3_value_type(values[i]);
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
            sqlite3_result_error(context, "Invalid parameters", -1);
            return;
        }
    }
    sqlite3_result_double(context, std::pow(sqlite3_value_double(values[0]), sqlite3_value_double(values[1])));
}
} // namespace

ClsDatabase::ClsDatabase() = default;

ClsDatabase::~ClsDatabase()
{
    // Statements still open keep a closed connection alive until they are finalized; the kept ones
    // would never be.
    if (!Disconnect()) {
        FinalizeStatements(true);
        sqlite3_close_v2(m_pConnection);
    }
}

ClsDatabase* ClsDatabase::GetSingleton()
{
    if (!s_pSingleton)
        s_pSingleton = new ClsDatabase;
    return s_pSingleton;
}

void ClsDatabase::SetSingleton(ClsDatabase* database) { s_pSingleton = database; }

void ClsDatabase::FreeSingleton()
{
    delete s_pSingleton;
    s_pSingleton = nullptr;
}

bool ClsDatabase::Connect(const ClsString& path, int timeout)
{
    if (m_pConnection && !Disconnect())
        return false;
    // The connection is used by one thread only, so SQLite's own per-call lock is left out: a record read
    // column by column would otherwise take and release it for every value.
    int code = sqlite3_open_v2(path, &m_pConnection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                               nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_busy_timeout(m_pConnection, timeout);
    if (!HandleReturn(code) || !RegisterFunctions()) {
        sqlite3_close(m_pConnection);
        m_pConnection = nullptr;
        return false;
    }

    // SQLite opens any file lazily; this first read of the schema is where a file that is no database
    // (or cannot be read) shows. Such a connection is closed, so nothing is ever written into the file.
    if (!TraceForeignKeyFailures()) {
        sqlite3_close(m_pConnection);
        m_pConnection = nullptr;
        return false;
    }
    ClsString cache;
    cache.Format("PRAGMA cache_size = -%d", s_cache_kib);
    return ExecuteSQL(cache) && ExecuteSQL("PRAGMA foreign_keys = ON") && ExecuteSQL("PRAGMA legacy_alter_table = ON");
}

bool ClsDatabase::TraceForeignKeyFailures()
{
    ClsRecordset check(this);
    if (!check.Prepare("PRAGMA foreign_key_check"))
        return false;
    while (check.GetNextRow(true)) {
        ClsString table, parent;
        long long row = 0, key = 0;
        check.GetColumn(0, table);
        check.GetColumn(1, row, true);
        check.GetColumn(2, parent);
        check.GetColumn(3, key, true);
        Trace("Foreign key failure: table:%s row:%lld to table:%s key:%lld\n", static_cast<const char*>(table), row,
              static_cast<const char*>(parent), key);
    }
    return true;
}

bool ClsDatabase::RegisterFunctions()
{
    struct Function {
        const char* name;
        int arguments;
        void (*body)(sqlite3_context*, int, sqlite3_value**);
    };
    static const Function functions[] = {{"encrypt", 1, SqlEncrypt}, {"decrypt", 1, SqlDecrypt}, {"pow", 2, SqlPow}};
    for (const Function& function : functions) {
        int code = sqlite3_create_function(m_pConnection, function.name, function.arguments,
                                           SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, function.body, nullptr, nullptr);
        if (!HandleReturn(code))
            return false;
    }
    return true;
}

bool ClsDatabase::Disconnect()
{
    if (!m_pConnection)
        return true;
    EndBackup();
    // With a statement still open the close below fails (and says why) as it always did.
    FinalizeStatements(false);
    if (!HandleReturn(sqlite3_close(m_pConnection)))
        return false;
    m_pConnection = nullptr;
    m_nTransactionDepth = 0;
    m_commit = true;
    m_savepoints.RemoveAll();
    // The counters belong to the file just closed. Reset in place: record classes that still hold one
    // rebind to the counters of the database they use next (see BindCounter).
    for (auto* node = m_last_ids.GetFirst(); node; m_last_ids.GetNext(node))
        *node->m_value = 0;
    return true;
}

bool ClsDatabase::ExecuteSQL(const ClsString& sql)
{
    if (!m_pConnection)
        return false;
    sqlite3_stmt* statement = nullptr;
    if (!HandleReturn(sqlite3_prepare_v2(m_pConnection, sql, static_cast<int>(sql.Length()), &statement, nullptr)))
        return false;
    if (!statement)   // nothing but blanks or comments
        return true;
    if (!HandleReturn(sqlite3_step(statement))) {
        sqlite3_finalize(statement);   // would only repeat the step's error
        return false;
    }
    return HandleReturn(sqlite3_finalize(statement));
}

bool ClsDatabase::HandleReturn(int code)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return true;
    NoteFailure(code);
    TraceError(m_pConnection);
    return false;
}

void ClsDatabase::NoteFailure(int code)
{
    m_failures |= 1ULL << (code & 0x3f);
}

bool ClsDatabase::HasFailedWith(int code) const
{
    return (m_failures & (1ULL << (code & 0x3f))) != 0;
}

sqlite3_stmt** ClsDatabase::StatementSlot(const ClsString& sql)
{
    const unsigned long length = sql.Length();
    for (auto* recent : m_recentSlots) {
        if (recent != nullptr && recent->m_key.Length() == length &&
            memcmp(static_cast<const char*>(recent->m_key), static_cast<const char*>(sql), length) == 0)
            return &recent->m_value;
    }
    auto* node = m_statements.Lookup(sql);
    if (node == nullptr && m_statements.Insert(sql, nullptr))
        node = m_statements.Lookup(sql);
    if (node == nullptr)
        return nullptr;
    m_recentSlots[m_nextRecentSlot++ % std::size(m_recentSlots)] = node;
    return &node->m_value;
}

bool ClsDatabase::FinalizeStatements(bool always)
{
    unsigned long kept = 0;
    for (auto* node = m_statements.GetFirst(); node; m_statements.GetNext(node))
        kept += node->m_value != nullptr ? 1 : 0;
    unsigned long open = 0;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(m_pConnection, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(m_pConnection, statement))
        ++open;
    // A recordset still holds a statement (perhaps one taken from a slot): the close will fail, and the
    // slots must stay for it.
    if (open > kept && !always)
        return false;
    for (auto* node = m_statements.GetFirst(); node; m_statements.GetNext(node))
        sqlite3_finalize(node->m_value);
    m_statements.RemoveAll();
    std::fill(std::begin(m_recentSlots), std::end(m_recentSlots), nullptr);
    return true;
}

bool ClsDatabase::BeginTransaction()
{
    if (m_nTransactionDepth == 0 && !ExecuteSQL("BEGIN TRANSACTION;"))
        return false;
    ++m_nTransactionDepth;
    return true;
}

bool ClsDatabase::Commit()
{
    if (m_nTransactionDepth <= 0) {
        Assert("false", "database.cpp", __LINE__);
        return false;
    }
    if (--m_nTransactionDepth > 0)
        return true;
    if (!m_commit) {
        // An inner level failed and nothing was saved: the caller must not take this for a commit.
        m_commit = true;
        ExecuteSQL("ROLLBACK;");
        return false;
    }
    if (ExecuteSQL("COMMIT;"))
        return true;
    // A refused COMMIT (busy past the time-out, a deferred constraint) leaves SQLite's transaction open
    // while the depth is already 0: the next BEGIN would fail and later writes would never be committed.
    // The caller is told that nothing was saved, so make that true.
    if (!sqlite3_get_autocommit(m_pConnection))
        ExecuteSQL("ROLLBACK;");
    return false;
}

bool ClsDatabase::Rollback()
{
    if (m_nTransactionDepth <= 0) {
        Assert("false", "database.cpp", __LINE__);
        return false;
    }
    m_commit = false;
    if (--m_nTransactionDepth > 0)
        return true;
    m_commit = true;
    return ExecuteSQL("ROLLBACK;");
}

bool ClsDatabase::BeginSavepoint()
{
    if (m_nTransactionDepth <= 0) {
        Assert("false", "database.cpp", __LINE__);
        return false;
    }
    if (!ExecuteSQL("SAVEPOINT piece"))
        return false;
    m_savepoints.Add(Savepoint{m_nTransactionDepth, m_commit});
    // A level inside that fails marks only this savepoint.
    m_commit = true;
    return true;
}

bool ClsDatabase::EndSavepoint(bool keep)
{
    const unsigned long count = m_savepoints.GetCount();
    if (count == 0 || m_savepoints[count - 1].m_depth != m_nTransactionDepth) {
        Assert("false", "database.cpp", __LINE__);
        return false;
    }
    const bool outer = m_savepoints[count - 1].m_commit;
    m_savepoints.RemoveAt(count - 1);
    bool kept = keep && m_commit && ExecuteSQL("RELEASE piece");
    if (!kept && (!ExecuteSQL("ROLLBACK TO piece") || !ExecuteSQL("RELEASE piece")))
        m_commit = false;   // the savepoint's work could not be undone: neither can the transaction keep it
    else
        m_commit = outer;
    return kept;
}

bool ClsDatabase::SetClientId(long client)
{
    // Ids are client id × 2^32 + n in a signed 64-bit number, and a negative id means a temporary one.
    if (client < 0 || client > INT32_MAX) {
        Trace("Database error: client id %ld is out of range\n", client);
        return false;
    }
    m_client_id = client;
    // Reset in place: record classes keep sharing the counters they hold, and each restarts from the
    // new block's maximum on its next id.
    for (auto* node = m_last_ids.GetFirst(); node; m_last_ids.GetNext(node))
        *node->m_value = 0;
    return true;
}

bool ClsDatabase::AcceptsId(long long id) const
{
    const long block = GetClientIdFromId(id);
    return id <= 0 || block == m_client_id || m_block_check == nullptr || m_block_check(block);
}

bool ClsDatabase::GenerateId(const char* table, long long& id, ClsPointer<long long>& counter)
{
    if (id > 0) {
        if (!AcceptsId(id)) {
            Trace("Database error: id %lld of %s lies in the block of another client\n", id, table);
            return false;
        }
        if (GetClientIdFromId(id) != m_client_id)
            return true;
        if (m_client_id == 0)
            return false;
        Trace("Warning: another client is using this client id\n");
        // A counter already running would hand out this id again later; one not read yet starts from
        // the table's maximum, which will include this row.
        long long& last = *BindCounter(table, counter);
        if (last != 0 && last < id)
            last = id;
        return WriteIdMark(table, id);
    }

    if (m_require_client_id && m_client_id == 0) {
        Trace("Database error: no client id yet for a new row of %s\n", table);
        return false;
    }
    long long& last = *BindCounter(table, counter);
    if (last == 0 && (!ReadBlockMaximum(table, last) || !ReadIdMark(table, last)))
        return false;

    long long temp = id;
    id = ++last;
    if (!WriteIdMark(table, id))
        return false;
    if (temp < 0)
        m_temp_ids.Insert(temp, id);
    return true;
}

// Lets the caller's slot share the table's counter, creating it (holding 0) on the table's first use.
ClsPointer<long long>& ClsDatabase::BindCounter(const char* table, ClsPointer<long long>& counter)
{
    // A running counter is used as held. One at 0 is about to read the table's maximum anyway, so the
    // slot is bound again by name: it may still hold a counter of a closed file or another database.
    if (!counter.IsNull() && *counter != 0 && m_use_last_id_pointers)
        return counter;
    ClsString name(table);
    if (auto* node = m_last_ids.Lookup(name)) {
        counter = node->m_value;
    } else {
        counter = ClsPointer<long long>(new long long(0));
        m_last_ids.Insert(name, counter);
    }
    return counter;
}

bool ClsDatabase::ReadBlockMaximum(const char* table, long long& maximum)
{
    long long first = m_client_id * s_block_size;
    // The block's last id rather than the next block's first: the last block ends at 2^63 - 1.
    long long last = first + (s_block_size - 1);
    ClsRecordset query(this);
    ClsString sql;
    if (IsPlainIdentifier(table))
        sql.Format("SELECT MAX(id) FROM \"%s\" WHERE id >= ? AND id <= ?", table);
    if (sql.IsEmpty() || !query.Prepare(sql) || !query.Bind(0, first) || !query.Bind(1, last)) {
        Assert("false", "database.cpp", __LINE__);
        return false;
    }
    maximum = first;
    long long found = 0;
    if (query.GetNextRow(true) && !query.isColumnNull(0) && query.GetColumn(0, found))
        maximum = found;
    return true;
}

bool ClsDatabase::KeepsIdMarks() const { return m_require_client_id && m_client_id != 0; }

bool ClsDatabase::ReadIdMark(const char* table, long long& maximum)
{
    if (!KeepsIdMarks())
        return true;
    const long long first = m_client_id * s_block_size;
    ClsRecordset query(this);
    if (!ExecuteSQL(s_id_marks_table) ||
        !query.Prepare("SELECT last FROM IdMarks WHERE name = ? AND last >= ? AND last <= ?") ||
        !query.Bind(0, table) || !query.Bind(1, first) || !query.Bind(2, first + (s_block_size - 1)))
        return false;
    if (!query.GetNextRow(true))
        return query.GetLastErrorCode() == 0;
    long long mark = 0;
    if (query.GetColumn(0, mark) && mark > maximum)
        maximum = mark;
    return true;
}

bool ClsDatabase::WriteIdMark(const char* table, long long id)
{
    if (!KeepsIdMarks() || GetClientIdFromId(id) != m_client_id)
        return true;
    auto write = [&] {
        ClsRecordset statement(this);
        return statement.Prepare("INSERT INTO IdMarks(name, last) VALUES(?, ?) ON CONFLICT(name) DO UPDATE SET "
                                 "last = max(last, excluded.last)") &&
               statement.Bind(0, table) && statement.Bind(1, id) && statement.Execute(true);
    };
    // The table goes with a transaction rolled back after the counter made it: it is made again.
    return write() || (ExecuteSQL(s_id_marks_table) && write());
}

long long ClsDatabase::GetIdFromTempId(long long temp)
{
    if (auto* node = m_temp_ids.Lookup(temp))
        return node->m_value;
    Assert("false", "database.cpp", __LINE__);
    return 0;
}

long long ClsDatabase::ResolveId(long long id) const
{
    if (id < 0)
        if (const auto* node = m_temp_ids.Lookup(id))
            return node->m_value;
    return id;
}

void ClsDatabase::RestoreTempId(long long temp, long long previous)
{
    if (temp >= 0)
        return;
    if (previous != temp) {
        m_temp_ids.Insert(temp, previous);
    } else if (auto* node = m_temp_ids.Lookup(temp)) {
        m_temp_ids.Remove(node);
    }
}

bool ClsDatabase::ResetTempIds()
{
    m_temp_ids.RemoveAll();
    m_last_temp_id = 0;
    return true;
}

long long ClsDatabase::GetLastInsertId() const { return sqlite3_last_insert_rowid(m_pConnection); }

int ClsDatabase::GetLastErrorCode() const { return sqlite3_errcode(m_pConnection); }

ClsString ClsDatabase::GetLastError() const { return ClsString(sqlite3_errmsg(m_pConnection)); }

bool ClsDatabase::Backup(const ClsString& path, int& code, ClsString& error)
{
    long long start = ClsClockMilliseconds();
    sqlite3* target = nullptr;
    code = m_pConnection ? sqlite3_open(path, &target) : SQLITE_MISUSE;
    if (code == SQLITE_OK) {
        if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", m_pConnection, "main")) {
            sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
        }
        code = sqlite3_errcode(target);
    }
    if (code != SQLITE_OK)
        error = target ? sqlite3_errmsg(target) : sqlite3_errstr(code);
    else
        error.Free();
    sqlite3_close(target);
    Trace("Database backup time: %llu ms\n", static_cast<unsigned long long>(ClsClockMilliseconds() - start));
    if (code != SQLITE_OK)
        Trace("Database backup failure: %ld \"%s\"\n", static_cast<long>(code), static_cast<const char*>(error));
    return code == SQLITE_OK;
}

bool ClsDatabase::BackupStart(const ClsString& path)
{
    if (!m_pConnection || m_pBackup) {
        Trace("Database error: %s\n", m_pBackup ? "Backup already started" : "Not connected");
        return false;
    }
    if (sqlite3_open(path, &m_pBackupTarget) == SQLITE_OK)
        m_pBackup = sqlite3_backup_init(m_pBackupTarget, "main", m_pConnection, "main");
    if (!m_pBackup) {
        TraceError(m_pBackupTarget);
        sqlite3_close(m_pBackupTarget);
        m_pBackupTarget = nullptr;
        return false;
    }
    Trace("Database backup started\n");
    return true;
}

bool ClsDatabase::BackupStep(int pages, bool& finished)
{
    if (!m_pBackup) {
        Trace("Database error: No backup started\n");
        finished = true;
        return false;
    }
    long long start = ClsClockMilliseconds();
    int code = sqlite3_backup_step(m_pBackup, pages);
    if (code == SQLITE_OK || code == SQLITE_BUSY || code == SQLITE_LOCKED) {
        finished = false;
        int total = sqlite3_backup_pagecount(m_pBackup);
        double share = total > 0 ? (total - sqlite3_backup_remaining(m_pBackup)) * 100.0 / total : 0.0;
        Trace("Database backup %.0lf%% in %llu ms\n", share,
              static_cast<unsigned long long>(ClsClockMilliseconds() - start));
        return true;
    }
    EndBackup();
    finished = true;
    Trace("Database backup finsihed\n");
    return code == SQLITE_DONE;
}

// Finishes a stepwise backup (tracing its failure) and closes the destination.
void ClsDatabase::EndBackup()
{
    if (!m_pBackup)
        return;
    if (sqlite3_backup_finish(m_pBackup) != SQLITE_OK)
        TraceError(m_pBackupTarget);
    if (sqlite3_close(m_pBackupTarget) != SQLITE_OK)
        TraceError(m_pBackupTarget);
    m_pBackup = nullptr;
    m_pBackupTarget = nullptr;
}

void ClsDatabase::SetKey(const ClsString& key) { initAES(key); }
