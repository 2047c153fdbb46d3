// The socket tick (see socketPoller.h). The started pollers are listed so that opening a socket can wake the
// resting ones; the list's lock also orders a rest against a wake.
#include "socketPoller.h"

#include "socket.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex& PollersLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<ClsSocketPoller*>& Pollers()
{
    static std::vector<ClsSocketPoller*> pollers;
    return pollers;
}

} // namespace

ClsSocketPoller::~ClsSocketPoller()
{
    Free();
    Stop();
}

bool ClsSocketPoller::Start(ClsMessageLoop* loop, int period)
{
    std::lock_guard<std::mutex> lock(PollersLock());
    m_pLoop = loop;
    m_period = period;
    m_resting = false;
    if (!m_timer.Start(loop, this, s_tick, nullptr, period))
        return false;
    if (!m_started.exchange(true))
        Pollers().push_back(this);
    return true;
}

void ClsSocketPoller::Stop()
{
    {
        std::lock_guard<std::mutex> lock(PollersLock());
        std::vector<ClsSocketPoller*>& pollers = Pollers();
        pollers.erase(std::remove(pollers.begin(), pollers.end(), this), pollers.end());
        m_started = false;
        m_resting = false;
    }
    m_timer.Stop();
}

void ClsSocketPoller::Wake()
{
    std::lock_guard<std::mutex> lock(PollersLock());
    for (ClsSocketPoller* poller : Pollers()) {
        if (poller->m_resting.exchange(false))
            poller->m_timer.Start(poller->m_pLoop, poller, s_tick, nullptr, poller->m_period);
    }
}

void ClsSocketPoller::OnMessage(int id, void* /*data*/)
{
    if (id != s_tick)
        return;
    ClsSocket::Poll(0);
    // A pass that stopped at a socket's budget leaves the rest to the next one, which follows the messages
    // already queued (drawing, input) rather than a whole period later.
    if (ClsSocket::IsWorkDue()) {
        m_timer.Tick();
        return;
    }
    std::lock_guard<std::mutex> lock(PollersLock());
    if (m_started && !ClsSocket::AnyOpen()) {
        m_resting = true;
        m_timer.Stop();
    }
}
