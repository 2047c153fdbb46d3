// The file downloader: a queue of GET requests worked off one connection at a time.
#include "fileDownloader.h"

#include "file.h"
#include "log.h"

#include <cstdio>

ClsFileDownloader* ClsFileDownloader::s_pSingleton = nullptr;

ClsFileDownloader* ClsFileDownloader::GetSingleton()
{
    if (s_pSingleton == nullptr)
        s_pSingleton = new ClsFileDownloader();
    return s_pSingleton;
}

void ClsFileDownloader::Free()
{
    delete s_pSingleton;
    s_pSingleton = nullptr;
}

ClsFileDownloader::~ClsFileDownloader() = default;

bool ClsFileDownloader::AddRequest(ClsFileDownloaderTarget* target, const ClsString& host, bool useTls,
                                   const ClsString& path, const ClsString& localFile, bool)
{
    if (m_requests.AddTail(Request {target, host, useTls, path, localFile}) == nullptr)
        return false;
    StartNext();
    return true;
}

void ClsFileDownloader::CancelRequests(ClsFileDownloaderTarget* target)
{
    auto* node = m_requests.GetHead();
    if (node != nullptr && m_pConnection != nullptr) {
        if (node->m_value.target == target)
            node->m_value.target = nullptr;
        node = node->m_next;
    }
    while (node != nullptr) {
        auto* next = node->m_next;
        if (node->m_value.target == target)
            m_requests.Remove(node);
        node = next;
    }
}

void ClsFileDownloader::StartNext()
{
    if (m_pConnection != nullptr || m_requests.IsEmpty())
        return;
    const Request& request = m_requests.GetHead()->m_value;
    m_pConnection = std::make_unique<ClsSocketHttp>();
    m_pConnection->SetTarget(this, m_pConnection.get());
    if (!m_pConnection->Open(request.useTls, true)) {
        Finish(false, nullptr, 0);
        return;
    }
    // A connect that fails at once may or may not have reported through OnConnect already.
    unsigned generation = m_nGeneration;
    if (!m_pConnection->Connect(request.host, false) && generation == m_nGeneration)
        Finish(false, nullptr, 0);
}

void ClsFileDownloader::OnConnect(void* context, int code)
{
    if (context != m_pConnection.get())
        return;
    if (code != 0) {
        Finish(false, nullptr, 0);
        return;
    }
    ClsHttpRequest request;
    request.method = "GET";
    request.path = m_requests.GetHead()->m_value.path;
    if (!m_pConnection->SendRequest(request, nullptr, 0))
        Finish(false, nullptr, 0);
}

void ClsFileDownloader::OnSentRequest(void* context, bool ok, ClsHttpRequest*, unsigned char*, unsigned long, bool&)
{
    if (context == m_pConnection.get() && !ok)
        Finish(false, nullptr, 0);
}

void ClsFileDownloader::OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                                           unsigned long length, bool&)
{
    if (context != m_pConnection.get())
        return;
    ok = ok && response != nullptr && response->status == 200;
    if (!ok && response != nullptr)
        Trace("Download of %s failed with status %d\n", static_cast<const char*>(m_requests.GetHead()->m_value.path),
              response->status);
    Finish(ok, body, length);
}

void ClsFileDownloader::OnClose(void* context, int)
{
    // A connection that closes before its response has arrived has failed.
    if (context == m_pConnection.get())
        Finish(false, nullptr, 0);
}

bool ClsFileDownloader::Store(const ClsString& localFile, const unsigned char* body, unsigned long length)
{
    ClsString partial;
    partial.Format("%s.part", static_cast<const char*>(localFile));
    ClsFile file;
    bool ok = ClsFile::MakePath(localFile) && file.Open(partial, true, false) &&
              (length == 0 || file.Write(body, length) == length);
    ok = file.Close() && ok;
    ok = ok && std::rename(partial, localFile) == 0;
    if (!ok) {
        Trace("Failed to store %s\n", static_cast<const char*>(localFile));
        ClsFileRemove(partial);
    }
    return ok;
}

void ClsFileDownloader::Finish(bool ok, const unsigned char* body, unsigned long length)
{
    Request request = m_requests.RemoveHead();
    m_nGeneration++;
    // A job without a local file gets the body itself back as text.
    ClsString result = request.localFile;
    if (ok && request.localFile.IsEmpty())
        result = ClsString(reinterpret_cast<const char*>(body), length);
    else if (ok)
        ok = Store(request.localFile, body, length);
    m_pConnection.reset();
    StartNext();
    if (request.target != nullptr)
        request.target->OnFileFinished(ok, result);
}
