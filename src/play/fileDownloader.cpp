// The file downloader: a queue of GET jobs worked off by five connection slots, a connection kept only
// for the next waiting job to its own host.
#include "fileDownloader.h"

#include "file.h"
#include "log.h"

// Works off GET jobs without ever waiting on a connection: AddRequest appends a job, Start pairs
// the head of the queue with a free slot, and the socket's callbacks carry the job on, finding
// their slot through the context pointer. A job ends in Finish, which reports to its target, or
// goes back to the queue through Retry. Both free the slot and call Start, so the end of one job
// sets the next going.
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

ClsFileDownloader::ClsFileDownloader()
{
    for (Slot& slot : m_slots)
        slot.socket.SetTarget(this, &slot);
}

ClsFileDownloader::~ClsFileDownloader()
{
    // A graceful close would report to this downloader after it has gone.
    for (Slot& slot : m_slots) {
        slot.socket.SetTarget(nullptr, nullptr);
        slot.socket.SetBodySink(nullptr);
        slot.socket.Close3();
    }
}

// The job may end inside this call: when its connection fails at once, Start runs through Finish
// and the target hears OnFileFinished before AddRequest returns true.
bool ClsFileDownloader::AddRequest(ClsFileDownloaderTarget* target, const ClsString& host, bool useTls,
                                   const ClsString& path, const ClsString& localFile, bool)
{
    if (m_jobs.AddTail(Request {target, host, useTls, path, localFile}) == nullptr)
        return false;
    Start();
    return true;
}

void ClsFileDownloader::CancelRequests(ClsFileDownloaderTarget* target)
{
    // A job under way keeps its slot and loses only its target, which Finish tests before
    // reporting; free slots are skipped because the job they hold has already ended there.
    for (Slot& slot : m_slots)
        if (!slot.free && slot.job.target == target)
            slot.job.target = nullptr;
    for (auto* node = m_jobs.GetHead(); node != nullptr;) {
        auto* next = node->m_next;
        if (node->m_value.target == target)
            m_jobs.Remove(node);
        node = next;
    }
}

unsigned long ClsFileDownloader::GetCount() const
{
    unsigned long count = m_jobs.GetCount();
    for (const Slot& slot : m_slots)
        count += slot.free ? 0 : 1;
    return count;
}

unsigned long ClsFileDownloader::GetOpenConnections() const
{
    unsigned long count = 0;
    for (const Slot& slot : m_slots)
        count += slot.socket.IsOpen() ? 1 : 0;
    return count;
}

ClsFileDownloader::Slot* ClsFileDownloader::SlotOf(void* context)
{
    for (Slot& slot : m_slots)
        if (&slot == context)
            return &slot;
    return nullptr;
}

void ClsFileDownloader::Start()
{
    // StartJob can end a job on the spot, and Finish then calls Start again. The nested call
    // returns here and the outer loop takes the next job, so a run of jobs that fail at once does
    // not deepen the stack.
    if (m_starting)
        return;
    m_starting = true;
    while (!m_jobs.IsEmpty()) {
        const Request& job = m_jobs.GetHead()->m_value;
        int chosen = -1;
        bool reuse = false;
        for (int i = 0; i < s_slots && chosen < 0; i++) {
            const Slot& slot = m_slots[i];
            if (!slot.free)
                continue;
            if (slot.socket.IsReusable()) {
                // A finished job stays in slot.job, so its host and TLS flag still describe the
                // connection left open. Both must match, and a job sent back by Retry takes no
                // kept connection at all.
                reuse = !job.again && slot.job.host == job.host && slot.job.useTls == job.useTls;
                chosen = reuse ? i : -1;
            } else if (!slot.socket.IsOpen()) {
                chosen = i;
            }
        }
        // Jobs leave strictly in order: when the head finds no slot, later ones wait behind it
        // until Start is called again, as after a finished job or a close.
        if (chosen < 0)
            break;
        StartJob(chosen, reuse);
    }
    m_starting = false;
}

void ClsFileDownloader::StartJob(int i, bool reuse)
{
    Slot& slot = m_slots[i];
    slot.job = m_jobs.RemoveHead();
    slot.free = false;
    slot.sink = slot.job.localFile.IsEmpty() ? nullptr : std::make_unique<ClsHttpFileSink>(slot.job.localFile);
    slot.socket.SetBodySink(slot.sink.get());
    slot.reused = reuse;
    const unsigned generation = ++slot.generation;
    if (reuse) {
        if (!SendGet(slot) && !slot.free && slot.generation == generation)
            Finish(i, false, true, nullptr, 0);
        return;
    }
    // A connect that ends at once reports through OnConnect before it returns, which may have ended the
    // job already. A host that cannot be reached fails its job rather than leaving it waiting for ever.
    if (!slot.socket.Open(slot.job.useTls, true) ||
        (!slot.socket.Connect(slot.job.host, true) && !slot.free && slot.generation == generation))
        Finish(i, false, true, nullptr, 0);
}

bool ClsFileDownloader::SendGet(Slot& slot)
{
    ClsHttpRequest request;
    request.method = "GET";
    request.path = slot.job.path;
    return slot.socket.SendRequest(request, nullptr, 0);
}

void ClsFileDownloader::OnConnect(void* context, int code)
{
    Slot* slot = SlotOf(context);
    if (slot == nullptr || slot->free)
        return;
    if (code != 0 || !SendGet(*slot))
        Finish(static_cast<int>(slot - m_slots), false, true, nullptr, 0);
}

void ClsFileDownloader::OnSentRequest(void* context, bool ok, ClsHttpRequest*, unsigned char*, unsigned long, bool&)
{
    Slot* slot = SlotOf(context);
    if (slot != nullptr && !slot->free && !ok && !Retry(static_cast<int>(slot - m_slots)))
        Finish(static_cast<int>(slot - m_slots), false, true, nullptr, 0);
}

void ClsFileDownloader::OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                                           unsigned long length, bool&)
{
    Slot* slot = SlotOf(context);
    if (slot == nullptr || slot->free)
        return;
    // Tried again only when no status arrived; once a host has begun to answer, a broken reply
    // fails the job.
    if (!ok && (response == nullptr || response->status == 0) && Retry(static_cast<int>(slot - m_slots)))
        return;
    const bool whole =
        ok && response != nullptr && response->status >= 200 && response->status <= 299 && response->HasFramedBody();
    if (!whole && response != nullptr)
        Trace("Download of %s failed with status %d%s\n", static_cast<const char*>(slot->job.path), response->status,
              ok && !response->HasFramedBody() ? " (no stated length)" : "");
    // Job and connection are judged apart: a 404 received in full has ok true, so the job fails
    // but broken is false and the connection can still serve the next job.
    Finish(static_cast<int>(slot - m_slots), whole, !ok, body, length);
}

void ClsFileDownloader::OnClose(void* context, int)
{
    Slot* slot = SlotOf(context);
    if (slot == nullptr)
        return;
    // A connection that closes before its reply has arrived has failed its job; a closing one that served
    // its job is free for the next.
    if (!slot->free) {
        if (!Retry(static_cast<int>(slot - m_slots)))
            Finish(static_cast<int>(slot - m_slots), false, true, nullptr, 0);
    } else {
        Start();
    }
}

bool ClsFileDownloader::Retry(int i)
{
    Slot& slot = m_slots[i];
    if (!slot.reused || slot.job.again)
        return false;
    Request job = slot.job;
    job.again = true;
    // Queued before the slot is touched: if the node cannot be made, the slot still holds its job
    // and the caller can end it with Finish.
    if (m_jobs.AddHead(job) == nullptr)
        return false;
    slot.free = true;
    slot.reused = false;
    // The socket lets go of the sink before the sink is destroyed, or it would keep a pointer to a
    // dead object.
    slot.socket.SetBodySink(nullptr);
    slot.sink.reset();
    slot.socket.Close3();
    Start();
    return true;
}

void ClsFileDownloader::Finish(int i, bool ok, bool broken, const unsigned char* body, unsigned long length)
{
    Slot& slot = m_slots[i];
    // Copied out of the slot because the target may queue a request from its callback, and the
    // Start behind that can refill slot.job while this function still runs.
    const Request job = slot.job;
    const std::unique_ptr<ClsHttpFileSink> sink = std::move(slot.sink);
    slot.socket.SetBodySink(nullptr);
    slot.free = true;
    if (broken)
        slot.socket.Close3();
    // A job without a local file gets the body itself back as text.
    ClsString result = job.localFile;
    if (ok && job.localFile.IsEmpty()) {
        result = ClsString(reinterpret_cast<const char*>(body), length);
    } else if (ok && (sink == nullptr || !ClsContentFitsName(job.localFile, sink->Start(), sink->StartLength()))) {
        // A page or an error text served "200 OK" where a picture, a video or audio belongs.
        Trace("Download of %s refused: the reply is not what the file's name says\n",
              static_cast<const char*>(job.path));
        ok = false;
    } else if (ok) {
        ok = sink->Place();
    }
    if (job.target != nullptr)
        job.target->OnFileFinished(ok, result);
    Start();
    // Still free means that no waiting job took the connection during the callback or in Start, so
    // it is closed rather than kept idle.
    if (slot.free && slot.socket.IsConnected())
        slot.socket.Close(ClsSocketHttp::s_close_timeout);
}
