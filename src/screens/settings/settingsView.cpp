// The Settings tab's first screen (see settingsView.h).
#include "settingsView.h"

#include "acknowledgementsView.h"
#include "audioSettingsView.h"
#include "coreControl.h"
#include "displaySettingsView.h"
#include "file.h"
#include "internalView.h"
#include "log.h"
#include "playsView.h"
#include "session.h"
#include "settingsRows.h"
#include "viewHandles.h"
#include "view/platform.h"
#include "widgets/messageView.h"

#include <sqlite3.h>

using namespace settingsRows;

namespace {

// Section numbers in the order ReloadAll adds the sections. OnRowSelected and OnRowChanged go by
// them, so a section moved or inserted there has to be moved here too.
enum { eAccount = 0, eData = 1, ePlay = 2, eHelp = 3, eApp = 4 };

constexpr const char* s_sign_out_failed = "Failed to sign out of Velmora server";

void OpenPage(const char* path)
{
    // The path is joined straight to the host, so it must start with "/": "/plays" gives the host
    // followed by "/plays".
    ClsMessageView::OpenWebPage(ClsString("https://") + g_host + path);
}

bool SignedIn()
{
    // An id of 0 stands for nobody signed in. The session object itself is expected to exist in
    // both cases, as it is read without a null check.
    return ClsSession::GetCurrentSession()->m_id != 0;
}

void AddInfoRow(ClsTableView& table, const ClsString& label, const ClsString& value)
{
    ClsPointer<ClsTableEditRowView> row(new ClsTableEditRowView);
    row->SetText(label);
    row->SetEditText(value);
    row->SetCanEdit(false);
    table.AddRow(row, true);
}

ClsPointer<ClsTableTextRowView> AddTextRow(ClsTableView& table, const ClsString& text)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
    row->SetText(text);
    row->SetSelectable(true);
    table.AddRow(row, true);
    return row;
}

void AddButtonRow(ClsTableView& table, const ClsString& text, const ClsColour& colour)
{
    ClsPointer<ClsTableButtonRowView> row(new ClsTableButtonRowView);
    row->SetText(text);
    row->SetColour(colour);
    table.AddRow(row, true);
}

void Ask(const char* title, const char* message, const ClsPointer<ClsView>& target, ClsViewCallback yes,
         ClsViewCallback no)
{
    ClsPointer<ClsQuestionView> sheet = ClsQuestionView::Create();
    sheet->SetTitle(title);
    sheet->SetMessage(message);
    sheet->AddButton("Yes", target, yes, true);
    sheet->AddButton("No", target, no, false);
    sheet->Show();
}

void PopSender(const ClsPointer<ClsView>& sender)
{
    // Does nothing for a null sender or one that has already left its parent, so handlers can call
    // it first without looking at what they were given.
    if (sender && sender->GetParent())
        sender->GetParent()->PopModal();
}

ClsString LogPath()
{
    // Must name the same file that OnSendDiagnostics uploads, because the log is closed for the
    // upload and reopened through this path.
    return g_directoryContent + g_applicationTitle + ".log";
}

// The folder the cleaned database copy is made in; its file keeps the name "client.db".
ClsString DiagnosticsFolder()
{
    return g_directoryData + "diagnostics/";
}

}  // namespace

ClsSettingsView::ClsSettingsView()
{
    m_socket.SetTarget(this, nullptr);
}

ClsSettingsView::~ClsSettingsView()
{
    // The target is cleared before the socket is closed, so that closing cannot call OnClose on a
    // screen that is being destroyed.
    m_socket.SetTarget(nullptr, nullptr);
    m_socket.Close3();
}

void ClsSettingsView::Init()
{
    SetTitle("Settings");
    ReloadAll();
    m_spinner.Init();
    ClsTableView::Init();
}

unsigned long ClsSettingsView::AutoDownloadSegment()
{
    // The reverse of OnRowChanged: a missing setting is segment 2 (Ask), a stored 1 is segment 0
    // (Yes) and a stored 0 is segment 1 (No). "Ask" has no stored value of its own.
    long value = 0;
    if (!ClsSettings::GetSingleton()->Get("alwaysDownloadSongs", value))
        return 2;
    return value != 0 ? 0 : 1;
}

void ClsSettingsView::ReloadAll()
{
    // Taps are told apart by section and row number, not by text, so the order of the rows below
    // is tied to OnRowSelected. Headers and footers do not count as rows: in "Data" the refresh
    // button is row 0, the toggle row 1 and the report row 2.
    RemoveAllRows();
    AddHeaderText(*this, "Account");
    const ClsSession* session = ClsSession::GetCurrentSession();
    if (session->user) {
        AddInfoRow(*this, "Name", session->user->name);
        AddInfoRow(*this, "Email", session->user->email);
    }
    if (SignedIn())
        AddButtonRow(*this, "Logout", ClsColour(static_cast<unsigned char>(255), 50, 50));
    else
        AddButtonRow(*this, "Login", ClsColour(static_cast<unsigned char>(50), 255, 50));

    AddSection();
    AddHeaderText(*this, "Data");
    AddButtonRow(*this, "Refresh All Data", ClsColour(static_cast<unsigned char>(50), 200, 50));
    AddToggle(*this, "Auto download songs", 0, 140, {{"Yes", true}, {"No", false}, {"Ask", false}},
              AutoDownloadSegment());
    // The same row leads to the web page where the store can be opened and to the built-in report
    // elsewhere. OnRowSelected makes the same test, and the two must agree.
    if (canOpenStore())
        AddTextRow(*this, "Song Play Report...");
    else
        AddTextRow(*this, "Song Play Report")->SetIcon(1);

    AddSection();
    AddHeaderText(*this, "Play");
    AddLink(*this, "Display", 0);
    AddLink(*this, "Audio", 0);

    // The section is added even when neither condition below holds and it stays empty. Otherwise
    // "App" would become section 3 and its taps would be handled as Help.
    AddSection();
    if (hasKeyboard() || canOpenStore())
        AddHeaderText(*this, "Help");
    if (hasKeyboard())
        AddTextRow(*this, "Shortcuts...");
    if (canOpenStore()) {
        for (const char* text : {"Application Support...", "Report a Problem...", "Send Feedback...",
                                 "Send Application Diagnostics..."})
            AddTextRow(*this, text);
        AddFooterText(*this, "These diagnostics can be useful to speed up fixing of any problems with the app. Also you "
                         "can send in diagnostics from here if requested to do so by Velmora support.");
    }

    AddSection();
    AddHeaderText(*this, "App");
    AddInfoRow(*this, "Version", s_version);
    AddLink(*this, "Acknowledgements", 0);
    AddFooterText(*this, ClsString());
    FinishedRows();
}

bool ClsSettingsView::OnRowSelected(unsigned long section, unsigned long row)
{
    switch (section) {
    // The button is row 2 under Name and Email but row 0 when the session has no user, so this
    // case does not look at the row.
    case eAccount:
        if (SignedIn())
            Ask("Logout", "Are you sure you want to logout?", GetThis(), Callback(&ClsSettingsView::OnLogout),
                Callback(&ClsSettingsView::OnCancel));
        else if (ClsInternalView::s_pSingleton)
            ClsInternalView::s_pSingleton->ShowSignIn(false, GetThis(), Callback(&ClsSettingsView::OnLogin));
        break;
    case eData:
        if (row == 0)
            Ask("Refresh All", "This can take a few minutes to complete. Do you want to continue?", GetThis(),
                Callback(&ClsSettingsView::OnRefreshAll), Callback(&ClsSettingsView::OnCancel));
        else if (row == 2 && canOpenStore())
            OpenPage("/plays");
        else if (row == 2)
            ShowPlaysReport();
        break;
    case ePlay:
        if (row == 0) {
            ClsPointer<ClsDisplaySettingsView> page(new ClsDisplaySettingsView);
            page->Init();
            Push(*this, page);
        } else if (row == 1) {
            ClsPointer<ClsAudioSettingsView> page(new ClsAudioSettingsView);
            page->Init();
            Push(*this, page);
        }
        break;
    case eHelp:
        // OpenHelpRow counts as if the Shortcuts row were there. Without a keyboard "Application
        // Support..." is row 0, and adding 1 brings it to case 1, its number when Shortcuts is
        // shown.
        OpenHelpRow(hasKeyboard() ? row : row + 1);
        break;
    case eApp:
        if (row == 1)
            ShowAcknowledgements();
        break;
    default:
        break;
    }
    return true;
}

void ClsSettingsView::OpenHelpRow(unsigned long row)
{
    switch (row) {
    case 0:
        if (ClsInternalView::s_pSingleton)
            ClsInternalView::s_pSingleton->showKeyboardShortcuts();
        break;
    case 1:
        OpenPage("/support");
        break;
    case 2:
        OpenPage("/reportProblem");
        break;
    case 3:
        OpenPage("/feedback");
        break;
    case 4:
        Ask("Diagnostics",
            "Do you want to send diagnostics to Velmora?\n\nThis contains only information about how this Velmora "
            "app has performed. It does not contain any other information about your device.",
            GetThis(), Callback(&ClsSettingsView::OnSendDiagnostics), Callback(&ClsSettingsView::OnCancel));
        break;
    default:
        break;
    }
}

template <class Page>
static void PushPage(ClsStackableView& screen)
{
    ClsPointer<Page> page(new Page);
    // The handle and the size come before Init because a page may build its rows there: the plays
    // report gives each row the page's width.
    page->SetThis(page);
    page->SetSize(static_cast<int>(screen.GetWidth().FinalValue()), static_cast<int>(screen.GetHeight().FinalValue()));
    page->Init();
    Push(screen, page);
}

void ClsSettingsView::ShowPlaysReport()
{
    PushPage<ClsPlaysView>(*this);
}

void ClsSettingsView::ShowAcknowledgements()
{
    PushPage<ClsAcknowledgementsView>(*this);
}

bool ClsSettingsView::OnRowChanged(unsigned long section, unsigned long row)
{
    // Outside the Data section, or for a row that is not a toggle, this is null and the change is
    // ignored. The auto-download toggle is the one toggle in that section, so its tag need not be
    // checked.
    const auto* toggle = section == eData ? RowAt<ClsTableToggleRowView>(*this, section, row) : nullptr;
    if (toggle == nullptr)
        return true;
    ClsSettings* settings = ClsSettings::GetSingleton();
    switch (toggle->GetValue()) {
    case 0:
        settings->Set("alwaysDownloadSongs", 1L);
        break;
    case 1:
        settings->Set("alwaysDownloadSongs", 0L);
        break;
    default:
        // Ask is stored by removing the setting, so that the next AutoDownloadSegment finds
        // nothing and selects segment 2 again.
        settings->Unset("alwaysDownloadSongs");
        break;
    }
    return true;
}

bool ClsSettingsView::OnResize(int width, int height)
{
    m_spinner.SetSize(width, height);
    return ClsTableView::OnResize(width, height);
}

void ClsSettingsView::ShowSpinner()
{
    // Keeps the spinner from being added as a child twice. HideSpinner has the opposite test, so
    // it may be called with no spinner up, as OnDataChange may do.
    if (IsBusy())
        return;
    ClsPointer<ClsView> handle;
    // The spinner is a member of the screen, not an object made with new, so a handle is attached
    // to it for the child list. HideSpinner removes it through a handle made the same way.
    handle.Attach(&m_spinner);
    m_spinner.SetPosition(0, 0);
    m_spinner.SetSize(Width(), Height());
    AddChild(handle);
    SetChanged(true);
}

void ClsSettingsView::HideSpinner()
{
    if (!IsBusy())
        return;
    ClsPointer<ClsView> handle;
    handle.Attach(&m_spinner);
    RemoveChild(handle);
    SetChanged(true);
}

bool ClsSettingsView::OnCancel(ClsPointer<ClsView> sender)
{
    // The "No" answer of every question this screen asks: it closes the question and starts
    // nothing.
    PopSender(sender);
    SetChanged(true);
    return true;
}

bool ClsSettingsView::OnLogin(ClsPointer<ClsView> sender)
{
    PopSender(sender);
    // The rows are built from the session, so after a successful sign-in this puts Logout in place
    // of Login and adds the user's details.
    ReloadAll();
    return true;
}

void ClsSettingsView::OnDataChange()
{
    // Ends the wait begun by OnRefreshAll: once a synchronisation has been accepted, the spinner
    // stays until this notification.
    HideSpinner();
    ReloadAll();
}

// ---- Refresh

bool ClsSettingsView::OnRefreshAll(ClsPointer<ClsView> sender)
{
    PopSender(sender);
    SetChanged(true);
    // Without a network the requests would wait in the queue and the spinner with them.
    if (!networkAvailable()) {
        ClsMessageView::Show("Error", "%s", "Connection to Velmora server failed");
        return true;
    }
    ShowSpinner();
    // Everything is fetched again as if this installation had never synchronised. A synchronisation dropped
    // (while a song plays) brings no notification, so the spinner goes at once.
    if (!ClsDataManager::GetSingleton()->SyncChanges(true, true)) {
        HideSpinner();
        ClsMessageView::Show("Error", "%s", "Please stop playback before refreshing all data.");
    }
    return true;
}

// ---- Sign-out

bool ClsSettingsView::OnLogout(ClsPointer<ClsView>)
{
    // One sign-out at a time: a second request while the first is under way would close the socket
    // it is using.
    if (m_bSigningOut)
        return true;
    ShowSpinner();
    // Set before Connect, since OnConnect may run inside that call and returns at once when the
    // flag is false.
    m_bSigningOut = true;
    m_socket.Close3();
    if (!m_socket.Open(true, true)) {
        EndSignOut(s_sign_out_failed);
        return true;
    }
    // A connect that fails at once reports through OnConnect, which ends the sign-out there.
    if (!m_socket.Connect(g_host, false) && m_bSigningOut && !m_socket.IsConnected())
        EndSignOut(s_sign_out_failed);
    return true;
}

void ClsSettingsView::EndSignOut(const ClsString& error)
{
    // The flag is cleared before the socket is closed, so an OnClose caused by the closing finds
    // no sign-out in progress and does not report a second error. Success and failure both end
    // here; an empty error means nothing is shown.
    m_bSigningOut = false;
    m_socket.Close3();
    HideSpinner();
    if (!error.IsEmpty())
        ClsMessageView::ShowText("Error", error);
}

void ClsSettingsView::OnConnect(void*, int code)
{
    // The socket callbacks all test this flag first, so a report that arrives after the sign-out
    // has ended is dropped.
    if (!m_bSigningOut)
        return;
    // Zero means connected. Another code goes into the message, so 61 ends it with ": Error 61".
    if (code != 0) {
        ClsString error;
        error.Format("%s: Error %ld", s_sign_out_failed, static_cast<long>(code));
        EndSignOut(error);
        return;
    }
    const ClsSession* session = ClsSession::GetCurrentSession();
    ClsHttpRequest request;
    request.method = "DELETE";
    request.host = g_host;
    // The id in the path says which session to delete, and the cookie carries that session's
    // value. For id 42 the path is "/sessions/42".
    request.path.Format("/sessions/%lld", session->m_id);
    request.setCookie("SESSIONID", session->value);
    if (!m_socket.SendRequest(request, nullptr, 0)) {
        EndSignOut(s_sign_out_failed);
        return;
    }
    // The answer may have come and ended the sign-out inside SendRequest already.
    if (m_bSigningOut)
        m_socket.ReceiveResponse(nullptr, nullptr, nullptr);
}

void ClsSettingsView::OnReceivedResponse(void*, bool ok, ClsHttpResponse* response, unsigned char*,
                                         unsigned long, bool&)
{
    if (!m_bSigningOut)
        return;
    // Any 2xx status counts as signed out, so 204 passes while 302 and 401 fail. On failure
    // SignedOut is not reached, so the local session stays and the user can try again.
    if (!ok || response == nullptr || response->status < 200 || response->status > 299) {
        EndSignOut(ClsString(s_sign_out_failed) + ".");
        return;
    }
    // The socket and the spinner are finished with before SignedOut makes the screens rebuild.
    EndSignOut(ClsString());
    SignedOut();
}

void ClsSettingsView::OnClose(void*, int)
{
    // The server went before it answered.
    if (m_bSigningOut)
        EndSignOut(ClsString(s_sign_out_failed) + ".");
}

void ClsSettingsView::SignedOut()
{
    // The session has to end before the change of user is announced, or the rebuilding screens
    // would still find the old user and this one would show Logout again.
    ClsDataManager::GetSingleton()->EndSession();
    // Every screen rebuilds for the signed-out user, this one included, and the signed-out lists are fetched.
    ClsDataManager::GetSingleton()->OnChangeUser();
    SetChanged(true);
}

// ---- Diagnostics

bool ClsSettingsView::CopyDatabaseWithoutSessions(const ClsString& path, ClsString& error)
{
    // Clears away a copy that an interrupted earlier run may have left.
    ClsFileRemove(path);
    int code = 0;
    if (!ClsFile::MakePath(path) || !ClsDatabase::GetSingleton()->Backup(path, code, error)) {
        // Backup may have filled in a reason of its own, which is kept. The general text covers
        // the cases without one, such as a folder that could not be made.
        if (error.IsEmpty())
            error = "Could not copy application database";
        return false;
    }
    sqlite3* copy = nullptr;
    // Without SQLITE_OPEN_CREATE a missing copy is an error instead of a new empty database. The
    // DELETE journal mode keeps the copy in a single file with no write-ahead log beside it. After
    // the session values are blanked, VACUUM rebuilds the file, as the old values could otherwise
    // remain in its unused pages. sqlite3_exec stops at the first statement that fails.
    bool ok = sqlite3_open_v2(path, &copy, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(copy,
                           "PRAGMA journal_mode = DELETE; UPDATE Sessions SET value = ''; VACUUM;",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        error = "Could not copy application database";
    // Closed even when the open failed, because SQLite usually hands out a connection then as
    // well, and closing a null one does nothing. A failed close makes the whole copy count as
    // failed.
    if (sqlite3_close(copy) != SQLITE_OK)
        ok = false;
    // A copy that failed part way may still hold session values, so it is neither uploaded nor
    // left on disk.
    if (!ok)
        ClsFileRemove(path);
    return ok;
}

bool ClsSettingsView::OnSendDiagnostics(ClsPointer<ClsView> sender)
{
    PopSender(sender);
    // The log and the database share one uploader, so a new request is ignored while it is busy.
    if (m_upload.IsBusy())
        return true;
    ShowSpinner();
    // The log is zipped closed, so the archive holds whole lines, and reopened at once to go on logging.
    CloseLogFile();
    // The two uploads run one after the other: the database is copied and sent only once the log
    // has gone through, and a failed log upload ends the whole job.
    m_upload.Start(g_directoryContent, g_applicationTitle + ".log", "application diagnostics",
                   [this](bool ok, const ClsString& error) {
                       if (ok)
                           SendDatabase();
                       else
                           DiagnosticsSent(false, error);
                   });
    OpenLogFile(LogPath(), true);
    return true;
}

void ClsSettingsView::SendDatabase()
{
    ClsString error;
    // The copy has the live database's file name but a folder of its own, so removing or cleaning
    // it does not touch the live file.
    const ClsString copy = DiagnosticsFolder() + s_databaseName;
    if (!CopyDatabaseWithoutSessions(copy, error)) {
        DiagnosticsSent(false, error);
        return;
    }
    // This runs inside the callback of the log upload, so the uploader must be ready for another
    // Start by the time it reports. The path is captured by value because the local is gone when
    // the answer comes, and the copy is deleted whether or not it was sent.
    m_upload.Start(DiagnosticsFolder(), s_databaseName, "application database",
                   [this, copy](bool ok, const ClsString& failure) {
                       ClsFileRemove(copy);
                       DiagnosticsSent(ok, failure);
                   });
}

void ClsSettingsView::DiagnosticsSent(bool ok, const ClsString& error)
{
    // Every outcome of the diagnostics job arrives here, so the spinner put up by
    // OnSendDiagnostics is taken down in this one place.
    HideSpinner();
    if (ok)
        ClsMessageView::Show("Success", "%s", "Successfully sent application diagnostics to Velmora");
    else
        ClsMessageView::ShowText("Error", error);
}
