// ClsFocusView: the base of focusable widgets (buttons, edit fields). The focused view is the keyboard
// manager's responder; Tab and Shift+Tab move the focus along a chain of focus views linked by SetNext.
// The focus and the chain links are uncounted handles: they never keep a view alive, and a view that goes
// away gives up the focus and closes the gap it leaves in its chain. Application thread only.
#pragma once

#include "view/keyboardManager.h"
#include "view/view.h"

class ClsFocusView : public ClsView, public ClsKeyboardTarget {
public:
    ClsFocusView() = default;
    // Gives up the focus without OnLoseFocus and joins its previous and next views to each other.
    ~ClsFocusView() override;

    // A focus view takes the focus when it is clicked.
    bool IsClickable(int x, int y) override;
    bool OnClick(int x, int y) override;

    virtual bool OnGetFocus() { return true; }
    virtual bool OnLoseFocus() { return true; }

    // Text is not taken; edit commands are swallowed; Tab and Shift+Tab move the focus along the chain and
    // are taken even at a view without neighbours; other keys are not taken.
    bool OnString(const ClsString& text) override;
    bool OnKey(eKey key, bool shift, bool control) override;
    bool OnCommand(eCommand command, ClsString& text) override;

    // Moves the focus here: the view that had it gets OnLoseFocus and stops being a responder, this view
    // becomes one and gets OnGetFocus; both are marked changed. Nothing when this view has the focus. True.
    bool SetFocus();
    bool HasFocus() const { return s_pFocus.GetData() == this; }
    // Takes the focus from the view that has it (OnLoseFocus, marked changed); false when none had it.
    static bool ClearFocus();

    // Links next after this view in the Tab chain. False, changing nothing, when that would close a loop:
    // next is this view, this view follows next, or next comes before this view. A view that was linked
    // before next loses that link, and the old next view of this one starts a chain of its own.
    bool SetNext(const ClsPointer<ClsFocusView>& next);
    ClsPointer<ClsFocusView> GetNext() const { return m_pNext; }
    ClsPointer<ClsFocusView> GetPrev() const { return m_pPrev; }

    // The view that has the keyboard focus, or none.
    static ClsPointer<ClsFocusView> s_pFocus;

private:
    // Points handle at this view, uncounted, with the counter of the pointer that owns it.
    void PointAtThis(ClsPointer<ClsFocusView>& handle);
    // Whether target is met following link (m_pNext or m_pPrev) from this view, itself not included.
    bool Reaches(const ClsFocusView* target, ClsPointer<ClsFocusView> ClsFocusView::*link) const;
    // The first (last) view of the chain, following m_pPrev (m_pNext) from this one.
    ClsFocusView* First();
    ClsFocusView* Last();

    ClsPointer<ClsFocusView> m_pNext;
    ClsPointer<ClsFocusView> m_pPrev;
};
