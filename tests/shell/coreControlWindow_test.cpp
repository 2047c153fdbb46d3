// The application object in the shell's windows, on an X server with two screens (Xorg's dummy driver,
// started by each test): the "Error" sheet over the main window for a database that cannot be opened, the
// external screen's lyric area, bands and logo at zoom 0.9 on the 1920 × 1080 screen, and Shift and Control
// held at launch; and the shell's start-up: a second launch on a running data folder, a launch that cannot
// take the folder's lock, the previous run's log and the development override of the main server.
#include "appWindowFixture.h"
#include "childProcess.h"
#include "instanceLock.h"
#include "draw/drawItems.h"
#include "draw/surface.h"
#include "log.h"
#include "pngFile.h"
#include "settings.h"
#include "shellStartUp.h"
#include "upgrade.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CoreControlWindowTest : public AppWindowTest {
protected:
    void Start()
    {
        AppWindowTest::Start();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Pump([&] { return m_window->FramesShown() > 0; }));
    }

    // The main window's pixels once two readings half a second apart agree (the sheet's fades are over).
    std::vector<unsigned char> SettledPixels(int& width, int& height)
    {
        std::vector<unsigned char> previous, pixels;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            Pump([&] { return std::chrono::steady_clock::now() > next; });
            if (!m_window->ReadPixels(pixels, width, height))
                continue;
            if (pixels == previous)
                return pixels;
            previous = pixels;
        }
        ADD_FAILURE() << "the window never settled";
        return pixels;
    }
};

std::array<int, 3> Rgb(const std::vector<unsigned char>& pixels, int width, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

std::array<int, 3> Rgb(const ClsColour& colour)
{
    const colourRGB rgb = colour;
    return {rgb.red, rgb.green, rgb.blue};
}

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance)
{
    for (int i = 0; i < 3; i++)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

TEST_F(CoreControlWindowTest, DatabaseThatIsNoDatabaseShowsTheErrorSheetOverTheMainWindow)
{
    m_folder.Write(s_databaseName, "garbage that no database program would accept as a database file\n");
    Start();
    // The external screen stays dark: nothing runs on the given-up database.
    EXPECT_EQ(m_external->Window().Window(), nullptr);
    int width = 0, height = 0;
    const std::vector<unsigned char> shot = SettledPixels(width, height);
    ASSERT_EQ(width, 800);
    // Kept beside the test's data for a look by eye (VELMORA_SCREENSHOTS names a folder to keep it in).
    const std::string name = "error-sheet.png";
    ASSERT_TRUE(WritePng(m_folder.Data() + name, width, height, shot));
    if (const char* keep = getenv("VELMORA_SCREENSHOTS"))
        WritePng(std::string(keep) + "/" + name, width, height, shot);

    // The sheet in the middle on the sheets' background, the dimmed window around it.
    const std::array<int, 3> sheet = Rgb(ClsView::s_modal_background_colour);
    EXPECT_TRUE(Near(Rgb(shot, width, width / 2, height / 2 - 30), sheet, 3)) << "sheet";
    EXPECT_FALSE(Near(Rgb(shot, width, 2, 2), sheet, 3)) << "around the sheet";
    EXPECT_FALSE(std::filesystem::exists(m_folder.Database()));
    EXPECT_EQ(m_folder.Files("client_").size(), 1u);

    // "Quit" ends the application through the shell's loop: the quit event comes, and is agreed to.
    OnApp([&] { return m_application->m_internalView.OnFatalError(ClsPointer<ClsView>()); });
    bool quit = false;
    ASSERT_TRUE(HandleEventsUntil([&] { return quit; }, [&](SDL_Event& event) {
        if (!m_external->HandleEvent(event))
            quit = !m_window->HandleEvent(event);
    }));
}

TEST_F(CoreControlWindowTest, ZoomNineTenthsCentresTheLyricsBetweenBlackBandsOnTheSecondScreen)
{
    Start();
    ASSERT_NE(m_external->Window().Window(), nullptr);
    ASSERT_TRUE(Pump([&] {
        return OnApp([&] { return int(m_application->m_externalView.GetWidth().FinalValue()); }) ==
               XorgDummy::s_second_w;
    }));
    ASSERT_TRUE(OnApp([&] { return m_application->m_externalView.setZoom(0.9); }));
    using Frame = std::array<int, 4>;
    auto frame = [](const ClsView& view) {
        return Frame {int(view.GetX().FinalValue()), int(view.GetY().FinalValue()), int(view.GetWidth().FinalValue()),
                      int(view.GetHeight().FinalValue())};
    };
    EXPECT_EQ(OnApp([&] { return frame(m_application->m_externalView.m_lyrics); }), (Frame {96, 54, 1728, 972}));
    EXPECT_EQ(OnApp([&] { return frame(m_application->m_externalView.m_logo); }), (Frame {111, 911, 100, 100}));

    // Drawn over white: the bands are black, the lyric area is the lyrics' own (here still empty).
    const int w = XorgDummy::s_second_w, h = XorgDummy::s_second_h;
    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(w, h, 1, 0));
    memset(surface.Pixels(), 255, surface.Stride() * static_cast<size_t>(h));
    OnApp([&] {
        std::unique_ptr<ClsViewDraw> list = ClsViewDraw::Root(w, h);
        m_application->m_externalView.Draw(*list);
        ClsRect dirty;
        int next = 0;
        list->Draw(surface, 255, ClsRect(0, 0, w, h), dirty, next);
    });
    if (const char* keep = getenv("VELMORA_SCREENSHOTS")) {
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; y++)
            memcpy(&pixels[static_cast<size_t>(y) * w * 4], surface.Pixels() + static_cast<size_t>(y) * surface.Stride(),
                   static_cast<size_t>(w) * 4);
        WritePng(std::string(keep) + "/external-zoom.png", w, h, pixels);
    }
    auto at = [&](int x, int y) {
        const unsigned char* p = surface.Pixels() + static_cast<size_t>(y) * surface.Stride() + static_cast<size_t>(x) * 4;
        return std::array<int, 3> {p[0], p[1], p[2]};
    };
    const std::array<int, 3> black {0, 0, 0};
    for (auto [x, y] : {std::pair {0, 0}, {95, 540}, {960, 53}, {1824, 540}, {960, 1026}, {1919, 1079}})
        EXPECT_EQ(at(x, y), black) << x << "," << y;
    for (auto [x, y] : {std::pair {96, 54}, {1823, 1025}, {960, 540}})
        EXPECT_NE(at(x, y), black) << x << "," << y;

    // Refused values leave the layout as it was.
    for (double zoom : {1.5, -0.1, 0.9, std::nan("")})
        EXPECT_FALSE(OnApp([&] { return m_application->m_externalView.setZoom(zoom); })) << zoom;
    EXPECT_EQ(OnApp([&] { return frame(m_application->m_externalView.m_lyrics); }), (Frame {96, 54, 1728, 972}));
    EXPECT_TRUE(OnApp([&] { return m_application->m_externalView.setZoom(1.0); }));
    EXPECT_EQ(OnApp([&] { return frame(m_application->m_externalView.m_lyrics); }), (Frame {0, 0, w, h}));
}

TEST_F(CoreControlWindowTest, ShiftAndControlHeldAtLaunchStartWithAFreshDatabase)
{
    Start();
    OnApp([] { return ClsSettings::GetSingleton()->Set("ccliNumber", "12345"); });
    Stop();

    ASSERT_EQ(RunProgram({"/usr/bin/xdotool", "keydown", "shift", "keydown", "ctrl"}), 0);
    Start();
    ASSERT_EQ(RunProgram({"/usr/bin/xdotool", "keyup", "ctrl", "keyup", "shift"}), 0);
    ClsString ccli;
    EXPECT_FALSE(OnApp([&] { return ClsSettings::GetSingleton()->Get("ccliNumber", ccli); })) << "a new database";
    long version = 0;
    OnApp([&] { return ClsSettings::GetSingleton()->Get("version", version); });
    EXPECT_EQ(version, s_final_schema_version);
    const std::vector<std::string> aside = m_folder.Files("client_");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(ReadBytes(m_folder.Data() + aside[0]).find("12345"), std::string::npos) << "the old one kept";
    Stop();

    // Released, the next start keeps the database.
    Start();
    EXPECT_EQ(m_folder.Files("client_").size(), 1u);
}

// A launch on a data folder another process runs on stops right after finding the folder: it neither
// empties that one's log nor makes a database, and the lock is free again once that process has gone.
TEST(ShellStartUp, SecondLaunchOnARunningDataFolderStopsBeforeTheLog)
{
    AppFolder folder;
    const std::string log = folder.Data() + "Velmora.log";
    folder.Write("Velmora.log", "the running one's log\n");
    ForkedChild running([&](ForkedChild& self) {
        if (TakeInstanceLock(g_directoryData) != eInstanceLock::eTaken)
            return 1;
        self.Send("locked");
        std::string end;
        self.Receive(end, 60000);
        return 0;
    });
    std::string locked;
    ASSERT_TRUE(running.Receive(locked, 60000));
    EXPECT_EQ(ShellStartUp(), eShellStart::eAlreadyRunning);
    EXPECT_EQ(ReadBytes(log), "the running one's log\n");
    EXPECT_FALSE(std::filesystem::exists(folder.Database()));
    EXPECT_EQ(running.Wait(), 0);
    EXPECT_EQ(TakeInstanceLock(g_directoryData), eInstanceLock::eTaken);
}

// A launch that cannot take the data folder's lock (its lock file is another account's) cannot know whether
// another Velmora runs there: it stops at the same point, touching neither log nor database, and says why.
TEST(ShellStartUp, LaunchThatCannotTakeTheLockStopsBeforeTheLogAndSaysWhy)
{
    AppFolder folder;
    folder.Write("Velmora.log", "another one's log\n");
    folder.Write(s_instance_lock_name, "");
    const OtherAccount nobody = Nobody();
    ASSERT_TRUE(GiveTo(std::filesystem::path(folder.Data()).parent_path().parent_path().string(), nobody, true));
    ASSERT_EQ(chown((folder.Data() + s_instance_lock_name).c_str(), 0, 0), 0);
    ASSERT_EQ(chmod((folder.Data() + s_instance_lock_name).c_str(), 0600), 0);
    ForkedChild launch([&](ForkedChild& self) {
        if (!BecomeAccount(nobody))
            return 1;
        ClsString why;
        const eShellStart start = ShellStartUp(&why);
        self.Send(std::string(start == eShellStart::eNotLocked ? "not locked: " : "started: ") + static_cast<const char*>(why));
        return 0;
    });
    std::string said;
    ASSERT_TRUE(launch.Receive(said, 60000));
    EXPECT_EQ(launch.Wait(), 0);
    EXPECT_EQ(said.rfind("not locked: Velmora cannot lock its data folder", 0), 0u) << said;
    EXPECT_NE(said.find("velmora.lock: Permission denied"), std::string::npos) << said;
    EXPECT_EQ(ReadBytes(folder.Data() + "Velmora.log"), "another one's log\n");
    EXPECT_FALSE(std::filesystem::exists(folder.Database()));
}

TEST(ShellStartUp, ServerOverrideTakesAHostWithAnOptionalPort)
{
    const ClsString built = g_host;
    const struct {
        const char* value;
        bool taken;
    } cases[] = {
        {"127.0.0.1:8443", true},
        {"localhost", true},
        {"test-server.example:443", true},
        {nullptr, false},
        {"", false},
        {":443", false},
        {"localhost:", false},
        {"localhost:0", false},
        {"localhost:65536", false},
        {"localhost:44x", false},
        {"https://localhost", false},
        {"local host", false},
        {"localhost/path", false},
    };
    for (const auto& c : cases) {
        g_host = built;
        EXPECT_EQ(ShellServerOverride(c.value), c.taken) << (c.value != nullptr ? c.value : "null");
        EXPECT_EQ(std::string(g_host), c.taken ? c.value : std::string(built)) << (c.value ? c.value : "null");
    }
    g_host = built;
}

// Each start runs in a child of its own, as each launch of the program is a process of its own: the log is
// opened once per process.
TEST(ShellStartUp, KeepsThePreviousRunsLogAsTheOldLog)
{
    TempFolder home;
    ScopedEnvironment xdg("XDG_DATA_HOME", home.Path().string().c_str());
    for (int run = 1; run <= 3; run++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ShellStartUp();
            Trace("run %d\n", run);
            CloseLogFile();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string folder = (home.Path() / "Velmora").string();
    const std::string log = ReadFileText(folder + "/Velmora.log"), old = ReadFileText(folder + "/Velmora.old.log");
    EXPECT_NE(log.find("run 3"), std::string::npos);
    EXPECT_EQ(log.find("run 2"), std::string::npos);
    EXPECT_NE(old.find("run 2"), std::string::npos);
    EXPECT_EQ(old.find("run 1"), std::string::npos);
}

}  // namespace
