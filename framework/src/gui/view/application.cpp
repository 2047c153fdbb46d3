// The application base (see application.h).
#include "view/application.h"

#include "clock.h"
#include "database.h"
#include "view/keyboardManager.h"

#include <cstdlib>

ClsRemoteControlManager* ClsRemoteControlManager::s_pSingleton = nullptr;
ClsApplication* ClsApplication::s_pSingleton = nullptr;

ClsRemoteControlManager* ClsRemoteControlManager::GetSingleton()
{
    // Created on first use without a lock; a call after Free builds a new instance.
    if (s_pSingleton == nullptr)
        s_pSingleton = new ClsRemoteControlManager;
    return s_pSingleton;
}

void ClsRemoteControlManager::Free()
{
    delete s_pSingleton;
    s_pSingleton = nullptr;
}

ClsApplication::ClsApplication() { s_pSingleton = this; }

ClsApplication::~ClsApplication()
{
    ClsMessageTarget::Free();
    s_pSingleton = nullptr;
    // The loop is a member, so it would be destroyed before the poller base could stop its timer.
    Stop();
    m_messageLoop.Stop();
}

// The destructor clears s_pSingleton, so a second call deletes null and does nothing.
void ClsApplication::FreeSingleton() { delete s_pSingleton; }

bool ClsApplication::Send(eApplicationMessage id, bool& handled)
{
    handled = false;
    // The address of handled travels as the message data, and OnMessage writes the hook's answer
    // through it. The return value tells about delivery, not about that answer.
    return m_messageLoop.IsRunning() && m_messageLoop.WaitMessage(this, id, &handled, false);
}

bool ClsApplication::Init()
{
    if (!m_messageLoop.Start(0))
        return false;
    bool handled = false;
    // Succeeds only if the message was delivered and OnInit returned true; Pause and Resume report
    // delivery alone.
    return Send(eApplicationInit, handled) && handled;
}

bool ClsApplication::Pause()
{
    bool handled = false;
    return Send(eApplicationPause, handled);
}

bool ClsApplication::Resume()
{
    bool handled = false;
    return Send(eApplicationResume, handled);
}

bool ClsApplication::Exit()
{
    bool handled = false;
    if (!Send(eApplicationExit, handled))
        return false;
    return m_messageLoop.Stop();
}

void ClsApplication::OnMessage(int id, void* data)
{
    bool handled = false;
    switch (id) {
    case eApplicationTimer:
        // Returns at once because a timer's data belongs to the poller and must not be written as
        // a bool below.
        ClsSocketPoller::OnMessage(s_tick, data);
        return;
    case eApplicationInit:
        handled = OnInit();
        break;
    case eApplicationPause:
        handled = OnPause();
        break;
    case eApplicationResume:
        handled = OnResume();
        break;
    case eApplicationExit:
        handled = OnExit();
        break;
    default:
        return;
    }
    if (data != nullptr)
        *static_cast<bool*>(data) = handled;
}

bool ClsApplication::OnInit()
{
    srand(static_cast<unsigned>(ClsClockUtcSeconds()));
    // Runs as a handler of m_messageLoop, so the loop is already running when the poller is
    // started on it.
    return Start(&m_messageLoop);
}

bool ClsApplication::OnExit()
{
    // GetSingleton creates the manager if nothing has used it yet, so Stop always has an object to
    // work on.
    ClsRemoteControlManager::GetSingleton()->Stop();
    ClsRemoteControlManager::Free();
    ClsKeyboardManager::Free();
    // The destructor calls Stop again after a normal exit, so stopping twice has to be harmless.
    Stop();
    ClsDatabase::FreeSingleton();
    return true;
}
