// Xorg with the dummy driver (see xorgDummy.h).
#include "xorgDummy.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <fstream>

namespace {

// No input devices are probed (there are none, and no udev); the virtual size holds both screens.
const char* const s_config = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dev0"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "mon0"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "scr0"
  Device "dev0"
  Monitor "mon0"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1200
  EndSubSection
EndSection
)";

}  // namespace

XorgDummy::XorgDummy()
{
    if (const char* display = getenv("DISPLAY")) {
        m_had_display = true;
        m_previous_display = display;
    }
    if (!Start()) {
        m_display.clear();
        m_server.reset();
    }
}

XorgDummy::~XorgDummy()
{
    m_server.reset();
    if (m_had_display)
        setenv("DISPLAY", m_previous_display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

bool XorgDummy::Start()
{
    const std::string config = m_folder.File("xorg-dummy.conf");
    std::ofstream(config) << s_config;
    // -displayfd: the server takes the first display number whose lock it can get and writes it once it
    // accepts connections.
    m_server = std::make_unique<ChildProcess>(std::vector<std::string> {
        "/usr/bin/Xorg", "-displayfd", "1", "-config", config, "-noreset", "-nolisten", "tcp",
        "-logfile", m_folder.File("xorg.log"), "-verbose", "0"});
    std::string number;
    if (!m_server->IsRunning() || !m_server->ReadLine(number, 20000) || number.empty()) {
        std::ifstream log(m_folder.File("xorg.log"));
        m_error = "Xorg did not start: " + std::string(std::istreambuf_iterator<char>(log), {});
        return false;
    }
    m_display = ":" + number;
    setenv("DISPLAY", m_display.c_str(), 1);
    const std::string second = std::to_string(s_second_w) + "x" + std::to_string(s_second_h) + "_60";
    return Xrandr({"--output", "DUMMY0", "--mode", std::to_string(s_main_w) + "x" + std::to_string(s_main_h)}) &&
           Xrandr({"--newmode", second, "173.00", "1920", "2048", "2248", "2576", "1080", "1083", "1088", "1120",
                   "-hsync", "+vsync"}) &&
           Xrandr({"--addmode", "DUMMY1", second}) &&
           Xrandr({"--output", "DUMMY1", "--mode", second, "--right-of", "DUMMY0"}) &&
           // A full query makes the server probe its outputs again; until then clients that read the
           // current resources (SDL does) still see the first output only.
           Xrandr({"--query"});
}

bool XorgDummy::Xrandr(const std::vector<std::string>& args)
{
    std::vector<std::string> argv {"/usr/bin/xrandr", "--display", m_display};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    if (RunProgram(argv, &output) == 0)
        return true;
    m_error = "xrandr failed: " + output;
    return false;
}

bool CloseAsAWindowManagerDoes(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    ::Display* display = info.info.x11.display;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = info.info.x11.window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, info.info.x11.window, False, NoEventMask, &event) != 0;
    XFlush(display);
    return sent;
}
