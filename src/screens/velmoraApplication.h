// ClsVelmoraApplication: the application object with its main window, which is what the shell, the tests and
// the start-up benchmark make. The application control (ClsCoreControl) sees the main window only as a
// ClsMainView; this class owns the screens' root view and hands it down, and frees the sign-in form, a
// screen of its own, on exit. Main thread.
#pragma once

#include "coreControl.h"
#include "internalView.h"
#include "userLoginView.h"

class ClsVelmoraApplication : public ClsCoreControl {
public:
    // The base keeps a reference to the main view, which is constructed after it and not used before
    // OnInit.
    ClsVelmoraApplication() : ClsCoreControl(m_internalView) {}

    // The sign-in form goes first, while the services it uses are still there.
    bool OnExit() override
    {
        ClsUserLoginView::Free();
        return ClsCoreControl::OnExit();
    }

    ClsInternalView m_internalView;
};
