// The data folder's instance lock (see instanceLock.h). flock belongs to the open file, not to the
// process's other descriptors of the same file, so closing some other descriptor of it never drops it.
#include "instanceLock.h"

#include "list.h"
#include "log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

}  // namespace

eInstanceLock TakeInstanceLock(const ClsString& folder)
{
    if (Holds(folder))
        return eInstanceLock::eTaken;
    const ClsString path = folder + s_instance_lock_name;
    const int file = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        Trace("Cannot open the lock file %s: %s\n", static_cast<const char*>(path), strerror(errno));
        return eInstanceLock::eUnavailable;
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(file);
        if (error == EWOULDBLOCK)
            return eInstanceLock::eRunningElsewhere;
        Trace("Cannot lock %s: %s\n", static_cast<const char*>(path), strerror(error));
        return eInstanceLock::eUnavailable;
    }
    HeldFolders().AddTail(folder);
    return eInstanceLock::eTaken;
}
