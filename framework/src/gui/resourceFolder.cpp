// The resource folder is looked up from the running executable's path, so a build tree and an
// installed copy both find their fonts without configuration.
#include "resourceFolder.h"

#include <climits>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace {

ClsString LookUpResourceFolder()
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

}  // namespace

ClsString FindResourceFolder()
{
    // Every row and icon asks while a list is built: the program does not move, so the disk is asked once.
    // Kept as a std::string, whose const reads any thread may share.
    static const std::string s_folder = [] {
        const ClsString folder = LookUpResourceFolder();
        return std::string(static_cast<const char*>(folder));
    }();
    return ClsString(s_folder.c_str());
}
