// One running Velmora per data folder. Two processes on one client.db would hand out the same record ids
// (each keeps its counters in memory) and overwrite each other's work, so the first process takes an
// exclusive lock on a file in the data folder before it opens anything there and keeps it until it ends;
// the kernel lets the lock go with the process, also after a crash, so no stale lock is ever left behind.
#pragma once

#include "string2.h"

constexpr const char* s_instance_lock_name = "velmora.lock";
constexpr const char* s_already_running = "Velmora is already running.";

enum class eInstanceLock {
    eTaken,            // this process holds the folder's lock (now or from an earlier call)
    eRunningElsewhere, // another process holds it: leave the folder alone
    eUnavailable,      // the lock file cannot be made or locked (traced); nothing is known of other processes
};

// Takes the lock of folder (ending in "/") for the rest of the process's life. Never blocks. The lock's
// descriptor is closed in programs the process starts, so a browser opened from Velmora holds nothing.
// Main or application thread, not both at once.
eInstanceLock TakeInstanceLock(const ClsString& folder);
