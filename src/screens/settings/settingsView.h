// ClsSettingsView: the Settings tab's first screen, five sections (Account, Data, Play, Help, App). From it
// the user signs in or out, refreshes all data, chooses whether missing songs download by themselves, opens
// the display and audio pages and the help pages, and sends diagnostics (the log and a copy of the database
// from which the session's cookie value has been removed, so the upload can never sign anyone in). The
// sign-out and the uploads run on the application loop's socket poll behind a spinner that always ends:
// every exchange step has the socket's time-out and every outcome removes it. Application thread only.
#pragma once

#include "dataManager.h"
#include "emailFileUpload.h"
#include "socketHttp.h"
#include "widgets/spinnerView.h"
#include "widgets/tableView.h"

class ClsSettingsView : public ClsTableView, public ClsDataManagerTarget, public ClsSocketHttpTarget {
public:
    static constexpr const char* s_version = "3.6.1 (378)";

    ClsSettingsView();
    ~ClsSettingsView() override;

    // Title, rows, spinner, then the table's own set-up. Once, by the tab bar.
    void Init();
    bool Free() { return ClsTableView::Free(); }
    // Rebuilds every row from the current session and the settings.
    void ReloadAll();

    bool OnRowSelected(unsigned long section, unsigned long row) override;
    // The "Auto download songs" toggle: Yes stores 1, No 0, Ask removes "alwaysDownloadSongs". True.
    bool OnRowChanged(unsigned long section, unsigned long row) override;
    bool OnResize(int width, int height) override;

    // Question and form callbacks.
    bool OnLogout(ClsPointer<ClsView> sender);
    bool OnLogin(ClsPointer<ClsView> sender);
    bool OnCancel(ClsPointer<ClsView> sender);
    bool OnRefreshAll(ClsPointer<ClsView> sender);
    bool OnSendDiagnostics(ClsPointer<ClsView> sender);

    // Removes the spinner and rebuilds.
    void OnDataChange() override;

    // The sign-out exchange.
    void OnConnect(void* context, int code) override;
    void OnReceivedResponse(void* context, bool ok, ClsHttpResponse* response, unsigned char* body,
                            unsigned long length, bool& freeBody) override;
    void OnClose(void* context, int code) override;

    bool IsBusy() const { return static_cast<bool>(m_spinner.GetParent()); }
    // The toggle's segment for the stored "alwaysDownloadSongs": 0 Yes, 1 No, 2 Ask (absent).
    static unsigned long AutoDownloadSegment();
    // Copies the open database to path and clears every session's value in the copy, which is then
    // rewritten whole so no trace of the old values stays in its free space. False with the error text.
    static bool CopyDatabaseWithoutSessions(const ClsString& path, ClsString& error);

private:
    void ShowSpinner();
    void HideSpinner();
    // Ends the sign-out exchange: the connection and the spinner go; a non-empty error is shown (and then
    // nothing has changed locally).
    void EndSignOut(const ClsString& error);
    void SignedOut();
    void OpenHelpRow(unsigned long row);
    void SendDatabase();
    void DiagnosticsSent(bool ok, const ClsString& error);
    // Seams: the plays report and acknowledgements pages are not built yet; their rows open them here once
    // they exist. The screens' rebuild after a sign-out goes through the data manager's notification.
    void ShowPlaysReport();
    void ShowAcknowledgements();

    ClsSocketHttp m_socket;
    ClsSpinnerView m_spinner;
    ClsEmailFileUpload m_upload;
    bool m_bSigningOut = false;
};
