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

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ClsString g_host(s_main_host);
ClsString g_applicationTitle("Velmora");
ClsString g_directoryResource;
ClsString g_directoryData;

int ClsCoreControl::s_busy_timeout_ms = 30000;

namespace {

constexpr const char* s_dated_database = "client_%Y_%m_%d_%H_%M_%S.db";

// What SQLite's failures say of causes outside the database file, in the user's words.
const struct {
    int code;
    const char* text;
} s_causes[] = {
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

// Why the database could not be used, when the cause lies outside the file: another program holds it, the
// disk is full or failing, the file may not be written. Such a file may well be whole, so it stays where
// it is. Null when the file itself is at fault.
const char* OutsideCause(const ClsDatabase& database)
{
    for (const auto& cause : s_causes)
        if (database.HasFailedWith(cause.code))
            return cause.text;
    return nullptr;
}

// A setting the database refused (a full disk, a file that may no longer be written) is said at once:
// otherwise the screen that changed it would show a value the next start has lost.
void TellRefusedSetting(const ClsString& key)
{
    const ClsDatabase* database = ClsDatabase::GetSingleton();
    Trace("The setting %s could not be saved: %s\n", static_cast<const char*>(key),
          static_cast<const char*>(database->GetLastError()));
    const char* why = "";
    for (const auto& cause : s_causes)
        if ((database->GetLastErrorCode() & 0xff) == cause.code)
            why = cause.text;
    ClsMessageView::Show("Error", "The change could not be saved.%s%s", *why != 0 ? "\n\n" : "", why);
}

template <class T>
T Setting(const char* key, T value)
{
    ClsSettings::GetSingleton()->Get(key, value);
    return value;
}

float TrackVolume(const char* key) { return Setting(key, 1L) != 0 ? 1.0f : 0.0f; }

// The data folder holds the session that acts for the account for a month: the folder is its owner's alone
// (as the XDG base directory rule asks), and so is the database (below). A folder an earlier version left
// open to others is closed. A failure is traced: the application still runs.
void KeepDataFolderPrivate(const ClsString& folder)
{
    if (chmod(folder, 0700) != 0)
        Trace("The data folder %s could not be made private: %d\n", static_cast<const char*>(folder), errno);
}

// SQLite follows a link and would make a missing file it points to with the creation mask's wider mode:
// that file is made here first, empty and the owner's alone. One that exists is left as it is. True when
// link is a link so dealt with.
bool MakeLinkTargetPrivate(const ClsString& link)
{
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = 0;
    ClsString path(target);
    if (target[0] != '/') {
        const char* text = link;
        const char* slash = strrchr(text, '/');
        path = ClsString(text, slash != nullptr ? static_cast<unsigned long>(slash - text + 1) : 0) + path;
    }
    const int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file >= 0)
        close(file);
    return file >= 0 || errno == EEXIST;
}

// The database is its owner's alone, and so its journal, to which SQLite gives the database's mode. One an
// earlier version left open to others is closed; a missing one is made empty (SQLite takes an empty file for
// a new database), so it never exists with a wider mode. Only the process holding the folder's lock makes
// it. A failure is traced: the open that follows reports what matters.
void KeepDatabasePrivate(const ClsString& database)
{
    const int file = open(database, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0 && errno == ELOOP && MakeLinkTargetPrivate(database))
        return;
    if (file < 0 || fchmod(file, 0600) != 0)
        Trace("The database %s could not be made private: %d\n", static_cast<const char*>(database), errno);
    if (file >= 0)
        close(file);
}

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
    // Folders made on the way (a missing ~/.local/share) are the owner's alone, as the XDG base directory
    // rule asks of the folders it names.
    if (!ClsFile::MakePath(g_directoryData, 0700))
        return false;
    KeepDataFolderPrivate(g_directoryData);
    return true;
}

bool MoveAside(const ClsString& path, const ClsString& pattern, const ClsDateTime& time, ClsString* moved)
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
        if (!ClsFileExists(target) && ClsFileMove(path, target)) {
            if (moved != nullptr)
                *moved = target;
            return true;
        }
        if (!ClsFileExists(path))
            return false;
        target.Format("%s-%d%s", static_cast<const char*>(stem), copy, static_cast<const char*>(extension));
    }
    return false;
}

bool MoveDatabaseAside()
{
    const ClsString database = g_directoryData + s_databaseName;
    // A run that ended inside a commit left the file half-written and the way back in its journal (or
    // committed pages in its write-ahead log). SQLite mends the file the next time a connection reads it,
    // and deletes a journal whose database has gone: one read now, before the move, keeps the copy whole.
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database, &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, ClsCoreControl::s_busy_timeout_ms);
        if (sqlite3_exec(connection, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
            Trace("The database could not be read before it is moved aside: %s\n", sqlite3_errmsg(connection));
    }
    sqlite3_close(connection);
    ClsString moved;
    if (!MoveAside(database, g_directoryData + s_dated_database, ClsDateTime::GetSystemDateTime(), &moved))
        return false;
    // What could not be mended (a file no connection reads) keeps its companions under its new name.
    for (const char* companion : {"-journal", "-wal", "-shm"})
        if (ClsFileExists(database + companion) && !ClsFileMove(database + companion, moved + companion))
            Trace("%s%s could not be moved aside with the database\n", static_cast<const char*>(database), companion);
    return true;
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
    ClsString unlocked;
    switch (TakeInstanceLock(g_directoryData, &unlocked)) {
    case eInstanceLock::eTaken:
        break;
    case eInstanceLock::eRunningElsewhere:
        Trace("%s\n", s_already_running);
        ShowQuitSheet(g_applicationTitle, s_already_running);
        return true;
    case eInstanceLock::eUnavailable:
        ShowQuitSheet(g_applicationTitle, unlocked);
        return true;
    }

    if (getShiftKey() && getControlKey())
        MoveDatabaseAside();

    ClsString error;
    bool keep = false;
    if (!OpenDatabase(error, keep)) {
        // Read before the database is given up; after this nothing touches it again.
        ClsString support;
        ClsSettings::GetSingleton()->Get("email_address_support", support);
        ClsSettings::Free();
        ClsDatabase::GetSingleton()->Disconnect();
        if (!keep)
            MoveDatabaseAside();
        ShowFatalError(error, support);
        OfferCrashDump();
        return true;
    }
    // The client record comes first in the start-up chain; until it has given this installation its block
    // of ids, no record of the user's is made.
    ClsDatabase::GetSingleton()->RequireClientId(true);
    ClsSettings::SetWriteFailureHandler(&TellRefusedSetting);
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
    KeepDatabasePrivate(path);
    ClsDatabase* database = ClsDatabase::GetSingleton();
    database->ClearFailures();
    if (database->Connect(path, s_busy_timeout_ms) && sqlite3_db_readonly(database->GetConnection(), "main") == 1) {
        // SQLite opens a file it may not write (its mode, another account's) for reading without a word:
        // every change made afterwards would be refused.
        Trace("The database %s may not be written\n", static_cast<const char*>(path));
        database->NoteFailure(SQLITE_READONLY);
        error = "Failed to open database";
    } else if (database->GetConnection() != nullptr) {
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
    ClsSettings::SetWriteFailureHandler(nullptr);
    ClsSettings::Free();
    return ClsApplication::OnExit();
}

bool ClsCoreControl::IsPresenting()
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    return player != nullptr && (player->isPlaying() || player->isShowing());
}
