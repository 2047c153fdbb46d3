// Message loops and timers: the way code is run on a chosen thread.
// A ClsMessageLoop is a ClsThread with a locked queue; each wake-up delivers exactly one message, calling its
// target's OnMessage on the loop's thread while the queue stays locked (recursively, so a handler may post to its
// own loop). A ClsTimer is a thread of its own that posts a tick to a loop once per period, never more than one
// waiting at a time: ticks that fall due while one waits are dropped, not queued.
#pragma once

#include "list.h"
#include "thread.h"

#include <atomic>

class ClsMessageLoop;

// Receiver of messages. Bound to the first loop that AddMessage or WaitMessage posts a message for it to, until
// Free(), destruction or the loop's destruction; once freed or destroyed none of its queued messages is
// delivered. A target is not freed while its loop is being destroyed.
// A derived class calls Free() first in its own destructor: the base destructor runs after the derived part is
// gone, too late to wait for a delivery to it that another thread has in progress.
class ClsMessageTarget {
public:
    ClsMessageTarget() = default;
    virtual ~ClsMessageTarget();
    ClsMessageTarget(const ClsMessageTarget&) = delete;
    ClsMessageTarget& operator=(const ClsMessageTarget&) = delete;

    // On the loop's thread, with the loop's queue locked: a handler that runs long holds up every poster.
    virtual void OnMessage(int id, void* data) = 0;

    // Unbinds the target and clears it from every message queued for it. Any thread; blocks while its loop
    // delivers a message, so no delivery to this target is in progress or to come when it returns.
    void Free();

protected:
    ClsMessageLoop* GetMessageLoop() const { return m_pMessageLoop.load(); }

private:
    friend class ClsMessageLoop;
    std::atomic<ClsMessageLoop*> m_pMessageLoop {nullptr};
    ClsList<ClsMessageTarget*>::Node* m_pBinding = nullptr;   // in the bound loop's list; under its queue lock
};

// A thread that delivers queued messages one per wake-up. Start it with Start(0). Any thread may post, send and
// remove targets; destroying the loop stops its thread, drops every queued message undelivered, releases every
// sender still waiting in WaitMessage with false and unbinds every target still bound to it. A handler that
// throws ends the loop's thread (with a crash dump).
class ClsMessageLoop : public ClsThread {
public:
    ClsMessageLoop() = default;
    ~ClsMessageLoop() override;

    // Posts a message and returns at once: to the head of the queue when front is set, else to the tail. Binds an
    // unbound target to this loop (a target bound to another loop is reported and posted here all the same).
    // Waits for the queue lock at most timeout milliseconds (0 = as long as it takes, which is while a handler
    // runs); false, posting nothing, when the time runs out (or memory does). Allocates.
    bool AddMessage(ClsMessageTarget* target, int id, void* data, bool front, int timeout);
    // Sends a message and blocks until it has been delivered (true), or until it is not delivered: the target is
    // freed or destroyed first, the loop is destroyed first or the handler throws (false). Binds the target as
    // AddMessage does, so that its destruction withdraws the message. Called on the loop's own thread it delivers
    // the message at once, ahead of the queue.
    bool WaitMessage(ClsMessageTarget* target, int id, void* data, bool front);
    // Clears the target of every message queued for it; those messages stay queued and are dropped when their
    // turn comes, and a WaitMessage sender of one is released at once with false. Messages kept by PostLater
    // are cleared the same way. Blocks while a handler runs. True.
    bool RemoveTarget(ClsMessageTarget* target);

    // Work that can wait for a moment the owner chooses (a window's first frame): while HoldLater(true) is in
    // force, PostLater keeps its message aside, and HoldLater(false) appends what was kept to the queue's tail
    // in the order it came. Without a hold PostLater posts at once, as AddMessage does. Any thread; they wait
    // for the queue lock while a handler runs. PostLater binds the target as AddMessage does; false when
    // memory runs out.
    void HoldLater(bool hold);
    bool IsHoldingLater() const;
    bool PostLater(ClsMessageTarget* target, int id, void* data);

protected:
    // Wakes the loop for messages that were posted before it started.
    void OnStartLoop() override;
    // Delivers the head message and, when more are queued, wakes the loop again for the next one.
    void OnWork() override;

private:
    friend class ClsMessageTarget;

    struct Entry {
        ClsMessageTarget* target = nullptr;   // none once the target has gone
        int id = 0;
        void* data = nullptr;
        ClsEvent* completion = nullptr;       // WaitMessage's: 1 = delivered, 2 = not delivered
    };

    // With m_mutex held: binds an unbound target to this loop; a target bound to another loop is reported.
    void Bind(ClsMessageTarget* target);
    // RemoveTarget, then unbinds a target bound to this loop.
    void Release(ClsMessageTarget* target);
    // With m_mutex held: queues the entry and wakes the loop; false when memory runs out.
    bool Insert(const Entry& entry, bool front);

    mutable ClsMutex m_mutex;   // guards the members below; held while a handler runs
    ClsList<Entry> m_queue;
    ClsList<Entry> m_later;     // kept by PostLater while m_holdLater is set
    bool m_holdLater = false;
    ClsList<ClsMessageTarget*> m_targets;   // bound to this loop
};

// Posts message 0, addressed to itself, to a loop once per period, and on that loop's thread passes it on as
// the id and data given to Start to its target. Start and Stop belong to the owner's thread or the loop's.
// The timer's own mutex is never held while posting, so a handler may call Start, Stop or Fire at any time.
class ClsTimer : public ClsThread, public ClsMessageTarget {
public:
    ClsTimer() = default;
    // Stops the timer first (see Stop), so no tick is delivered to a timer being destroyed.
    ~ClsTimer() override;

    // Stores the values and starts the timer's thread with the period interval (milliseconds), or re-times a
    // running one. Moving a timer to another loop stops it first. False, changing nothing, for an interval
    // below 1 (a thread without a period would never tick), and when the thread cannot start.
    bool Start(ClsMessageLoop* loop, ClsMessageTarget* target, int id, void* data, int interval);
    // Ends the timer's thread, withdraws a tick still waiting in the loop's queue and waits for a tick being
    // delivered on another thread, so no tick arrives once it returns. Blocks up to one period while the
    // timer's thread waits for the loop's lock. Hides ClsThread::Stop, which does not withdraw the tick.
    bool Stop();
    // Calls the target's OnMessage with the id and data at once on the calling thread. True.
    bool Fire();
    // Posts a tick at once, behind the messages already queued, unless one is still waiting; the period goes
    // on as before. Any thread; a handler may call it for a tick that follows soon.
    void Tick();

    // On the loop's thread: the tick arrived; clears the waiting flag and calls the target.
    void OnMessage(int id, void* data) override;

protected:
    // On the timer's thread once per period: posts a tick unless one is still waiting.
    void OnWork() override;

private:
    std::atomic<int> m_period {0};   // also the lock time-out of each tick
    ClsMutex m_mutex;                // guards the members below; held only for moments
    ClsMessageLoop* m_pLoop = nullptr;
    ClsMessageTarget* m_pTarget = nullptr;
    int m_id = 0;
    void* m_data = nullptr;
    bool m_pending = false;          // a tick waits in m_pLoop's queue
};
