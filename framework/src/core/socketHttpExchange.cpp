// ClsSocketHttpExchange (see socketHttpExchange.h). A slot is active while its request awaits its outcome;
// every way a request can end (response, failure, retry, cancel) first clears that flag, so the one report
// can never be made twice and a nested call sees the slot's true state. Only the outermost Start on a slot
// moves requests into it; calls nested inside it (a target adding a request, a failure found at once) leave
// the slot to that frame, which goes on with the next request when its call returns.
#include "socketHttpExchange.h"

#include "log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
void* Context(unsigned long index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index)); }
unsigned long Index(void* context) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(context)); }
} // namespace

void ClsSocketHttpExchangeTarget::OnReceivedResponse(long long, bool, const ClsHttpResponse&, unsigned char*,
                                                     unsigned long, bool&)
{
}

// ---- Records ----

ClsSocketHttpExchange::ClsRecord::ClsRecord(ClsRecord&& other) noexcept
    : id(other.id), target(other.target), request(std::move(other.request)),
      body(std::exchange(other.body, nullptr)), length(std::exchange(other.length, 0)), retries(other.retries),
      sink(other.sink)
{
}

ClsSocketHttpExchange::ClsRecord& ClsSocketHttpExchange::ClsRecord::operator=(ClsRecord&& other) noexcept
{
    if (this != &other) {
        free(body);
        id = other.id;
        target = other.target;
        request = std::move(other.request);
        body = std::exchange(other.body, nullptr);
        length = std::exchange(other.length, 0);
        retries = other.retries;
        sink = other.sink;
    }
    return *this;
}

ClsSocketHttpExchange::ClsRecord::~ClsRecord() { free(body); }

// ---- Set-up ----

ClsSocketHttpExchange::ClsSocketHttpExchange(unsigned long connections)
{
    m_slots.SetCount(connections);
    for (unsigned long index = 0; index < m_slots.GetCount(); ++index) {
        m_slots[index].http = std::make_unique<ClsSocketHttp>();
        m_slots[index].http->SetTarget(this, Context(index));
    }
}

ClsSocketHttpExchange::~ClsSocketHttpExchange()
{
    m_queue.RemoveAll();
    // Detached first: a close that completes at once must not call back into a half-destroyed exchange.
    for (unsigned long index = 0; index < m_slots.GetCount(); ++index) {
        ClsSlot& slot = m_slots[index];
        slot.active = false;
        slot.http->SetTarget(nullptr, nullptr);
        slot.http->SetBodySink(nullptr);
        slot.http->Close(s_close_timeout);
    }
    m_slots.RemoveAll();
}

long long ClsSocketHttpExchange::GetServedRequest(unsigned long index) const
{
    if (index >= m_slots.GetCount() || !m_slots[index].active)
        return 0;
    return m_slots[index].record.id;
}

// ---- Requests ----

bool ClsSocketHttpExchange::AddRequest(ClsSocketHttpExchangeTarget* target, const ClsHttpRequest& request,
                                       unsigned char* body, unsigned long length, bool, long long& id,
                                       ClsHttpBodySink* sink)
{
    id = ++m_nCounter;
    ClsRecord record;
    record.id = id;
    record.target = target;
    record.request = request;
    record.body = body;
    record.length = body != nullptr ? length : 0;
    record.retries = s_retries;
    record.sink = sink;
    if (m_queue.AddTail(std::move(record)) == nullptr) {
        Trace("AddRequest() failed; no memory for request %lld\n", id);
        bool freeBody = true;
        if (target != nullptr)
            target->OnReceivedResponse(id, false, ClsHttpResponse(), nullptr, 0, freeBody);
        return false;
    }
    return Start();
}

bool ClsSocketHttpExchange::CancelRequest(ClsSocketHttpExchangeTarget* target, long long id)
{
    return Cancel(target, false, id);
}

bool ClsSocketHttpExchange::CancelRequests(ClsSocketHttpExchangeTarget* target) { return Cancel(target, true, 0); }

bool ClsSocketHttpExchange::Cancel(ClsSocketHttpExchangeTarget* target, bool all, long long id)
{
    // The queue first, so that a slot freed below cannot pick up a request being cancelled.
    for (auto* node = m_queue.GetHead(); node != nullptr;) {
        auto* next = node->m_next;
        if (node->m_value.target == target && (all || node->m_value.id == id))
            m_queue.Remove(node);
        node = next;
    }
    for (unsigned long index = 0; index < m_slots.GetCount(); ++index) {
        ClsSlot& slot = m_slots[index];
        if (!slot.active || slot.record.target != target || (!all && slot.record.id != id))
            continue;
        slot.active = false;
        slot.record = ClsRecord();
        slot.http->SetBodySink(nullptr);
        slot.http->Close(s_close_timeout);
        Advance(index);
    }
    return true;
}

// ---- Starting ----

bool ClsSocketHttpExchange::Start()
{
    bool ok = true;
    for (unsigned long index = 0; index < m_slots.GetCount() && !m_queue.IsEmpty(); ++index) {
        if (!Start(index))
            ok = false;
    }
    return ok;
}

bool ClsSocketHttpExchange::Start(unsigned long index)
{
    ClsSlot& slot = m_slots[index];
    if (slot.starting)
        return true;
    slot.starting = true;
    bool ok = true;
    while (!slot.active && !m_queue.IsEmpty()) {
        ClsSocketHttp& http = *slot.http;
        const ClsString& host = m_queue.GetHead()->m_value.request.host;
        bool idle = http.IsConnected() && !http.IsSending() && !http.IsReceiving();
        if (idle && !http.IsReusable()) {
            // Bytes that no request asked for wait on the idle connection: they are nobody's answer, and a
            // new connection takes the request.
            Trace("HTTP connection of slot %lu dropped; it holds bytes no request asked for\n", index);
            http.Close3();
        }
        bool fresh = !http.IsOpen();
        if (fresh) {
            if (!http.Open(true, true))
                break;
        } else if (!http.IsReusable() || slot.host != host) {
            // Busy, closing, or kept alive for another host: the slot's next event comes back here.
            break;
        }
        slot.record = m_queue.RemoveHead();
        slot.active = true;
        bool going;
        if (fresh) {
            slot.host = slot.record.request.host;
            going = http.Connect(slot.host, true);
        } else {
            going = Send(index);
        }
        if (going)
            continue;
        // A connect that fails at once has already been reported through OnConnect.
        Fail(index);
        ok = false;
    }
    slot.starting = false;
    return ok;
}

void ClsSocketHttpExchange::Advance(unsigned long index)
{
    ClsSlot& slot = m_slots[index];
    if (slot.starting)
        return;
    Start(index);
    ClsSocketHttp& http = *slot.http;
    // A connection is kept alive only for a queued request to the same host.
    if (!slot.active && http.IsConnected() && !http.IsSending() && !http.IsReceiving())
        http.Close(s_close_timeout);
}

bool ClsSocketHttpExchange::Send(unsigned long index)
{
    ClsSlot& slot = m_slots[index];
    unsigned char* body = nullptr;
    if (slot.record.length > 0) {
        body = static_cast<unsigned char*>(malloc(slot.record.length));
        if (body == nullptr) {
            Trace("malloc() failed\n");
            return false;
        }
        memcpy(body, slot.record.body, slot.record.length);
    }
    ClsHttpRequest request = slot.record.request;
    slot.http->SetBodySink(slot.record.sink);
    if (slot.http->SendRequest(request, body, slot.record.length))
        return true;
    free(body);
    return false;
}

// ---- Outcomes ----

void ClsSocketHttpExchange::Fail(unsigned long index)
{
    bool freeBody = true;
    Report(index, false, ClsHttpResponse(), nullptr, 0, freeBody);
}

void ClsSocketHttpExchange::Retry(unsigned long index, const ClsHttpResponse& response)
{
    ClsSlot& slot = m_slots[index];
    if (!slot.active)
        return;
    slot.http->SetBodySink(nullptr);
    if (slot.record.retries > 0) {
        --slot.record.retries;
        slot.active = false;
        // Queued before the close, which may complete at once and start the slot's next request.
        if (m_queue.AddHead(std::move(slot.record)) != nullptr) {
            slot.http->Close(s_close_timeout);
            return;
        }
        // Without memory for the queue entry the request ends here; id and target survive the move.
        Trace("Retry() failed; no memory for request %lld\n", slot.record.id);
        slot.active = true;
    }
    bool freeBody = true;
    Report(index, false, response, nullptr, 0, freeBody);
}

void ClsSocketHttpExchange::Report(unsigned long index, bool ok, const ClsHttpResponse& response,
                                   unsigned char* body, unsigned long length, bool& freeBody)
{
    ClsSlot& slot = m_slots[index];
    if (!slot.active)
        return;
    slot.active = false;
    ClsRecord record = std::move(slot.record);
    // The target may free the sink now.
    slot.http->SetBodySink(nullptr);
    // After a failure the connection's state is unknown: it is never used again.
    if (!ok)
        slot.http->Close(s_close_timeout);
    if (record.target != nullptr)
        record.target->OnReceivedResponse(record.id, ok, response, body, length, freeBody);
}

// ---- Connection events ----

void ClsSocketHttpExchange::OnConnect(void* context, int code)
{
    unsigned long index = Index(context);
    ClsSlot& slot = m_slots[index];
    if (slot.active && code == 0 && Send(index))
        return;
    if (slot.active)
        Fail(index);
    else if (code != 0)
        slot.http->Close(s_close_timeout);
    Advance(index);
}

void ClsSocketHttpExchange::OnSentRequest(void* context, bool ok, ClsHttpRequest*, unsigned char*, unsigned long,
                                          bool&)
{
    if (ok)
        return;
    unsigned long index = Index(context);
    Fail(index);
    Advance(index);
}

void ClsSocketHttpExchange::OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response,
                                               unsigned char* body, unsigned long length, bool& freeBody)
{
    unsigned long index = Index(context);
    ClsHttpResponse empty;
    const ClsHttpResponse& received = response != nullptr ? *response : empty;
    if (ok)
        Report(index, true, received, body, length, freeBody);
    else
        Retry(index, received);
    Advance(index);
}

void ClsSocketHttpExchange::OnClose(void* context, int)
{
    unsigned long index = Index(context);
    // The server went before its response was whole: that response has failed.
    Retry(index, ClsHttpResponse());
    Advance(index);
}
