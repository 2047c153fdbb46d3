// Focus and the Tab chain (see focusView.h).
#include "view/focusView.h"

ClsPointer<ClsFocusView> ClsFocusView::s_pFocus;

ClsFocusView::~ClsFocusView()
{
    // A view is a responder while it has the focus, and also between SetFocus registering it and taking the
    // focus, when losing the focus elsewhere may drop it. After the application's exit the manager is gone,
    // and no new one is made just to forget this view.
    if (ClsKeyboardManager* manager = ClsKeyboardManager::GetExisting())
        manager->RemoveResponder(this, true);
    if (HasFocus())
        s_pFocus.Detach();
    if (m_pNext)
        ClsSetHandle(m_pNext->m_pPrev, m_pPrev);
    if (m_pPrev)
        ClsSetHandle(m_pPrev->m_pNext, m_pNext);
    m_pNext.Detach();
    m_pPrev.Detach();
}

void ClsFocusView::PointAtThis(ClsPointer<ClsFocusView>& handle)
{
    handle.Detach();
    handle.Attach(this, GetThis().GetCounter());
}

bool ClsFocusView::IsClickable(int, int) { return true; }

bool ClsFocusView::OnClick(int, int)
{
    SetFocus();
    return true;
}

bool ClsFocusView::OnString(const ClsString&) { return false; }

bool ClsFocusView::OnCommand(eCommand, ClsString&) { return true; }

bool ClsFocusView::SetFocus()
{
    if (HasFocus())
        return true;
    // Both views (or their owners) are counted across the handlers: the change the previous view reports as
    // it loses the focus may rebuild the screen that holds both, as a settings table does.
    ClsPointer<ClsView> self = Keep();
    ClsKeyboardManager* manager = ClsKeyboardManager::GetSingleton();
    manager->AddResponder(this, true);
    if (ClsFocusView* previous = s_pFocus.GetData()) {
        ClsPointer<ClsView> kept = previous->Keep();
        previous->OnLoseFocus();
        previous->SetChanged(true);
        manager->RemoveResponder(previous, true);
    }
    PointAtThis(s_pFocus);
    OnGetFocus();
    SetChanged(true);
    return true;
}

bool ClsFocusView::ClearFocus()
{
    ClsFocusView* focus = s_pFocus.GetData();
    if (focus == nullptr)
        return false;
    // The change the view reports as it loses the focus may drop it or its owner.
    ClsPointer<ClsView> kept = focus->Keep();
    focus->OnLoseFocus();
    ClsKeyboardManager::GetSingleton()->RemoveResponder(focus, true);
    focus->SetChanged(true);
    s_pFocus.Detach();
    return true;
}

bool ClsFocusView::Reaches(const ClsFocusView* target, ClsPointer<ClsFocusView> ClsFocusView::*link) const
{
    for (const ClsFocusView* view = (this->*link).GetData(); view != nullptr; view = (view->*link).GetData()) {
        if (view == target)
            return true;
    }
    return false;
}

ClsFocusView* ClsFocusView::First()
{
    ClsFocusView* view = this;
    while (view->m_pPrev)
        view = view->m_pPrev.GetData();
    return view;
}

ClsFocusView* ClsFocusView::Last()
{
    ClsFocusView* view = this;
    while (view->m_pNext)
        view = view->m_pNext.GetData();
    return view;
}

bool ClsFocusView::SetNext(const ClsPointer<ClsFocusView>& next)
{
    ClsFocusView* view = next.GetData();
    if (view == nullptr || view == this || view->Reaches(this, &ClsFocusView::m_pNext)
        || Reaches(view, &ClsFocusView::m_pPrev))
        return false;
    // A view has one view before it: the one that linked next earlier lets go of it, or its link would
    // outlive next, whose destructor mends only the links of its own neighbours.
    ClsFocusView* before = view->m_pPrev.GetData();
    if (before != nullptr && before != this && before->m_pNext.GetData() == view)
        before->m_pNext.Detach();
    // The old next view is cut off and starts a chain of its own. A link back to this view's previous one
    // would not be mirrored by that view's next link, so its destructor would leave it dangling.
    if (m_pNext)
        m_pNext->m_pPrev.Detach();
    ClsSetHandle(m_pNext, next);
    PointAtThis(view->m_pPrev);
    return true;
}

bool ClsFocusView::OnKey(eKey key, bool shift, bool)
{
    if (key != eKeyTab)
        return false;
    ClsFocusView* target = shift ? (m_pPrev ? m_pPrev.GetData() : Last()) : (m_pNext ? m_pNext.GetData() : First());
    if (target != this)
        target->SetFocus();
    return true;
}
