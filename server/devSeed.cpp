// The development server's first data (see devSeed.h).
#include "devSeed.h"

#include "arrangement.h"
#include "database.h"
#include "http.h"
#include "jsonParser.h"
#include "price.h"
#include "product.h"
#include "purchase.h"
#include "recordset.h"
#include "session.h"
#include "settings.h"
#include "song.h"
#include "user.h"

#include <fstream>
#include <sstream>

namespace {

// User 1 is the administrator, who alone may store songs; no one signs in as it here. The demo account
// is an ordinary user.
constexpr long long s_administrator = 1;
constexpr long long s_demo_user = 2;

void ActAs(long long idUser)
{
    ClsSession session;
    session.idUser = idUser;
    ClsSession::SetCurrentSession(session);
}

bool ReadJson(const std::string& path, ClsJson& json, std::string& error)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ClsJsonParser parser;
    ClsString reason;
    if (!in || !parser.Parse(text.str().c_str(), json, reason)) {
        error = path + ": " + static_cast<const char*>(reason);
        return false;
    }
    return true;
}

// The server makes its own rows in its client id's block: that id is taken in Clients, so that no
// installation is handed the same block when it registers and makes rows whose ids clash with the server's.
bool ReserveServerBlock()
{
    ClsRecordset insert;
    return insert.Prepare("INSERT OR IGNORE INTO Clients(id, name) VALUES(?, 'Velmora development server')") &&
           insert.Bind(0, static_cast<long long>(ClsDatabase::GetSingleton()->GetClientId())) && insert.Execute(true);
}

bool HasUser()
{
    ClsRecordset recordset;
    return recordset.Prepare("SELECT id FROM Users LIMIT 1") && recordset.GetNextRow(true);
}

bool AddUser(const DevAccount& account)
{
    const ClsString salt = ClsUser::generateSalt();
    // Stored as a registration stores it: the hash of the password as the application sends it,
    // percent-encoded, at registration and again in every sign-in's header.
    const ClsString password = ClsUser::encryptPassword(encodeURIComponent(account.password.c_str()), salt);
    ClsRecordset insert;
    return insert.Prepare("INSERT INTO Users(id, email, password, salt, name, stripeID, maxClients) "
                          "VALUES(?, encrypt(lower(?)), ?, ?, encrypt(?), '', 5)") &&
           insert.Bind(0, s_demo_user) && insert.Bind(1, account.email.c_str()) && insert.Bind(2, password) &&
           insert.Bind(3, salt) && insert.Bind(4, "Demo Worship Leader") && insert.Execute(true);
}

// Inserts every element of json[name] as a T; error names the first that fails.
template <class T>
bool InsertAll(const ClsJson& json, const char* name, std::string& error)
{
    const ClsJson& list = json[name];
    for (unsigned long i = 0; i < list.GetCount(); ++i) {
        T record;
        const bool read = record.FromJson(list[i]);
        if (!read || !record.Insert()) {
            error = std::string(name) + " #" + std::to_string(i) + (read ? " not stored: " : " not read: ") +
                    static_cast<const char*>(record.m_error);
            return false;
        }
    }
    return true;
}

} // namespace

bool SeedDevDatabase(const std::string& content, const DevAccount& account, const std::string& dataHost,
                     std::string& error)
{
    ClsSettings* settings = ClsSettings::GetSingleton();
    settings->Set("data_host", dataHost.c_str());
    if (!ReserveServerBlock()) {
        error = "could not reserve the server's client id";
        return false;
    }
    if (HasUser())
        return true;
    ClsJson catalogue;
    if (!ReadJson(content + "/catalogue.json", catalogue, error))
        return false;
    settings->Set("news", "Welcome to the Velmora development server.");
    settings->Set("changeCutoff", "2020-01-01 00:00:00");
    settings->Set("allowRegister", "1");
    settings->Set("email_address_support", "support@localhost");
    if (!AddUser(account)) {
        error = "could not add the demo account";
        return false;
    }
    // The catalogue as the administrator stores it; the purchase as the account's own.
    ActAs(s_administrator);
    bool ok = InsertAll<ClsCurrency>(catalogue, "currencies", error) && InsertAll<ClsCountry>(catalogue, "countries", error) &&
              InsertAll<ClsPriceBand>(catalogue, "priceBands", error) &&
              InsertAll<ClsSong>(catalogue, "songs", error) &&
              InsertAll<ClsArrangement>(catalogue, "arrangements", error) && InsertAll<ClsProduct>(catalogue, "products", error);
    ActAs(s_demo_user);
    ok = ok && InsertAll<ClsTransaction>(catalogue, "transactions", error);
    ClsSession::SetCurrentSession(ClsSession());
    return ok;
}
