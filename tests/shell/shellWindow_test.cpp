// The main window under a real X server (a private Xvfb started for the suite): what the window shows
// equals the off-screen render of the same view tree, and clicks and keys sent by xdotool reach the view and
// the keyboard responder they were meant for.
#include "childProcess.h"
#include "externalScreen.h"
#include "draw/drawItems.h"
#include "resourceFolder.h"
#include "shellWindow.h"
#include "view/application.h"
#include "view/keyboardManager.h"
#include "widgets/editView.h"
#include "windowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {
// A filled square that counts its clicks.
class Square : public ClsView {
public:
    explicit Square(ClsColour colour) : m_colour(colour) {}
    std::atomic<int> clicks {0};
    bool IsClickable(int, int) override { return true; }
    bool OnClick(int, int) override { return ++clicks, true; }
    bool OnDraw(ClsViewDraw& item) override
    {
        item.Add(new ClsGradientFillDraw(0, 0, int(m_width.FinalValue()), int(m_height.FinalValue()), m_colour,
                                         m_colour, 255));
        return true;
    }

private:
    ClsColour m_colour;
};

ClsColour Rgb(int r, int g, int b)
{
    return ClsColour((unsigned char)r, (unsigned char)g, (unsigned char)b);
}

class Root : public ClsDisplayView {
public:
    bool OnDraw(ClsViewDraw& item) override
    {
        int w = int(m_width.FinalValue()), h = int(m_height.FinalValue());
        item.Add(new ClsGradientFillDraw(0, 0, w, h, Rgb(20, 30, 60), Rgb(90, 40, 10), 255));
        if (font.IsInitialized())
            item.Add(new ClsFontDraw(font, "Velmora", ClsAnimatedValue(20, 0), 150, Rgb(240, 240, 240),
                                     ClsAnimatedValue(255, 0), 0, 0));
        return true;
    }
    ClsDisplayFont font;
};

// Records keys and text offered to it.
class Responder : public ClsKeyboardTarget {
public:
    bool OnString(const ClsString& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log += "text:" + std::string(text) + ";";
        return true;
    }
    bool OnKey(eKey key, bool shift, bool control) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log += "key:" + std::to_string(key) + (shift ? "+shift" : "") + (control ? "+ctrl" : "") + ";";
        return true;
    }
    // Logs the command (with a paste's text) and leaves it to the responders below.
    bool OnCommand(eCommand command, ClsString& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log += "command:" + std::to_string(command) + (command == eCommandPaste ? ":" + std::string(text) : "") + ";";
        return false;
    }
    std::string Log()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }

private:
    std::mutex mutex;
    std::string log;
};

// A private X server for the suite, whatever DISPLAY says: the tests move the keyboard focus and the pointer
// with xdotool, and on a server shared with tests running beside them another window could take the focus
// between a test's focus and its keys. DISPLAY is restored afterwards.
// -noreset: by default the server starts over each time its last client leaves, as every test's SDL_Quit
// makes it do; a test whose SDL_Init came during that was seen to get SDL's off-screen driver, its window
// on no X server, and xdotool found nothing.
class XServer {
public:
    XServer()
    {
        if (const char* display = getenv("DISPLAY"))
            m_previous = display;
        m_server = std::make_unique<ChildProcess>(std::vector<std::string> {
            "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        std::string number;
        m_started = m_server->ReadLine(number, 60000) && !number.empty();
        if (m_started)
            setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~XServer()
    {
        m_server.reset();
        if (m_previous.has_value())
            setenv("DISPLAY", m_previous->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

    bool Started() const { return m_started; }

private:
    std::unique_ptr<ChildProcess> m_server;
    std::optional<std::string> m_previous;
    bool m_started = false;
};

// Video on X only: SDL would otherwise take its off-screen driver when the server cannot be reached, and a
// window test would go on without a window.
int InitVideoOnX()
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return SDL_Init(SDL_INIT_VIDEO);
}

class ShellWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new XServer; }
    static void TearDownTestSuite() { delete s_server; }

    void SetUp() override
    {
        // The software renderer: the GL drivers of a virtual X server keep memory the leak checker reports.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ASSERT_TRUE(s_server->Started()) << "Xvfb did not start";
        ASSERT_EQ(InitVideoOnX(), 0) << SDL_GetError();
        ASSERT_TRUE(application.Init());
        root = new Root;
        ClsString folder = FindResourceFolder();
        ASSERT_FALSE(folder.IsEmpty());
        root->font.Init(folder + "inter-bold.ttf", 32);
        square = new Square(Rgb(200, 40, 40));
        OnApp([&] {
            root->AddChild(ClsPointer<ClsView>(square));
            square->SetPosition(40, 30);
            square->SetSize(80, 60);
        });
        window = std::make_unique<ClsShellWindow>();
        ASSERT_TRUE(window->Open("Velmora test", 320, 240, ClsPointer<ClsDisplayView>(root)));
        ASSERT_TRUE(Pump([&] { return window->FramesShown() >= 1; }));
        ClsKeyboardManager::GetSingleton();
        OnApp([&] { ClsKeyboardManager::GetSingleton()->AddResponder(&responder, false); });
    }
    void TearDown() override
    {
        OnApp([&] { ClsKeyboardManager::GetSingleton()->RemoveResponder(&responder, false); });
        application.Exit();
        window.reset();
        SDL_Quit();
    }

    template <class F>
    void OnApp(F f)
    {
        RunOnApplication(application, f);
    }

    // Handles the window's events until done answers true; false after 10 s.
    bool Pump(const std::function<bool()>& done)
    {
        return HandleEventsUntil(done, [this](SDL_Event& event) { window->HandleEvent(event); });
    }

    // The number of colour bytes in which shown differs from the tree drawn off-screen at width × height.
    int DifferingFromOffScreen(const std::vector<unsigned char>& shown, int width, int height)
    {
        ClsSurface surface;
        if (!surface.Alloc(width, height, 1, 0))
            return -1;
        OnApp([&] {
            std::unique_ptr<ClsViewDraw> list = ClsViewDraw::Root(width, height);
            root->Draw(*list);
            ClsRect dirty;
            int next = 0;
            list->Draw(surface, 255, ClsRect(0, 0, width, height), dirty, next);
        });
        int differing = 0;
        for (int i = 0; i < width * height; ++i)
            for (int c = 0; c < 3; ++c)
                differing += shown[size_t(i) * 4 + c] != surface.Pixels()[size_t(i) * 4 + c];
        return differing;
    }

    std::string WindowId()
    {
        std::string output;
        if (RunProgram({"/usr/bin/xdotool", "search", "--name", "^Velmora test$"}, &output) != 0)
            return "";
        return output.substr(0, output.find('\n'));
    }

    static std::string Clipboard()
    {
        char* text = SDL_GetClipboardText();
        std::string copy = text != nullptr ? text : "";
        SDL_free(text);
        return copy;
    }

    int Xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "/usr/bin/xdotool");
        return RunProgram(args);
    }

    static XServer* s_server;
    ClsApplication application;
    Root* root = nullptr;
    Square* square = nullptr;
    Responder responder;
    std::unique_ptr<ClsShellWindow> window;
};
XServer* ShellWindowTest::s_server = nullptr;

TEST_F(ShellWindowTest, WindowShowsTheOffScreenRenderOfTheSameTree)
{
    std::vector<unsigned char> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(window->ReadPixels(shown, width, height));
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    EXPECT_EQ(DifferingFromOffScreen(shown, width, height), 0);
    // The square and the text are really there.
    EXPECT_EQ(shown[(size_t(60) * width + 80) * 4], 200);
}

TEST_F(ShellWindowTest, ResizedWindowShowsTheTreeAtItsNewSize)
{
    for (auto [w, h] : {std::pair {400, 300}, std::pair {200, 150}}) {
        SDL_SetWindowSize(window->Window(), w, h);
        std::vector<unsigned char> shown;
        int width = 0, height = 0;
        ASSERT_TRUE(Pump([&] { return window->ReadPixels(shown, width, height) && width == w && height == h; }))
            << w << " x " << h;
        // The front buffer takes a new size only with a frame that covers all of it.
        EXPECT_EQ(DifferingFromOffScreen(shown, width, height), 0) << w << " x " << h;
    }
}

// The window is resized while a file chooser holds the application thread: once the dialog is closed the
// window shows the tree at its new size.
TEST_F(ShellWindowTest, ResizedDuringADialogShowsTheTreeAtItsNewSizeAfterIt)
{
    DialogStandIn dialog;
    ASSERT_TRUE(dialog.Open(application));
    ASSERT_TRUE(Pump([&] { return dialog.IsOpen(); }));
    SDL_SetWindowSize(window->Window(), 400, 300);
    bool resized = false;
    HandleEventsUntil([&] { return resized; }, [&](SDL_Event& event) {
        window->HandleEvent(event);
        resized = event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
    });
    ASSERT_TRUE(resized);
    ASSERT_TRUE(dialog.Close()) << "the dialog outlived its time limit";
    std::vector<unsigned char> shown;
    int width = 0, height = 0;
    EXPECT_TRUE(Pump([&] { return window->ReadPixels(shown, width, height) && width == 400 && height == 300; }))
        << width << " x " << height;
    EXPECT_EQ(DifferingFromOffScreen(shown, width, height), 0);
    OnApp([] {});
}

TEST_F(ShellWindowTest, ClicksAndKeysReachTheirViews)
{
    std::string id = WindowId();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", id}), 0);
    // Beside the square first: nothing is clicked.
    ASSERT_EQ(Xdotool({"mousemove", "--window", id, "200", "200", "click", "1"}), 0);
    ASSERT_EQ(Xdotool({"mousemove", "--window", id, "60", "50", "click", "1"}), 0);
    ASSERT_TRUE(Pump([&] { return square->clicks >= 1; }));
    ASSERT_EQ(Xdotool({"key", "shift+Tab", "ctrl+Home", "Escape", "KP_Enter", "a"}), 0);
    SDL_SetClipboardText("pasted words");
    ASSERT_EQ(Xdotool({"key", "ctrl+v", "ctrl+c"}), 0);
    // Copy with nothing selected anywhere leaves the clipboard alone.
    const std::string expected = "key:0+shift;key:9+ctrl;key:12;key:1;text:a;command:2:pasted words;command:1;";
    Pump([&] { return responder.Log().size() >= expected.size(); });
    EXPECT_EQ(responder.Log(), expected);
    OnApp([] {});
    EXPECT_EQ(square->clicks, 1);
    EXPECT_EQ(Clipboard(), "pasted words");
}

TEST_F(ShellWindowTest, ControlLettersEditTheFocusedFieldThroughTheClipboard)
{
    ClsPointer<ClsEditView> edit(new ClsEditView());
    OnApp([&] {
        edit->SetThis(edit);
        edit->Init();
        root->AddChild(ClsPointer<ClsView>(edit));
        edit->SetPosition(10, 150);
        edit->SetSize(200, 30);
        edit->SetText("tempo");
        edit->SetFocus();
    });
    std::string id = WindowId();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", id}), 0);
    auto text = [&] {
        std::string shown;
        OnApp([&] { shown = static_cast<const char*>(edit->GetText()); });
        return shown;
    };
    struct Step {
        std::vector<std::string> keys;
        const char* text;
        const char* clipboard;
    } steps[] = {
        {{"ctrl+a", "ctrl+x"}, "", "tempo"},
        {{"ctrl+v", "ctrl+v"}, "tempotempo", "tempo"},
        {{"ctrl+z"}, "tempo", "tempo"},
        {{"ctrl+z"}, "", "tempo"},
        {{"ctrl+y"}, "tempo", "tempo"},
        {{"ctrl+shift+z"}, "tempotempo", "tempo"},  // redo, as Ctrl+Y
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys.back());
        std::vector<std::string> args {"key"};
        args.insert(args.end(), step.keys.begin(), step.keys.end());
        ASSERT_EQ(Xdotool(args), 0);
        EXPECT_TRUE(Pump([&] { return text() == step.text && Clipboard() == step.clipboard; }))
            << text() << " / " << Clipboard();
    }
    // Select all and copy put the whole text on the clipboard and keep it in the field.
    SDL_SetClipboardText("old");
    ASSERT_EQ(Xdotool({"key", "ctrl+a", "ctrl+c"}), 0);
    EXPECT_TRUE(Pump([&] { return Clipboard() == "tempotempo"; })) << Clipboard();
    EXPECT_EQ(text(), "tempotempo");
    EXPECT_EQ(responder.Log(), "");
    OnApp([&] {
        ClsFocusView::ClearFocus();
        root->RemoveChild(ClsPointer<ClsView>(edit));
    });
}

// The external window on the X server's screen: windowed, then full screen (a new window), then gone.
TEST(ExternalWindow, FollowsStyleChangesAndHides)
{
    XServer server;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    ASSERT_TRUE(server.Started()) << "Xvfb did not start";
    ASSERT_EQ(InitVideoOnX(), 0) << SDL_GetError();
    std::vector<ClsScreenRect> screens = SdlScreens();
    ASSERT_FALSE(screens.empty());
    {
        ClsExternalWindow external;
        ASSERT_TRUE(external.Apply(PlaceExternalWindow(true, 2, false, screens, 0)));
        ASSERT_NE(external.Window(), nullptr);
        Uint32 windowedId = SDL_GetWindowID(external.Window());
        EXPECT_TRUE(SDL_GetWindowFlags(external.Window()) & SDL_WINDOW_RESIZABLE);
        EXPECT_FALSE(SDL_GetWindowFlags(external.Window()) & SDL_WINDOW_BORDERLESS);
        int w = 0, h = 0;
        SDL_GetWindowSize(external.Window(), &w, &h);
        EXPECT_EQ(w, screens[0].w - 20);
        EXPECT_EQ(h, screens[0].h - 20);

        ASSERT_TRUE(external.Apply(PlaceExternalWindow(true, 2, true, screens, 0)));
        ASSERT_NE(external.Window(), nullptr);
        EXPECT_NE(SDL_GetWindowID(external.Window()), windowedId);
        EXPECT_TRUE(SDL_GetWindowFlags(external.Window()) & SDL_WINDOW_BORDERLESS);
        SDL_GetWindowSize(external.Window(), &w, &h);
        EXPECT_EQ(w, screens[0].w);

        ASSERT_TRUE(external.Apply(PlaceExternalWindow(true, 0, true, screens, 0)));
        EXPECT_EQ(external.Window(), nullptr);
    }
    SDL_Quit();
}
}  // namespace
