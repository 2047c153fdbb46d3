// ClsSocketHttpExchange: many HTTPS requests over a fixed pool of kept-alive connections (slots). Requests
// wait in a first-in first-out queue and each ends in exactly one report to its target, whatever happens
// to its connection: a failed response (the server answered badly or went before answering) is tried again
// ahead of the queue up to s_retries times; a failed connect or send is reported at once.
#pragma once

#include "array.h"
#include "list.h"
#include "socketHttp.h"

#include <memory>

// Observer of requests. Called on the thread that polls the sockets, once per request that was not
// cancelled. body comes with freeBody, true on entry: left true, the exchange frees the body after the call;
// set to false, the receiver owns it and frees it with free(). A target may add and cancel requests from
// inside the call; it cancels its requests (CancelRequests) before it is destroyed.
class ClsSocketHttpExchangeTarget {
public:
    virtual ~ClsSocketHttpExchangeTarget() = default;
    // ok false: the request failed for good (connect, send, or every try of its response); response is then
    // empty or what arrived of the last failed one, and there is no body.
    virtual void OnReceivedResponse(long long id, bool ok, const ClsHttpResponse& response, unsigned char* body,
                                    unsigned long length, bool& freeBody);
};

// Not thread-safe: created, used, polled (ClsSocket::Poll) and destroyed on one thread, the application
// loop. Calls may block while a host name resolves, and call targets back (failures found at once).
// The exchange must not be destroyed from inside one of its targets' calls.
class ClsSocketHttpExchange : public ClsSocketHttpTarget {
public:
    // Further tries of a request whose response failed.
    static constexpr int s_retries = 3;
    static constexpr unsigned long s_close_timeout = 60000;

    explicit ClsSocketHttpExchange(unsigned long connections);
    // Closes every connection and drops every request without a report.
    ~ClsSocketHttpExchange() override;
    ClsSocketHttpExchange(const ClsSocketHttpExchange&) = delete;
    ClsSocketHttpExchange& operator=(const ClsSocketHttpExchange&) = delete;

    // Queues a copy of request for its host (request.host, "name" or "name:port"), over TLS, and starts what
    // the free slots can take. body (from malloc, or null) belongs to the exchange from now on, whatever the
    // result; every try sends it. id receives the request's id (1 for the first of this exchange, then one
    // more each call). False when a request failed at once (its target has been told). The unnamed flag
    // is not used. With a sink the response's body goes to it as it arrives (ClsSocketHttp::SetBodySink;
    // every try starts it afresh) and the report carries only its length; the sink must stay until the
    // request's report, or until the request is cancelled.
    bool AddRequest(ClsSocketHttpExchangeTarget* target, const ClsHttpRequest& request, unsigned char* body,
                    unsigned long length, bool, long long& id, ClsHttpBodySink* sink = nullptr);
    // Drops the request id of target, queued or under way (its connection is closed): no report follows.
    bool CancelRequest(ClsSocketHttpExchangeTarget* target, long long id);
    // The same for every request of target.
    bool CancelRequests(ClsSocketHttpExchangeTarget* target);

    unsigned long GetConnectionCount() const { return m_slots.GetCount(); }
    // The id of the request slot index is serving, 0 when none.
    long long GetServedRequest(unsigned long index) const;
    unsigned long GetQueuedCount() const { return m_queue.GetCount(); }

protected:
    // The connections' events; the context is the slot index.
    void OnConnect(void* context, int code) override;
    void OnSentRequest(void* context, bool ok, ClsHttpRequest* request, unsigned char* body, unsigned long length,
                       bool& freeBody) override;
    void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                            unsigned long length, bool& freeBody) override;
    void OnClose(void* context, int code) override;

private:
    // One request; owns its body (malloc'ed), which outlives every try.
    struct ClsRecord {
        ClsRecord() = default;
        ClsRecord(ClsRecord&& other) noexcept;
        ClsRecord& operator=(ClsRecord&& other) noexcept;
        ~ClsRecord();

        long long id = 0;
        ClsSocketHttpExchangeTarget* target = nullptr;
        ClsHttpRequest request;
        unsigned char* body = nullptr;
        unsigned long long length = 0;
        int retries = 0;
        ClsHttpBodySink* sink = nullptr;   // not owned
    };

    struct ClsSlot {
        ClsRecord record;              // the request under way, while active
        bool active = false;           // record awaits its one outcome
        bool starting = false;         // Start runs on this slot: nested calls leave the slot to it
        ClsString host;                // the host the connection was connected to
        std::unique_ptr<ClsSocketHttp> http;
    };

    // Starts queued requests on the slots in order until the queue is empty or no slot can take one.
    // False when a request failed at once.
    bool Start();
    // Starts the first queued request on slot index when it is closed (a new connection) or reusable
    // (ClsSocketHttp::IsReusable) with the same host; an idle connection holding bytes no request asked for
    // is dropped first. A request that fails at once is reported and the next one tried.
    bool Start(unsigned long index);
    // After an outcome on slot index: starts what it can take, and closes its connection when it stays
    // connected and idle.
    void Advance(unsigned long index);
    // Sends the slot's request (a copy, with a copy of its body); false when the connection refuses it.
    bool Send(unsigned long index);
    // The request under way on slot index failed at connecting or sending: closed and reported, no retry.
    void Fail(unsigned long index);
    // Its response failed: back to the front of the queue while tries remain, otherwise reported.
    void Retry(unsigned long index, const ClsHttpResponse& response);
    // Ends the request under way on slot index with its one report.
    void Report(unsigned long index, bool ok, const ClsHttpResponse& response, unsigned char* body,
                unsigned long length, bool& freeBody);
    bool Cancel(ClsSocketHttpExchangeTarget* target, bool all, long long id);

    long long m_nCounter = 0;
    ClsList<ClsRecord> m_queue;
    ClsArray<ClsSlot> m_slots;
};
