// An X server with two screens for the external-screen tests: Xorg's dummy video driver, whose two outputs
// SDL sees as two displays (a virtual framebuffer server shows SDL only one). The server picks a free
// display number itself, so tests may run side by side; it stops and its files go when the object ends.
#pragma once

#include "childProcess.h"
#include "support.h"

#include <memory>
#include <string>

struct SDL_Window;

class XorgDummy {
public:
    // The two screens, side by side.
    static constexpr int s_main_w = 1280, s_main_h = 1024;
    static constexpr int s_second_w = 1920, s_second_h = 1080;

    // Starts the server, lays out the screens and points DISPLAY at it. On failure Display() is empty and
    // Error() says why.
    XorgDummy();
    // Stops the server and restores DISPLAY.
    ~XorgDummy();
    XorgDummy(const XorgDummy&) = delete;
    XorgDummy& operator=(const XorgDummy&) = delete;

    const std::string& Display() const { return m_display; }
    const std::string& Error() const { return m_error; }

private:
    bool Start();
    bool Xrandr(const std::vector<std::string>& args);

    TempFolder m_folder;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_display;
    std::string m_error;
    std::string m_previous_display;
    bool m_had_display = false;
};

// Asks window to close as a window manager does when its close button is pressed: a WM_PROTOCOLS message
// naming WM_DELETE_WINDOW, sent to it through the X server. False when it is no X window.
bool CloseAsAWindowManagerDoes(SDL_Window* window);
