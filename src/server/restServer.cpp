// The answer shapes shared by every REST handler, and the handlers of the sessions (sign-in and sign-out
// with the SESSIONID cookie), currencies and countries (the one that suits the caller's language marked
// "best"). See restServer.h.
#include "restServer.h"

#include "jsonParser.h"
#include "numeric.h"
#include "price.h"
#include "session.h"
#include "user.h"

namespace ClsRest {

bool ErrorAnswer(ClsHttpResponse& response, ClsString& responseBody, int status, const ClsString& reason)
{
    response.status = status;
    response.reason = reason;
    responseBody = reason;
    return true;
}

bool JsonAnswer(ClsHttpResponse& response, ClsString& responseBody, const ClsString& json)
{
    response.setHeader("Content-Type", "application/json");
    response.status = 200;
    response.reason = "OK";
    responseBody = json;
    return true;
}

bool ParseBody(const ClsString& body, ClsJson& json)
{
    ClsJsonParser parser;
    ClsString error;
    json.SetNull();
    return parser.Parse(body, json, error);
}

bool Print(const ClsJson& value, ClsString& text)
{
    ClsJsonPrinter printer;
    return printer.Print(value, text, false);
}

bool ReadId(const ClsString& path, long long& id)
{
    return ClsSscanf(path, "%lld", &id) == 1;
}

bool RecordAnswer(const ClsDataObjectBase& record, ClsHttpResponse& response, ClsString& responseBody)
{
    ClsJson json;
    ClsString text;
    if (!record.ToJson(json) || !Print(json, text))
        return ErrorAnswer(response, responseBody, 500, "Internal Server Error");
    return JsonAnswer(response, responseBody, text);
}

bool MergeJson(ClsDataObjectBase& record, const ClsJson& body)
{
    if (body.GetType() != ClsJson::eObject)
        return record.FromJson(body);
    ClsJson merged;
    if (!record.ToJson(merged))
        return false;
    ClsJson members(body);
    auto& map = members.GetMap();
    for (auto* node = map.GetFirst(); node != nullptr; map.GetNext(node))
        merged[node->m_key] = node->m_value;
    return record.FromJson(merged);
}

void SetCacheControl(const ClsHttpRequest& request, ClsHttpResponse& response)
{
    const ClsString& method = request.method;
    bool cached = method == "GET" || method == "POST" || method == "PATCH";
    if (cached && (response.status == 200 || response.status == 404))
        response.setHeader("Cache-Control", "no-cache");
}

} // namespace ClsRest

namespace {

// The language a collection GET names first in Accept-Language, when that GET was answered with 200.
bool ListingLanguage(const ClsHttpRequest& request, const ClsHttpResponse& response, ClsString& language)
{
    if (request.method != "GET" || !request.path.IsEmpty() || response.status != 200 ||
        !request.getHeader("Accept-Language", language))
        return false;
    long comma = language.Find(",", false);
    if (comma >= 0)
        language = language.Left(static_cast<unsigned long>(comma));
    return true;
}

struct ClsLanguagePair {
    long long id;
    const char* language;
};

// The listing again, with "best": true on the record that the table pairs with the language.
template <class T>
void MarkBest(const ClsDataObjectSet<T>& set, const ClsHttpRequest& request, ClsHttpResponse& response,
              ClsString& responseBody, std::initializer_list<ClsLanguagePair> pairs)
{
    ClsString language;
    if (!ListingLanguage(request, response, language))
        return;
    ClsString text;
    bool printed = ClsRest::PrintRecords(set, text, [&](const T& record, ClsJson& json) {
        for (const ClsLanguagePair& pair : pairs) {
            if (pair.id == record.m_id && language == pair.language)
                json["best"] = CreateJsonBoolean(true);
        }
    });
    if (printed)
        responseBody = text;
}

// The installation a sign-in of user names: an existing client's id, when the installation is new or the
// user's own already. Anything else (no number, no such row, another account's installation) leaves the
// session without a client, so that it neither reads nor changes that installation's record nor makes
// records in its block of ids.
long long SignInClient(long long user, const ClsString& client)
{
    long id = 0;
    if (ClsSscanf(client, "%ld", &id) != 1)
        return 0;
    ClsString sql;
    sql.Format("SELECT id FROM Clients WHERE id = %ld", id);
    ClsRecordset recordset;
    if (!recordset.Prepare(sql) || !recordset.GetNextRow(true))
        return 0;
    if (ClsSession::MayAttachInstallation(user, id)) {
        // The first account to sign in on an installation keeps it, whether or not it signs out again.
        if (ClsSession::InstallationOwner(id) == 0 && !ClsSession::SetInstallationOwner(id, user))
            return 0;
        return id;
    }
    Trace("Sign-in of user %lld not tied to installation %ld, which is another account's\n", user, id);
    return 0;
}

void SignIn(const ClsHttpRequest& request)
{
    ClsString email;
    ClsString password;
    ClsString client;
    request.getHeader("email", email);
    request.getHeader("password", password);
    request.getHeader("client", client);
    ClsSession blank;
    blank.idUser = ClsUser::GetUserIdWithEmailPassword(email, password, blank.m_error);
    if (blank.idUser != 0 && !client.IsEmpty())
        blank.idClient = SignInClient(blank.idUser, client);
    ClsSession::SetCurrentSession(blank);
    // The copy leaves the error text behind; the sign-in's refusal needs it.
    ClsSession::GetCurrentSession()->m_error = blank.m_error;
}

} // namespace

bool ClsCurrencySet::ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                                    ClsString& responseBody)
{
    HandleRestRequest(*this, request, body, response, responseBody);
    MarkBest(*this, request, response, responseBody,
             {{1, "en-US"}, {2, "en-GB"}, {3, "en-AU"}, {4, "en-CA"}, {5, "en-NZ"}, {6, "en-ZA"}});
    return true;
}

bool ClsCountrySet::ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                                   ClsString& responseBody)
{
    HandleRestRequest(*this, request, body, response, responseBody);
    MarkBest(*this, request, response, responseBody, {{1, "en-US"}, {2, "en-GB"}});
    return true;
}

bool ClsSessionSet::ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                                   ClsString& responseBody)
{
    if (request.method == "DELETE" && request.path.IsEmpty()) {
        // Signs out every installation of the account, this one included.
        ClsString sql;
        sql.Format("DELETE FROM Sessions WHERE idUser = %lld AND idClient IS NOT NULL",
                   ClsSession::GetCurrentSession()->idUser);
        ClsDatabase* database = ClsDatabase::GetSingleton();
        if (!database->ExecuteSQL(sql)) {
            m_error = database->GetLastError();
            return ClsRest::ErrorAnswer(response, responseBody, 400, m_error);
        }
        response.status = 200;
        response.reason = "OK";
        return true;
    }
    if (request.method == "POST")
        SignIn(request);
    HandleRestRequest(*this, request, body, response, responseBody);
    const ClsSession* current = ClsSession::GetCurrentSession();
    if (current->m_id != 0)
        response.setCookie("SESSIONID", current->value, ClsString(), current->timeout);
    else
        response.setCookie("SESSIONID", ClsString(), ClsString(), ClsDateTime());
    return true;
}
