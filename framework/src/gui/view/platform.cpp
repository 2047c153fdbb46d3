// Platform functions on Linux (see platform.h).
#include "view/platform.h"

#include "clock.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace {
constexpr char s_system_route_table[] = "/proc/net/route";
constexpr unsigned s_route_up = 0x0001;   // RTF_UP

std::mutex s_route_table_mutex;
std::string s_route_table = s_system_route_table;

std::atomic<bool> s_screen_saver_held {false};

// The schemes a browser or mail program may be asked to open; compared without regard to case.
bool IsWebOrMailAddress(const char* url)
{
    static const char* const schemes[] = {"http://", "https://", "mailto:"};
    for (const char* scheme : schemes) {
        if (strncasecmp(url, scheme, strlen(scheme)) == 0)
            return true;
    }
    return false;
}

bool HasControlCharacter(const char* text)
{
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
        if (*c < 0x20 || *c == 0x7f)
            return true;
    }
    return false;
}

unsigned ModifierState()
{
    static std::once_flag pumped;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        std::call_once(pumped, [] { SDL_PumpEvents(); });
    return SDL_GetModState();
}

// Whether the X server (DISPLAY) has either key of the pair down now. SDL learns of modifiers only from key
// events, which keys held before the program's window existed never send; the server's keymap has them.
bool XKeyHeld(KeySym left, KeySym right)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    bool held = false;
    for (KeySym symbol : {left, right}) {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        held = held || (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0);
    }
    XCloseDisplay(display);
    return held;
}
} // namespace

bool openURL(const ClsString& url, std::function<void(const ClsString&)> failed)
{
    if (!IsWebOrMailAddress(url) || HasControlCharacter(url))
        return false;
    std::string argument(url);
    char program[] = "xdg-open";
    char* argv[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    // xdg-open may stay until the browser it started ends; it is reaped aside so the caller never waits.
    // Without a thread for that it stays a zombie until the process ends, which is harmless.
    try {
        const long long started = ClsClockMilliseconds();
        std::thread([child, started, url, failed = std::move(failed)] {
            int status = 0;
            if (waitpid(child, &status, 0) != child)
                return;
            const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!ok && failed && ClsClockMilliseconds() - started < s_open_url_report_ms)
                failed(url);
        }).detach();
    } catch (...) {
    }
    return true;
}

bool closeApp()
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return false;
    SDL_Event quit {};
    quit.type = SDL_QUIT;
    return SDL_PushEvent(&quit) == 1;
}

bool getShiftKey() { return (ModifierState() & KMOD_SHIFT) != 0 || XKeyHeld(XK_Shift_L, XK_Shift_R); }

bool getControlKey() { return (ModifierState() & KMOD_CTRL) != 0 || XKeyHeld(XK_Control_L, XK_Control_R); }

void SetNetworkRouteTable(const char* path)
{
    std::lock_guard<std::mutex> lock(s_route_table_mutex);
    s_route_table = path != nullptr && path[0] != 0 ? path : s_system_route_table;
}

bool networkAvailable()
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(s_route_table_mutex);
        path = s_route_table;
    }
    FILE* table = fopen(path.c_str(), "re");
    if (table == nullptr)
        return false;
    bool available = false;
    char line[512];
    // The first line names the columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    if (fgets(line, sizeof line, table) != nullptr) {
        while (!available && fgets(line, sizeof line, table) != nullptr) {
            char interface[64];
            unsigned destination = 0, gateway = 0, flags = 0, mask = 0;
            int references = 0, use = 0, metric = 0;
            if (sscanf(line, "%63s %x %x %x %d %d %d %x", interface, &destination, &gateway, &flags, &references,
                    &use, &metric, &mask)
                != 8)
                continue;
            available = destination == 0 && mask == 0 && (flags & s_route_up) != 0;
        }
    }
    fclose(table);
    return available;
}

bool preventSleep(bool on)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    if (on) {
        SDL_DisableScreenSaver();
        s_screen_saver_held = true;
        return SDL_IsScreenSaverEnabled() == SDL_FALSE;
    }
    if (!s_screen_saver_held.exchange(false))
        return false;
    SDL_EnableScreenSaver();
    return SDL_IsScreenSaverEnabled() == SDL_TRUE;
}
