// What the window tests share: running code on the application's loop thread, and handling SDL's events
// on the test thread until a condition holds.
#pragma once

#include "view/application.h"
#include "view/display.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <type_traits>

// Runs f on the application's message loop and waits for it; returns what f returns.
template <class F>
auto RunOnApplication(ClsApplication& application, F f)
{
    using Result = decltype(f());
    struct Runner : ClsMessageTarget {
        F* f;
        std::conditional_t<std::is_void_v<Result>, bool, Result> result {};
        void OnMessage(int, void*) override
        {
            if constexpr (std::is_void_v<Result>)
                (*f)();
            else
                result = (*f)();
        }
    } runner;
    runner.f = &f;
    application.m_messageLoop.WaitMessage(&runner, 0, nullptr, false);
    runner.Free();
    if constexpr (!std::is_void_v<Result>)
        return runner.result;
}

// Hands each event to handle until done answers true; false after 10 s.
inline bool HandleEventsUntil(const std::function<bool()>& done, const std::function<void(SDL_Event&)>& handle)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 10))
            handle(event);
    }
    return true;
}

// Stands for a platform dialog (the file chooser): on the application thread it makes the displays modal
// and holds the thread until Close, as a dialog's process does until the user answers. It closes itself
// after 10 s, so a test thread that is stuck waiting for the application thread is let go and fails.
class DialogStandIn : public ClsMessageTarget {
public:
    // Closes the dialog when a failed test left it open, so that the application can exit.
    ~DialogStandIn() override
    {
        if (!m_closed)
            Close();
        ClsMessageTarget::Free();
    }
    // Posts the dialog; IsOpen turns true once the application thread is inside it.
    bool Open(ClsApplication& application) { return application.m_messageLoop.AddMessage(this, 0, nullptr, false, 0); }
    bool IsOpen() const { return m_open; }
    // False when the dialog had already closed itself at its time limit.
    bool Close()
    {
        m_closed = true;
        m_close.set_value();
        return !m_timed_out;
    }
    void OnMessage(int, void*) override
    {
        ClsDisplay::DoModal();
        m_open = true;
        m_timed_out = m_close.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
        ClsDisplay::StopModal();
    }

private:
    std::atomic<bool> m_open {false};
    std::atomic<bool> m_timed_out {false};
    bool m_closed = false;
    std::promise<void> m_close;
};
