// The crash dump: the calling thread's call stack written to "velmora.dmp", one line per frame.
// It is written from signal handlers and from a thread's catch-all, so writing uses only async-signal-safe
// calls; the folder is fixed once at start-up, before anything can crash.
#pragma once

// Sets the folder that receives "velmora.dmp" (default: the current folder) and loads the stack unwinder, whose
// first use may allocate. Call once at start-up from the main thread; later calls change nothing and return
// false, as does a folder whose path is too long.
bool SetCrashDumpFolder(const char* folder);

// Replaces "velmora.dmp" with the calling thread's call stack: at most 128 frames, without this function's own.
// Does nothing when the file cannot be created. One dump at a time: a call made while another dump is being
// written (on another thread, or from a signal on the writing thread) writes nothing; on another thread it
// returns once that dump is finished (waiting at most about 2 s). Any thread; async-signal-safe once
// SetCrashDumpFolder has run.
void writeCrashDump();
