// ClsDataObjectBase: the base of the persistent records, and the home of the process-wide server-mode
// flag. The application never switches server mode on; code that exists only for the server side of the
// shared data model asks isServer() before it runs.
#pragma once

class ClsDataObjectBase {
public:
    // Read from any thread; set once at process start, before other threads run.
    static bool isServer();
    static void setServer(bool server);
};
