// The REST listener (see restListener.h): accept, set the current session, route, answer.
#include "restListener.h"

#include "order.h"
#include "passwordReset.h"
#include "report.h"
#include "price.h"
#include "restServer.h"
#include "tablePermission.h"
#include "session.h"
#include "settings.h"
#include "stripeWebhook.h"

#include <cstdlib>
#include <cstring>

namespace {

// The rest of path after the resource's own path ("/name" or "/name/"), or false when path is not below it.
bool Below(const ClsString& path, const char* resource, ClsString& rest)
{
    // For the resource "orders", "/orders" gives an empty rest and "/orders/12" gives "12".
    // "/ordersOld" is refused, because the slash is part of the prefix compared.
    ClsString own("/");
    own += resource;
    if (path == own) {
        rest = ClsString();
        return true;
    }
    own += "/";
    if (path.Left(own.Length()) != own)
        return false;
    rest = path.Mid(own.Length());
    return true;
}

// The session the request's cookie names, unless its time is up.
void SetCurrentSession(const ClsHttpRequest& request)
{
    ClsString value;
    request.getCookie("SESSIONID", value);
    // The session is made current first because its timeout is read from there; an expired one is
    // then replaced by a blank session. A timeout equal to the present time still counts as valid.
    if (ClsSession::SetCurrentSessionWithValue(value) &&
        ClsSession::GetCurrentSession()->timeout < ClsDateTime::GetSystemDateTime())
        ClsSession::SetCurrentSession(ClsSession());
}

} // namespace

ClsRestListener::~ClsRestListener()
{
    // The listener owns the accepted connections still in the list as well as the listening one,
    // which is null if Start never ran; deleting null does nothing.
    for (auto* node = m_connections.GetHead(); node != nullptr; node = node->m_next)
        delete node->m_value;
    delete m_pListener;
}

bool ClsRestListener::Start(int port, const ClsString& chain, const ClsString& key)
{
    m_chain = chain;
    m_key = key;
    m_pListener = MakeConnection();
    // The null context marks the listening connection; accepted ones pass themselves, which is how
    // OnClose tells them apart.
    m_pListener->SetTarget(this, nullptr);
    return m_pListener->Open(!chain.IsEmpty(), true) && m_pListener->Listen(port);
}

int ClsRestListener::GetPort() const { return m_pListener != nullptr ? m_pListener->GetPort() : 0; }

void ClsRestListener::OnListen(void*, int code)
{
    if (code != 0)
        return;
    auto* connection = MakeConnection();
    connection->SetTarget(this, connection);
    // Listed before Accept, so that Drop can remove it again when accepting fails.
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
    // The extra byte keeps the size above zero: for an empty body malloc(0) may return null, which
    // would look like a failed allocation.
    auto* bytes = static_cast<unsigned char*>(malloc(size + 1));
    if (bytes != nullptr)
        memcpy(bytes, static_cast<const char*>(responseBody), size);
    // Once SendResponse succeeds the buffer is no longer this method's to free; only on failure is
    // it released here, and free accepts null.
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
    // Taken off the list before it is deleted, or the destructor would delete it a second time.
    // The pointer must not be used after this call.
    m_connections.RemoveValue(connection);
    delete connection;
}

void ClsRestListener::Answer(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                             ClsString& responseBody)
{
    // Must come before routing: handlers that ask for the current user read it from this session.
    SetCurrentSession(request);
    // A copy whose path Below cuts down to the part after the resource, so "/currencies/2" reaches
    // its set as "2". A failed Below leaves the path alone, so the next test starts clean.
    ClsHttpRequest routed(request);
    if (Below(request.path, "sessions", routed.path)) {
        ClsSessionSet().ProcessRequest(routed, body, response, responseBody);
    } else if (Below(request.path, "currencies", routed.path)) {
        ClsCurrencySet().ProcessRequest(routed, body, response, responseBody);
    } else if (Below(request.path, "countries", routed.path)) {
        ClsCountrySet().ProcessRequest(routed, body, response, responseBody);
    } else if (Below(request.path, "settings", routed.path)) {
        ClsSettings::GetSingleton()->ProcessRequest(routed, body, response, responseBody);
    } else if (Below(request.path, "resets", routed.path)) {
        ClsResetSet().ProcessRequest(routed, body, response, responseBody);
    } else if (Below(request.path, "reports", routed.path)) {
        ClsReportSet().ProcessRequest(routed, body, response, responseBody);
    } else if (Below(request.path, "tablePermissions", routed.path)) {
        ClsTablePermissionSet().ProcessRequest(routed, body, response, responseBody);
    } else if (Below(request.path, "orders", routed.path)) {
        ClsOrderSet orders;
        HandleRestRequest(orders, routed, body, response, responseBody);
    } else if (request.path == "/stripeEvents") {
        // Matched by the exact path and given the original request, not the routed copy;
        // "/stripeEvents/1" falls through to 404.
        ProcessStripeEvent(request, body, response, responseBody);
    } else {
        ClsRest::ErrorAnswer(response, responseBody, 404, "Not Found");
    }
}
