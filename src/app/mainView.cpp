// The main window's root view as the application control sees it (see mainView.h).
#include "mainView.h"

ClsPointer<ClsMainView> ClsMainView::s_pMain;

ClsMainView::~ClsMainView()
{
    if (s_pMain.GetData() == this)
        s_pMain.Detach();
}

void ClsMainView::AttachMain()
{
    if (s_pMain.IsNull())
        s_pMain.Attach(this);
}
