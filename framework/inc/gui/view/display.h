// ClsDisplay: one output surface (a window) joining three threads. The platform's main thread feeds it sizes,
// pointer, wheel and close events, which become messages on the application loop for the root view; the
// application thread builds display lists from the view tree (Invalidate); the display's own render thread
// draws the newest list into a pixel buffer, repainting only what moved, and hands the frame to Present.
// A list passes from the application thread to the render thread only through m_next under m_lock.
#pragma once

#include "draw/drawItems.h"
#include "draw/surface.h"
#include "messageLoop.h"
#include "rect.h"
#include "thread.h"
#include "view/view.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ClsDisplay;
class ClsDisplayView;

// The render thread: one Render per wake-up; wake-ups that arrive while it renders fold into one more run.
class ClsDisplayThread : public ClsThread {
public:
    ~ClsDisplayThread() override { Stop(); }
    void SetTarget(ClsDisplay* target) { m_pTarget = target; }

protected:
    void OnStartLoop() override;
    void OnWork() override;
    // Also frees this thread's fonts.
    void OnEndLoop() override;

private:
    ClsDisplay* m_pTarget = nullptr;
};

class ClsDisplay : public ClsMessageTarget {
public:
    enum eDisplayMessage {
        eDisplayShow = 0,
        eDisplayResize = 1,
        eDisplayMouseDown = 2,
        eDisplayMouseMove = 3,
        eDisplayMouseUp = 4,
        eDisplayScroll = 5,
        eDisplayCanClose = 6,
    };
    struct SafeArea {
        int top = 0, bottom = 0, left = 0, right = 0;
    };
    // The data of the press, release and wheel messages: allocated by the poster, freed by the handler.
    struct PointData {
        int x, y;
    };
    struct ReleaseData {
        int x, y;
        float vx, vy;
    };
    struct ScrollData {
        int x, y, delta;
    };

    // The shortest time between two frames of a list whose items all animate, in ms.
    static constexpr int s_frame_ms = 16;

    ClsDisplay();
    // Call Free first (the render thread must have stopped before a subclass's part is gone).
    ~ClsDisplay() override;

    // Application thread: the display messages. Other ids are ignored.
    void OnMessage(int id, void* data) override;

    // Render thread hooks. OnPreRender attaches the pixel buffer to the surface, reallocating it (zeroed) only
    // when the pixel count changes. Present shows the frame; it must not touch the view tree.
    virtual void OnStartLoop() {}
    virtual void OnPreRender(ClsSurface& surface, ClsRect& invalid);
    virtual void Present(ClsSurface& surface, ClsRect& invalid) = 0;
    virtual void OnShowKeyboard(bool /*show*/) {}
    virtual void OnEndLoop() {}
    // Application thread: the root view's show, monitor or full-screen setting changed.
    virtual void OnShouldShow() { SetShow(shouldShow()); }
    virtual void OnSetMonitor() {}
    virtual void OnSetFullScreen() {}
    virtual void OnShowView(bool /*shown*/) {}
    virtual int getNumberOfMonitors() const { return 1; }

    // Platform main thread. Init stores the root view (shared) and starts the render thread; Free detaches
    // the view, stops the render thread, releases the view and drops this display's pending messages.
    bool Init(ClsPointer<ClsDisplayView> view);
    void Free();
    // Platform main thread: event entries, points from the view's top-left corner, times in ms of the event
    // clock. Each answers whether the post succeeded; the pointer and wheel entries answer false and do
    // nothing while s_modal is set, while a size is kept then and handled after the dialog. Resizes and
    // pointer moves are coalesced: at most one of each waits on the application loop.
    bool SetSize(int width, int height, int scale, bool landscape);
    bool MouseDown(int x, int y, long long ms);
    bool MouseMove(int x, int y, long long ms);
    bool MouseUp(int x, int y, long long ms);
    bool Scroll(int x, int y, int delta);
    // Platform main thread; blocks until the application thread has answered its close query. False at once
    // while s_modal is set (a dialog holds the application thread).
    bool CanClose();

    // Application thread.
    // Builds a display list of the root view's tree and hands it to the render thread. False while modal.
    bool Invalidate();
    // Any thread: posts the root view's shown state; kept while modal and handled after the dialog.
    bool SetShow(bool show);
    bool shouldShow();
    int getMonitor();
    bool isFullScreen();
    int Scale();
    void GetSafeArea(int& top, int& bottom, int& left, int& right) const;
    void SetSafeArea(int top, int bottom, int left, int right);
    bool SetCursor(int x, int y, ClsView::eCursor& cursor);
    // Renders the kept list again. Pause stops the render thread, Resume starts it again.
    void Rerender();
    void Pause();
    void Resume();

    // Any thread: while set, every display drops input and builds no lists; size changes wait.
    static void DoModal() { s_modal = true; }
    // Also posts the sizes and shown states that came meanwhile and the messages PostAfterModal kept. Called
    // on the application thread (from inside the handler that ran the dialog).
    static void StopModal();
    static bool IsModal() { return s_modal; }
    // Any thread: posts a message for target to the application loop without ever waiting out a dialog (the
    // dialog's handler holds the loop's queue). PostUnlessModal posts nothing and answers false while a
    // dialog is open, as input is dropped; PostAfterModal keeps the message (once per target and id) and
    // posts it when the dialog closes. Both false without an application.
    static bool PostUnlessModal(ClsMessageTarget* target, int id, void* data);
    static bool PostAfterModal(ClsMessageTarget* target, int id);
    // Withdraws what PostAfterModal keeps for target; a target that used it calls this before it goes.
    static void ForgetAfterModal(ClsMessageTarget* target);

protected:
    friend class ClsDisplayThread;
    // Render thread: one render of the list in m_next (see display.cpp).
    void Render();
    // Render thread: waits up to ms for the next frame; returns early when woken (Invalidate, Rerender,
    // Free). A test display replaces it to count the waits instead of sleeping.
    virtual void WaitForFrame(int ms);
    // Any thread: ends a WaitForFrame early and wakes the render thread.
    void Wake();

    ClsDisplayThread m_thread;
    ClsPointer<ClsDisplayView> m_pView;
    int m_width = 0;
    int m_height = 0;
    int m_scale = 1;
    bool m_landscape = false;
    bool m_sizing = false;
    int m_pointer_x = 0;
    int m_pointer_y = 0;
    bool m_pointer_moving = false;
    long long m_move_last_time = 0;
    int m_move_last_x = 0;
    int m_move_last_y = 0;
    float m_move_vel_x = 0;
    float m_move_vel_y = 0;
    int m_cursor = 0;
    ClsDraw* m_next = nullptr;
    ClsRect m_invalid;
    mutable ClsMutex m_lock;
    ClsSurface m_pixels;  // the frame's memory, (re)allocated by OnPreRender
    uint64_t m_pixelsCount = 0;
    SafeArea m_safe_area;

private:
    // Posts to the application loop (PostUnlessModal); false without an application and once a dialog is
    // open. Never with m_lock held.
    bool Post(int id, void* data);
    // Posts a coalesced message whose flag the caller has set; clears the flag when the post fails.
    bool PostCoalesced(bool ClsDisplay::*pending, int id);
    // While modal: notes that this display has a size or shown state to post after the dialog, and answers
    // true; false when no dialog is open. Posting meanwhile would wait for the application thread's queue,
    // which the dialog's handler holds.
    bool WaitForDialog();
    // Posts what WaitForDialog noted.
    void PostWaiting();
    // Posts data (trivial, from new); frees it when the post fails. False for null data.
    bool PostData(int id, void* data);
    // The velocity from the last sample to (x, y) at ms, smoothed with the stored one when its x is not 0.
    void Velocity(int x, int y, long long ms, float& vx, float& vy) const;
    // The root view, uncounted: its counter belongs to the platform's main thread (Init and Free), so the
    // application thread never copies the handle. Free waits for this display's handlers before releasing it.
    ClsDisplayView* RootView() const;
    // Runs work on the root view inside Tidy, HoldChanges ... ReleaseChanges, Tidy.
    template <class Work>
    bool Bracket(Work work);

    ClsEvent m_frame;   // 1 = wake the frame wait
    bool m_size_waits = false;   // under m_lock: a size came while modal
    int m_show_waits = -1;       // under m_lock: the shown state that came while modal, or -1

    static std::atomic<bool> s_modal;
};

// The root view of a display. Changes reaching it rebuild the display's list.
class ClsDisplayView : public ClsView {
public:
    void SetDisplay(ClsDisplay* display) { m_pDisplay = display; }
    ClsDisplay* GetDisplay() const { return m_pDisplay; }

    int scale() const override;
    bool OnChange() override;
    bool OnShow(bool shown) override;
    virtual void ShowKeyboard(bool show);

    // Store the value; only when it changed and a display is set, tell the display.
    void setShouldShow(bool show);
    void setMonitor(int monitor);
    void setFullScreen(bool fullScreen);
    int getNumberOfMonitors() const { return m_pDisplay != nullptr ? m_pDisplay->getNumberOfMonitors() : 1; }

    mutable int m_cached_scale = 0;
    ClsDisplay* m_pDisplay = nullptr;
    bool m_shouldShow = true;
    int m_monitor = 1;
    bool m_fullScreen = false;
};
