// ClsSocketPoller: the tick that drives every non-blocking socket. A ClsTimer posts a tick to a message
// loop every 500 ms and each tick runs one ClsSocket::Poll(0) pass on that loop's thread, so every socket,
// HTTP and SMTP callback of the program runs there and a step's time-out is noticed at the first tick after.
// A pass that leaves work at a socket's budget posts the next tick at once, behind the queued messages, so a
// download runs at full speed while the loop goes on drawing between passes. A pass that finds no socket open
// lets the ticks rest, so a program at rest is not woken twice a second; opening a socket starts them again,
// the first pass one period later.
#pragma once

#include "messageLoop.h"

#include <atomic>

class ClsSocketPoller : public ClsMessageTarget {
public:
    static constexpr int s_period = 500;   // milliseconds between two passes
    static constexpr int s_tick = 0;       // message id of a tick

    ClsSocketPoller() = default;
    ~ClsSocketPoller() override;

    // Owner's thread. Starts (or re-times, or moves to another loop) the ticks. True unless the timer's
    // thread cannot start. All sockets must be used on loop's thread from then on.
    bool Start(ClsMessageLoop* loop, int period = s_period);
    // Owner's or the loop's thread. Blocks until the timer's thread has ended and drops a tick still waiting,
    // so no pass runs afterwards.
    void Stop();
    // From Start until Stop, ticking or resting.
    bool IsRunning() const { return m_started.load(); }
    // Whether the ticks rest because no socket was open at the last pass.
    bool IsResting() const { return m_resting.load(); }
    // A socket was opened: every resting poller ticks again. The thread that opens it.
    static void Wake();

    // On the loop's thread: one pass over the sockets without waiting. A derived application object may
    // handle its own messages here and pass s_tick on.
    void OnMessage(int id, void* data) override;

private:
    ClsTimer m_timer;
    ClsMessageLoop* m_pLoop = nullptr;
    int m_period = s_period;
    std::atomic<bool> m_started {false};
    std::atomic<bool> m_resting {false};
};
