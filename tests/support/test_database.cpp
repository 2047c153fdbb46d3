// Connected test database (see test_database.h).
#include "test_database.h"

#include "crypto.h"
#include "database.h"
#include "settings.h"

#include <sqlite3.h>

#include <csignal>

TestDatabase::TestDatabase(int timeout) : m_path(m_folder.File("client.db"))
{
    // The settings store caches the rows of the database it loaded from: a new file starts it afresh.
    ClsSettings::Free();
    ClsDatabase::FreeSingleton();
    EXPECT_TRUE(ClsDatabase::GetSingleton()->Connect(m_path.c_str(), timeout));
}

TestDatabase::~TestDatabase()
{
    ClsSettings::Free();
    ClsDatabase::FreeSingleton();
    // A key set through the database is the process's cipher: the next test's database starts without one.
    disableAES();
}

ClsDatabase& TestDatabase::Get() const { return *ClsDatabase::GetSingleton(); }

void TestDatabase::Run(const char* sql) const { ASSERT_TRUE(Get().ExecuteSQL(sql)) << sql; }

namespace {
std::string s_killTable;

void KillOnWrite(void*, int operation, const char*, const char* table, sqlite3_int64)
{
    if ((operation == SQLITE_INSERT || operation == SQLITE_UPDATE) && s_killTable == table)
        raise(SIGKILL);
}
}  // namespace

void KillOnWriteInto(const char* table)
{
    s_killTable = table != nullptr ? table : "";
    sqlite3_update_hook(ClsDatabase::GetSingleton()->GetConnection(), table != nullptr ? KillOnWrite : nullptr, nullptr);
}
