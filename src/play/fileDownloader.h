// ClsFileDownloader: fetches single files with GET over up to five non-blocking connections, driven by the
// application loop's socket polling; each job ends in its target's OnFileFinished on that thread. A
// connection stays open only for the next waiting job to its own host, so no idle connection lingers. A body
// counts only when the reply framed it (Content-Length or chunks); one for a file streams to a temporary
// file beside it as it arrives and takes the file's name only when whole and of the type the name says.
#pragma once

#include "httpFileSink.h"
#include "list.h"
#include "socketHttp.h"
#include "string2.h"

#include <memory>

class ClsFileDownloaderTarget {
public:
    virtual ~ClsFileDownloaderTarget() = default;
    // The fetch has ended: ok when file now holds the body. A request without a local file gets the body
    // as text in file instead. Application thread.
    virtual void OnFileFinished(bool ok, ClsString& file) = 0;
};

// Application thread only, the thread that polls the sockets.
class ClsFileDownloader : public ClsSocketHttpTarget {
public:
    static constexpr int s_slots = 5;

    static ClsFileDownloader* GetSingleton();
    static void Free();
    // Closes every connection at once; waiting jobs are dropped without a report.
    ~ClsFileDownloader() override;

    // Queues a GET of path on host ("name" or "name:port"; TLS when useTls) whose body goes to localFile
    // (its folders are created), or, with an empty localFile, back to the target as text, and hands
    // waiting jobs to free connections. The target hears the end unless it cancels first. flag is kept for
    // the request's owner and has no effect here. False when memory runs out.
    bool AddRequest(ClsFileDownloaderTarget* target, const ClsString& host, bool useTls, const ClsString& path,
                    const ClsString& localFile, bool flag);
    // The target hears of none of its requests any more: waiting ones are dropped, those under way go on
    // without reporting. Call before the target goes.
    void CancelRequests(ClsFileDownloaderTarget* target);
    // Jobs waiting or under way.
    unsigned long GetCount() const;
    // Connections open now: connecting, serving a job, or closing.
    unsigned long GetOpenConnections() const;

    void OnConnect(void* context, int code) override;
    void OnSentRequest(void* context, bool ok, ClsHttpRequest* request, unsigned char* body, unsigned long length,
                       bool& freeBody) override;
    void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                            unsigned long length, bool& freeBody) override;
    void OnClose(void* context, int code) override;

private:
    struct Request {
        ClsFileDownloaderTarget* target = nullptr;
        ClsString host;
        bool useTls = false;
        ClsString path;
        ClsString localFile;
        bool again = false;   // sent once on a kept connection that closed unanswered: a new one only
    };
    // One connection and the job it serves. The socket's callbacks carry the slot as their context.
    struct Slot {
        ClsSocketHttp socket;
        Request job;
        std::unique_ptr<ClsHttpFileSink> sink;   // the job's file while its body arrives
        bool free = true;
        bool reused = false;       // the job went out on the connection the last job left open
        unsigned generation = 0;   // counts the jobs the slot has taken
    };

    ClsFileDownloader();
    // Hands waiting jobs, oldest first, to free slots: a connection left open by the last reply takes a job
    // for its own host; a closed slot connects for the job; a slot still closing is passed over.
    void Start();
    // Puts the head job into slot i and starts it on the slot's connection, new or kept.
    void StartJob(int i, bool reuse);
    // Sends the slot's GET on its connected socket; false when the send cannot start.
    bool SendGet(Slot& slot);
    // Ends the job of slot i: stores the body when ok, frees the slot, reports, lets a waiting job take the
    // connection and closes the connection when none did. broken: the connection itself failed.
    void Finish(int i, bool ok, bool broken, const unsigned char* body, unsigned long length);
    // A host may close a kept connection just as the next request goes out on it, leaving that request
    // unanswered: the job goes back to the head of the queue, once, for a new connection. False when it
    // is not such a job.
    bool Retry(int i);
    Slot* SlotOf(void* context);

    ClsList<Request> m_jobs;     // waiting, oldest first
    Slot m_slots[s_slots];
    bool m_starting = false;     // Start is running: a nested call leaves the work to it

    static ClsFileDownloader* s_pSingleton;
};
