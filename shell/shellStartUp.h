// The process start-up that the shell runs before its windows: the framework's and the crash handlers'
// set-up, the folders, the log, a development override of the main server, and the application's styles.
// Main thread, before the application object exists.
#pragma once

#include "string2.h"

// The environment variable that names another main server for development and tests, as "host" or
// "host:port"; TLS trust for such a server comes through OpenSSL's SSL_CERT_FILE.
constexpr const char* s_server_variable = "VELMORA_SERVER";

// Sets g_host to value when it is a host name (letters, digits, dots and hyphens) with an optional port of
// 1 to 65535; true then. Null or anything else changes nothing and answers false.
bool ShellServerOverride(const char* value);

enum class eShellStart {
    eStarted,
    eNoDataFolder,     // the data folder cannot be made; the rest has run all the same
    eAlreadyRunning,   // another process runs on the data folder: nothing after the folders has run
    eNotLocked,        // the data folder's lock cannot be taken: nothing after the folders has run
};

// ClsFrameworkStartUp, the folders (SetApplicationFolders), the data folder's instance lock, the crash-dump
// folder and handlers, the log (a new one; the previous run's kept as "Velmora.old.log"), the server
// override from the environment and setStyles, in that order. When another Velmora holds the data folder, or
// its lock cannot be taken (why then says what failed), it stops after the folders, so neither another one's
// log nor its crash dump is touched.
eShellStart ShellStartUp(ClsString* why = nullptr);
