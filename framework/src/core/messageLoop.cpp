// Message loops and timers (see messageLoop.h).
// The queue lock is held while a handler runs, so RemoveTarget (and with it a target's destruction) waits for a
// delivery in progress, and a poster with a lock time-out gives up when a handler outlasts it. Lock order: a
// timer's mutex is never held while a queue lock is awaited, so handlers may use their timers freely.
#include "messageLoop.h"

#include "log.h"

#include <utility>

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
    if (ClsMessageLoop* loop = m_pMessageLoop.load())
        loop->Release(this);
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
    m_later.RemoveAll();
    // Targets may outlive their loop: they must not reach back to it when they are freed.
    for (auto* node = m_targets.GetHead(); node != nullptr; node = node->m_next) {
        node->m_value->m_pBinding = nullptr;
        node->m_value->m_pMessageLoop.store(nullptr);
    }
    m_targets.RemoveAll();
}

bool ClsMessageLoop::Insert(const Entry& entry, bool front)
{
    if ((front ? m_queue.AddHead(entry) : m_queue.AddTail(entry)) == nullptr)
        return false;
    Signal();
    return true;
}

void ClsMessageLoop::Bind(ClsMessageTarget* target)
{
    if (target == nullptr)
        return;
    ClsMessageLoop* bound = nullptr;
    if (target->m_pMessageLoop.compare_exchange_strong(bound, this))
        target->m_pBinding = m_targets.AddTail(target);
    else if (bound != this)
        Assert("pTarget->m_pMessageLoop == this", __FILE_NAME__, __LINE__);
}

void ClsMessageLoop::Release(ClsMessageTarget* target)
{
    ClsMutexLock lock(m_mutex);
    RemoveTarget(target);
    if (target->m_pMessageLoop.load() != this)
        return;
    m_targets.Remove(std::exchange(target->m_pBinding, nullptr));
    target->m_pMessageLoop.store(nullptr);
}

bool ClsMessageLoop::AddMessage(ClsMessageTarget* target, int id, void* data, bool front, int timeout)
{
    ClsMutexLock lock(m_mutex, timeout);
    if (!lock.IsLocked())
        return false;
    Bind(target);
    return Insert(Entry {target, id, data, nullptr}, front);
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
        Bind(target);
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
    for (auto* node = m_later.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.target == target)
            node->m_value.target = nullptr;
    }
    for (auto* node = m_queue.GetHead(); node != nullptr; node = node->m_next) {
        Entry& entry = node->m_value;
        if (entry.target != target)
            continue;
        entry.target = nullptr;
        // The sender learns now that its message will not be delivered; the entry forgets its event, which
        // goes away with the sender.
        if (entry.completion != nullptr)
            std::exchange(entry.completion, nullptr)->Signal(2);
    }
    return true;
}

void ClsMessageLoop::HoldLater(bool hold)
{
    ClsMutexLock lock(m_mutex);
    m_holdLater = hold;
    if (hold)
        return;
    while (!m_later.IsEmpty()) {
        const Entry entry = m_later.RemoveHead();
        if (entry.target != nullptr)
            Insert(entry, false);
    }
}

bool ClsMessageLoop::IsHoldingLater() const
{
    ClsMutexLock lock(m_mutex);
    return m_holdLater;
}

bool ClsMessageLoop::PostLater(ClsMessageTarget* target, int id, void* data)
{
    ClsMutexLock lock(m_mutex);
    Bind(target);
    const Entry entry {target, id, data, nullptr};
    if (!m_holdLater)
        return Insert(entry, false);
    return m_later.AddTail(entry) != nullptr;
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
}

bool ClsTimer::Start(ClsMessageLoop* loop, ClsMessageTarget* target, int id, void* data, int interval)
{
    if (interval < 1)
        return false;
    ClsMessageLoop* bound = GetMessageLoop();
    if (bound != nullptr && bound != loop)
        Stop();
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

bool ClsTimer::Stop()
{
    ClsThread::Stop();
    Free();
    ClsMutexLock lock(m_mutex);
    m_pending = false;
    return true;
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

void ClsTimer::OnWork() { Tick(); }

void ClsTimer::Tick()
{
    // A stopped timer posts nothing (Stop withdraws what a tick posted before it could see the stop).
    if (!IsRunning())
        return;
    ClsMessageLoop* loop;
    {
        ClsMutexLock lock(m_mutex);
        if (m_pending)
            return;
        if (m_pLoop == nullptr) {
            Assert("FALSE", __FILE_NAME__, __LINE__);
            return;
        }
        // Claimed before posting: the tick may be delivered (and the flag cleared) before AddMessage returns.
        m_pending = true;
        loop = m_pLoop;
    }
    // The loop stays valid meanwhile: moving the timer to another loop stops this thread first.
    if (!loop->AddMessage(this, 0, nullptr, false, m_period.load())) {
        ClsMutexLock lock(m_mutex);
        m_pending = false;
    }
}
