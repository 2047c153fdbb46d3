// The sign-in and registration form (see userLoginView.h).
#include "userLoginView.h"

#include "coreControl.h"
#include "dataManager.h"
#include "database.h"
#include "draw/drawItems.h"
#include "jsonParser.h"
#include "session.h"
#include "settings.h"
#include "user.h"
#include "viewHandles.h"
#include "view/platform.h"
#include "widgets/messageView.h"

#include <cstdlib>
#include <cstring>
#include <utility>

ClsPointer<ClsUserLoginView> ClsUserLoginView::s_pSingleton;
// Asked in Init, on the create-account button and in ShowFailure; where it says yes, registration
// and help go to the web page.
bool (*ClsUserLoginView::s_storeOpens)() = [] { return canOpenStore(); };

namespace {

// A margin of 20 on both sides of 310 gives the form width of 350. The two buttons share the same
// span: 20 + 152, a gap of 6, then 178 + 152 = 330.
constexpr int s_left = 20;
constexpr int s_width = 310;
constexpr int s_field_height = 40;
constexpr int s_form_width = 350;


// The cast turns a member of this class into one of the base view, so the result may only be
// called on a ClsUserLoginView; it is paired with GetThis() throughout.
ClsViewCallback ButtonCallback()
{
    return static_cast<ClsViewCallback>(&ClsUserLoginView::OnButton);
}

// page has to begin with its slash, as nothing is put between it and the host.
ClsString MainPage(const char* page)
{
    return ClsString("https://") + g_host + page;
}

bool HasLineBreak(const ClsString& text)
{
    return strpbrk(text, "\r\n") != nullptr;
}

float MainHue()
{
    float hue = 0, saturation = 0, brightness = 0;
    ClsView::s_main_colour.getHSB(hue, saturation, brightness);
    return hue;
}

} // namespace

ClsUserLoginView* ClsUserLoginView::GetSingleton()
{
    if (!s_pSingleton) {
        s_pSingleton = ClsPointer<ClsUserLoginView>(new ClsUserLoginView());
        // The form needs a handle to itself for GetThis(), which its callbacks pass on. That can
        // be set only when the pointer exists, hence not in the constructor.
        s_pSingleton->SetThis(s_pSingleton);
    }
    return s_pSingleton.GetData();
}

void ClsUserLoginView::Free()
{
    s_pSingleton = ClsPointer<ClsUserLoginView>();
}

ClsUserLoginView::ClsUserLoginView()
{
    m_socket.SetTarget(this, nullptr);
}

// The target is dropped before closing, so that the closing cannot report to a form that is being
// destroyed.
ClsUserLoginView::~ClsUserLoginView()
{
    m_socket.SetTarget(nullptr, nullptr);
    m_socket.Close3();
}

// Puts the view at the running height m_y, which the caller advances. Init runs again on each
// switch of the form, so a view that is already a child is only moved.
void ClsUserLoginView::Place(ClsView& view, int x, int width)
{
    if (view.GetParent().IsNull())
        AddChild(MemberHandle<ClsView>(view));
    view.SetPosition(x, m_y);
    view.SetSize(width, s_field_height);
}

// Does nothing for a view that is not shown, so callers need not check.
void ClsUserLoginView::Remove(ClsView& view)
{
    if (!view.GetParent().IsNull())
        RemoveChild(MemberHandle<ClsView>(view));
}

// Hint and password mode are set only while the field has no parent: at its first showing and
// again after Remove.
void ClsUserLoginView::PlaceField(ClsEditView& field, const char* hint, bool password)
{
    if (field.GetParent().IsNull()) {
        field.Init();
        field.SetHint(hint);
        field.SetPassword(password);
    }
    Place(field, s_left, s_width);
}

// Lays the form out from top to bottom with m_y as the running height, and can be called again to
// switch between sign-in and registration. Where the store page can be opened, a registration goes
// there and this form shows the sign-in instead.
bool ClsUserLoginView::Init(bool registration)
{
    if (registration && s_storeOpens()) {
        ClsMessageView::OpenWebPage(MainPage("/register"));
        registration = false;
    }
    m_register = registration;
    m_y = 20;
    if (m_logo.GetParent().IsNull()) {
        m_logo.Init(true);
        AddChild(MemberHandle<ClsView>(m_logo));
    }
    // 135 + 80 + 135 fills the form width of 350, so the logo is centred.
    m_logo.SetPosition(135, m_y);
    m_logo.SetSize(80, 80);
    m_y += 100;
    if (!m_font.IsInitialized())
        m_font.Init(g_directoryResource + s_font_name, 16);
    m_title = registration ? "Create a Velmora account:" : "Log into your Velmora account:";
    // Room for the title, which is no child view: OnDraw paints it at a fixed height of 120, the
    // value of m_y before this step. A change to the logo's height has to be made there too.
    m_y += 36;

    if (registration) {
        PlaceField(m_name, "Name", false);
        // The SetNext calls form the focus order: name, email, password, repeated password, OK,
        // cancel, create account, leaving out what is not shown.
        m_name.SetNext(MemberHandle<ClsFocusView>(m_email));
        m_y += 46;
    } else {
        Remove(m_name);
    }
    PlaceField(m_email, "Email", false);
    // The form is a singleton, so text from an earlier use would still be in the field.
    m_email.SetText(ClsString());
    m_email.SetNext(MemberHandle<ClsFocusView>(m_password));
    (registration ? m_name : m_email).SetFocus();
    m_y += registration ? 60 : 46;
    PlaceField(m_password, "Password", true);
    m_password.SetText(ClsString());
    m_y += s_field_height;
    if (registration) {
        m_password.SetNext(MemberHandle<ClsFocusView>(m_passwordAgain));
        m_y += 6;
        PlaceField(m_passwordAgain, "Re-enter Password", true);
        m_passwordAgain.SetText(ClsString());
        m_passwordAgain.SetNext(MemberHandle<ClsFocusView>(m_ok));
        m_y += s_field_height;
    } else {
        Remove(m_passwordAgain);
        // A registration shown before had linked the password to the second password field, which
        // has just been removed.
        m_password.SetNext(MemberHandle<ClsFocusView>(m_ok));
    }

    m_y += 20;
    const float hue = MainHue();
    if (m_ok.GetParent().IsNull()) {
        m_ok.Init();
        m_ok.SetColour(ClsColour(hue, 0.7f, 1.0f));
        m_ok.SetNext(MemberHandle<ClsFocusView>(m_cancel));
    }
    m_ok.SetTitle(registration ? "Register" : "Login");
    // Set at each Init, unlike the cancel button's, because OnButton takes it away while an
    // attempt runs.
    m_ok.SetCallback(GetThis(), ButtonCallback());
    Place(m_ok, s_left, 152);
    if (m_cancel.GetParent().IsNull()) {
        m_cancel.Init();
        m_cancel.SetTextColour(ClsColour(hue, 0.5f, 0.8f));
        m_cancel.SetColour(ClsColour(hue, 0.0f, 0.0f));
        m_cancel.SetTitle("Cancel");
        m_cancel.SetCallback(GetThis(), ButtonCallback());
    }
    Place(m_cancel, 178, 152);
    // For a sign-in the email is at 156, the password at 202 and the buttons at 262, which makes
    // 302 here. With the create-account button at 342 the form ends at 402, without it at 322.
    m_y += s_field_height;

    double allowRegister = 0;
    ClsSettings::GetSingleton()->Get("allowRegister", allowRegister);
    // The button is shown only on the sign-in form and only when the setting is not 0. A press on
    // it therefore leads from sign-in to registration, never back.
    if (registration || allowRegister == 0) {
        Remove(m_createAccount);
    } else {
        m_cancel.SetNext(MemberHandle<ClsFocusView>(m_createAccount));
        m_y += s_field_height;
        if (m_createAccount.GetParent().IsNull())
            m_createAccount.Init();
        m_createAccount.SetColour(ClsColour(hue, 0.0f, 0.5f));
        m_createAccount.SetTitle("Create a Velmora account.");
        m_createAccount.SetCallback(GetThis(), ButtonCallback());
        Place(m_createAccount, s_left, s_width);
        m_y += s_field_height;
    }

    m_y += 20;
    // A width of 0 marks a spinner not set up yet. Its parent cannot tell, as it is a child only
    // while an attempt runs.
    if (m_spinner.GetWidth().FinalValue() == 0) {
        m_spinner.Init();
        m_spinner.SetSize(s_form_width, m_y);
    }
    SetSize(s_form_width, m_y);
    return true;
}

bool ClsUserLoginView::SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback done, ClsViewCallback cancel)
{
    m_target = target;
    m_onDone = done;
    m_onCancel = cancel;
    return true;
}

// Checks the fields one by one and stops at the first fault, with the focus on the field to
// correct.
bool ClsUserLoginView::Validate()
{
    auto refuse = [](const char* text, ClsEditView& field) {
        ClsMessageView::Show("Error", "%s", text);
        field.SetFocus();
        return false;
    };
    if (m_register && m_name.GetText().IsEmpty())
        return refuse("Please enter name.", m_name);
    const ClsString email = m_email.GetText();
    if (email.IsEmpty())
        return refuse("Please enter email address.", m_email);
    // The address travels as typed in a header, where a line break would end the head.
    if (HasLineBreak(email))
        return refuse("Please enter a valid email address.", m_email);
    // The password needs no check for line breaks, as it is percent-encoded before it is sent.
    if (m_password.GetText().IsEmpty())
        return refuse("Password cannot be blank.", m_password);
    if (m_register && m_password.GetText() != m_passwordAgain.GetText())
        return refuse("Passwords do not match.", m_password);
    return true;
}

bool ClsUserLoginView::OnButton(ClsPointer<ClsView> sender)
{
    ClsView* pressed = sender.GetData();
    if (pressed == &m_ok) {
        // Without its callback a second press cannot start a second attempt. Each way out gives it
        // back: the branches here, Rearm or Done.
        m_ok.SetCallback(GetThis(), nullptr);
        if (!Validate()) {
            m_ok.SetCallback(GetThis(), ButtonCallback());
            return true;
        }
        // When Open fails there is no connection to give up, so only the button is restored; after
        // a failed Connect, Rearm closes the socket as well.
        if (!m_socket.Open(true, true)) {
            ClsMessageView::Show("Error", "%s", "Cannot open connection to Song Store");
            m_ok.SetCallback(GetThis(), ButtonCallback());
        } else if (!m_socket.Connect(g_host, true)) {
            ClsMessageView::Show("Error", "%s", "Cannot create connection to Song Store");
            Rearm();
        } else {
            // From here the attempt goes on in OnConnect; the spinner stays until Rearm or Done
            // removes it.
            m_spinner.SetPosition(0, 0);
            if (m_spinner.GetParent().IsNull())
                AddChild(MemberHandle<ClsView>(m_spinner));
            SetChanged(true);
        }
    } else if (pressed == &m_cancel) {
        // A sign-in still under way would otherwise complete behind the closed form.
        if (std::exchange(m_bHeld, false))
            ClsDataManager::GetSingleton()->ForgetHeldSignIn();
        // Closes a connection still in use and readies the form before the owner hears of the
        // cancel.
        Rearm();
        Call(m_onCancel);
    } else if (pressed == &m_createAccount) {
        if (s_storeOpens())
            ClsMessageView::OpenWebPage(MainPage("/register"));
        else
            Init(!m_register);
    }
    return true;
}

// The owner's callback is optional; without a target or a callback nothing happens.
void ClsUserLoginView::Call(ClsViewCallback callback)
{
    if (m_target && callback != nullptr)
        (m_target.GetData()->*callback)(GetThis());
}

// Ends an attempt that failed or was cancelled and makes the form usable again. The socket may be
// closed already, for instance after a held sign-in, hence the test.
void ClsUserLoginView::Rearm()
{
    Remove(m_spinner);
    if (m_socket.IsOpen())
        m_socket.Close3();
    m_ok.SetCallback(GetThis(), ButtonCallback());
    SetChanged(true);
}

// Replaces the whole request, so that nothing of a registration sent before stays in it. The
// credentials travel as headers, which is why the request is sent without a body.
bool ClsUserLoginView::BuildSignIn()
{
    m_request = ClsHttpRequest();
    m_request.method = "POST";
    m_request.host = g_host;
    m_request.path = "/sessions/";
    ClsString client;
    client.Format("%ld", ClsDatabase::GetSingleton()->GetClientId());
    return m_request.setHeader("email", m_email.GetText()) &&
           m_request.setHeader("password", encodeURIComponent(m_password.GetText())) &&
           m_request.setHeader("client", client);
}

bool ClsUserLoginView::BuildRegistration()
{
    m_request = ClsHttpRequest();
    m_request.method = "POST";
    m_request.host = g_host;
    // OnReceivedResponse compares with this very path to tell a registration's answer from a
    // sign-in's, so both have to change together.
    m_request.path = "/users/";
    m_request.setHeader("Content-Type", "application/json");
    return true;
}

void ClsUserLoginView::OnConnect(void*, int code)
{
    // If a session exists already, the attempt is dropped without a message; only a failed
    // connection is reported.
    if (code != 0 || ClsSession::GetCurrentSession()->m_id != 0) {
        if (code != 0)
            ClsMessageView::Show("Error", "%s", "Connection to Velmora server failed");
        Rearm();
        return;
    }
    unsigned char* body = nullptr;
    unsigned long length = 0;
    if (m_register) {
        ClsUser user;
        user.name = m_name.GetText();
        user.email = m_email.GetText();
        // Encoded as in BuildSignIn, so that the account gets the password in the same form in
        // which the sign-in sends it.
        user.password = encodeURIComponent(m_password.GetText());
        ClsJson json;
        ClsJsonPrinter printer;
        ClsString text;
        if (BuildRegistration() && user.ToJson(json) && printer.Print(json, text, false)) {
            length = text.Length();
            // Holds the text without a terminating zero. The buffer is freed below only when the
            // request was not sent.
            body = static_cast<unsigned char*>(malloc(length));
            if (body != nullptr)
                memcpy(body, static_cast<const char*>(text), length);
        }
    } else {
        BuildSignIn();
    }
    // A null body on registration stands for any failure above: building the request, making the
    // JSON or getting memory. A sign-in has no body, and free accepts null.
    if ((m_register && body == nullptr) || !m_socket.SendRequest(m_request, body, length)) {
        free(body);
        ClsMessageView::Show("Error", "%s", "Connection to Velmora server failed");
        Rearm();
        return;
    }
    // The answer comes in OnReceivedResponse (or its failure does).
    m_socket.ReceiveResponse(nullptr, nullptr, nullptr);
}

void ClsUserLoginView::OnReceivedResponse(void*, bool ok, ClsHttpResponse* response, unsigned char* body,
                                          unsigned long length, bool&)
{
    const ClsString text(body != nullptr ? reinterpret_cast<const char*>(body) : "", body != nullptr ? length : 0);
    ClsJson json;
    ClsJsonParser parser;
    ClsString error;
    // The unsigned subtraction tests for 200 to 299 in one step: 204 gives 4 and passes, 302 gives
    // 102, and 199 wraps to a huge number. An answer in that range which is not JSON fails as
    // well.
    if (!ok || response == nullptr || static_cast<unsigned>(response->status) - 200U > 99U ||
        !parser.Parse(text, json, error)) {
        ShowFailure(text);
        return;
    }
    // BuildSignIn changes the path, so the next answer passes this branch and is read as a
    // session.
    if (m_request.path == "/users/") {
        // The account exists: the sign-in follows on the same connection.
        if (BuildSignIn() && m_socket.SendRequest(m_request, nullptr, 0)) {
            m_socket.ReceiveResponse(nullptr, nullptr, nullptr);
            return;
        }
        ShowFailure(text);
        return;
    }
    // The session may come as an object or as the first element of an array. An empty array leaves
    // no record and ends in ShowFailure.
    const ClsJson* record = &json;
    if (json.GetType() == ClsJson::eArray)
        record = json.GetCount() > 0 ? &json[0] : nullptr;
    ClsSession session;
    // A session without its user or its cookie signs nobody in; stored, it would pass for a sign-in.
    const bool readable = record != nullptr && record->GetType() == ClsJson::eObject && session.FromJson(*record) &&
                          session.idUser != 0 && !session.value.IsEmpty();
    const ClsDataManager::eSignIn outcome =
        readable ? ClsDataManager::GetSingleton()->SignIn(session) : ClsDataManager::eSignIn::eFailed;
    if (outcome == ClsDataManager::eSignIn::eFailed) {
        ShowFailure(text);
        return;
    }
    if (m_socket.IsConnected())
        m_socket.Close(ClsSocketHttp::s_close_timeout);
    else
        m_socket.Close3();
    // Held until this installation is registered: the spinner stays, and OnDataChange tells the outcome.
    m_bHeld = outcome == ClsDataManager::eSignIn::eHeld && ClsDataManager::GetSingleton()->IsSignInHeld();
    // A hold that has ended by now must not be waited for, which is why IsSignInHeld is asked
    // besides the outcome.
    if (!m_bHeld)
        Done();
}

// Also runs for data changes that have nothing to do with the form, so it acts only when it waits
// for a held sign-in and that hold is over.
void ClsUserLoginView::OnDataChange()
{
    if (!m_bHeld || ClsDataManager::GetSingleton()->IsSignInHeld())
        return;
    // Cleared first, so that a further data change during Done or Rearm does not finish the
    // sign-in twice.
    m_bHeld = false;
    // A registration that failed has shown its own message.
    if (ClsSession::GetCurrentSession()->idUser != 0)
        Done();
    else
        Rearm();
}

// Leaves the form ready for its next use and calls the owner last, since the owner may close the
// form in that call.
void ClsUserLoginView::Done()
{
    Remove(m_spinner);
    m_ok.SetCallback(GetThis(), ButtonCallback());
    SetChanged(true);
    Call(m_onDone);
}

void ClsUserLoginView::ShowFailure(const ClsString& body)
{
    Rearm();
    ClsString quoted;
    // Doubles each line break, so "a\nb" is shown with an empty line between a and b.
    for (const char* c = body; *c != 0; c++)
        quoted += *c == '\n' ? ClsString("\n\n") : ClsString(c, 1);
    ClsString text(m_register ? "Register failed; '" : "Login failed; '");
    // The server's words are put in, never used as a format.
    text += quoted;
    text += "'.";
    // Asked once, so that the invitation to click and the address set below go together.
    const bool store = s_storeOpens();
    if (store)
        text += "\n\nClick here for more information...";
    ClsMessageView::ShowText("Velmora Store.", text);
    if (store)
        ClsMessageView::SetUrl(MainPage(m_register ? "/register" : "/account"));
}

bool ClsUserLoginView::OnDraw(ClsViewDraw& item)
{
    // Takes the size the form ends up with, even while a change of size is still running.
    const int w = static_cast<int>(m_width.FinalValue()), h = static_cast<int>(m_height.FinalValue());
    item.Add(new ClsRectDraw(ClsAnimatedValue(0, 0), 0, ClsAnimatedValue(w, 0), h, s_modal_background_colour,
                             ClsAnimatedValue(255, 0)));
    // Added after the background so that it lies on top; 20 is the left margin of the fields and
    // 120 the gap Init leaves below the logo.
    item.Add(new ClsFontWrappedDraw(m_font, m_title, 20, 120, s_main_colour, ClsAnimatedValue(255, 0), 0, s_width, 0));
    return false;
}
