// The view's handle and change flag (see view.h).
#include "view/view.h"

ClsView::ClsView() { m_this.Attach(this); }

ClsView::~ClsView() { m_this.Detach(); }

void ClsView::SetThis(const ClsPointer<ClsView>& self) { ClsSetHandle(m_this, self); }

void ClsView::SetChanged(bool changed)
{
    if (!changed) {
        m_changed = false;
        return;
    }
    if (m_changed)
        return;
    m_changed = true;
    OnChange();
}
