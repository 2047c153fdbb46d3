// The process's fatal-signal handlers: a crash writes the crash dump (crashDump.h) and then ends the process
// with the same signal, as if no handler had been installed, so a fault never runs again and dumps only once.
// The handlers run on the main thread's alternate signal stack, so a main thread that overflowed its own stack
// still leaves a dump; other threads have none (a stack overflow there ends the process without a dump).
#pragma once

// Installs the handlers for SIGABRT, SIGILL, SIGSEGV, SIGFPE and SIGBUS and gives the calling thread its
// alternate signal stack. SIGPIPE is no crash: ClsFrameworkStartUp (startUp.h) ignores it. Call on the main
// thread at start-up after SetCrashDumpFolder, before other threads exist. False when the system refuses
// one of the steps (the handlers installed before it stay).
bool InstallCrashHandlers();

