// ClsApplication: the base of the one application object, which owns the application thread (a message loop
// on which all application logic runs) and its 500 ms tick that polls every non-blocking socket. The platform
// shell starts it with Init and ends it with Exit from its own main thread; both wait for their handler, so
// the subclass's start and exit work has run on the application thread when they return.
#pragma once

#include "messageLoop.h"
#include "socketPoller.h"

// Hook for media remote controls; this platform has none, so it only exists as a singleton.
// Application thread.
class ClsRemoteControlManager {
public:
    // Creates the manager on first use.
    static ClsRemoteControlManager* GetSingleton();
    // Deletes the manager; the next GetSingleton makes a new one.
    static void Free();

    bool Start() { return true; }
    bool Stop() { return true; }

private:
    static ClsRemoteControlManager* s_pSingleton;
};

// The socket poller is the application's tick: its timer posts message 0 to m_messageLoop every 500 ms.
class ClsApplication : public ClsSocketPoller {
public:
    enum eApplicationMessage {
        eApplicationTimer = 0,    // one socket poll pass
        eApplicationInit = 1,     // OnInit
        eApplicationPause = 2,    // OnPause
        eApplicationResume = 3,   // OnResume
        eApplicationExit = 4,     // OnExit
    };

    // Neither the loop nor the timer runs yet. Sets the singleton: create one application object only, on
    // the platform's main thread.
    ClsApplication();
    // Stops the timer, then the loop (dropping messages still queued), and clears the singleton. Call Exit
    // first; never from the application thread.
    ~ClsApplication() override;

    // The application object, or null before it is constructed and after it is destroyed. Never creates it.
    static ClsApplication* GetSingleton() { return s_pSingleton; }
    // Deletes the application object.
    static void FreeSingleton();

    // Platform main thread, once: starts the application thread and runs OnInit on it, waiting for its end.
    // True when OnInit ran and succeeded.
    bool Init();
    // Platform main thread: run OnPause / OnResume on the application thread and wait for them. True once
    // the application thread runs, whatever the handler answered.
    bool Pause();
    bool Resume();
    // Platform main thread, once: runs OnExit on the application thread, waits for it, then stops the
    // application thread. False when the application thread was not running.
    bool Exit();

    // Application thread. A synchronous send (ids 1 to 4) passes a bool that receives the handler's answer;
    // the timer's ticks carry no data. Other ids are ignored.
    void OnMessage(int id, void* data) override;

    // The subclass's hooks, on the application thread.
    virtual bool canClose() { return true; }
    // Seeds rand() with the time and starts the 500 ms socket tick; the first pass comes one period later.
    virtual bool OnInit();
    virtual bool OnPause() { return true; }
    virtual bool OnResume() { return true; }
    // Stops and frees the remote-control manager (creating it if needed), frees the keyboard manager, stops
    // the socket tick and frees the database.
    virtual bool OnExit();

    // The application thread; displays, the keyboard manager and the application's timers post to it.
    ClsMessageLoop m_messageLoop;

private:
    // Sends message id synchronously and answers whether it was delivered; handled receives the answer.
    bool Send(eApplicationMessage id, bool& handled);

    static ClsApplication* s_pSingleton;
};
