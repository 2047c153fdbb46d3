// Message loops and timers (see messageLoop.h).
// The queue lock is held while a handler runs, so RemoveTarget (and with it a target's destruction) waits for a
// delivery in progress, and a poster with a lock time-out gives up when a handler outlasts it.
#include "messageLoop.h"

#include "log.h"

namespace {
// Signals a sender's completion event when the delivery scope ends: 1 once the message has been handled,
// 2 when its handler threw.
struct CompletionSignal {
    explicit CompletionSignal(ClsEvent* completion) : completion(completion) {}
    ~CompletionSignal()
    {
        if (completion != nullptr)
            completion->Signal(result);
    }
    ClsEvent* completion;
    int result = 2;
};
} // namespace

ClsMessageTarget::~ClsMessageTarget() { Free(); }

void ClsMessageTarget::Free()
{
    if (ClsMessageLoop* loop = m_pMessageLoop.exchange(nullptr))
        loop->RemoveTarget(this);
}

ClsMessageLoop::~ClsMessageLoop()
{
    Stop();
    ClsMutexLock lock(m_mutex);
    for (const Entry& entry : m_queue) {
        if (entry.completion != nullptr)
            entry.completion->Signal(2);
    }
    m_queue.clear();
}

void ClsMessageLoop::Insert(const Entry& entry, bool front)
{
    if (front)
        m_queue.push_front(entry);
    else
        m_queue.push_back(entry);
}

bool ClsMessageLoop::AddMessage(ClsMessageTarget* target, int id, void* data, bool front, int timeout)
{
    if (target != nullptr) {
        ClsMessageLoop* bound = nullptr;
        if (!target->m_pMessageLoop.compare_exchange_strong(bound, this) && bound != this)
            Assert("pTarget->m_pMessageLoop == this", __FILE_NAME__, __LINE__);
    }
    ClsMutexLock lock(m_mutex, timeout);
    if (!lock.IsLocked())
        return false;
    Insert(Entry {target, id, data, nullptr}, front);
    Signal();
    return true;
}

bool ClsMessageLoop::WaitMessage(ClsMessageTarget* target, int id, void* data, bool front)
{
    if (IsCurrentThread()) {
        // Queued, it would wait for a delivery that only this thread can make.
        ClsMutexLock lock(m_mutex);
        if (target != nullptr)
            target->OnMessage(id, data);
        return true;
    }
    ClsEvent completion;
    {
        ClsMutexLock lock(m_mutex);
        Insert(Entry {target, id, data, &completion}, front);
        Signal();
    }
    int result = 0;
    while (result == 0)
        result = completion.Wait();
    return result == 1;
}

bool ClsMessageLoop::RemoveTarget(ClsMessageTarget* target)
{
    ClsMutexLock lock(m_mutex);
    for (Entry& entry : m_queue) {
        if (entry.target == target)
            entry.target = nullptr;
    }
    return true;
}

void ClsMessageLoop::OnStartLoop()
{
    ClsMutexLock lock(m_mutex);
    if (!m_queue.empty())
        Signal();
}

void ClsMessageLoop::OnWork()
{
    ClsMutexLock lock(m_mutex);
    if (m_queue.empty()) {
        Assert("false", __FILE_NAME__, __LINE__);
        return;
    }
    Entry entry = m_queue.front();
    m_queue.pop_front();
    if (!m_queue.empty())
        Signal();
    CompletionSignal completion(entry.completion);
    if (entry.target != nullptr)
        entry.target->OnMessage(entry.id, entry.data);
    completion.result = 1;
}

ClsTimer::~ClsTimer()
{
    Stop();
    Free();
}

bool ClsTimer::Start(ClsMessageLoop* loop, ClsMessageTarget* target, int id, void* data, int interval)
{
    ClsMessageLoop* bound = GetMessageLoop();
    if (bound != nullptr && bound != loop) {
        Stop();
        Free();
    }
    {
        ClsMutexLock lock(m_mutex);
        // Unbound, no tick of this timer can be waiting in any queue.
        if (GetMessageLoop() == nullptr)
            m_pending = false;
        m_pLoop = loop;
        m_pTarget = target;
        m_id = id;
        m_data = data;
    }
    m_period.store(interval);
    return ClsThread::Start(interval);
}

bool ClsTimer::Fire()
{
    ClsMessageTarget* target;
    int id;
    void* data;
    {
        ClsMutexLock lock(m_mutex);
        target = m_pTarget;
        id = m_id;
        data = m_data;
    }
    if (target != nullptr)
        target->OnMessage(id, data);
    return true;
}

void ClsTimer::OnMessage(int, void*)
{
    {
        ClsMutexLock lock(m_mutex);
        m_pending = false;
    }
    Fire();
}

void ClsTimer::OnWork()
{
    int period = m_period.load();
    ClsMutexLock lock(m_mutex, period);
    if (!lock.IsLocked() || m_pending)
        return;
    if (m_pLoop == nullptr) {
        Assert("FALSE", __FILE_NAME__, __LINE__);
        return;
    }
    if (m_pLoop->AddMessage(this, 0, nullptr, false, period))
        m_pending = true;
}
