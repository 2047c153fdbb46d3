// The development server's first data (see devSeed.h).
#include "devSeed.h"

#include "jsonParser.h"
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

constexpr long long s_demo_user = 1;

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

bool HasUser()
{
    ClsRecordset recordset;
    return recordset.Prepare("SELECT id FROM Users LIMIT 1") && recordset.GetNextRow(true);
}

bool AddUser(const DevAccount& account)
{
    const ClsString salt = ClsUser::generateSalt();
    const ClsString password = ClsUser::encryptPassword(account.password.c_str(), salt);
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
        if (!record.FromJson(list[i]) || !record.Insert()) {
            error = std::string(name) + " #" + std::to_string(i) + ": " + static_cast<const char*>(record.m_error);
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
    // Purchases are written as the account's own, as a signed-in purchase would be.
    ClsSession session;
    session.idUser = s_demo_user;
    ClsSession::SetCurrentSession(session);
    const bool ok = InsertAll<ClsSong>(catalogue, "songs", error) &&
                    InsertAll<ClsProduct>(catalogue, "products", error) &&
                    InsertAll<ClsTransaction>(catalogue, "transactions", error);
    ClsSession::SetCurrentSession(ClsSession());
    return ok;
}
