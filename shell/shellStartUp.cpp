// The shell's start-up and its development override of the main server (see shellStartUp.h).
#include "shellStartUp.h"

#include "coreControl.h"
#include "crashDump.h"
#include "crashHandler.h"
#include "file.h"
#include "instanceLock.h"
#include "log.h"
#include "startUp.h"
#include "styles.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// The whole value is checked before g_host is touched, so a refused one leaves the server as it
// was. "localhost:8443" passes; ":8443" has no host and "localhost:" no port, so both are refused.
bool ShellServerOverride(const char* value)
{
    if (value == nullptr)
        return false;
    const char* colon = strchr(value, ':');
    const size_t hostLength = colon != nullptr ? static_cast<size_t>(colon - value) : strlen(value);
    if (hostLength == 0)
        return false;
    for (size_t i = 0; i < hostLength; i++) {
        // isalnum is undefined for negative values, which a plain char above 127 may be.
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (!isalnum(c) && c != '.' && c != '-')
            return false;
    }
    if (colon != nullptr) {
        const char* digits = colon + 1;
        // Digits alone are let through, as strtol would also take a sign or leading spaces; a
        // second colon fails here too. Five digits reach at most 99999, which fits a long, and the
        // range test then refuses 0 and 65536.
        if (*digits == 0 || strlen(digits) > 5 || strspn(digits, "0123456789") != strlen(digits))
            return false;
        const long port = strtol(digits, nullptr, 10);
        if (port < 1 || port > 65535)
            return false;
    }
    g_host = value;
    return true;
}

eShellStart ShellStartUp(ClsString* why)
{
    ClsFrameworkStartUp();
    // Without a data folder no lock is tried, and the start-up goes on to answer eNoDataFolder at
    // the end.
    const bool folders = SetApplicationFolders();
    if (folders) {
        const eInstanceLock lock = TakeInstanceLock(g_directoryData, why);
        if (lock == eInstanceLock::eRunningElsewhere)
            return eShellStart::eAlreadyRunning;
        if (lock == eInstanceLock::eUnavailable)
            return eShellStart::eNotLocked;
    }
    SetCrashDumpFolder(g_directoryData);
    InstallCrashHandlers();
    // The run before is what a diagnostics report or a crash needs: its log stays as "Velmora.old.log"
    // (replacing the one before it) while this run's starts empty.
    const ClsString log = g_directoryData + g_applicationTitle;
    // The older log goes first, so the name is free for the move. Neither result is looked at, so
    // a first run with no earlier log carries on.
    ClsFileRemove(log + ".old.log");
    ClsFileMove(log + ".log", log + ".old.log");
    OpenLogFile(log + ".log", false);
    // The failure is only noted here because the log has just been opened.
    if (!folders)
        Trace("Cannot create the data folder %s\n", static_cast<const char*>(g_directoryData));
    // getenv gives null when the variable is unset, which the check refuses, so g_host keeps its
    // value.
    if (ShellServerOverride(getenv(s_server_variable)))
        Trace("Main server: %s\n", static_cast<const char*>(g_host));
    setStyles();
    return folders ? eShellStart::eStarted : eShellStart::eNoDataFolder;
}
