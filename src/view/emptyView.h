// ClsEmptyView: the welcome pane the playing panel shows while its queue is empty: the product's logo and,
// while nobody is signed in (the current session has no user), "Log In" and "Sign Up". Init builds or updates
// it; OnDataChange rebuilds it after a sign-in or sign-out (the data manager will call it; until it exists the
// sign-in form's done callback does). Application thread only.
#pragma once

#include "draw/font.h"
#include "logoView.h"
#include "view/view.h"
#include "widgets/buttonView.h"

class ClsPlayingPanelHost;

class ClsEmptyView : public ClsView {
public:
    static constexpr int s_logo_size = 150;
    static constexpr int s_button_width = 200;
    static constexpr int s_button_height = 40;

    ClsEmptyView() = default;
    ~ClsEmptyView() override { Free(); }

    // Where Log In and Sign Up open the sign-in form; none opens nothing.
    void SetHost(ClsPlayingPanelHost* host) { m_pHost = host; }
    // False, building nothing, when the interface font cannot be loaded.
    bool Init();
    bool Free();

    // The buttons' callbacks: the sign-in form for registration or for signing in.
    bool OnRegister(ClsPointer<ClsView> sender);
    bool OnLogin(ClsPointer<ClsView> sender);
    // The sign-in form's done and cancel callback: pops the form, then rebuilds.
    bool OnDone(ClsPointer<ClsView> sender);
    void OnDataChange();

    static bool IsSignedIn();
    static bool CanRegister();

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

    ClsLogoView m_logo;
    ClsButtonView m_signUp;
    ClsButtonView m_logIn;

private:
    ClsDisplayFont m_font;
    ClsPlayingPanelHost* m_pHost = nullptr;
};
