// The pointer as the shell hands it on: presses, moves and releases given to a display over the application's
// main view from the test thread, which the display posts to the application loop as the window's events
// are. Controls are found by where they show on screen, so a control the view tree never lets a click reach
// fails here even though its handler works when called.
#pragma once

#include "support.h"
#include "view/display.h"
#include "windowTestSupport.h"

#include <functional>

// A display that draws nothing: it keeps no frame, so the render thread only takes each list and drops it.
class PointerDisplay : public ClsDisplay {
public:
    ~PointerDisplay() override { Free(); }
    void OnPreRender(ClsSurface&, ClsRect&) override {}
    void Present(ClsSurface&, ClsRect&) override {}
};

class DisplayPointer {
public:
    // Sizes the main view to width × height through the display, as a window of that size does.
    DisplayPointer(ClsApplication& application, ClsPointer<ClsDisplayView> root, int width, int height)
        : m_application(application)
    {
        m_display.Init(root);
        m_display.SetSize(width, height, 1, false);
        Handled();
    }
    ~DisplayPointer() { m_display.Free(); }
    DisplayPointer(const DisplayPointer&) = delete;
    DisplayPointer& operator=(const DisplayPointer&) = delete;

    // A press and a release at (x, y) of the main view.
    void Click(int x, int y)
    {
        m_display.MouseMove(x, y, Tick());
        m_display.MouseDown(x, y, Tick());
        m_display.MouseUp(x, y, Tick());
        Handled();
    }
    // A press at (x1, y1), moves in steps to (x2, y2), each handled before the next, and a release there.
    void Drag(int x1, int y1, int x2, int y2, int steps = 12)
    {
        m_display.MouseMove(x1, y1, Tick());
        m_display.MouseDown(x1, y1, Tick());
        Handled();
        for (int i = 1; i <= steps; ++i) {
            m_display.MouseMove(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, Tick());
            Handled();
        }
        m_display.MouseUp(x2, y2, Tick());
        Handled();
    }
    // Waits until the application loop has taken everything posted so far.
    void Handled()
    {
        RunOnApplication(m_application, [] {});
    }

    // Application thread: the main view's point at (x, y) of view as it shows now; false when view is not in
    // the tree under the display's root.
    static bool OnScreen(ClsView& view, int x, int y, int& outX, int& outY)
    {
        ClsView* at = &view;
        for (; at != nullptr && !at->GetParent().IsNull(); at = at->GetParent().GetData()) {
            at->DoAnimation();
            x += static_cast<int>(at->GetX().CurrentValue());
            y += static_cast<int>(at->GetY().CurrentValue());
        }
        outX = x;
        outY = y;
        return at != nullptr && dynamic_cast<ClsDisplayView*>(at) != nullptr;
    }
    // Application thread: the middle of view on screen.
    static bool Middle(ClsView& view, int& outX, int& outY)
    {
        return OnScreen(view, static_cast<int>(view.GetWidth().FinalValue()) / 2,
                        static_cast<int>(view.GetHeight().FinalValue()) / 2, outX, outY);
    }

private:
    // Event times 20 ms apart, as a steady hand's.
    long long Tick() { return m_ms += 20; }

    ClsApplication& m_application;
    PointerDisplay m_display;
    long long m_ms = 1000;
};
