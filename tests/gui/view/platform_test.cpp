// Platform functions on Linux: web addresses reach xdg-open (a fake one the test puts first on PATH) as one
// argument without a shell, other schemes are refused; the quit request, modifier keys and screen-saver hold
// go through SDL; the network is up when the routing table has a default route that is up.
#include "support.h"
#include "view/platform.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
// Puts an executable xdg-open first on PATH that writes its argument count and arguments, one per line, into
// a file, and restores PATH afterwards.
class FakeXdgOpen {
public:
    FakeXdgOpen()
    {
        const char* path = getenv("PATH");
        m_path = path != nullptr ? path : "";
        std::string script = "#!/bin/sh\n"
                             "printf '%s\\n' \"$#\" \"$@\" > '"
            + m_folder.File("arguments.tmp") + "'\nmv '" + m_folder.File("arguments.tmp") + "' '" + Output() + "'\n";
        WriteFileText(m_folder.File("xdg-open"), script);
        chmod(m_folder.File("xdg-open").c_str(), 0755);
        setenv("PATH", (m_folder.Path().string() + ":" + m_path).c_str(), 1);
    }
    ~FakeXdgOpen() { setenv("PATH", m_path.c_str(), 1); }

    std::string Output() const { return m_folder.File("arguments"); }

private:
    TempFolder m_folder;
    std::string m_path;
};

class SdlSubsystem {
public:
    explicit SdlSubsystem(Uint32 flags) : m_flags(flags) { m_ok = SDL_InitSubSystem(flags) == 0; }
    ~SdlSubsystem() { SDL_QuitSubSystem(m_flags); }
    bool ok() const { return m_ok; }

private:
    Uint32 m_flags;
    bool m_ok;
};
} // namespace

TEST(Platform, OpenUrlRefusesEveryAddressButWebAndMail)
{
    FakeXdgOpen fake;
    const char* refused[] = {
        "file:///etc/passwd", "FILE:/etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "-e sh",
        "httpx://example.org", "https://example.org/\nsecond line", "",
    };
    for (const char* url : refused)
        EXPECT_FALSE(openURL(url)) << url;

    // Shell syntax in an address is only text: it arrives whole as the one argument.
    const std::string url = "https://example.org/a b?x=$(touch pwned);y=`id`|cat>out&'\"";
    ASSERT_TRUE(openURL(url.c_str()));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileText(fake.Output()).empty(); }, 10000));
    EXPECT_EQ(ReadFileText(fake.Output()), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned")) << "no shell ran the command in the address";

    std::remove(fake.Output().c_str());
    ASSERT_TRUE(openURL("MAILTO:support@example.org"));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileText(fake.Output()).empty(); }, 10000));
    EXPECT_EQ(ReadFileText(fake.Output()), "1\nMAILTO:support@example.org\n");
}

TEST(Platform, NetworkIsAvailableWithADefaultRouteThatIsUp)
{
    TempFolder folder;
    const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* name;
        std::string rows;
        bool available;
    };
    const Case cases[] = {
        {"default route up", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", true},
        {"default route after a local one",
            "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
            "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
            true},
        {"only a local network", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", false},
        {"default route down", "ppp0\t00000000\t00000000\t0000\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"no routes", "", false},
        {"garbage", "this is not a routing table\n00000000\n", false},
    };
    for (const Case& c : cases) {
        WriteFileText(folder.File("route"), head + c.rows);
        SetNetworkRouteTable(folder.File("route").c_str());
        EXPECT_EQ(networkAvailable(), c.available) << c.name;
    }
    SetNetworkRouteTable(folder.File("missing").c_str());
    EXPECT_FALSE(networkAvailable());
    SetNetworkRouteTable(nullptr);
}

TEST(Platform, CloseAppAsksTheShellLoopToQuit)
{
    EXPECT_FALSE(closeApp()) << "no event loop yet";
    SdlSubsystem events(SDL_INIT_EVENTS);
    ASSERT_TRUE(events.ok()) << SDL_GetError();
    EXPECT_TRUE(closeApp());
    SDL_Event event {};
    ASSERT_EQ(SDL_PollEvent(&event), 1);
    EXPECT_EQ(event.type, static_cast<Uint32>(SDL_QUIT));
}

TEST(Platform, ModifierKeysAndTheScreenSaverHoldGoThroughSdl)
{
    EXPECT_FALSE(preventSleep(true)) << "no video yet";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SdlSubsystem video(SDL_INIT_VIDEO);
    ASSERT_TRUE(video.ok()) << SDL_GetError();

    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_RCTRL));
    EXPECT_TRUE(getShiftKey());
    EXPECT_TRUE(getControlKey());
    SDL_SetModState(KMOD_RSHIFT);
    EXPECT_TRUE(getShiftKey());
    EXPECT_FALSE(getControlKey());
    SDL_SetModState(KMOD_NONE);

    EXPECT_FALSE(preventSleep(false)) << "nothing to release";
    EXPECT_TRUE(preventSleep(true));
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    EXPECT_TRUE(preventSleep(false));
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    EXPECT_FALSE(preventSleep(false));
}
