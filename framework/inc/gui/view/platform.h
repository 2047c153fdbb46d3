// The platform functions: what differs between desktops, behind free functions that the rest of the
// program calls. On Linux they stand on SDL2 (modifier keys, quitting, keeping the screen on), xdg-open
// (web pages) and the kernel's routing table (network); the file functions live with ClsFile (file.h)
// and the crash dump with its writer (crashDump.h, crashHandler.h).
#pragma once

#include "list.h"
#include "string2.h"

#include <functional>

// What this desktop offers.
inline bool canOpenStore() { return true; }
inline bool hasKeyboard() { return true; }
inline bool hasPointer() { return true; }
inline bool isUsingWireless() { return false; }
// True when the file chooser's program (zenity) is on the PATH.
bool canChooseFile();

// Opens a web or mail address in the user's browser or mail program through xdg-open, started without a
// shell with the address as its one argument, and returns at once. Only "http:", "https:" and "mailto:"
// addresses without control characters are opened; any other address (a local file, a program's own
// scheme) is refused with false, as is a failed start (no xdg-open on the machine). failed, when given, is
// called with the address on a thread of its own when xdg-open ends in failure (no browser or mail program
// set up) within s_open_url_report_ms; a browser that xdg-open waits for and that ends later is the user's
// own business. Any thread.
inline constexpr long long s_open_url_report_ms = 10000;
bool openURL(const ClsString& url, std::function<void(const ClsString&)> failed = nullptr);

// Asks the shell's main loop to quit (an SDL quit event), which runs the close query and the shut-down.
// Returns at once; false when SDL's events are not running. Any thread.
bool closeApp();

// Whether Shift (Control) is held now: as SDL knows it from key events, or as the X server's keymap has it,
// which also counts keys held since before the program started (SDL never hears of those). Any thread; each
// call opens a short connection to the X server of DISPLAY. False without SDL's video and an X server.
bool getShiftKey();
bool getControlKey();

// True when the kernel has an IPv4 default route that is up, read from the routing table.
bool networkAvailable();
// Tests only: reads the routing table from path instead ("" or null restores the system's). Any thread.
void SetNetworkRouteTable(const char* path);

// on keeps the screen from blanking or locking (SDL's screen-saver inhibition, which asks the desktop's
// screen saver over D-Bus where there is one); off allows it again. False when SDL's video is not running,
// and for off without an earlier on. Main thread (SDL's video thread).
bool preventSleep(bool on);

// Shows the desktop's open dialog (zenity) for one existing file whose name ends in one of extensions
// (without dots, any letter case), and returns true with its path (UTF-8) when the user chose one; false,
// leaving path unchanged, when the user cancelled or the dialog could not be shown. The dialog is started
// without a shell. Application thread: it blocks until the dialog closes, and meanwhile every display drops
// input and builds no lists (ClsDisplay::DoModal), so nothing queues up for the blocked thread.
bool chooseFile(ClsList<ClsString> extensions, ClsString& path);
