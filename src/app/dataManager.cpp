// The data manager (see dataManager.h): the queue and its connection, the reply dispatch, the failure
// messages, and the start-up chain with its client, session and settings replies.
#include "dataManager.h"

#include "arrangement.h"
#include "arrangementPlayer.h"
#include "change.h"
#include "client.h"
#include "clock.h"
#include "coreControl.h"
#include "database.h"
#include "date.h"
#include "mainView.h"
#include "log.h"
#include "numeric.h"
#include "playlist.h"
#include "price.h"
#include "product.h"
#include "purchase.h"
#include "replyParser.h"
#include "session.h"
#include "settings.h"
#include "song.h"
#include "subscription.h"
#include "view/platform.h"
#include "widgets/messageView.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

const char* const strLoggedOutMessage =
    "This device has been signed out of Velmora.\n\nSign in again to reach your songs, playlists and arrangements.";

ClsDataManager* ClsDataManager::s_pSingleton = nullptr;

namespace ClsReply {

char FirstSignificant(const ClsString& text)
{
    for (const char* c = text; *c != 0; c++)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
            return *c;
    return 0;
}

bool ParseRoot(const ClsString& text, ClsJson& json, bool& isArray)
{
    // The parser leaves "[]", "{}" and an empty text all null, so the first byte tells them apart.
    const char first = FirstSignificant(text);
    if (first != '[' && first != '{')
        return false;
    ClsJsonParser parser;
    ClsString error;
    if (!parser.Parse(text, json, error)) {
        Trace("Reply is no JSON: %s\n", static_cast<const char*>(error));
        return false;
    }
    isArray = first == '[';
    if (isArray)
        return json.GetType() == ClsJson::eArray || json.GetType() == ClsJson::eNull;
    return json.GetType() == ClsJson::eObject && json["id"].GetType() != ClsJson::eNull;
}

} // namespace ClsReply

namespace {

bool Begins(const ClsString& text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

void ShowError(const ClsString& text)
{
    ClsMessageView::ShowText("Error", text);
}

// The outcome of parsing a reply and saving it over the stored records.
enum class eSaved { eParseFailed, eSyncFailed, eDone };

template <class T, class Collection>
eSaved ParseAndSave(Collection& stored, Collection& parsed, const ClsDataCondition& where, const ClsHttpResponse& response,
                    const ClsString& body, int flags)
{
    if (!stored.Load(where))
        return eSaved::eSyncFailed;
    if (!ClsReply::Parse<T>(parsed, &response, body))
        return eSaved::eParseFailed;
    return ClsReply::Save(stored, parsed, flags) ? eSaved::eDone : eSaved::eSyncFailed;
}

// A reply saved over a whole table with one set of flags: the failure texts for a reply that does not
// parse (null: nothing shown) and for a save that fails. True when it was saved.
template <class T, class Collection>
bool SaveTable(Collection stored, Collection parsed, const ClsDataCondition& where, const ClsHttpResponse& response,
               const ClsString& body, int flags, const char* parseFailure, const char* syncFailure)
{
    switch (ParseAndSave<T>(stored, parsed, where, response, body, flags)) {
    case eSaved::eParseFailed:
        if (parseFailure != nullptr)
            ShowError(parseFailure);
        return false;
    case eSaved::eSyncFailed:
        ShowError(syncFailure);
        return false;
    case eSaved::eDone:
        break;
    }
    return true;
}

ClsString CurrentUserCondition()
{
    ClsString where;
    where.Format("idUser = %lld", ClsSession::GetCurrentSession()->idUser);
    return where;
}

ClsString DataFile(const char* pattern)
{
    return g_directoryData + ClsDateTime::GetSystemDateTime().Format(pattern);
}

// The server's clock as a reply's Date header gives it ("Thu, 17 Dec 2026 10:00:00 GMT"); null when the
// header is missing or unreadable.
ClsDateTime ServerDate(const ClsHttpResponse& response)
{
    static const char* const s_months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    ClsString text;
    char month[4] = {};
    unsigned short day = 0, hour = 0, minute = 0, second = 0;
    short year = 0;
    if (!response.getHeader("Date", text) ||
        ClsSscanf(text, "%*3s, %hu %3s %hd %hu:%hu:%hu GMT", &day, month, &year, &hour, &minute, &second) != 6 ||
        day < 1 || day > 31 || year < 2000 || hour > 23 || minute > 59 || second > 59)
        return ClsDateTime();
    for (unsigned short index = 0; index < 12; index++)
        if (strcmp(month, s_months[index]) == 0)
            return ClsDateTime(year, static_cast<unsigned short>(index + 1), day, hour, minute, second);
    return ClsDateTime();
}

// Takes the record with this id out of a set; true when there was one.
template <class Set>
bool Take(Set& set, long long id)
{
    return set.Remove(set.Lookup(id));
}

} // namespace

// ---- Targets ----

ClsDataManagerTarget::ClsDataManagerTarget()
{
    ClsDataManager::GetSingleton()->m_targets.AddTail(this);
}

ClsDataManagerTarget::~ClsDataManagerTarget()
{
    ClsDataManager* manager = ClsDataManager::GetExisting();
    if (manager == nullptr)
        return;
    manager->m_targets.RemoveValue(this);
}

// ---- The manager ----

ClsDataManager* ClsDataManager::GetSingleton()
{
    if (s_pSingleton == nullptr)
        s_pSingleton = new ClsDataManager();
    return s_pSingleton;
}

void ClsDataManager::Free()
{
    delete s_pSingleton;
    s_pSingleton = nullptr;
}

ClsDataManager::ClsDataManager()
{
    m_socket.SetTarget(this, nullptr);
}

ClsDataManager::~ClsDataManager()
{
    ClsMessageTarget::Free();
    m_timer.Stop();
    m_targets.RemoveAll();
    m_requests.RemoveAll();
    m_socket.SetTarget(nullptr, nullptr);
    m_socket.Close3();
}

bool ClsDataManager::Init()
{
    ClsCoreControl* application = ClsCoreControl::GetSingleton();
    ClsMessageLoop* loop = application != nullptr ? &application->m_messageLoop : nullptr;
    if (loop != nullptr && loop->IsHoldingLater())
        m_bSendHeld = loop->PostLater(this, eSendHeld, nullptr);
    return GetCommonData();
}

bool ClsDataManager::Cancel()
{
    m_requests.RemoveAll();
    CloseConnection();
    EndOfBatch();
    return true;
}

void ClsDataManager::OnDownloadFinish(const ClsArrangement&)
{
    m_bDataChanged = true;
    NotifyDataChange();
}

void ClsDataManager::NotifyDataChange()
{
    m_bNothingChanged = !std::exchange(m_bDataChanged, false);
    Notify(&ClsDataManagerTarget::OnDataChange);
    m_bNothingChanged = false;
}

void ClsDataManager::NotifyDataRequest()
{
    Notify(&ClsDataManagerTarget::OnDataRequest);
}

void ClsDataManager::Notify(void (ClsDataManagerTarget::*call)())
{
    // A target may unregister (or another register) while it is told, so the list is copied first; one that
    // an earlier target freed meanwhile has left the list and is passed over.
    ClsList<ClsDataManagerTarget*> targets = m_targets;
    for (auto* node = targets.GetHead(); node != nullptr; node = node->m_next)
        if (m_targets.Find(node->m_value) != nullptr)
            (node->m_value->*call)();
}

void ClsDataManager::Queue(const Request& request)
{
    m_requests.AddTail(request);
}

void ClsDataManager::Send()
{
    if (m_bSendHeld || m_requests.IsEmpty() || m_socket.IsOpen())
        return;
    m_nReconnects = 0;
    Reconnect();
}

void ClsDataManager::Reconnect()
{
    if (!m_socket.Open(true, true) || !m_socket.Connect(g_host, true))
        ConnectionFailed();
}

void ClsDataManager::ConnectionFailed()
{
    ClsMessageView::Show("Error", "%s", "Connection to Velmora server failed");
    m_requests.RemoveAll();
    CloseConnection();
    EndOfBatch();
}

void ClsDataManager::EndOfBatch()
{
    if (m_pHeldSession) {
        Trace("Sign-in given up: the installation's registration with the server did not complete\n");
        m_pHeldSession = ClsPointer<ClsSession>();
    }
    NotifyDataChange();
}

void ClsDataManager::CloseConnection()
{
    if (!m_socket.IsOpen())
        return;
    if (m_socket.IsConnected())
        m_socket.Close(ClsSocketHttp::s_close_timeout);
    else
        m_socket.Close3();
}

void ClsDataManager::OnConnect(void*, int code)
{
    if (m_requests.IsEmpty())
        return;
    if (code != 0) {
        ConnectionFailed();
        return;
    }
    SendHead();
}

void ClsDataManager::SendHead()
{
    while (!m_requests.IsEmpty()) {
        Request& head = m_requests.GetHead()->m_value;
        if (head.m_request.method == "PATCH" && Begins(head.m_request.path, "/changes/"))
            MakeChangesToSend(head);
        ClsHttpRequest request = head.m_request;
        const unsigned long length = head.m_body.Length();
        // The server takes a body that changes something only as JSON, which no page of another site can send.
        if (length > 0)
            request.setHeader("Content-Type", "application/json");
        // The connection frees what it is given, so each send gets bytes of its own.
        auto* body = static_cast<unsigned char*>(length > 0 ? malloc(length) : nullptr);
        if (body != nullptr)
            memcpy(body, static_cast<const char*>(head.m_body), length);
        if ((length == 0 || body != nullptr) && m_socket.SendRequest(request, body, length)) {
            m_socket.ReceiveResponse(nullptr, nullptr, nullptr);
            return;
        }
        free(body);
        // A request that cannot be sent (a header that would break the head) is reported and the rest go on.
        const Request failed = m_requests.RemoveHead();
        HandleResponseError(failed, nullptr, nullptr, 0);
    }
    CloseConnection();
    EndOfBatch();
}

void ClsDataManager::OnReceivedResponse(void*, bool ok, ClsHttpResponse* response, unsigned char* body,
                                        unsigned long length, bool&)
{
    const long long started = ClsClockMilliseconds();
    if (m_requests.IsEmpty()) {
        CloseConnection();
        return;
    }
    if (!ok && (response == nullptr || response->status == 0)) {
        // No answer began: the connection went, or the answer timed out (a stalled server, a connection
        // left half-open by a change of network). The failed connection is dropped at once, not closed
        // politely, which would wait on the same silent peer, and the head goes again on a new one, a
        // bounded number of times.
        m_socket.Close3();
        OnClose(nullptr, 0);
        return;
    }
    m_nReconnects = 0;
    if (const ClsDateTime date = response != nullptr ? ServerDate(*response) : ClsDateTime(); !date.IsNull()) {
        m_serverTime = date;
        ClsChange::SetClockOffset((date.GetInternal() - ClsDateTime::GetSystemDateTime().GetInternal()) * 86400.0);
        if (m_bFullSync && m_fullSyncSince.IsNull())
            m_fullSyncSince = date;
    }
    m_bDataChanged = true;
    const Request head = m_requests.RemoveHead();
    Trace("%s %s\n", static_cast<const char*>(head.m_request.method), static_cast<const char*>(head.m_request.path));
    const unsigned status = response != nullptr ? static_cast<unsigned>(response->status) : 0U;
    if (!ok || response == nullptr || status - 200U > 99U) {
        if (Begins(head.m_request.path, "/clients/") && head.m_request.method == "GET" && status == 401) {
            OnMissingClient();
        } else if (IsSessionRefused(head, status)) {
            OnLoggedOut();
        } else {
            HandleResponseError(head, response, body, length);
            m_requests.RemoveAll();
        }
    } else {
        Dispatch(head, *response, ClsString(reinterpret_cast<const char*>(body), length));
    }
    EndOfReply(started);
}

void ClsDataManager::EndOfReply(long long started)
{
    if (!m_requests.IsEmpty() && PlayerBusy()) {
        // Songs began to play since this batch started: the rest waits, its connection closed, for the
        // synchronisation that follows the stop (OnMessage), so nothing is fetched or stored meanwhile.
        Trace("%lu requests wait until the player stops\n", m_requests.GetCount());
        CloseConnection();
        NotifyDataChange();
    } else if (!m_requests.IsEmpty()) {
        // On a connection the server is closing, its close reopens one for the head.
        if (m_socket.IsConnected())
            SendHead();
        else if (!m_socket.IsOpen())
            OnClose(nullptr, 0);
    } else {
        CloseConnection();
        EndOfBatch();
    }
    Trace("\t%lld\n", ClsClockMilliseconds() - started);
}

void ClsDataManager::OnClose(void*, int)
{
    if (m_requests.IsEmpty() || m_socket.IsOpen() || PlayerBusy())
        return;
    if (++m_nReconnects > s_reconnects_max) {
        Trace("The server closed %d connections without answering\n", s_reconnects_max);
        ConnectionFailed();
        return;
    }
    Reconnect();
}

void ClsDataManager::HandleResponseError(const Request& request, const ClsHttpResponse* response,
                                         const unsigned char* body, unsigned long length)
{
    (void)response;
    const unsigned long shown = length < s_error_text_max ? length : s_error_text_max;
    const ClsString answer(body != nullptr ? reinterpret_cast<const char*>(body) : "", body != nullptr ? shown : 0);
    const bool update = request.m_request.method == "POST" || request.m_request.method == "PUT";
    ClsString text;
    text.Format(update ? "Failed to update %s\n\nError; " : "Failed to retrieve %s\n\nError; ",
                static_cast<const char*>(request.m_name));
    // The server's words are appended, never used as a format.
    text += answer;
    ShowError(text);
}

// ---- Dispatch ----

void ClsDataManager::Dispatch(const Request& request, const ClsHttpResponse& response, const ClsString& body)
{
    const ClsString& path = request.m_request.path;
    if (Begins(path, "/clients/")) {
        OnClientReply(response, body);
    } else if (path == "/sessions/") {
        OnSessionsReply(response, body);
    } else if (path == "/settings/") {
        OnSettingsReply(body);
    } else if (path == "/users/") {
        OnUsersReply(response, body);
    } else if (path == "/songs/?simple=true") {
        OnServerSongsReply(response, body);
    } else if (path == "/arrangements/?idUser=0&simple=true") {
        OnDefaultArrangementsReply(response, body);
    } else if (path == "/songs/?needed=true") {
        OnNeededSongsReply(response, body);
    } else if (path == "/arrangements/?needed=true") {
        OnNeededArrangementsReply(response, body);
    } else if (Begins(path, "/changes/")) {
        OnChangesReply(request, response, body);
    } else if (path == "/currencies/" || path == "/countries/" || path == "/subscribables/" ||
               path == "/priceBands/" || path == "/plans/" || path == "/products/?purchased=true" ||
               path == "/transactions/" || path == "/subscriptions/" || path == "/arrangements/?user=true" ||
               path == "/playlists/") {
        OnCatalogueReply(request, response, body);
    } else {
        ClsString text("Unknown response ");
        text += path;
        ShowError(text);
    }
}

void ClsDataManager::OnCatalogueReply(const Request& request, const ClsHttpResponse& response, const ClsString& body)
{
    const ClsString& path = request.m_request.path;
    if (path == "/currencies/") {
        SaveTable<ClsCurrency>(ClsCurrencySet(), ClsCurrencySet(), {}, response, body, eSyncAll, nullptr,
                               "Failed to download currencies");
    } else if (path == "/countries/") {
        SaveTable<ClsCountry>(ClsCountrySet(), ClsCountrySet(), {}, response, body, eSyncAll, nullptr,
                              "Failed to download countries");
    } else if (path == "/priceBands/") {
        SaveTable<ClsPriceBand>(ClsPriceBandSet(), ClsPriceBandSet(), {}, response, body, eSyncAll, nullptr,
                                "Failed to download price bands");
    } else if (path == "/plans/") {
        SaveTable<ClsPlan>(ClsPlanSet(), ClsPlanSet(), {}, response, body, eSyncAll, nullptr,
                           "Failed to download plans");
    } else if (path == "/products/?purchased=true") {
        SaveTable<ClsProduct>(ClsProductSet(), ClsProductSet(), {}, response, body, eSyncInsert | eSyncUpdate,
                              nullptr, "Failed to download purchased products");
    } else if (path == "/transactions/") {
        SaveTable<ClsTransaction>(ClsTransactionSet(), ClsTransactionSet(), CurrentUserCondition(), response, body,
                                  eSyncAll, "Failed to download transactions", "Failed to synchronise transactions");
    } else if (path == "/subscriptions/") {
        SaveTable<ClsSubscription>(ClsSubscriptionSet(), ClsSubscriptionSet(), CurrentUserCondition(), response,
                                   body, eSyncAll, "Failed to download subscriptions",
                                   "Failed to synchronise subscriptions");
    } else if (path == "/arrangements/?user=true") {
        ClsArrangementSet stored(false);
        stored.setInclude(false, true);
        SaveOwnList<ClsArrangement>(stored, ClsArrangementSet(false), ClsChange::s_table_arrangements, response, body,
                                    "Failed to save user arrangements", m_bRefetchArrangements);
    } else if (path == "/playlists/") {
        SaveOwnList<ClsPlaylist>(ClsPlaylistSet(), ClsPlaylistSet(), ClsChange::s_table_playlists, response, body,
                                 "Failed to save playlists",
                                 m_bRefetchPlaylists);
    } else if (path == "/subscribables/") {
        ClsSubscribableSet stored;
        ClsSubscribableSet parsed;
        if (!stored.Load(ClsDataCondition()) || !ClsReply::Parse<ClsSubscribable>(parsed, &response, body))
            return;
        if (!ClsReply::Save(stored, parsed, eSyncInsert | eSyncUpdate)) {
            ShowError("Failed to insert or update tiers");
        } else if (!ClsReply::Save(stored, parsed, eSyncDelete)) {
            // A tier still named by other rows cannot go yet; the request comes once more at the tail.
            if (std::exchange(m_bSubscribablesRetried, true))
                ShowError("Failed to download tiers");
            else
                Queue(request);
        }
    }
}

// ---- The start-up chain ----

bool ClsDataManager::GetCommonData()
{
    QueueClientRecord();
    ClsSettings* settings = ClsSettings::GetSingleton();
    Request request;
    request.m_request.host = g_host;
    request.m_request.method = "GET";
    long sessionId = 0;
    ClsSession* session = ClsSession::GetCurrentSession();
    if (settings->Get("session", sessionId)) {
        session->m_id = sessionId;
        session->Load();
    }
    if (!session->value.IsEmpty()) {
        request.m_request.setCookie("SESSIONID", session->value);
        request.m_name = "sessions";
        request.m_request.path = "/sessions/";
        Queue(request);
        // A session that names no client would ask for client 0, whose 401 moves the database aside.
        if (session->idClient != 0) {
            request.m_name = "client";
            request.m_request.path.Format("/clients/%lld", session->idClient);
            Queue(request);
        }
    }
    static const char* const s_catalogue[][2] = {{"settings", "/settings/"},           {"currencies", "/currencies/"},
                                                 {"countries", "/countries/"},         {"subscribables", "/subscribables/"},
                                                 {"price bands", "/priceBands/"},      {"plans", "/plans/"}};
    for (const auto& entry : s_catalogue) {
        request.m_name = entry[0];
        request.m_request.path = entry[1];
        Queue(request);
    }
    if (networkAvailable())
        GetUserData();
    return true;
}

void ClsDataManager::QueueClientRecord()
{
    long schema = 0;
    ClsSettings::GetSingleton()->Get("version", schema);
    Request request;
    request.m_request.host = g_host;
    ClsClientSet clients;
    clients.Load(ClsDataCondition());
    ClsPointer<ClsClient> client = clients.First();
    if (client) {
        ClsDatabase::GetSingleton()->SetClientId(static_cast<long>(client->m_id));
        if (client->buildVersion == s_build_version && client->databaseVersion == schema)
            return;
        request.m_request.method = "PUT";
        request.m_request.path.Format("/clients/%lld", client->m_id);
    } else {
        client = ClsPointer<ClsClient>(new ClsClient());
        client->name = "MacOS Computer";
        request.m_request.method = "POST";
        request.m_request.path = "/clients/";
    }
    client->buildVersion = s_build_version;
    client->databaseVersion = schema;
    ClsJson json;
    ClsJsonPrinter printer;
    if (client->ToJson(json) && printer.Print(json, request.m_body, false))
        Queue(request);
}

bool ClsDataManager::CheckStillLoggedIn()
{
    const ClsSession* session = ClsSession::GetCurrentSession();
    if (session->value.IsEmpty())
        return true;
    Request request;
    request.m_name = "sessions";
    request.m_request.method = "GET";
    request.m_request.host = g_host;
    request.m_request.path = "/sessions/";
    request.m_request.setCookie("SESSIONID", session->value);
    Queue(request);
    return true;
}

void ClsDataManager::OnClientReply(const ClsHttpResponse& response, const ClsString& body)
{
    ClsClientSet stored;
    ClsClientSet parsed;
    if (!stored.Load(ClsDataCondition()) || !ClsReply::Parse<ClsClient>(parsed, &response, body))
        return;
    // The id first: until it is set the id scheme takes the record's own id for one of block 0's and
    // refuses to store it.
    if (ClsPointer<ClsClient> first = parsed.First())
        ClsDatabase::GetSingleton()->SetClientId(static_cast<long>(first->m_id));
    ClsReply::Save(stored, parsed, eSyncAll);
    if (!m_pHeldSession || ClsDatabase::GetSingleton()->GetClientId() == 0)
        return;
    const ClsSession held = *m_pHeldSession;
    m_pHeldSession = ClsPointer<ClsSession>();
    if (StoreSession(held))
        OnChangeUser();
    else
        ShowError("Failed to save the sign-in");
}

void ClsDataManager::OnMissingClient()
{
    ClsDatabase::GetSingleton()->Disconnect();
    MoveDatabaseAside();
    m_requests.RemoveAll();
    CloseConnection();
    ClsPointer<ClsQuestionView> sheet = ClsQuestionView::Create();
    sheet->SetTitle("Error");
    sheet->SetMessage("Client information missing from Velmora server.\n\nThis is probably due to using a Beta "
                      "version.\n\nPlease restart and login again.");
    ClsPointer<ClsView> target;
    if (ClsMainView::s_pMain)
        target = ClsMainView::s_pMain->GetThis();
    sheet->AddButton("Quit", target, static_cast<ClsViewCallback>(&ClsMainView::OnFatalError), true);
    sheet->Show();
}

void ClsDataManager::OnSessionsReply(const ClsHttpResponse& response, const ClsString& body)
{
    ClsSessionSet parsed;
    if (!ClsReply::Parse<ClsSession>(parsed, &response, body))
        return;
    if (ClsPointer<ClsSession> first = parsed.First()) {
        // A session made before this installation was registered names no client; the id it has stays.
        if (first->idClient != 0)
            ClsDatabase::GetSingleton()->SetClientId(static_cast<long>(first->idClient));
        return;
    }
    OnLoggedOut();
}

bool ClsDataManager::IsSessionRefused(const Request& request, unsigned status) const
{
    // The server answers 401 to a request whose session it no longer knows (signed out everywhere, a
    // password reset): for the session still current here that is the forced sign-out, never "no records".
    ClsString cookie;
    const ClsString& current = ClsSession::GetCurrentSession()->value;
    return status == 401 && request.m_request.getCookie("SESSIONID", cookie) && !cookie.IsEmpty() && cookie == current;
}

void ClsDataManager::OnLoggedOut()
{
    int code = 0;
    ClsString error;
    if (!ClsDatabase::GetSingleton()->Backup(DataFile("before_logged_out_%Y_%m_%d_%H_%M_%S.db"), code, error))
        Trace("Backup client database before logout failed: %ld '%s'\n", static_cast<long>(code),
              static_cast<const char*>(error));
    ClsMessageView::ShowText("Login", strLoggedOutMessage);
    EndSession();
    m_requests.RemoveAll();
}

void ClsDataManager::EndSession()
{
    Notify(&ClsDataManagerTarget::OnUserLeaving);
    ClsSession* current = ClsSession::GetCurrentSession();
    if (current->m_id != 0)
        current->Delete();
    ClsSession::SetCurrentSession(ClsSession());
    ClsSettings::GetSingleton()->Unset("session");
}

void ClsDataManager::OnSettingsReply(const ClsString& body)
{
    ClsJson json;
    ClsJsonParser parser;
    ClsString error;
    if (ClsReply::FirstSignificant(body) != '{' || !parser.Parse(body, json, error) ||
        (json.GetType() != ClsJson::eObject && json.GetType() != ClsJson::eNull)) {
        ShowError("Failed to download settings");
        return;
    }
    ClsSettings* settings = ClsSettings::GetSingleton();
    // Read without adding: a missing "news" must stay missing, not become a null member.
    const ClsJson& news = std::as_const(json)["news"];
    if (&news != &ClsJson::NullValue()) {
        const ClsString text = news.GetString(false);
        ClsString stored;
        if (!settings->Get("news", stored) || stored != text) {
            settings->Set("news", text);
            ClsMessageView::ShowText("News", text);
        }
    }
    // Only the keys the server is meant to share: the rest (schema version, session, fonts, zoom, the
    // synchronisation time) are this installation's own and a server must never set them.
    ClsJsonPrinter printer;
    for (auto* node = json.GetMap().GetFirst(); node != nullptr; json.GetMap().GetNext(node)) {
        if (!ClsSettings::shouldShareSetting(node->m_key)) {
            Trace("Setting '%s' from the server ignored\n", static_cast<const char*>(node->m_key));
            continue;
        }
        ClsString value;
        if (node->m_value.GetType() == ClsJson::eString)
            value = node->m_value.GetString(false);
        else
            printer.Print(node->m_value, value, false);
        settings->Set(node->m_key, value);
    }
}

// ---- Sign-in ----

ClsDataManager::eSignIn ClsDataManager::SignIn(const ClsSession& session)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    if (database->GetClientId() == 0) {
        bool queued = false;
        for (auto* node = m_requests.GetHead(); node != nullptr && !queued; node = node->m_next)
            queued = Begins(node->m_value.m_request.path, "/clients/");
        // A stored client record gives the id at once; otherwise its registration is sent.
        if (!queued)
            QueueClientRecord();
    }
    if (database->GetClientId() == 0) {
        m_pHeldSession = ClsPointer<ClsSession>(new ClsSession(session));
        Send();
        return eSignIn::eHeld;
    }
    if (!StoreSession(session))
        return eSignIn::eFailed;
    OnChangeUser();
    return eSignIn::eStored;
}

bool ClsDataManager::StoreSession(const ClsSession& session)
{
    ClsSession stored(session);
    if (!stored.Insert())
        return false;
    Notify(&ClsDataManagerTarget::OnUserLeaving);
    if (!ClsSession::SetCurrentSession(stored))
        return false;
    return ClsSettings::GetSingleton()->Set("session", static_cast<long>(stored.m_id));
}

// ---- User data and synchronisation ----

bool ClsDataManager::PlayerBusy()
{
    const ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    return player != nullptr && (player->isPlaying() || player->isPausing() || player->isShowing());
}

bool ClsDataManager::GetUserData()
{
    NotifyDataRequest();
    const ClsSession* session = ClsSession::GetCurrentSession();
    const bool signedIn = session->idUser != 0;
    Request request;
    request.m_request.method = "GET";
    request.m_request.host = g_host;
    request.m_request.setCookie("SESSIONID", session->value);
    auto queue = [&](const char* name, const char* path) {
        request.m_name = name;
        request.m_request.path = path;
        Queue(request);
    };
    if (signedIn)
        queue("users", "/users/");
    queue("songs", "/songs/?simple=true");
    queue("arrangements", "/arrangements/?idUser=0&simple=true");
    queue("products", "/products/?purchased=true");
    if (!signedIn) {
        Send();
        return true;
    }
    queue("transactions", "/transactions/");
    queue("subscriptions", "/subscriptions/");
    return SyncUserData(false);
}

bool ClsDataManager::SyncUserData(bool)
{
    const ClsSession* session = ClsSession::GetCurrentSession();
    if (session->idUser == 0)
        return true;
    const ClsDateTime last = ClsChange::GetLastSynchronization();
    const bool full = last <= ClsChange::GetCutoff();
    const ClsDate today = ClsDate::GetSystemDate();
    // A full synchronisation replaces the user's lists with the server's: the session is confirmed first,
    // so an answer meant for a session that ended is never taken for "no records".
    if (today != m_checked || full) {
        CheckStillLoggedIn();
        m_checked = today;
    }
    Request request;
    request.m_request.method = "GET";
    request.m_request.host = g_host;
    request.m_request.setCookie("SESSIONID", session->value);
    if (full) {
        static const char* const s_full[][2] = {{"songs", "/songs/?needed=true"},
                                                {"arrangements", "/arrangements/?needed=true"},
                                                {"arrangements", "/arrangements/?user=true"},
                                                {"playlists", "/playlists/"}};
        for (const auto& entry : s_full) {
            request.m_name = entry[0];
            request.m_request.path = entry[1];
            Queue(request);
        }
        // Its change exchange is since the server's time at its first reply, and that becomes the last
        // synchronisation only once its lists were all saved (see OnChangesReply): one that failed part
        // way is made again in full next time.
        m_bFullSync = true;
        m_fullSyncSince = ClsDateTime();
        m_bFullSyncFailed = false;
        m_bRefetchArrangements = m_bRefetchPlaylists = false;
        request.m_bFullSync = true;
    }
    QueueChanges(request, last);
    Send();
    return true;
}

bool ClsDataManager::QueueChanges(Request& request, const ClsDateTime& last)
{
    if (!MakeChanges(request, last, last))
        return false;
    Queue(request);
    return true;
}

bool ClsDataManager::MakeChanges(Request& request, const ClsDateTime& sent, const ClsDateTime& asked)
{
    ClsChangeList changes;
    changes.SetSince(sent);
    ClsJsonPrinter printer;
    if (!changes.Load(ClsDataCondition(), ClsString()) || !printer.Print(changes.ToJson(), request.m_body, false))
        return false;
    request.m_name = "changes";
    request.m_request.method = "PATCH";
    request.m_request.path.Format("/changes/?since=%s", static_cast<const char*>(encodeURIComponent(asked.GetString())));
    return true;
}

void ClsDataManager::MakeChangesToSend(Request& request)
{
    // Made again as it goes, so it carries the edits logged while it waited (behind a long batch, or held
    // through playback) and asks from the latest point known.
    ClsDateTime since = ClsChange::GetLastSynchronization();
    ClsDateTime asked = since;
    if (request.m_bFullSync) {
        if (m_fullSyncSince.IsNull())
            m_fullSyncSince = !m_serverTime.IsNull() ? m_serverTime : ClsDateTime::GetSystemDateTime();
        since = m_fullSyncSince;
        // The lists gave each record as it stands, but not the changes behind it: a change made earlier
        // elsewhere and sent later would be replayed over a log that lacks them and undo a later edit.
        // So the exchange asks for the server's whole log, and the replay runs over every record's chain.
        asked = ClsDateTime();
    }
    if (!MakeChanges(request, since, asked))
        Trace("The change log could not be read again; the exchange goes as it was queued\n");
}

bool ClsDataManager::SyncChanges(bool all, bool now)
{
    if (PlayerBusy())
        return false;
    m_timer.Stop();
    m_nSyncDue = 0;
    if (!all && !now) {
        m_nSyncDue = ClsClockMilliseconds() + s_sync_delay;
        if (ClsCoreControl* application = ClsCoreControl::GetSingleton())
            m_timer.Start(&application->m_messageLoop, this, eSyncTick, nullptr, s_sync_delay);
        return true;
    }
    if (!networkAvailable())
        return false;
    if (all)
        ClsChange::SetLastSynchronization(ClsDateTime());
    return SyncUserData(now);
}

void ClsDataManager::OnMessage(int id, void*)
{
    if (id == eSendHeld) {
        m_bSendHeld = false;
        Send();
        return;
    }
    // The timer's period is the wait, but its ticks run on the real clock: the wait is over only when the
    // program's clock says so, which is what a test moves.
    if (m_nSyncDue == 0 || PlayerBusy() || ClsClockMilliseconds() < m_nSyncDue)
        return;
    m_timer.Stop();
    m_nSyncDue = 0;
    if (!networkAvailable())
        return;
    // A batch held through playback goes on; a change exchange it still holds is made as it is sent, so
    // it carries the edits made meanwhile and no second one is needed.
    bool exchange = false;
    for (auto* node = m_requests.GetHead(); node != nullptr && !exchange; node = node->m_next)
        exchange = node->m_value.m_request.method == "PATCH";
    if (!exchange)
        SyncUserData(false);
    Send();
}

bool ClsDataManager::OnChangeUser()
{
    m_bDataChanged = true;
    Notify(&ClsDataManagerTarget::OnUserChange);
    NotifyDataChange();
    ClsChange::SetLastSynchronization(ClsDateTime());
    if (networkAvailable())
        GetUserData();
    return true;
}

bool ClsDataManager::OnChangeSong()
{
    m_bDataChanged = true;
    NotifyDataChange();
    return true;
}

ClsArrangementSimpleSet& ClsDataManager::GetServerDefaultArrangements()
{
    if (m_defaultArrangements.GetCount() == 0) {
        m_defaultArrangements.setInclude(true, false);
        m_defaultArrangements.Load(ClsDataCondition());
    }
    return m_defaultArrangements;
}

void ClsDataManager::OnUsersReply(const ClsHttpResponse& response, const ClsString& body)
{
    if (!SaveTable<ClsUser>(ClsUserSet(), ClsUserSet(), {}, response, body, eSyncInsert | eSyncUpdate, nullptr,
                            "Failed to download users"))
        return;
    ClsSession* session = ClsSession::GetCurrentSession();
    ClsPointer<ClsUser> user(new ClsUser());
    if (user->Load(session->idUser))
        session->user = user;
}

void ClsDataManager::OnServerSongsReply(const ClsHttpResponse& response, const ClsString& body)
{
    if (!SaveTable<ClsSongSimple>(ClsSongSimpleSet(), ClsSongSimpleSet(), {}, response, body, eSyncInsert, nullptr,
                                  "Failed to save purchased songs"))
        return;
    m_songs.RemoveAll();
    if (!ClsReply::Parse<ClsSongSimple>(m_songs, &response, body))
        ShowError("Failed to download purchased songs");
}

void ClsDataManager::OnDefaultArrangementsReply(const ClsHttpResponse& response, const ClsString& body)
{
    ClsArrangementSimpleSet stored(false);
    stored.setInclude(true, false);
    if (!SaveTable<ClsArrangementSimple>(stored, ClsArrangementSimpleSet(false), {}, response, body, eSyncInsert,
                                         nullptr, "Failed to save default arrangements"))
        return;
    m_defaultArrangements.RemoveAll();
    if (!ClsReply::Parse<ClsArrangementSimple>(m_defaultArrangements, &response, body)) {
        ShowError("Failed to download default arrangements");
        return;
    }
    m_defaultArrangements.ForEach([&](ClsArrangementSimple& arrangement) {
        if (auto* song = m_songs.Lookup(arrangement.idSong))
            arrangement.m_pSong = song->m_value;
        return true;
    });
}

namespace {

// The stored records that the reply names and that hold nothing yet (a song without states, an arrangement
// without slots) take the reply's version; others are left alone, as are those with changes of the user's
// that the server has not returned yet (of table) and records the user may not write. A reply that cannot
// be read filled nothing, so the full synchronisation it belongs to has failed as much as a failed save.
template <class T, class Set, class Empty>
eSaved FillNeeded(Set stored, Set parsed, long long table, const ClsHttpResponse& response, const ClsString& body,
                  Empty isEmpty)
{
    ClsMap<long long, bool> unsent;
    if (!stored.Load(ClsDataCondition()) || !ClsChange::LoadUnsentObjects(table, unsent))
        return eSaved::eSyncFailed;
    if (!ClsReply::Parse<T>(parsed, &response, body))
        return eSaved::eParseFailed;
    const bool saved = parsed.ForEach([&](T& record) {
        auto* local = stored.Lookup(record.m_id);
        return local == nullptr || !isEmpty(*local->m_value) || unsent.Lookup(record.m_id) != nullptr ||
               !record.canUpdate() || local->m_value->Sync(record);
    });
    return saved ? eSaved::eDone : eSaved::eSyncFailed;
}

} // namespace

template <class T, class Collection>
void ClsDataManager::SaveOwnList(Collection stored, Collection parsed, long long table, const ClsHttpResponse& response,
                                 const ClsString& body, const char* failure, bool& refetch)
{
    // A record the user changed here stands as it is until the server has those changes: the reply may
    // have been made before they arrived, and saving it would undo them here and, with the next edit of
    // the record, on the server too.
    ClsMap<long long, bool> unsent;
    eSaved saved = eSaved::eSyncFailed;
    if (stored.Load(ClsDataCondition()) && ClsChange::LoadUnsentObjects(table, unsent)) {
        if (!ClsReply::Parse<T>(parsed, &response, body)) {
            saved = eSaved::eParseFailed;
        } else {
            for (auto* node = unsent.GetFirst(); node != nullptr; unsent.GetNext(node))
                refetch |= Take(stored, node->m_key) | Take(parsed, node->m_key);
            // More deletions than a list may make at once (records deleted elsewhere): before its change
            // exchange a full synchronisation keeps the rows for now, the exchange brings the deletions
            // from the server's log, and the list comes once more after it, when the limit holds again.
            // A list the user may not write is refused whole as before.
            int flags = eSyncAll;
            if (m_bFullSync && !stored.canSync(parsed, eSyncAll) && stored.canSync(parsed, eSyncInsert | eSyncUpdate)) {
                flags = eSyncInsert | eSyncUpdate;
                refetch = true;
            }
            saved = ClsReply::Save(stored, parsed, flags) ? eSaved::eDone : eSaved::eSyncFailed;
        }
    }
    if (saved == eSaved::eSyncFailed)
        ShowError(failure);
    m_bFullSyncFailed |= saved != eSaved::eDone;
}

void ClsDataManager::OnNeededSongsReply(const ClsHttpResponse& response, const ClsString& body)
{
    const eSaved saved = FillNeeded<ClsSong>(ClsSongSet(), ClsSongSet(), ClsChange::s_table_songs, response, body,
                                             [](const ClsSong& song) { return song.states.GetCount() == 0; });
    m_bFullSyncFailed |= saved != eSaved::eDone;
    if (saved == eSaved::eSyncFailed)
        ShowError("Failed to save needed songs");
}

void ClsDataManager::OnNeededArrangementsReply(const ClsHttpResponse& response, const ClsString& body)
{
    ClsArrangementSet stored(false);
    stored.setInclude(true, true);
    auto empty = [](const ClsArrangement& arrangement) { return arrangement.m_sections.GetCount() == 0; };
    const eSaved saved = FillNeeded<ClsArrangement>(stored, ClsArrangementSet(false), ClsChange::s_table_arrangements,
                                                    response, body, empty);
    m_bFullSyncFailed |= saved != eSaved::eDone;
    if (saved == eSaved::eSyncFailed)
        ShowError("Failed to save needed arrangements");
}

void ClsDataManager::OnChangesReply(const Request& request, const ClsHttpResponse& response, const ClsString& body)
{
    const bool full = request.m_bFullSync && m_bFullSync;
    const ClsDateTime last = full ? m_fullSyncSince : ClsChange::GetLastSynchronization();
    const bool keepLast = full && m_bFullSyncFailed;
    if (request.m_bFullSync)
        m_bFullSync = false;
    ClsChangeList incoming;
    incoming.SetSince(last);
    if (ClsReply::Parse<ClsChange>(incoming, &response, body)) {
        ClsChangeList local;
        local.SetSince(last);
        if (local.Load(ClsDataCondition(), ClsString()) && local.Sync(incoming, eSyncInsert | eSyncUpdate)) {
            // Receipt times past the server's own clock at this reply are no times of this exchange (a
            // server whose clock jumped): the next exchange must not start after them.
            if (!keepLast)
                ClsChange::SetLastSynchronization(incoming.GetLatest(m_serverTime));
        } else {
            ShowError("Failed to synchronize changes");
        }
    }
    // The lists of the full synchronisation left the records alone that had changes on their way: now
    // that the server has them, the lists come once more to hold what the server made of them.
    if (full) {
        Request refetch = request;
        refetch.m_body = ClsString();
        refetch.m_bFullSync = false;
        refetch.m_request.method = "GET";
        refetch.m_name = "arrangements";
        refetch.m_request.path = "/arrangements/?user=true";
        if (std::exchange(m_bRefetchArrangements, false))
            Queue(refetch);
        refetch.m_name = "playlists";
        refetch.m_request.path = "/playlists/";
        if (std::exchange(m_bRefetchPlaylists, false))
            Queue(refetch);
    }
    OfferDownloads();
}

void ClsDataManager::OfferDownloads()
{
    long always = 0;
    if (ClsSettings::GetSingleton()->Get("alwaysDownloadSongs", always)) {
        if (always != 0 && ClsMainView::s_pMain)
            ClsMainView::s_pMain->OnDownloadSongs(ClsPointer<ClsView>());
        return;
    }
    const unsigned long count = CountMissingSongs();
    if (count > 0)
        PromptDownloads(count);
}

void ClsDataManager::PromptDownloads(unsigned long count)
{
    Trace("%lu songs of the user's lists are not downloaded\n", count);
    if (ClsMainView::s_pMain)
        ClsMainView::s_pMain->PromptDownloads(static_cast<long>(count));
}

unsigned long ClsDataManager::CountMissingSongs()
{
    std::set<long long> songs;
    ClsArrangementSet arrangements(false);
    arrangements.setInclude(false, true);
    if (arrangements.Load(ClsDataCondition()))
        arrangements.ForEach([&](ClsArrangement& arrangement) {
            if (arrangement.m_pSong && !arrangement.m_pSong->downloaded)
                songs.insert(arrangement.m_pSong->m_id);
            return true;
        });
    ClsPlaylistSet playlists;
    if (playlists.Load(ClsDataCondition()))
        playlists.ForEach([&](ClsPlaylist& playlist) {
            return playlist.m_items.ForEach([&](ClsPlaylistItem& item) {
                const ClsPointer<ClsArrangementSimple>& arrangement = item.m_pArrangement;
                if (arrangement && arrangement->m_pSong && !arrangement->m_pSong->downloaded)
                    songs.insert(arrangement->m_pSong->m_id);
                return true;
            });
        });
    return static_cast<unsigned long>(songs.size());
}
