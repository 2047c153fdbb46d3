// Settings store (see settings.h). Every value reaches SQL as a bound parameter; the table is written
// before the map changes, so the map never holds a value the table lacks.
#include "settings.h"

#include "dataObject.h"
#include "database.h"
#include "file.h"
#include "json.h"
#include "list.h"
#include "log.h"
#include "recordset.h"

#include <cstdlib>
#include <new>

// Keeps named settings in a map in memory that mirrors the Settings table. GetSingleton creates
// the store and loads the table once the database is connected; from then on reads are answered
// from the map, and writes go to the table first. In server mode the secret keys take another
// path: their rows are skipped, storing or removing them is refused, and their values come from a
// secrets file or the environment. The code also answers HTTP requests for the few settings meant
// to be shared and migrates the table between versions.
ClsSettings* ClsSettings::s_pSingleton = nullptr;
// Optional hook called when a write to the table fails; while it is null, callers learn of the
// failure only from the false result. Being static, it outlives Free.
ClsSettings::WriteFailure ClsSettings::s_writeFailure = nullptr;

namespace {
// A name added here is skipped in the table, refused by Set and Unset in server mode, accepted by
// LoadSecrets, and looked up under the same name in the environment.
const char* const s_secret_keys[] = {"email_password", "stripe_key", "stripe_webhook_secret"};

// One statement with the given texts bound in order, prepared, run once and finalized.
bool RunStatement(const char* sql, const ClsString& first, const ClsString* second)
{
    ClsRecordset statement;
    // The chain stops at the first failure, and the destructor then closes the statement. A null
    // second serves statements with a single parameter.
    return statement.Prepare(sql) && statement.Bind(0, first) && (second == nullptr || statement.Bind(1, *second)) &&
           statement.Execute(true);
}

// A key held in memory whose row has gone from the table (the file was replaced or edited under the
// running store) gets its row back, so an update is never reported as stored when no row took it.
bool RestoreRow(const ClsString& key, const ClsString& text)
{
    // The NOT EXISTS condition makes this do nothing while the row is there, so it can follow each
    // update. The key is bound twice, once as the value to insert and once for the check.
    ClsRecordset statement;
    return statement.Prepare("INSERT INTO Settings(key, value) SELECT ?, ? WHERE NOT EXISTS "
                             "(SELECT 1 FROM Settings WHERE key = ?)") &&
           statement.Bind(0, key) && statement.Bind(1, text) && statement.Bind(2, key) && statement.Execute(true);
}
} // namespace

// Returns null when the allocation fails. As long as the database has no connection, each call
// tries Load again.
ClsSettings* ClsSettings::GetSingleton()
{
    if (s_pSingleton == nullptr)
        s_pSingleton = new (std::nothrow) ClsSettings();
    // Used before the database connected, the store has read nothing yet: without this it would miss
    // every stored row for the whole run and insert a second row for each key it sets.
    if (s_pSingleton != nullptr && !s_pSingleton->m_loaded)
        s_pSingleton->Load();
    return s_pSingleton;
}

// Pointers handed out by GetSingleton are invalid after this. The next GetSingleton builds a new
// store from the table; secrets that came from a file have to be loaded again.
void ClsSettings::Free()
{
    delete s_pSingleton;
    s_pSingleton = nullptr;
}

bool ClsSettings::Load()
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (database->GetConnection() == nullptr)
        return false;
    // Set as soon as there is a connection, before the table is read, so a failure further down is
    // not retried by GetSingleton on each call.
    m_loaded = true;
    if (!database->ExecuteSQL("CREATE TABLE IF NOT EXISTS Settings (key TEXT NOT NULL,value TEXT NOT NULL)"))
        return false;
    ClsRecordset rows;
    if (!rows.Prepare("SELECT key, value FROM Settings"))
        return false;
    bool server = ClsDataObjectBase::isServer();
    while (rows.GetNextRow(true)) {
        ClsString key, value;
        if (!rows.GetColumn(0, key) || !rows.GetColumn(1, value))
            return false;
        // Outside server mode these keys are loaded like any other setting.
        if (server && IsSecret(key)) {
            Trace("Setting %s is stored in the Settings table; the server configuration's value is used instead\n",
                  static_cast<const char*>(key));
            continue;
        }
        m_values.Insert(key, ClsVariant(value));
    }
    // The last row finalizes the statement; a failed step leaves it prepared.
    if (rows.GetColumns() != 0)
        return false;
    // A secrets file read before this load (the store was used before the database connected) wins over
    // the environment, as it does when read after.
    if (server)
        for (const char* key : s_secret_keys)
            if (const char* value = getenv(key); value != nullptr && m_values.Lookup(key) == nullptr)
                m_values.Insert(key, ClsVariant(value));
    return true;
}

// On a missing key all the Get overloads return false and leave value untouched, so a caller can
// put its default there beforehand.
bool ClsSettings::Get(const ClsString& key, ClsVariant& value) const
{
    const auto* node = m_values.Lookup(key);
    if (node == nullptr)
        return false;
    value = node->m_value;
    return true;
}

bool ClsSettings::Get(const ClsString& key, ClsString& value) const
{
    const auto* node = m_values.Lookup(key);
    if (node == nullptr)
        return false;
    value = node->m_value.GetString();
    return true;
}

// A setting loaded from the table is held as text, while one set during this run keeps the type it
// was set with, so the conversion has to handle both.
bool ClsSettings::Get(const ClsString& key, long& value) const
{
    const auto* node = m_values.Lookup(key);
    if (node == nullptr)
        return false;
    value = node->m_value.GetInteger();
    return true;
}

bool ClsSettings::Get(const ClsString& key, double& value) const
{
    const auto* node = m_values.Lookup(key);
    if (node == nullptr)
        return false;
    value = node->m_value.GetDouble();
    return true;
}

// A colour is stored as one packed number, so this goes through the long overload and unpacks the
// result, the reverse of the colour Set.
bool ClsSettings::Get(const ClsString& key, colourRGB& value) const
{
    long packed = 0;
    if (!Get(key, packed))
        return false;
    longtoRGB(packed, value);
    return true;
}

bool ClsSettings::Get(const ClsString& key, ClsDateTime& value) const
{
    ClsString text;
    if (!Get(key, text))
        return false;
    value.SetString(text);
    return true;
}

// The other Set overloads end here. The table receives the value's text while the map keeps the
// variant itself. False can also mean that the map insert failed after the row was written.
bool ClsSettings::Set(const ClsString& key, const ClsVariant& value)
{
    if (RefuseSecret(key))
        return false;
    ClsString text = value.GetString();
    // The map decides between updating and inserting, since the table has no unique constraint on
    // key and would accept a second row. The two statements take their parameters in opposite
    // order: text then key for the update, key then text for the insert.
    bool written = m_values.Lookup(key) != nullptr
                       ? RunStatement("UPDATE Settings SET value = ? WHERE key = ?", text, &key) && RestoreRow(key, text)
                       : RunStatement("INSERT INTO Settings(key, value) VALUES(?, ?)", key, &text);
    if (!written)
        return WriteFailed(key);
    return m_values.Insert(key, value);
}

// Returns the former handler so that a caller can put it back later. Passing null switches the
// notice off.
ClsSettings::WriteFailure ClsSettings::SetWriteFailureHandler(WriteFailure handler)
{
    const WriteFailure before = s_writeFailure;
    s_writeFailure = handler;
    return before;
}

// The result is always false, so that a failing write can report and return in one statement.
bool ClsSettings::WriteFailed(const ClsString& key)
{
    if (s_writeFailure != nullptr)
        s_writeFailure(key);
    return false;
}

bool ClsSettings::Set(const ClsString& key, const ClsString& value)
{
    return Set(key, ClsVariant(value));
}

bool ClsSettings::Set(const ClsString& key, const long& value)
{
    return Set(key, ClsVariant(value));
}

bool ClsSettings::Set(const ClsString& key, const double& value)
{
    return Set(key, ClsVariant(value));
}

bool ClsSettings::Set(const ClsString& key, const colourRGB& value)
{
    long packed = 0;
    RGBtoLong(value, packed);
    return Set(key, packed);
}

bool ClsSettings::Set(const ClsString& key, const ClsDateTime& value)
{
    return Set(key, value.GetString());
}

// A key missing from the map counts as already removed, and the table is not touched. Otherwise
// the row goes first and the map entry only after that succeeded, so a failed delete leaves the
// setting readable.
bool ClsSettings::Unset(const ClsString& key)
{
    if (RefuseSecret(key))
        return false;
    auto* node = m_values.Lookup(key);
    if (node == nullptr)
        return true;
    if (!RunStatement("DELETE FROM Settings WHERE key = ?", key, nullptr))
        return WriteFailed(key);
    m_values.Remove(node);
    return true;
}

// Reads lines of the form name=value and keeps only the names IsSecret knows. They go into the map
// and not into the table. True means that the file was read, even if it held no secret.
bool ClsSettings::LoadSecrets(const ClsString& path)
{
    ClsFile file;
    if (!file.Open(path, false, false)) {
        Trace("Cannot read the secrets file %s\n", static_cast<const char*>(path));
        return false;
    }
    long long length = file.Length();
    ClsString text;
    char* buffer = length >= 0 ? text.Alloc(static_cast<unsigned long>(length)) : nullptr;
    // A negative length, a failed allocation and a short read all count as an unreadable file, so
    // a partly read secret is not taken over.
    if (buffer == nullptr || file.Read(buffer, static_cast<size_t>(length)) != static_cast<size_t>(length)) {
        Trace("Cannot read the secrets file %s\n", static_cast<const char*>(path));
        return false;
    }
    ClsList<ClsString> lines;
    text.Split("\n", lines);
    for (auto* node = lines.GetHead(); node != nullptr; node = node->m_next) {
        const ClsString* line = &node->m_value;
        long equals = line->Find("=", false);
        // Skips lines without an equals sign, with nothing before it, or starting with #.
        if (equals <= 0 || line->Find("#", false) == 0)
            continue;
        // For stripe_key=abc the sign is at position 10, so the name is the first 10 characters
        // and the value starts at 11. Spaces are not trimmed: a name with a space before the sign
        // matches no secret.
        ClsString name = line->Left(static_cast<unsigned long>(equals));
        ClsString value = line->Mid(static_cast<unsigned long>(equals) + 1);
        // Lines are split at the newline alone, so a file with Windows line ends leaves a carriage
        // return that would become part of the secret.
        if (value.Length() > 0 && value[value.Length() - 1] == '\r')
            value = value.Left(value.Length() - 1);
        if (IsSecret(name))
            m_values.Insert(name, ClsVariant(value));
    }
    return true;
}

// Handles one version step per call; a step that does not concern the settings returns true
// without doing anything.
bool ClsSettings::Upgrade(long from, long to)
{
    if (from == 4 && to == 5) {
        ClsSettings* settings = GetSingleton();
        if (settings != nullptr) {
            settings->Set("backgroundSmall", "");
            settings->Set("background", "");
            settings->Set("colourFrom", defaultBackgroundColourFrom);
            settings->Set("colourTo", defaultBackgroundColourTo);
        }
        return true;
    }
    if (from == 52 && to == 53) {
        // SQLite cannot add a primary key column to an existing table, so the table is rebuilt:
        // renamed, created anew with id, filled from the old rows and the old one dropped. The
        // first step clears a leftover TempSettings, which would make the rename fail.
        static const char* const s_steps[] = {
            "DROP TABLE IF EXISTS TempSettings",
            "ALTER TABLE Settings RENAME TO TempSettings",
            "CREATE TABLE Settings (id INTEGER PRIMARY KEY,key TEXT NOT NULL,value TEXT NOT NULL)",
            "INSERT INTO Settings (key, value) SELECT key, value FROM TempSettings",
            "DROP TABLE TempSettings",
        };
        ClsDatabase* database = ClsDatabase::GetSingleton();
        if (!database->ExecuteSQL("PRAGMA foreign_keys = OFF"))
            return false;
        bool done = true;
        // The assignment in the condition keeps the result of the last step run, so done is false
        // exactly when one of them failed.
        for (const char* step : s_steps)
            if (!(done = database->ExecuteSQL(step)))
                break;
        // Foreign keys come back on even when a step failed, so the connection keeps checking them.
        return database->ExecuteSQL("PRAGMA foreign_keys = ON") && done;
    }
    return true;
}

// The list of what ProcessRequest may give out. Adding a key here makes its value readable by
// whoever can send that request.
bool ClsSettings::shouldShareSetting(const ClsString& key)
{
    static const char* const s_shared[] = {"news", "changeCutoff", "allowRegister", "data_host",
                                           "email_address_support"};
    for (const char* shared : s_shared)
        if (key == shared)
            return true;
    return false;
}

// An empty path returns all shared settings as one JSON object, and a path naming a shared setting
// returns its bare text. The result is true in every case, errors included, because the response
// has been filled in.
bool ClsSettings::ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                                 ClsString& responseBody) const
{
    (void)body;
    auto answer = [&](int status, const char* reason, const char* type, const ClsString& text) {
        if (type != nullptr)
            response.setHeader("Content-Type", type);
        response.status = status;
        response.reason = reason;
        responseBody = text;
        return true;
    };
    if (request.method != "GET" && request.method != "HEAD")
        return answer(400, "Bad Request", nullptr, "Bad Request");
    ClsString value;
    if (!request.path.IsEmpty()) {
        // A key that is not shared gets the same answer as one that does not exist, so the reply
        // does not reveal that it is stored.
        if (!shouldShareSetting(request.path) || !Get(request.path, value))
            return answer(404, "Not Found", nullptr, "Not Found");
        return answer(200, "OK", "text/plain", value);
    }
    ClsString text = "{";
    for (const auto* node = m_values.GetFirst(); node != nullptr; m_values.GetNext(node)) {
        if (!shouldShareSetting(node->m_key))
            continue;
        // A length of 1 means that only the opening brace is there, so the first entry gets no
        // comma.
        if (text.Length() > 1)
            text += ",";
        // Values are written between quotes whatever their type, so a number 5 appears as the
        // string "5".
        text += "\"" + CreateJsonString(node->m_key).GetString(true) + "\":\"";
        text += CreateJsonString(node->m_value.GetString()).GetString(true) + "\"";
    }
    text += "}";
    return answer(200, "OK", "application/json", text);
}

bool ClsSettings::IsSecret(const ClsString& key)
{
    for (const char* secret : s_secret_keys)
        if (key == secret)
            return true;
    return false;
}

// In server mode a secret belongs to the server's configuration, never to the table.
bool ClsSettings::RefuseSecret(const ClsString& key) const
{
    if (!ClsDataObjectBase::isServer() || !IsSecret(key))
        return false;
    Trace("Setting %s comes from the server configuration and is not stored\n", static_cast<const char*>(key));
    return true;
}
