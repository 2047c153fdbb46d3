// ClsUserLoginView: the one sign-in form, shown as a sheet over the main window, which becomes the
// registration form where the store's web pages cannot be opened. It speaks to the main server on a TLS
// connection of its own (the data manager's queue may be busy with a long synchronisation): POST
// "/sessions/" with the e-mail, the percent-encoded password and this installation's client id as headers,
// or POST "/users/" followed by that sign-in on the same connection. The session it gets back goes to the
// data manager, then the opener hears of it through its done callback; a sign-in the data manager holds
// until this installation is registered keeps the form waiting for that outcome. Application thread only.
#pragma once

#include "dataManager.h"
#include "logoView.h"
#include "socketHttp.h"
#include "view/view.h"
#include "widgets/buttonView.h"
#include "widgets/editView.h"
#include "widgets/spinnerView.h"

class ClsUserLoginView : public ClsView, public ClsSocketHttpTarget, public ClsDataManagerTarget {
public:
    static ClsPointer<ClsUserLoginView> s_pSingleton;
    // Whether the store's web pages open in the browser; canOpenStore() unless a test replaces it.
    static bool (*s_storeOpens)();

    // The form, made on first use; Free releases it (the application's exit).
    static ClsUserLoginView* GetSingleton();
    static void Free();
    ~ClsUserLoginView() override;

    // Lays the form out for registration or sign-in, emptying the e-mail and password fields (the name
    // stays). Registration asked for where the web page opens opens "/register" and lays out the sign-in.
    bool Init(bool registration);
    // The view told when the sign-in is done (done) or the form cancelled (cancel); the callbacks pop it.
    bool SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback done, ClsViewCallback cancel);
    // OK, Cancel and "Create a Velmora account.".
    bool OnButton(ClsPointer<ClsView> sender);
    // The fields can be sent; otherwise shows why under "Error", focuses the field and answers false.
    bool Validate();
    bool IsRegistration() const { return m_register; }
    bool IsSending() const { return m_socket.IsOpen() || m_bHeld; }

    bool OnDraw(ClsViewDraw& item) override;
    void OnConnect(void* context, int code) override;
    void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                            unsigned long length, bool& freeBody) override;
    // Ends the wait for a held sign-in once the data manager has settled it.
    void OnDataChange() override;

    ClsEditView m_name;
    ClsEditView m_email;
    ClsEditView m_password;
    ClsEditView m_passwordAgain;
    ClsButtonView m_ok;
    ClsButtonView m_cancel;
    ClsButtonView m_createAccount;

private:
    ClsUserLoginView();

    // Places an edit field (added when it is no child yet) at the running height.
    void PlaceField(ClsEditView& field, const char* hint, bool password);
    void Place(ClsView& view, int x, int width);
    void Remove(ClsView& view);
    // The sign-in request of the fields; false when a header would not be safe to send.
    bool BuildSignIn();
    bool BuildRegistration();
    // Back to idle after a failure: spinner gone, connection closed, OK armed again.
    void Rearm();
    // Signed in: spinner gone, connection closed, OK armed for the next opening, the opener told.
    void Done();
    void ShowFailure(const ClsString& body);
    void SignedIn(const ClsString& body);
    void Call(ClsViewCallback callback);

    bool m_register = false;
    int m_y = 0;
    ClsString m_title;
    ClsLogoView m_logo;
    ClsDisplayFont m_font;
    ClsPointer<ClsView> m_target;
    ClsViewCallback m_onDone = nullptr;
    ClsViewCallback m_onCancel = nullptr;
    ClsSocketHttp m_socket;
    ClsHttpRequest m_request;
    ClsSpinnerView m_spinner;
    bool m_bHeld = false;   // the data manager holds the sign-in until the installation is registered
};
