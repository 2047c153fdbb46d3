// The navigation containers screens are built from. ClsStackView stacks screens: a pushed one slides in from
// the right over the current one (which moves half a width to the left), a presented one rises from the
// bottom, and the top one carries a "Back" or "Done" title button that pops it. ClsLeftRightView slides
// between two full-size panes, each with a header button leading to the other. Covered and slid-out views
// leave the tree on a 100 ms clean-up tick once their slide has ended; until then they show, but only the
// top screen takes a press. Application thread only; the ticks' timers only post to the application loop.
#pragma once

#include "messageLoop.h"
#include "view/view.h"
#include "widgets/buttonView.h"

// A screen that can sit in a container.
class ClsStackableView : public ClsView {
public:
    // The view this one pushed or presented has just been popped; screens reload their lists here.
    virtual bool OnPopView(ClsPointer<ClsStackableView> /*popped*/) { return true; }
};

class ClsStackView : public ClsView, public ClsMessageTarget {
public:
    struct ClsStackItem {
        ClsPointer<ClsStackableView> m_pView;
        ClsStackableView* m_pParent = nullptr;  // told when this item is popped; must outlive the item
        bool m_popup = false;                   // presented from the bottom rather than pushed
        bool m_button = false;                  // carries the title button
    };

    ClsStackView() = default;
    // Stops the tick, takes the title button off its view, then lets go of every view.
    ~ClsStackView() override;

    // Sets up the title button to pop the top view. Call once the view has its own handle.
    bool Init();
    // The first view: placed at once, no parent, no button.
    bool AddView(ClsPointer<ClsStackableView> view);
    // Slides view in from the right, titled "Back".
    bool PushView(ClsPointer<ClsStackableView> view, ClsPointer<ClsStackableView> parent);
    // Slides view up from the bottom, titled "Done".
    bool PopupView(ClsPointer<ClsStackableView> view, ClsPointer<ClsStackableView> parent);
    // False, changing nothing, when view is stacked already, or while PopToView runs.
    bool AddView(ClsPointer<ClsStackableView> view, ClsPointer<ClsStackableView> parent, bool popup, bool immediate);
    // Pops the top view unless it is the only one; the title button's operation, so the sender is ignored.
    bool PopView(ClsPointer<ClsView> sender);
    // Pops until view is the top, never past the bottom view. What a popped view's parent pushes back while
    // it runs (a screen refusing what it was handed) is refused, so the pop always ends where it was asked to.
    bool PopToView(ClsPointer<ClsView> view);
    void Free();

    const ClsList<ClsStackItem>& GetStack() const { return m_stack; }
    const ClsList<ClsStackItem>& GetDropping() const { return m_dropping; }
    const ClsButtonView& GetTitleButton() const { return m_title_button; }

    bool OnResize(int width, int height) override;
    // Offers a press to the top screen alone: a screen sliding out, or one that a screen sliding in covers,
    // takes none (a quick second click would otherwise act on it under the screen now shown). Always true.
    bool OnMouseDown(int x, int y) override;
    // The clean-up tick.
    void OnMessage(int id, void* data) override;

    static int s_size;
    static int s_gap;

private:
    int Width() const { return static_cast<int>(m_width.FinalValue()); }
    int Height() const { return static_cast<int>(m_height.FinalValue()); }
    ClsPointer<ClsView> TitleButton();
    // Titles the button for item and makes it a child of item's view.
    void ShowTitleButton(const ClsStackItem& item);
    void StartTick();
    // Whether view's slide (y when presented, x when pushed) has ended, advancing it to now first.
    static bool SlideEnded(ClsView& view, bool popup);

    ClsList<ClsStackItem> m_stack;
    ClsList<ClsStackItem> m_dropping;
    ClsButtonView m_title_button;
    ClsTimer m_timer;
    bool m_poppingTo = false;
};

struct ClsLeftRightPane {
    ClsPointer<ClsView> m_pView;
    bool m_flag = false;  // passed with the pane; nothing reads it
    ClsPointer<ClsButtonView> m_pButton;
};

class ClsLeftRightView : public ClsStackableView, public ClsMessageTarget {
public:
    ClsLeftRightView() = default;
    ~ClsLeftRightView() override;

    // Sets the shown pane and makes both header buttons. Call once the view has its own handle and size.
    bool Init(bool right_shown);
    void SetLeftView(ClsPointer<ClsView> view, bool flag, const ClsString& title, const ClsColour& colour);
    void SetRightView(ClsPointer<ClsView> view, bool flag, const ClsString& title, const ClsColour& colour);
    // Slide to that pane; nothing when it is shown already. Header buttons' operations: the sender is ignored.
    bool ShowLeft(ClsPointer<ClsView> sender);
    bool ShowRight(ClsPointer<ClsView> sender);
    void Free();

    bool IsRightShown() const { return m_right_shown; }
    const ClsLeftRightPane& GetLeft() const { return m_left; }
    const ClsLeftRightPane& GetRight() const { return m_right; }

    bool OnResize(int width, int height) override;
    // The clean-up tick.
    void OnMessage(int id, void* data) override;

private:
    int Width() const { return static_cast<int>(m_width.FinalValue()); }
    void StartTick();

    ClsLeftRightPane m_left;
    ClsLeftRightPane m_right;
    bool m_right_shown = false;
    ClsTimer m_timer;
};
