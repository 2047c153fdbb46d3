// ClsView: a node of the view tree, used on the application thread only. This is the part of it that the
// keyboard focus stands on: the view's own handle (m_this), the change flag that asks for a new frame, and the
// click hooks that input dispatch calls. Frames, children, modals and dispatch build on these.
#pragma once

#include "pointer.h"

class ClsView {
public:
    ClsView();
    virtual ~ClsView();
    ClsView(const ClsView&) = delete;
    ClsView& operator=(const ClsView&) = delete;

    // A change reached this view at the top of its tree; the root's owner builds a new frame.
    virtual bool OnChange() { return true; }
    // Whether a press at (x, y), in the view's own points, may become a click on this view.
    virtual bool IsClickable(int /*x*/, int /*y*/) { return false; }
    virtual bool OnClick(int /*x*/, int /*y*/) { return true; }

    // true marks the view changed and, when it was not marked yet, passes the change on (a view without a
    // parent is the root: OnChange); false only clears the mark.
    void SetChanged(bool changed);
    bool IsChanged() const { return m_changed; }

    // The view's own handle: the object and the counter of the pointer that owns it, not counted itself,
    // so it never keeps the view alive; a copy taken from it counts. At first {this, no counter}.
    const ClsPointer<ClsView>& GetThis() const { return m_this; }
    void SetThis(const ClsPointer<ClsView>& self);

private:
    bool m_changed = false;
    ClsPointer<ClsView> m_this;
};

// Makes handle refer to value's object and counter without counting, dropping what it referred to before
// without releasing it. The way every uncounted handle (m_this, the focus and its chain) is set and cleared.
template <class T, class U>
void ClsSetHandle(ClsPointer<T>& handle, const ClsPointer<U>& value)
{
    handle.Detach();
    handle.Attach(value.GetData(), value.GetCounter());
}
