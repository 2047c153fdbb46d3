// ClsScrollView: a vertical scroller. One inner content view moves up and down under drags, flings, the
// wheel and the arrow and page keys, gliding with animated values; a thin thumb at the right edge shows while
// the user scrolls and hides itself a second later. Application thread only; the hide timer's own thread
// does nothing but post messages 0 (hide) and 1 (show) to the application loop.
#pragma once

#include "view/keyboardManager.h"
#include "messageLoop.h"
#include "view/view.h"

// The thumb: a translucent rounded bar in a contrast of the background colour.
class ClsScrollBarView : public ClsView {
public:
    bool OnDraw(ClsViewDraw& item) override;

    // How far the thumb colour is moved from the background colour.
    static float s_scroll_contrast;
};

class ClsScrollView : public ClsView, public ClsMessageTarget, public ClsKeyboardTarget {
public:
    // The content view is the first child; the thumb is built but shown only while scrolling.
    ClsScrollView();
    // Stops the timer and leaves the keyboard responders when shown.
    ~ClsScrollView() override;

    // Store the content size only; call Resize afterwards.
    void SetMaxX(int x) { m_max_x = x; }
    void SetMaxY(int y) { m_max_y = y; }
    int GetMaxY() const { return m_max_y; }
    // Sizes the content to the stored size and places the thumb at once, then hides the thumb.
    void Resize();
    // Glides to y limited to the range over 400 ms; does not show the thumb.
    void SetScrollY(int y);
    // Moves to x limited to 0 ... content width - width at once.
    void SetScrollX(int x);
    int GetScrollY() const { return m_scroll_y; }
    int GetScrollX() const { return m_scroll_x; }
    // The width that rows are to take.
    int GetCX() const { return m_max_x; }
    // Pointer scrolling (presses, drags, hovering); the wheel and the keys ignore it.
    void AllowScroll(bool allow) { m_allow_scroll = allow; }

    // Children go into the content view.
    void AddChild(ClsPointer<ClsView> child);
    void RemoveChild(ClsPointer<ClsView> child);
    void RemoveAllChilds();
    ClsView& GetContent() { return m_content; }

    void OnBarShow();
    void OnBarHide();
    bool IsBarShown() const { return m_bar_shown; }

    bool IsDraggable(int x, int y) override;
    bool OnShow(bool shown) override;
    bool OnResize(int width, int height) override;
    bool OnCool() override;
    bool OnMouseMove(int x, int y) override;
    bool OnDrag(int x, int y, int dx, int dy) override;
    bool OnRelease(int x, int y, float vx, float vy) override;
    bool OnScroll(int delta) override;

    bool OnString(const ClsString&) override { return false; }
    bool OnKey(eKey key, bool shift, bool control) override;
    bool OnCommand(eCommand, ClsString&) override { return false; }
    // 0 hides the thumb, 1 shows it.
    void OnMessage(int id, void* data) override;

    static int s_scroll_width;     // the lane at the right edge in which the thumb is centred
    static int s_bar_width;        // thumb width
    static int s_min_bar_height;   // smallest thumb height
    static int s_bar_hot;          // the strip along the right edge that drags by the bar and reveals it

protected:
    int Width() const { return static_cast<int>(m_width.FinalValue()); }
    int Height() const { return static_cast<int>(m_height.FinalValue()); }
    int Range() const;
    int Clamp(int y) const;
    int BarX(int width) const { return width - s_scroll_width + (s_scroll_width - s_bar_width) / 2; }
    // Moves the content to the offset and the thumb to its place over ms (0: at once).
    void MoveTo(int ms);
    // Sets the offset to a clamped target and glides there with the thumb shown; false when it is there.
    bool GlideTo(int target);
    void StartTimer(int id);

    ClsView m_content;
    int m_scroll_x = 0;
    int m_scroll_y = 0;
    int m_max_x = 0;
    int m_max_y = 0;
    bool m_bar_hot = false;
    bool m_bar_shown = false;
    bool m_bar_dragging = false;
    int m_drag_start_x = 0;
    int m_drag_start_y = 0;
    bool m_allow_scroll = true;
    ClsScrollBarView m_bar;
    ClsTimer m_timer;
};
