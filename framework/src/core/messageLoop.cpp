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
    for (auto* node = m_queue.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.completion != nullptr)
            node->m_value.completion->Signal(2);
    }
    m_queue.RemoveAll();
}

bool ClsMessageLoop::Insert(const Entry& entry, bool front)
{
    if ((front ? m_queue.AddHead(entry) : m_queue.AddTail(entry)) == nullptr)
        return false;
    Signal();
    return true;
}

bool ClsMessageLoop::AddMessage(ClsMessageTarget* target, int id, void* data, bool front, int timeout)
{
    if (target != nullptr) {
        ClsMessageLoop* bound = nullptr;
        if (!target->m_pMessageLoop.compare_exchange_strong(bound, this) && bound != this)
            Assert("pTarget->m_pMessageLoop == this", __FILE_NAME__, __LINE__);
    }
    ClsMutexLock lock(m_mutex, timeout);
    return lock.IsLocked() && Insert(Entry {target, id, data, nullptr}, front);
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
        if (!Insert(Entry {target, id, data, &completion}, front))
            return false;
    }
    int result = 0;
    while (result == 0)
        result = completion.Wait();
    return result == 1;
}

bool ClsMessageLoop::RemoveTarget(ClsMessageTarget* target)
{
    ClsMutexLock lock(m_mutex);
    for (auto* node = m_queue.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.target == target)
            node->m_value.target = nullptr;
    }
    return true;
}

void ClsMessageLoop::OnStartLoop()
{
    ClsMutexLock lock(m_mutex);
    if (!m_queue.IsEmpty())
        Signal();
}

void ClsMessageLoop::OnWork()
{
    ClsMutexLock lock(m_mutex);
    Entry entry = m_queue.RemoveHead();   // an empty queue is reported by the list and yields an empty entry
    if (!m_queue.IsEmpty())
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
