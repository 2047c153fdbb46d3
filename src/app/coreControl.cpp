// The application object and the process-wide texts (see coreControl.h).
#include "coreControl.h"

#include "dataManager.h"
#include "file.h"
#include "instanceLock.h"
#include "log.h"
#include "mainHost.h"
#include "multiPlayer.h"
#include "previewPlayer.h"
#include "resourceFolder.h"
#include "settings.h"
#include "upgrade.h"
#include "view/platform.h"
#include "widgets/messageView.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>

ClsString g_host(s_main_host);
ClsString g_applicationTitle("Velmora");
ClsString g_directoryResource;
ClsString g_directoryData;

int ClsCoreControl::s_busy_timeout_ms = 30000;

namespace {

constexpr const char* s_dated_database = "client_%Y_%m_%d_%H_%M_%S.db";

// Why the database could not be used, when the cause lies outside the file: another program holds it, the
// disk is full or failing, the file may not be written. Such a file may well be whole, so it stays where
// it is. Null when the file itself is at fault.
const char* OutsideCause(const ClsDatabase& database)
{
    static const struct {
        int code;
        const char* text;
    } causes[] = {
        {SQLITE_FULL, "The disk is full."},
        {SQLITE_IOERR, "The disk could not be read or written."},
        {SQLITE_BUSY, "Another program is using the database."},
        {SQLITE_LOCKED, "Another program is using the database."},
        {SQLITE_PROTOCOL, "Another program is using the database."},
        {SQLITE_NOMEM, "There is not enough memory."},
        {SQLITE_CANTOPEN, "The database file cannot be opened."},
        {SQLITE_PERM, "The database file may not be written."},
        {SQLITE_READONLY, "The database file may not be written."},
        {SQLITE_AUTH, "The database file may not be written."},
    };
    for (const auto& cause : causes)
        if (database.HasFailedWith(cause.code))
            return cause.text;
    return nullptr;
}

template <class T>
T Setting(const char* key, T value)
{
    ClsSettings::GetSingleton()->Get(key, value);
    return value;
}

float TrackVolume(const char* key) { return Setting(key, 1L) != 0 ? 1.0f : 0.0f; }

// The exchange with the main server starts once the database and the settings are ready.
void StartDataManager()
{
    ClsDataManager::GetSingleton()->Init();
}

} // namespace

bool SetApplicationFolders()
{
    g_directoryResource = FindResourceFolder();
    g_directoryData = GetDataFolder();
    g_directoryContent = g_directoryData;
    return ClsFile::MakePath(g_directoryData);
}

bool MoveAside(const ClsString& path, const ClsString& pattern, const ClsDateTime& time)
{
    if (!ClsFileExists(path))
        return false;
    const ClsString name = time.Format(pattern);
    const char* text = name;
    const char* dot = strrchr(text, '.');
    const ClsString stem(text, dot != nullptr ? static_cast<unsigned long>(dot - text) : name.Length());
    const ClsString extension(dot != nullptr ? dot : "");
    ClsString target = name;
    // ClsFileMove never replaces an existing item, so a taken name simply tries the next one.
    for (int copy = 2; copy < 1000; copy++) {
        if (!ClsFileExists(target) && ClsFileMove(path, target))
            return true;
        if (!ClsFileExists(path))
            return false;
        target.Format("%s-%d%s", static_cast<const char*>(stem), copy, static_cast<const char*>(extension));
    }
    return false;
}

void ClsCorePlayerHost::SetShowChords(bool internal, bool external)
{
    m_internal.SetLyricSettings(internal, m_internal.Brightness());
    m_external.m_lyrics.setShowChords(external);
}

void ClsCorePlayerHost::SetExternalShouldShow(bool show)
{
    m_external.setShouldShow(show);
}

bool ClsCorePlayerHost::IsExternalShown()
{
    return m_external.IsShown();
}

void ClsCorePlayerHost::ShowLogo(bool show)
{
    m_external.ShowLogo(show);
}

void ClsCorePlayerHost::SyncChanges()
{
    if (ClsDataManager* manager = ClsDataManager::GetExisting())
        manager->SyncChanges(false, false);
}

ClsCoreControl::ClsCoreControl(ClsMainView& main) : m_mainView(main), m_host(m_externalView, main) {}

ClsCoreControl::~ClsCoreControl() = default;

ClsPointer<ClsDisplayView> ClsCoreControl::Handle(ClsDisplayView& view)
{
    ClsPointer<ClsDisplayView> handle;
    handle.Attach(&view);
    return handle;
}

bool ClsCoreControl::canClose()
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    if (player == nullptr || !player->isPlaying())
        return true;
    ClsMessageView::Show(g_applicationTitle, "%s", "Please stop playback before closing.");
    return false;
}

bool ClsCoreControl::OnInit()
{
    if (!ClsApplication::OnInit())
        return false;
    srand(static_cast<unsigned>(time(nullptr)));

    // Before anything in the data folder is touched: a second process on the same database would hand out
    // the first one's record ids and write over its work.
    if (TakeInstanceLock(g_directoryData) == eInstanceLock::eRunningElsewhere) {
        Trace("%s\n", s_already_running);
        ShowQuitSheet(g_applicationTitle, s_already_running);
        return true;
    }

    const ClsString database = g_directoryData + s_databaseName;
    if (getShiftKey() && getControlKey())
        MoveAside(database, g_directoryData + s_dated_database, ClsDateTime::GetSystemDateTime());

    ClsString error;
    bool keep = false;
    if (!OpenDatabase(error, keep)) {
        // Read before the database is given up; after this nothing touches it again.
        ClsString support;
        ClsSettings::GetSingleton()->Get("email_address_support", support);
        ClsSettings::Free();
        ClsDatabase::GetSingleton()->Disconnect();
        if (!keep)
            MoveAside(database, g_directoryData + s_dated_database, ClsDateTime::GetSystemDateTime());
        ShowFatalError(error, support);
        OfferCrashDump();
        return true;
    }
    // The client record comes first in the start-up chain; until it has given this installation its block
    // of ids, no record of the user's is made.
    ClsDatabase::GetSingleton()->RequireClientId(true);
    ApplySettings();
    ClsRemoteControlManager::GetSingleton()->Start();
    StartDataManager();
    m_externalView.Init();
    m_mainView.Init();
    ClsArrangementPlayer::GetSingleton()->SetHost(&m_host);
    // The players' messages and the audio-problem question appear over the main window.
    ClsMultiPlayer::GetSingleton()->SetTarget(&m_mainView, &m_messageLoop);
    ClsPreviewPlayer::GetSingleton()->SetTarget(&m_mainView, &m_messageLoop);
    OfferCrashDump();
    return true;
}

bool ClsCoreControl::OpenDatabase(ClsString& error, bool& keep)
{
    const ClsString path = g_directoryData + s_databaseName;
    ClsDatabase* database = ClsDatabase::GetSingleton();
    database->ClearFailures();
    if (database->Connect(path, s_busy_timeout_ms)) {
        ClsString upgrade;
        if (UpgradeDatabase(upgrade))
            return true;
        Trace("Database error : %s\n", static_cast<const char*>(upgrade));
        // The upgrade's texts end in the line feed of their log line.
        while (upgrade.Length() > 0 && static_cast<const char*>(upgrade)[upgrade.Length() - 1] == '\n')
            upgrade = upgrade.Left(upgrade.Length() - 1);
        error = upgrade.IsEmpty() ? ClsString("Failed to upgrade database") : upgrade;
        // A schema that cannot be brought up is put aside, so that the next start makes a new database.
        keep = false;
    } else {
        Trace("Failed to open database %s\n", static_cast<const char*>(path));
        error = "Failed to open database";
        // Only a file that is no database, or a damaged one, is put aside: anything else may open next time.
        keep = !database->HasFailedWith(SQLITE_NOTADB) && !database->HasFailedWith(SQLITE_CORRUPT);
    }
    if (const char* cause = OutsideCause(*database)) {
        Trace("The database stays where it is: %s\n", cause);
        error += ClsString("\n\n") + cause + " The database has been left as it was; start Velmora again once this "
                                             "is resolved.";
        keep = true;
    }
    return false;
}

void ClsCoreControl::ApplySettings()
{
    const bool chordsInternal = Setting("showChordsInternal", 0L) != 0;
    m_mainView.SetLyricSettings(chordsInternal, Setting("brightnessInternal", 1.0));
    m_externalView.m_lyrics.setShowLyrics(Setting("showLyrics", 1L) != 0);
    m_externalView.setShouldShow(Setting("showExternalAlways", 1L) != 0);
    m_externalView.setMonitor(static_cast<int>(Setting("monitorSelection", 1L)));
    m_externalView.setFullScreen(Setting("monitorFullScreen", 1L) != 0);
    m_externalView.m_lyrics.setShowChords(Setting("showChordsExternal", 0L) != 0);
    m_externalView.m_lyrics.setBrightness(Setting("brightnessExternal", 1.0));
    ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
    player->SetVolume(ClsRegion::eMain, TrackVolume("trackMain"));
    player->SetVolume(ClsRegion::eAcoustic, TrackVolume("trackAcoustic"));
    player->SetVolume(ClsRegion::eVocals, static_cast<float>(Setting("trackVocals", 1.0)));
    player->SetVolume(static_cast<float>(Setting("mainVolume", 1.0)));
    player->SetFadeTime(static_cast<float>(Setting("fadeTime", 2.0)));
}

void ClsCoreControl::ShowFatalError(const ClsString& error, const ClsString& support)
{
    // Without a stored address (a fresh installation has none until the server sent it) the support page
    // is named instead, so the sheet always says where to turn.
    const ClsString where = support.IsEmpty() ? ClsString("https://") + g_host + "/support" : support;
    ShowQuitSheet("Error", error + "\n\nPlease contact Velmora support at " + where);
}

void ClsCoreControl::ShowQuitSheet(const ClsString& title, const ClsString& text)
{
    // Nothing runs without the database: no external screen, no players, no panel (its lyric views would
    // start the player), only the sheet over the main view's background and its Quit.
    m_externalView.setShouldShow(false);
    ClsPointer<ClsQuestionView> sheet = ClsQuestionView::Create();
    sheet->SetTitle(title);
    sheet->SetMessage(text);
    sheet->AddButton("Quit", m_mainView.GetThis(), static_cast<ClsViewCallback>(&ClsMainView::OnFatalError),
                     true);
    sheet->Show();
}

void ClsCoreControl::OfferCrashDump()
{
    if (!ClsFileExists(g_directoryContent + s_crashDumpName))
        return;
    ClsPointer<ClsQuestionView> sheet = ClsQuestionView::Create();
    sheet->SetTitle("Diagnostics");
    sheet->SetMessage("Velmora quit unexpectedly.\n\nDo you want to send information back to Velmora to help fix "
                      "this issue?\n\n(This contains no user information.)");
    sheet->AddButton("Yes", m_mainView.GetThis(),
                     static_cast<ClsViewCallback>(&ClsMainView::OnEmailDumpFile), true);
    sheet->AddButton("No", m_mainView.GetThis(),
                     static_cast<ClsViewCallback>(&ClsMainView::OnRemoveDumpFile), false);
    sheet->Show();
}

bool ClsCoreControl::OnExit()
{
    if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting())
        player->SetHost(nullptr);
    m_externalView.Free();
    ClsDataManager::Free();
    ClsArrangementPlayer::Free();
    ClsPreviewPlayer::Free();
    ClsMultiPlayer::Free();
    ClsMessageView::Free();
    ClsSettings::Free();
    return ClsApplication::OnExit();
}

bool ClsCoreControl::IsPresenting()
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    return player != nullptr && (player->isPlaying() || player->isShowing());
}
