// The socket tick (see socketPoller.h).
#include "socketPoller.h"

#include "socket.h"

ClsSocketPoller::~ClsSocketPoller() { Stop(); }

bool ClsSocketPoller::Start(ClsMessageLoop* loop, int period)
{
    return m_timer.Start(loop, this, s_tick, nullptr, period);
}

void ClsSocketPoller::Stop()
{
    m_timer.Stop();
    m_timer.Free();
}

void ClsSocketPoller::OnMessage(int id, void* /*data*/)
{
    if (id == s_tick)
        ClsSocket::Poll(0);
}
