// The REST listener (see restListener.h): accept, set the current session, route, answer.
#include "restListener.h"

#include "mainHost.h"
#include "order.h"
#include "passwordReset.h"
#include "report.h"
#include "price.h"
#include "restServer.h"
#include "tablePermission.h"
#include "session.h"
#include "settings.h"
#include "stripeWebhook.h"
#include "mainHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Records and the payment service's events are small: a body beyond this is no request of ours.
constexpr unsigned long s_record_body_limit = 1UL << 20;

using Handler = void (*)(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                         ClsString& responseBody);

// A resource below "/<name>" (the handler gets the path after it), or with exact the path "/<name>" alone.
struct ClsRoute {
    const char* name;
    bool exact;
    unsigned long bodyLimit;
    Handler handler;
};

// A set class whose ProcessRequest answers its resource.
template <class Set>
void Serve(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response, ClsString& responseBody)
{
    Set().ProcessRequest(request, body, response, responseBody);
}

const ClsRoute s_routes[] = {
    {"sessions", false, s_record_body_limit, &Serve<ClsSessionSet>},
    {"currencies", false, s_record_body_limit, &Serve<ClsCurrencySet>},
    {"countries", false, s_record_body_limit, &Serve<ClsCountrySet>},
    {"settings", false, s_record_body_limit,
     [](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
         ClsSettings::GetSingleton()->ProcessRequest(r, b, response, out);
     }},
    {"resets", false, s_record_body_limit, &Serve<ClsResetSet>},
    {"reports", false, s_record_body_limit, &Serve<ClsReportSet>},
    {"tablePermissions", false, s_record_body_limit, &Serve<ClsTablePermissionSet>},
    {"orders", false, s_record_body_limit,
     [](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response, ClsString& out) {
         ClsOrderSet orders;
         HandleRestRequest(orders, r, b, response, out);
     }},
    {"stripeEvents", true, s_record_body_limit, [](const ClsHttpRequest& r, const ClsString& b, ClsHttpResponse& response,
                                                   ClsString& out) { ProcessStripeEvent(r, b, response, out); }},
};

// The route that path lies on, with the rest of path after the route's own part; null for none.
const ClsRoute* FindRoute(const ClsString& path, ClsString& rest)
{
    for (const ClsRoute& route : s_routes) {
        ClsString own("/");
        own += route.name;
        rest = ClsString();
        if (path == own)
            return &route;
        own += "/";
        if (route.exact || path.Left(own.Length()) != own)
            continue;
        rest = path.Mid(own.Length());
        return &route;
    }
    return nullptr;
}

// The media type of a Content-Type value, parameters aside.
ClsString MediaType(const ClsString& type)
{
    long semicolon = type.Find(";", false);
    ClsString media = semicolon >= 0 ? type.Left(static_cast<unsigned long>(semicolon)) : type;
    media.Trim(false);
    return media;
}

// Whether a body of this type may change something: JSON, or the zip archive of the diagnostics upload.
// Neither type can come from a plain HTML form, so a page of another site cannot send either unasked.
bool IsAcceptedBody(const ClsString& path, const ClsString& type)
{
    const ClsString media = MediaType(type);
    if (media.Compare("application/json", true) == 0)
        return true;
    return path == "/emailFile" && media.Compare("application/zip", true) == 0;
}

// Refuses a request that may change something when a page of another site could have sent it (see
// restListener.h); true when it was refused.
bool RefuseCrossSite(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                     ClsString& responseBody)
{
    const ClsString& method = request.method;
    if (method == "GET" || method == "HEAD" || method == "OPTIONS")
        return false;
    ClsString origin;
    ClsString own;
    own.Format("https://%s", s_main_host);
    if (request.getHeader("Origin", origin) && origin != own) {
        ClsRest::ErrorAnswer(response, responseBody, 403, "Forbidden");
        return true;
    }
    ClsString type;
    bool typed = request.getHeader("Content-Type", type);
    if ((typed || !body.IsEmpty()) && !IsAcceptedBody(request.path, type)) {
        ClsRest::ErrorAnswer(response, responseBody, 415, "Unsupported Media Type");
        return true;
    }
    return false;
}

// The session the request's cookie names, unless its time is up.
void SetCurrentSession(const ClsHttpRequest& request)
{
    ClsString value;
    request.getCookie("SESSIONID", value);
    if (ClsSession::SetCurrentSessionWithValue(value) &&
        ClsSession::GetCurrentSession()->timeout < ClsDateTime::GetSystemDateTime())
        ClsSession::SetCurrentSession(ClsSession());
}

} // namespace

ClsRestListener::~ClsRestListener()
{
    for (auto* node = m_connections.GetHead(); node != nullptr; node = node->m_next)
        delete node->m_value;
    delete m_pListener;
}

bool ClsRestListener::Start(int port, const ClsString& chain, const ClsString& key)
{
    m_chain = chain;
    m_key = key;
    m_pListener = MakeConnection();
    m_pListener->SetTarget(this, nullptr);
    return m_pListener->Open(!chain.IsEmpty(), true) && m_pListener->Listen(port);
}

void ClsRestListener::SetPlainAccepted(bool plain)
{
    if (m_pListener != nullptr)
        m_pListener->SetPlainAccepted(plain);
}

int ClsRestListener::GetPort() const { return m_pListener != nullptr ? m_pListener->GetPort() : 0; }

void ClsRestListener::OnListen(void*, int code)
{
    if (code != 0)
        return;
    auto* connection = MakeConnection();
    connection->SetTarget(this, connection);
    m_connections.AddTail(connection);
    if (!m_pListener->Accept(*connection))
        Drop(connection);
}

void ClsRestListener::OnReceivedRequest(void* context, bool ok, ClsHttpRequest* request, unsigned char* body,
                                        unsigned long length, bool&)
{
    auto* connection = static_cast<ClsConnection*>(context);
    if (!ok || request == nullptr)
        return;   // the connection closes itself after a failed message
    ClsHttpResponse response;
    ClsString responseBody;
    Answer(*request, ClsString(reinterpret_cast<const char*>(body), length), response, responseBody);
    unsigned long size = responseBody.Length();
    auto* bytes = static_cast<unsigned char*>(malloc(size + 1));
    if (bytes != nullptr)
        memcpy(bytes, static_cast<const char*>(responseBody), size);
    if (bytes == nullptr || !connection->SendResponse(response, bytes, size)) {
        free(bytes);
        connection->Close3();
    }
}

void ClsRestListener::OnClose(void* context, int)
{
    if (context != nullptr)
        Drop(static_cast<ClsConnection*>(context));
}

void ClsRestListener::Drop(ClsConnection* connection)
{
    m_connections.RemoveValue(connection);
    delete connection;
}

unsigned long ClsRestListener::RequestBodyLimit(void*, const ClsHttpRequest& request, unsigned long limit)
{
    ClsString rest;
    const ClsRoute* route = FindRoute(request.path, rest);
    return std::min(limit, route != nullptr ? route->bodyLimit : s_record_body_limit);
}

void ClsRestListener::Answer(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                             ClsString& responseBody)
{
    SetCurrentSession(request);
    if (RefuseCrossSite(request, body, response, responseBody))
        return;
    ClsHttpRequest routed(request);
    if (const ClsRoute* route = FindRoute(request.path, routed.path))
        route->handler(routed, body, response, responseBody);
    else
        ClsRest::ErrorAnswer(response, responseBody, 404, "Not Found");
}
