// A connected process-wide database on a fresh file in its own temporary folder, for tests of the
// database layer and of every record class. The database is freed again at the end.
#pragma once

#include "support.h"

#include <string>

class ClsDatabase;

class TestDatabase {
public:
    // Connects ClsDatabase::GetSingleton() to "client.db" in a new temporary folder.
    explicit TestDatabase(int timeout = 1000);
    ~TestDatabase();   // frees the process-wide database
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    ClsDatabase& Get() const;
    const std::string& Path() const { return m_path; }
    const TempFolder& Folder() const { return m_folder; }
    // Runs SQL the test wrote itself and fails the test when it fails.
    void Run(const char* sql) const;

private:
    TempFolder m_folder;
    std::string m_path;
};

// Kills the process (SIGKILL, nothing cleaned up) the moment the process-wide connection starts to write a
// row into table (an insert or update, before it is committed): a crash between two writes that belong
// together. Null stops it. On the thread that uses the database.
void KillOnWriteInto(const char* table);
