// ClsView: a node of the view tree, which lives on the application thread. A view has an animated frame and
// opacity, ordered children (later ones in front) and a stack of modal children (sheets) that take the input
// and dim the view behind them. Input is dispatched down the tree in points relative to each view; changes
// travel up to the root, whose owner then builds a display list with Draw.
//
// Who holds whom (every rule below exists so that no view is used after it was freed):
// - A parent holds each child and modal through the handle it was given: a counted pointer owns the child; an
//   uncounted one (a view that is a member of another, attached without a counter) leaves ownership with the
//   member's owner, which must be the view it sits below. Never attach an entry with a counter it did not count.
// - m_this, m_pParent and s_pDefaultModal are uncounted handles: they carry the view's counter, so a copy taken
//   from them counts, but they never keep anything alive themselves. They are set with ClsSetHandle and let go
//   of with Detach, never released.
// - Removing a child or modal empties its entry in place; Tidy unlinks empty entries later, and never while a
//   walk over that list is running. So a view may remove itself or its siblings from inside any handler.
// - Every dispatch walk holds a counted copy of the view it calls into, and a click holds the clicked view
//   and all its ancestors, so a view (or a sheet and its member buttons) removed and dropped inside its own
//   handler dies only after the handler has returned. Code that calls into a view from outside a walk (the
//   focus, the keyboard manager) holds Keep(): a member view has no counter of its own, so its owner is kept.
// - The click candidate and the drag target of a press are counted (s_pClickView, s_pDragView) until the
//   press ends; a view without a counter clears them as it is destroyed.
// - Draw items are copies of values, never references to views: a display list may outlive every view it
//   was built from. Subclasses' OnDraw must add only items that own what they draw.
// - While a view is being destroyed its counter is already gone: nothing may copy its handles then.
#pragma once

#include "animatedValue.h"
#include "colour.h"
#include "list.h"
#include "pointer.h"
#include "rect.h"
#include "string2.h"

#include <cstdint>
#include <memory>

class ClsViewDraw;
class ClsChildIndex;

// Application thread only; nothing here locks. Adding children and drawing allocate.
class ClsView {
public:
    enum eCursor {
        eCursorArrow = 0,
        eCursorText = 1,
        eCursorHand = 2,
        eCursorLyrics = 3,
    };

    ClsView();
    // Leaves its parent, lets go of its children and modals, and clears every press reference to itself.
    virtual ~ClsView();
    ClsView(const ClsView&) = delete;
    ClsView& operator=(const ClsView&) = delete;

    // The hooks subclasses override, with their base results. Coordinates are points from the view's own
    // top-left corner.
    virtual int scale() const;                              // the parent's; 1 at the root
    virtual bool IsDraggable(int /*x*/, int /*y*/) { return false; }
    virtual bool OnChange() { return true; }                // a change reached the root
    virtual bool OnShow(bool /*shown*/) { return true; }
    virtual bool OnDraw(ClsViewDraw&) { return true; }      // items under the children
    virtual bool OnDraw2(ClsViewDraw&) { return true; }     // items over the children
    virtual bool OnResize(int /*width*/, int /*height*/) { return true; }
    virtual bool OnRotate(bool /*landscape*/) { return true; }
    virtual bool OnRescale() { return true; }
    virtual bool OnHot() { return true; }
    virtual bool OnCool() { return true; }
    virtual bool OnMouseDown(int /*x*/, int /*y*/) { return false; }  // true: handled, children not asked
    virtual bool OnMouseMove(int /*x*/, int /*y*/) { return false; }
    virtual bool OnMouseUp(int /*x*/, int /*y*/) { return false; }
    virtual bool IsClickable(int /*x*/, int /*y*/) { return false; }
    virtual bool OnClick(int /*x*/, int /*y*/) { return true; }
    virtual bool OnDrag(int /*x*/, int /*y*/, int /*dx*/, int /*dy*/) { return true; }
    virtual bool OnRelease(int /*x*/, int /*y*/, float /*vx*/, float /*vy*/) { return true; }
    virtual bool OnScroll(int /*delta*/) { return false; }
    virtual bool OnSetCursor(int x, int y, eCursor& cursor);

    // Frame and opacity. None of these marks the view changed; the caller calls SetChanged. ms > 0 animates
    // from the current value, otherwise the value is set at once; nothing happens when the target is the
    // final value already (positions and sizes compared truncated).
    void SetAlpha(double alpha, int ms = 0, AnimationType type = AnimationExponentialOut, double base = 1.2);
    void SetPosition(int x, int y, int ms = 0, AnimationType type = AnimationExponentialOut, double base = 1.2);
    void SetXPosition(int x, int ms = 0, AnimationType type = AnimationExponentialOut, double base = 1.2);
    void SetYPosition(int y, int ms = 0, AnimationType type = AnimationExponentialOut, double base = 1.2);
    // Also calls OnResize with the target size and centres every modal at once.
    void SetSize(int width, int height, int ms = 0, AnimationType type = AnimationExponentialOut, double base = 1.2);
    // Advances alpha, x, y, width and height to now.
    void DoAnimation();

    const ClsAnimatedValue& GetAlpha() const { return m_alpha; }
    const ClsAnimatedValue& GetX() const { return m_x; }
    const ClsAnimatedValue& GetY() const { return m_y; }
    const ClsAnimatedValue& GetWidth() const { return m_width; }
    const ClsAnimatedValue& GetHeight() const { return m_height; }
    const ClsAnimatedValue& GetDim() const { return m_dim; }

    // Tree. AddChild takes child's handle as the child's own (m_this) and answers false, changing nothing,
    // for a null child, this view, one of its ancestors or a view already below it. The child moves from a
    // previous parent, is placed before `before` when that is a child here (else at the end) and takes this
    // view's shown state. RemoveChild hides the child and empties its entry; false when it is no child here.
    bool AddChild(ClsPointer<ClsView> child, ClsPointer<ClsView> before = ClsPointer<ClsView>());
    bool RemoveChild(ClsPointer<ClsView> child);
    // Hides and lets go of every child and marks the view changed.
    void RemoveAllChilds();
    // Uncounted handles: copy them to keep the view.
    const ClsPointer<ClsView>& GetThis() const { return m_this; }
    const ClsPointer<ClsView>& GetParent() const { return m_pParent; }
    void SetThis(const ClsPointer<ClsView>& self);
    // A counted handle to this view or, for a member without a counter, to the nearest view above it that
    // has one: the owner whose life bounds this view's. Empty when no view up the chain is counted. Never
    // while a view of the chain is being destroyed.
    ClsPointer<ClsView> Keep() const;
    // Whether a modal sheet covers this view: some view above it (or its parent) has a modal other than the
    // one this view sits in on top.
    bool IsCovered() const;
    const ClsList<ClsPointer<ClsView>>& GetChildren() const { return m_children; }
    const ClsList<ClsPointer<ClsView>>& GetModals() const { return m_modals; }

    // Pass a changed flag down the children (not the modals), calling OnShow / OnRotate where it changes.
    void SetShow(bool shown);
    bool IsShown() const { return m_shown; }
    void SetRotation(bool landscape);
    bool IsLandscape() const { return m_landscape; }
    // OnRescale here and below.
    void Rescale();
    bool IsHot() const { return m_hot; }

    // Modals. PushModal ends a running drag, centres the modal, fades the dim in to 128 over 400 ms and marks
    // the view changed; it does nothing for a null modal, this view or one of its ancestors. PopModal lets go
    // of the top modal (an assertion when there is none), fades the dim out when it was the last, and marks
    // the view changed; the popped view is not hidden. RemoveModal lets go of a given modal and fades the dim
    // out when none is left; false when it is no modal here.
    void PushModal(ClsPointer<ClsView> modal);
    void PopModal();
    bool RemoveModal(ClsPointer<ClsView> modal);
    // Takes this view off its parent's modals wherever it stands among them (a sheet closes itself, not the
    // one on top) and marks the parent changed; false when it is no modal.
    bool CloseModal();

    // Changes. SetChanged(true) marks the view and, unless it was marked already or changes are held here,
    // passes the change to the parent (the root calls OnChange); false only clears the mark. Every input event
    // runs inside root Tidy, HoldChanges, handler, ReleaseChanges, Tidy, so that it yields one new frame.
    void SetChanged(bool changed);
    bool IsChanged() const { return m_changed; }
    void HoldChanges();
    // Passes a waiting change on when the last hold ends, then tidies.
    void ReleaseChanges();
    // Unlinks the empty entries of every list here and below, except lists that a walk is going through.
    void Tidy();
    // Lets go of the click candidate of the current press.
    static void ClearClick();

    // Drawing and input, called on the root by its display. Draw fills item (this view's container) with
    // OnDraw's items, a container per child that reaches the visible area, OnDraw2's items, the dim and the
    // modals; it clears the changed mark of every view it visits. The input calls answer whether the event
    // was taken.
    void Draw(ClsViewDraw& item);
    bool MouseDown(int x, int y);
    bool MouseMove(int x, int y);
    bool MouseUp(int x, int y, float vx, float vy);
    bool Scroll(int x, int y, int delta);
    bool SetCursor(int x, int y, eCursor& cursor);

    // The host of message and question sheets (uncounted); the click candidate and drag target of the
    // current press (counted); whether the press has turned into a drag.
    static ClsPointer<ClsView> s_pDefaultModal;
    static ClsPointer<ClsView> s_pClickView;
    static ClsPointer<ClsView> s_pDragView;
    static bool s_bDrag;

    // The application-wide look, overwritten by the application's styles before any view exists.
    static ClsColour s_main_colour;
    static ClsColour s_text_colour;
    static ClsColour s_background_colour;
    static ClsColour s_modal_background_colour;
    static ClsString s_font_name;
    static ClsString s_bold_font_name;
    static bool s_use_rounded_corners;

protected:
    // During OnDraw and OnDraw2: the part of this view that can show in the frame being built, in its own
    // points, any point of a running motion of it or a view above it included. Items wholly outside it may
    // be left out, so a frame costs what shows rather than what the view holds.
    const ClsRect& VisibleArea() const { return m_visible; }

    ClsAnimatedValue m_alpha {1.0, 0};
    ClsAnimatedValue m_x;
    ClsAnimatedValue m_y;
    ClsAnimatedValue m_width;
    ClsAnimatedValue m_height;
    bool m_landscape = false;
    bool m_shown = false;
    ClsList<ClsPointer<ClsView>> m_children;
    ClsPointer<ClsView> m_pParent;
    ClsPointer<ClsView> m_this;
    ClsList<ClsPointer<ClsView>> m_modals;
    ClsAnimatedValue m_dim;
    bool m_hot = false;
    bool m_changed = false;
    int m_hold = 0;
    int m_press_x = 0;
    int m_press_y = 0;

private:
    using List = ClsList<ClsPointer<ClsView>>;
    friend class ClsViewWalk;

    // Whether (x, y) lies inside the final frame.
    bool Contains(int x, int y) const;
    // The last modal entry that holds a view, counted; empty without one.
    ClsPointer<ClsView> TopModal() const;
    bool HasModal() const { return !TopModal().IsNull(); }
    // Moves modal to the centre of this view's final size at once.
    void Centre(ClsView& modal) const;
    void FadeDim(double level);
    // Passes a change to the parent, or OnChange at the root.
    void PassChange();
    // Takes the view out of its parent's children (hiding it), else its modals. A dying view's entry is
    // emptied without release; otherwise the caller holds a counted copy of this view.
    void LeaveParent(bool dying);
    // Unlinks the empty entries of list unless a walk is going through this view's lists.
    void Sweep(List& list);
    // Draw with the visible area given.
    void DrawIn(ClsViewDraw& item, const ClsRect& visible);
    // Draws the children, front-most last: all of them, or for a long list the ones its index finds near the
    // visible rows.
    void DrawChildren(ClsViewDraw& item);
    // Tells the parent that this view's place among its siblings changed (its vertical span or its entry).
    void Moved();
    // Draws child (a child or a modal) into a container of its own when any part of its motion reaches the
    // visible area.
    void DrawChild(ClsViewDraw& item, ClsView& child);
    // The candidate's click at press time, in its own coordinates, with it and its ancestors kept alive.
    bool ClickAtPress(int x, int y);
    void Record(int x, int y);

    int m_walks = 0;  // walks going through m_children or m_modals now
    ClsRect m_visible;
    // The children by their vertical span, for long lists; rebuilt when m_layout has moved on since.
    std::unique_ptr<ClsChildIndex> m_index;
    uint64_t m_layout = 0;  // counts changes of m_children and of a child's vertical span
};

// Makes handle refer to value's object and counter without counting, dropping what it referred to before
// without releasing it. The way every uncounted handle (m_this, parents, the focus and its chain) is set.
template <class T, class U>
void ClsSetHandle(ClsPointer<T>& handle, const ClsPointer<U>& value)
{
    handle.Detach();
    handle.Attach(value.GetData(), value.GetCounter());
}
