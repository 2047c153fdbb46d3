// The welcome pane (see emptyView.h).
#include "emptyView.h"

#include "draw/drawItems.h"
#include "playingListView.h"
#include "resourceFolder.h"
#include "session.h"
#include "settings.h"
#include "view/platform.h"
#include "viewHandles.h"

// Builds a centred logo with sign-up and log-in buttons under it, depending on whether the current
// session has a user. A button press asks the host for the sign-in form and passes OnDone along;
// OnDone closes the form and calls OnDataChange, which runs Init, OnResize and a repaint in that
// order. Whether a child view has a parent is the record of what is on the pane: Init reads it to
// avoid adding a view twice, and OnResize reads it to place the buttons.
bool ClsEmptyView::IsSignedIn()
{
    return ClsSession::GetCurrentSession()->idUser != 0;
}

// Either a nonzero setting or a store that can be opened is enough. When neither holds, Init
// leaves the sign-up button out.
bool ClsEmptyView::CanRegister()
{
    double allow = 0;
    ClsSettings::GetSingleton()->Get("allowRegister", allow);
    return allow != 0 || canOpenStore();
}

// Can run repeatedly: views already attached are left as they are, and both buttons are taken off
// once a user is signed in.
bool ClsEmptyView::Init()
{
    if (!m_font.Init(FindResourceFolder() + s_font_name, 16))
        return false;
    m_logo.Init(true);
    if (m_logo.GetParent().IsNull())
        AddChild(MemberHandle<ClsView>(m_logo));
    if (IsSignedIn()) {
        RemoveChild(MemberHandle<ClsView>(m_signUp));
        RemoveChild(MemberHandle<ClsView>(m_logIn));
        return true;
    }
    if (m_signUp.GetParent().IsNull() && CanRegister()) {
        m_signUp.Init();
        m_signUp.SetColour(s_main_colour);
        m_signUp.SetTitle("Sign Up");
        m_signUp.SetCallback(GetThis(), Callback(&ClsEmptyView::OnRegister));
        AddChild(MemberHandle<ClsView>(m_signUp));
    }
    if (m_logIn.GetParent().IsNull()) {
        float hue = 0, saturation = 0, brightness = 0;
        s_main_colour.getHSB(hue, saturation, brightness);
        m_logIn.Init();
        // Only the hue of the main colour is used. Saturation 0 at full brightness is white
        // whatever the hue, so the button is white with tinted text.
        m_logIn.SetTextColour(ClsColour(hue, 0.5f, 0.8f));
        m_logIn.SetColour(ClsColour(hue, 0.0f, 1.0f));
        m_logIn.SetTitle("Log In");
        m_logIn.SetCallback(GetThis(), Callback(&ClsEmptyView::OnLogin));
        AddChild(MemberHandle<ClsView>(m_logIn));
    }
    return true;
}

bool ClsEmptyView::Free()
{
    m_font.Free();
    return true;
}

bool ClsEmptyView::OnResize(int width, int height)
{
    const bool signedIn = IsSignedIn();
    // 350 is the height of the whole block: the lower button starts at 310 and is 40 high. In a
    // pane 600 high the top is (600 - 350) / 2 = 125, so the buttons lie at 375 and 435.
    const int top = (height - (signedIn ? s_logo_size : 350)) / 2;
    m_logo.SetPosition((width - s_logo_size) / 2, top);
    m_logo.SetSize(s_logo_size, s_logo_size);
    if (signedIn)
        return false;
    const int x = (width - s_button_width) / 2;
    const bool registration = !m_signUp.GetParent().IsNull();
    if (registration) {
        m_signUp.SetPosition(x, top + 250);
        m_signUp.SetSize(s_button_width, s_button_height);
    }
    // Without a sign-up button, log-in moves up into its place.
    m_logIn.SetPosition(x, top + (registration ? 310 : 250));
    m_logIn.SetSize(s_button_width, s_button_height);
    return false;
}

bool ClsEmptyView::OnDraw(ClsViewDraw& item)
{
    const int w = static_cast<int>(m_width.FinalValue()), h = static_cast<int>(m_height.FinalValue());
    item.Add(new ClsRectDraw(ClsAnimatedValue(0, 0), 0, ClsAnimatedValue(w, 0), h, s_background_colour,
                             ClsAnimatedValue(255, 0)));
    return false;
}

bool ClsEmptyView::OnRegister(ClsPointer<ClsView>)
{
    if (m_pHost != nullptr)
        m_pHost->ShowSignIn(true, GetThis(), Callback(&ClsEmptyView::OnDone));
    return true;
}

bool ClsEmptyView::OnLogin(ClsPointer<ClsView>)
{
    if (m_pHost != nullptr)
        m_pHost->ShowSignIn(false, GetThis(), Callback(&ClsEmptyView::OnDone));
    return true;
}

bool ClsEmptyView::OnDone(ClsPointer<ClsView> sender)
{
    // The form is popped through its parent; a sender that is null or already detached leaves only
    // the rebuild to do.
    if (!sender.IsNull() && !sender->GetParent().IsNull())
        sender->GetParent()->PopModal();
    OnDataChange();
    return true;
}

void ClsEmptyView::OnDataChange()
{
    Init();
    // Init may just have added buttons that have no position yet, so the layout follows it
    // directly.
    OnResize(static_cast<int>(m_width.FinalValue()), static_cast<int>(m_height.FinalValue()));
    SetChanged(true);
}
