// The data folder's instance lock (see instanceLock.h). flock belongs to the open file, not to the
// process's other descriptors of the same file, so closing some other descriptor of it never drops it.
#include "instanceLock.h"

#include "file.h"
#include "list.h"
#include "log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders whose lock this process holds; their descriptors stay open until the process ends.
ClsList<ClsString>& HeldFolders()
{
    static ClsList<ClsString> folders;
    return folders;
}

bool Holds(const ClsString& folder)
{
    for (auto* node = HeldFolders().GetHead(); node != nullptr; node = node->m_next)
        if (node->m_value == folder)
            return true;
    return false;
}

eInstanceLock Unavailable(const ClsString& path, int error, ClsString* why)
{
    ClsString text;
    text.Format("Velmora cannot lock its data folder, so it cannot make sure that no other Velmora uses it at the "
                "same time.\n\n%s: %s",
                static_cast<const char*>(path), strerror(error));
    Trace("%s\n", static_cast<const char*>(text));
    if (why != nullptr)
        *why = text;
    return eInstanceLock::eUnavailable;
}

// A folder in the lock file's place keeps whatever it holds: it moves to the first free "velmora.lock.N".
bool MoveFolderBeside(const ClsString& path)
{
    for (int copy = 1; copy < 1000; copy++) {
        ClsString target;
        target.Format("%s.%d", static_cast<const char*>(path), copy);
        if (ClsFileMove(path, target)) {
            Trace("The folder %s was in the way of the instance lock; it is now %s\n", static_cast<const char*>(path),
                  static_cast<const char*>(target));
            return true;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Puts an entry at path that is no plain file out of the way. The check and the removal run under the
// folder's own lock, so a second start doing the same waits and then finds the first one's plain lock file,
// which it leaves alone; without that, its removal could take the name from under a lock already taken.
bool ClearOddEntry(const ClsString& folder, const ClsString& path, int& error)
{
    const int directory = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || flock(directory, LOCK_EX) != 0) {
        error = errno;
        if (directory >= 0)
            close(directory);
        return false;
    }
    bool cleared = true;
    struct stat status {};
    if (lstat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) {
            cleared = MoveFolderBeside(path);
        } else {
            // A link goes (what it points to stays), as does a pipe or socket that only has the name.
            cleared = unlink(path) == 0;
            if (cleared)
                Trace("Removed %s, which was no plain file\n", static_cast<const char*>(path));
        }
        error = errno;
    }
    close(directory);
    return cleared;
}

// The lock file, opened; -1 with error set when it cannot be. Never follows a link: a lock taken on a link's
// target would exclude nobody who finds another entry under the name.
int OpenLockFile(const ClsString& folder, const ClsString& path, int& error)
{
    for (int attempt = 0;; attempt++) {
        const int file = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        error = errno;
        struct stat status {};
        if (file >= 0 && fstat(file, &status) == 0 && S_ISREG(status.st_mode))
            return file;
        if (file >= 0) {
            close(file);
            error = EINVAL;
        }
        const bool odd = file >= 0 || error == ELOOP || error == EISDIR || error == ENXIO;
        // Put out of the way once; one that is back at once is not fought over.
        if (!odd || attempt > 0 || !ClearOddEntry(folder, path, error))
            return -1;
    }
}

}  // namespace

eInstanceLock TakeInstanceLock(const ClsString& folder, ClsString* why)
{
    if (Holds(folder))
        return eInstanceLock::eTaken;
    const ClsString path = folder + s_instance_lock_name;
    int error = 0;
    const int file = OpenLockFile(folder, path, error);
    if (file < 0)
        return Unavailable(path, error, why);
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        close(file);
        if (error == EWOULDBLOCK)
            return eInstanceLock::eRunningElsewhere;
        return Unavailable(path, error, why);
    }
    HeldFolders().AddTail(folder);
    return eInstanceLock::eTaken;
}
