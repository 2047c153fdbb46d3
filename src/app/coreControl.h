// ClsCoreControl: the application object. It owns the external screen's root view and is given the main
// window's (the screens' root view, which its maker owns), runs the start-up on the application thread (database, settings, views, the start-up sheets),
// answers the window's close query and frees the application's services on exit. The same unit holds the
// process-wide texts: the main server's host, the application's title and its folders.
#pragma once

#include "arrangementPlayer.h"
#include "date.h"
#include "externalView.h"
#include "mainView.h"
#include "view/application.h"

// The main server's host (the build's s_main_host; the shell may override it, see the README),
// the title of refusal messages and of the log file ("Velmora"), and the folders, each ending in "/": the
// resource folder, and the data folder, which is also the content folder. The shell sets the folders
// (SetApplicationFolders) before the application object exists.
extern ClsString g_host;
extern ClsString g_applicationTitle;
extern ClsString g_directoryResource;
extern ClsString g_directoryData;
extern ClsString g_directoryContent;

constexpr const char* s_databaseName = "client.db";
constexpr const char* s_crashDumpName = "velmora.dmp";

// The one place that computes the folders: the resource folder next to the program, the data folder
// ($XDG_DATA_HOME/Velmora/ or ~/.local/share/Velmora/), created when missing. The data folder (mode 0700)
// and the database in it (0600, made empty when missing) are made the owner's alone. Main thread, before
// the application object exists. False when the data folder cannot be created.
bool SetApplicationFolders();

// Moves path to the name pattern gives for time (strftime fields). A name that is taken (an earlier copy
// made in the same second) gets "-2", "-3" and so on before its extension, so no copy is ever replaced.
// False when path does not exist or cannot be moved; moved, when given, receives the new name. Any thread.
bool MoveAside(const ClsString& path, const ClsString& pattern, const ClsDateTime& time, ClsString* moved = nullptr);
// Moves the data folder's database, not connected, aside under "client_%Y_%m_%d_%H_%M_%S.db" (UTC now), so the
// next open makes a new one. A commit the last run left unfinished is rolled back first (a read lets SQLite
// do so), and a journal, write-ahead log or its index still beside it goes with it. False when there is none
// or it cannot be moved. Application thread.
bool MoveDatabaseAside();

// The arrangement player's view of the screens: the external screen's logo and whether it shows, and the
// chord switches of the lyric displays; a stop asks the data manager for a deferred synchronisation.
class ClsCorePlayerHost : public ClsArrangementPlayerHost {
public:
    ClsCorePlayerHost(ClsExternalView& external, ClsMainView& internal)
        : m_external(external), m_internal(internal) {}

    void SetShowChords(bool internal, bool external) override;
    void SetExternalShouldShow(bool show) override;
    bool IsExternalShown() override;
    void ShowLogo(bool show) override;
    void SyncChanges() override;

private:
    ClsExternalView& m_external;
    ClsMainView& m_internal;
};

class ClsCoreControl : public ClsApplication {
public:
    // How long the start waits for another program's lock on the database (SQLite's busy time-out).
    static int s_busy_timeout_ms;

    // Constructs the base (the process-wide application), then the external view; main is the main window's
    // root view, which its owner (the class that makes the application with its screens) constructs after
    // this and keeps until this is gone. Builds nothing else. Main thread.
    explicit ClsCoreControl(ClsMainView& main);
    ~ClsCoreControl() override;

    // The application object, or null when none exists.
    static ClsCoreControl* GetSingleton() { return static_cast<ClsCoreControl*>(ClsApplication::GetSingleton()); }

    // Refused, with a message, while a song plays; a paused or showing player may close.
    bool canClose() override;
    // Start-up: the data folder's instance lock (another process running on it, or a lock that cannot be
    // taken, gets only a sheet saying so, with "Quit", and the database is never opened), a fresh database when Shift and Control are held, the
    // database opened and upgraded, the settings applied, the views built and the start-up sheets shown.
    // After a database failure only the "Error" sheet with its "Quit" runs, under the crash-dump question
    // when there is a dump. A file that is no database, is damaged or cannot be upgraded is moved aside; one
    // that failed for a cause outside it (another program's lock, a full or failing disk, no permission)
    // stays where it is and the sheet says why.
    bool OnInit() override;
    // Frees the players, the message sheet and the settings, then the base's services.
    bool OnExit() override;

    // Handles for the displays, which share the views without owning them.
    ClsPointer<ClsDisplayView> InternalHandle() { return Handle(m_mainView); }
    ClsPointer<ClsDisplayView> ExternalHandle() { return Handle(m_externalView); }
    ClsCorePlayerHost& Host() { return m_host; }
    // Whether the external screen presents something: a song plays or a picture is shown.
    static bool IsPresenting();

    ClsMainView& MainView() { return m_mainView; }

    ClsExternalView m_externalView;

private:
    static ClsPointer<ClsDisplayView> Handle(ClsDisplayView& view);
    // Opens and upgrades the database; false with the text for the error sheet, keep set when the file must
    // stay where it is.
    bool OpenDatabase(ClsString& error, bool& keep);
    void ApplySettings();
    void ShowFatalError(const ClsString& error, const ClsString& support);
    // The sheet that ends a start which cannot go on: its text and only "Quit"; the external screen stays dark.
    void ShowQuitSheet(const ClsString& title, const ClsString& text);
    void OfferCrashDump();

    ClsMainView& m_mainView;
    ClsCorePlayerHost m_host;
};
