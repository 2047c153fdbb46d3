// The socket tick (see socketPoller.h).
#include "socketPoller.h"

#include "socket.h"

ClsSocketPoller::~ClsSocketPoller()
{
    Free();
    Stop();
}

bool ClsSocketPoller::Start(ClsMessageLoop* loop, int period)
{
    return m_timer.Start(loop, this, s_tick, nullptr, period);
}

void ClsSocketPoller::Stop()
{
    m_timer.Stop();
}

void ClsSocketPoller::OnMessage(int id, void* /*data*/)
{
    if (id != s_tick)
        return;
    ClsSocket::Poll(0);
    // A pass that stopped at a socket's budget leaves the rest to the next one, which follows the messages
    // already queued (drawing, input) rather than a whole period later.
    if (ClsSocket::IsWorkDue())
        m_timer.Tick();
}
