// ClsFileDownloader: fetches files from the content host into the data folder, one request at a time,
// over non-blocking HTTP connections that the application loop's socket polling drives; each request ends
// in its target's OnFileFinished on that thread. A body is written beside the file and moved into place
// only when the whole response arrived with status 200, so a failed fetch leaves no partial file behind.
#pragma once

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
    static ClsFileDownloader* GetSingleton();
    static void Free();
    ~ClsFileDownloader() override;

    // Queues a GET of path on host ("name" or "name:port"; TLS when useTls) whose body goes to localFile
    // (its folders are created), or, with an empty localFile, back to the target as text. The target hears the end unless it cancels first. flag is kept for the
    // request's owner and has no effect here. False when memory runs out.
    bool AddRequest(ClsFileDownloaderTarget* target, const ClsString& host, bool useTls, const ClsString& path,
                    const ClsString& localFile, bool flag);
    // The target hears of none of its requests any more: queued ones are dropped, one in progress goes on
    // without reporting. Call before the target goes.
    void CancelRequests(ClsFileDownloaderTarget* target);
    // Requests queued or in progress.
    unsigned long GetCount() const { return m_requests.GetCount(); }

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
    };

    ClsFileDownloader() = default;
    // Opens the connection for the head request unless one is in progress.
    void StartNext();
    // Ends the head request: stores the body when ok, reports, and goes on with the next.
    void Finish(bool ok, const unsigned char* body, unsigned long length);
    static bool Store(const ClsString& localFile, const unsigned char* body, unsigned long length);

    ClsList<Request> m_requests;                 // the head is in progress while m_pConnection is set
    std::unique_ptr<ClsSocketHttp> m_pConnection; // the context of its own callbacks
    unsigned m_nGeneration = 0;                   // counts finished requests

    static ClsFileDownloader* s_pSingleton;
};
