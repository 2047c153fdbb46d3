// The process-wide connection to the local SQLite database.
// Besides opening and closing it runs single statements, keeps one depth counter for nested
// transactions (a rollback at any level turns the outermost end into a rollback), hands out 64-bit
// record ids from this installation's block of 2^32 (high half = client id) and maps temporary
// negative ids to the real ids their rows received. Statements with parameters or rows go through
// ClsRecordset. Everything here runs on the application loop thread and takes no lock.
#pragma once

#include "array.h"
#include "map.h"
#include "pointer.h"
#include "string2.h"

#include <utility>

struct sqlite3;
struct sqlite3_backup;
struct sqlite3_stmt;

class ClsDatabase {
public:
    ClsDatabase();
    virtual ~ClsDatabase();   // disconnects
    ClsDatabase(const ClsDatabase&) = delete;
    ClsDatabase& operator=(const ClsDatabase&) = delete;

    // The process-wide database, created unconnected on first use.
    static ClsDatabase* GetSingleton();
    // Replaces the process-wide object (the old one is not freed); FreeSingleton destroys and forgets it.
    static void SetSingleton(ClsDatabase* database);
    static void FreeSingleton();

    // The most memory a connection's page cache takes, in KiB, filled only as pages are read. SQLite's
    // 2 MB would hold the tables a song list reads for about 10,000 songs and no more: beyond that every
    // rebuild of a list read them from the file again, so a list of 20,000 took well over twice as long.
    static constexpr int s_cache_kib = 65536;

    // Opens (creating when missing) the file with the busy time-out in milliseconds, registers the SQL
    // functions "encrypt", "decrypt" and "pow", traces rows broken by foreign keys, sets the page cache
    // to s_cache_kib and switches foreign keys and legacy ALTER TABLE on. An open connection is closed
    // first. False, with nothing written and no connection, for a file that is not a database. May block
    // up to the time-out while another process holds the file.
    bool Connect(const ClsString& path, int timeout);
    // Closes the connection (finishing a stepwise backup) and restarts the id counters, which belonged to
    // that file; false, connection kept, when SQLite refuses.
    bool Disconnect();
    sqlite3* GetConnection() const { return m_pConnection; }

    // Runs the first statement of sql once. Only for SQL the program itself wrote: values from
    // outside go through ClsRecordset as bound parameters.
    bool ExecuteSQL(const ClsString& sql);
    // True for SQLite's OK, ROW and DONE; otherwise traces the connection's error and gives false.
    bool HandleReturn(int code);

    // Nested transactions: only the outermost level runs BEGIN and COMMIT or ROLLBACK. The outermost
    // Commit is false when it had to roll back because an inner level did.
    bool BeginTransaction();
    bool Commit();
    bool Rollback();
    // Whether a transaction is open: what runs now is undone if an enclosing level rolls back.
    bool InTransaction() const { return m_nTransactionDepth > 0; }
    // A savepoint inside the open transaction, so one piece of a long transaction can be undone alone: a
    // Rollback of a nested level inside it spoils only the savepoint, not the transaction around it.
    // False (asserting) outside a transaction.
    bool BeginSavepoint();
    // Ends the innermost savepoint: its work stays when keep and no level inside it rolled back, else it
    // is undone. True when the work stayed. Levels begun inside it must have ended.
    bool EndSavepoint(bool keep);

    // Sets the installation's client id; every table's counter restarts in the new block. A value outside
    // 0..2^31-1 has no block of ids: it is refused (false) and the client id stays as it was.
    bool SetClientId(long client);
    long GetClientId() const { return m_client_id; }
    static long GetClientIdFromId(long long id) { return static_cast<long>(id >> 32); }

    // Gives a new row of `table` its id: a positive id is kept (one inside this installation's block moves
    // the table's counter past it, so later ids do not collide with its row); 0 or a temporary (negative)
    // id gets the next id of this installation's block, and a temporary id is mapped to it. `counter` is
    // the caller's slot for the table's shared counter (one per record class, empty at first). `table` is
    // a table name written in the program, never outside input. Allocates on first use of a table.
    bool GenerateId(const char* table, long long& id, ClsPointer<long long>& counter);
    void UseLastIdPointers(bool use) { m_use_last_id_pointers = use; }
    // A server takes the ids that installations give their records, each from the installation's own
    // block; ids of another installation's block would take ids that installation is yet to use. While a
    // check is set, a positive id of a block other than this database's own is kept only when check(block)
    // accepts it, and GenerateId fails for any other. Without one (the application, which takes the
    // server's ids as they come) every block is accepted. Returns the check that was set before.
    using BlockCheck = bool (*)(long client);
    BlockCheck SetBlockCheck(BlockCheck check) { return std::exchange(m_block_check, check); }
    // Whether a record may be stored under id: 0 or a temporary id (a new one is made), one of this
    // database's own block, or one of a block the check accepts.
    bool AcceptsId(long long id) const;
    // With require set, no new id is handed out while the client id is 0: ids of block 0 are the same on
    // every installation, so records made before the server gave this one its block would collide
    // elsewhere. The application sets it; tools and tests that never register leave it off.
    void RequireClientId(bool require) { m_require_client_id = require; }

    long long GetTempId() { return --m_last_temp_id; }
    // The real id given to the row of a temporary id; an unknown one asserts and gives 0.
    long long GetIdFromTempId(long long temp);
    // The real id of a temporary id that has one; any other id unchanged.
    long long ResolveId(long long id) const;
    // After a failed insert: the temporary id maps again to `previous`, what ResolveId gave for it before
    // GenerateId (itself when it had no row, which removes the mapping). Other ids are ignored.
    void RestoreTempId(long long temp, long long previous);
    bool ResetTempIds();

    long long GetLastInsertId() const;
    int GetLastErrorCode() const;
    ClsString GetLastError() const;
    // Every failure of a statement or of Connect notes its primary result code (SQLITE_BUSY, SQLITE_FULL, ...)
    // until ClearFailures, across the successful calls and rollbacks that follow it: a long run such as a
    // schema upgrade asks afterwards what went wrong on its way, which the last error no longer says.
    void NoteFailure(int code);
    bool HasFailedWith(int code) const;
    void ClearFailures() { m_failures = 0; }

    // Copies the whole database into the file at path in one go; blocks for the whole copy.
    bool Backup(const ClsString& path, int& code, ClsString& error);
    // The same copy in steps of `pages` pages (-1: all that remain) so the loop can do other work between them.
    bool BackupStart(const ClsString& path);
    bool BackupStep(int pages, bool& finished);

    // Key of the "encrypt" and "decrypt" SQL functions; without one they pass text through.
    void SetKey(const ClsString& key);

    // Statements of program-written SQL that run once per record (a record class's insert, update and
    // delete) stay prepared between runs instead of being parsed anew for every row. The slot of a text
    // holds its kept statement or null (none yet, or in use): ClsRecordset takes the statement out and
    // puts it back reset. Slots live until the connection closes, which waits for every statement taken
    // out, so a slot outlives the recordset using it. Null when memory runs out.
    sqlite3_stmt** StatementSlot(const ClsString& sql);

private:
    bool RegisterFunctions();
    // Traces every row that breaks a foreign key; false when the schema cannot be read.
    bool TraceForeignKeyFailures();
    ClsPointer<long long>& BindCounter(const char* table, ClsPointer<long long>& counter);
    bool ReadBlockMaximum(const char* table, long long& maximum);
    // An installation (client id required and set) keeps the highest id it handed out of each table in
    // IdMarks, so the id of a row deleted since is never handed out again: another installation may still
    // hold that record and send an edit of it. The mark of this block raises maximum when above it.
    bool KeepsIdMarks() const;
    bool ReadIdMark(const char* table, long long& maximum);
    bool WriteIdMark(const char* table, long long id);
    static constexpr const char* s_id_marks_table =
        "CREATE TABLE IF NOT EXISTS IdMarks (name TEXT PRIMARY KEY, last INTEGER NOT NULL)";
    void EndBackup();
    // Finalizes the kept statements; unless always, false and nothing done while another one is open.
    bool FinalizeStatements(bool always);

    sqlite3* m_pConnection = nullptr;
    int m_nTransactionDepth = 0;
    bool m_commit = true;
    // Per open savepoint, innermost last: the transaction depth and commit flag at its start.
    struct Savepoint {
        int m_depth = 0;
        bool m_commit = true;
    };
    ClsArray<Savepoint> m_savepoints;
    long m_client_id = 0;
    ClsMap<ClsString, ClsPointer<long long>> m_last_ids;
    ClsMap<long long, long long> m_temp_ids;
    long long m_last_temp_id = 0;
    sqlite3* m_pBackupTarget = nullptr;
    sqlite3_backup* m_pBackup = nullptr;
    bool m_use_last_id_pointers = true;
    bool m_require_client_id = false;
    unsigned long long m_failures = 0;   // bit n: a failure with primary code n
    BlockCheck m_block_check = nullptr;
    ClsMap<ClsString, sqlite3_stmt*> m_statements;
    // The slots used last, tried before the map: a record's insert, update and delete run row after row,
    // and comparing their texts is far cheaper than hashing them.
    ClsMap<ClsString, sqlite3_stmt*>::Node* m_recentSlots[4] = {};
    unsigned m_nextRecentSlot = 0;

    static ClsDatabase* s_pSingleton;
};
