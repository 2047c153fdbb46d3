// One running Velmora per data folder. Two processes on one client.db would hand out the same record ids
// (each keeps its counters in memory) and overwrite each other's work, so the first process takes an
// exclusive lock on a file in the data folder before it opens anything there and keeps it until it ends;
// the kernel lets the lock go with the process, also after a crash, so no stale lock is ever left behind.
// A start that cannot take the lock, for whatever reason, must not run on the folder: it cannot know
// whether another one does.
#pragma once

#include "string2.h"

constexpr const char* s_instance_lock_name = "velmora.lock";
constexpr const char* s_already_running = "Velmora is already running.";

enum class eInstanceLock {
    eTaken,            // this process holds the folder's lock (now or from an earlier call)
    eRunningElsewhere, // another process holds it: leave the folder alone
    eUnavailable,      // the lock cannot be taken (traced): leave the folder alone as well
};

// Takes the lock of folder (ending in "/") for the rest of the process's life. Never blocks. An entry of the
// lock file's name that is no plain file (a symbolic link, also a dangling one, a folder) is first put out of
// the way: a link is removed (what it points to stays), anything else is renamed beside it; two starts doing
// so at once take turns through a lock on the folder itself. With eUnavailable, why (when given) receives a
// text for the user that says what failed. The lock's descriptor is closed in programs the process starts,
// so a browser opened from Velmora holds nothing. Main or application thread, not both at once.
eInstanceLock TakeInstanceLock(const ClsString& folder, ClsString* why = nullptr);
