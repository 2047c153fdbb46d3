// Process-wide framework set-up (see startUp.h).
#include "startUp.h"

#include "socketHttp.h"

#include <csignal>

// Ignores SIGPIPE, so a write to a closed socket returns an error instead of ending the process.
void ClsFrameworkStartUp()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    ClsLoadSystemProxy();
}
