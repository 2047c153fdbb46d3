// Process-wide set-up that the framework needs before any of its objects is used.
#pragma once

// Call on the main thread at process start, before other threads exist; calling it again does no harm.
// Ignores SIGPIPE, so that writing to a connection the peer has reset fails with EPIPE instead of ending
// the process: OpenSSL writes to its socket with write(), which a per-call MSG_NOSIGNAL cannot cover.
// Reads the system HTTP proxy from the environment (ClsLoadSystemProxy).
void ClsFrameworkStartUp();
