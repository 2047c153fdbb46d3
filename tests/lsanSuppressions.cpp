// Leaks the leak checker must not report in any test binary, compiled into each of them (CTest's discovered
// tests do not pass a second environment variable, so a suppressions file named in LSAN_OPTIONS never arrives).
// SDL keeps a D-Bus connection for the life of the process once it has talked to the session bus, which it
// does whenever a display is present (audio and video alike).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
