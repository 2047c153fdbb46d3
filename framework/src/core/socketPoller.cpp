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
    if (id == s_tick)
        ClsSocket::Poll(0);
}
