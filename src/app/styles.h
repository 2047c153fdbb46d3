// The application's look: its colours, interface fonts and widget metrics, written over the framework's
// defaults once at launch so that every view is built with them.
#pragma once

// Main thread, once, after the log is open and before the application object exists; nothing changes
// these values afterwards.
void setStyles();
