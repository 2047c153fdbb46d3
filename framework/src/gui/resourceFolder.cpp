// The resource folder is looked up from the running executable's path, so a build tree and an
// installed copy both find their fonts without configuration.
#include "resourceFolder.h"

#include <climits>
#include <initializer_list>
#include <unistd.h>

ClsString FindResourceFolder()
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return ClsString();
    ClsString path(exe, (unsigned long)n);
    long slash = -1;
    for (long i = 0; i < n; ++i)
        if (exe[i] == '/')
            slash = i;
    ClsString folder = path.Left((unsigned long)slash + 1);
    for (char const* candidate : {"resources/", "../resources/", "../share/velmora/"}) {
        ClsString resources = folder + candidate;
        if (access(resources + "inter-regular.ttf", R_OK) == 0)
            return resources;
    }
    return ClsString();
}
