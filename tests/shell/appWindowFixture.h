// The application object in the shell's windows, on an X server with two screens of its own (Xorg's dummy
// driver, started by each test): the main window on the first screen, the external screen's window wherever
// its settings place it, and the shell's event handling pumped on the test thread.
#pragma once

#include "appFixture.h"
#include "childProcess.h"
#include "externalScreen.h"
#include "playerTestSupport.h"
#include "pngFile.h"
#include "shellWindow.h"
#include "xorgDummy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<XorgDummy>();
        ASSERT_FALSE(m_server->Display().empty()) << m_server->Error();
        // The software renderer: the GL drivers of a virtual X server keep memory the leak checker reports.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GetNumVideoDisplays(), 2);
    }
    void TearDown() override
    {
        Stop();
        SDL_Quit();
        m_server.reset();
    }

    // Starts the application object and opens both windows as the shell does; the external screen asks
    // m_presenting whether something is presented, counting the questions in m_queries.
    void Start(int width = 800, int height = 600)
    {
        m_application = std::make_unique<ClsVelmoraApplication>();
        ASSERT_TRUE(m_application->Init());
        m_window = std::make_unique<ClsShellWindow>();
        ASSERT_TRUE(m_window->Open("Velmora main", width, height, m_application->InternalHandle()));
        ASSERT_EQ(SDL_GetWindowDisplayIndex(m_window->Window()), 0);
        m_external = std::make_unique<ClsExternalScreen>();
        m_external->SetPresentingQuery([this] {
            ++m_queries;
            return m_presenting.load();
        });
        ASSERT_TRUE(m_external->Open(m_application->ExternalHandle(), m_window->Window()));
    }
    void Stop()
    {
        if (m_application)
            m_application->Exit();
        m_external.reset();
        m_window.reset();
        m_application.reset();
    }

    template <class F>
    auto OnApp(F f)
    {
        return RunOnApplication(*m_application, f);
    }

    // Handles the events as the shell's loop does until done answers true; false after 10 s.
    bool Pump(const std::function<bool()>& done)
    {
        return HandleEventsUntil(done, [this](SDL_Event& event) {
            if (!m_external->HandleEvent(event))
                m_window->HandleEvent(event);
        });
    }

    // Handles the windows' events for ms, then lets the application thread take what they posted.
    void Wait(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Pump([&] { return std::chrono::steady_clock::now() > end; });
        OnApp([] {});
    }
    // The real pointer, through xdotool: the main window's id, moves within it and button presses.
    std::string MainWindowId()
    {
        std::string output;
        EXPECT_EQ(RunProgram({"/usr/bin/xdotool", "search", "--name", "^Velmora main$"}, &output), 0);
        return output.substr(0, output.find('\n'));
    }
    void Xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "/usr/bin/xdotool");
        ASSERT_EQ(RunProgram(args), 0);
    }
    void MoveTo(const std::string& window, int x, int y)
    {
        Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    }
    // A real click at (x, y) of the main window, each step handled before the next.
    void ClickAt(const std::string& window, int x, int y)
    {
        MoveTo(window, x, y);
        Wait(50);
        Xdotool({"mousedown", "1"});
        Wait(50);
        Xdotool({"mouseup", "1"});
        Wait(300);
    }
    // Application thread: where the point (x, y) of view lies in the main window.
    static void InWindow(const ClsView& view, int& x, int& y)
    {
        for (const ClsView* at = &view; at != nullptr && !at->GetParent().IsNull(); at = at->GetParent().GetData()) {
            x += static_cast<int>(at->GetX().FinalValue());
            y += static_cast<int>(at->GetY().FinalValue());
        }
    }

    // The main window's pixels once two readings half a second apart agree, kept as name.
    std::vector<unsigned char> Shot(const std::string& name, int& width, int& height)
    {
        std::vector<unsigned char> previous, pixels;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            Pump([&] { return std::chrono::steady_clock::now() > next; });
            if (!m_window->ReadPixels(pixels, width, height) || pixels != previous) {
                previous = pixels;
                continue;
            }
            EXPECT_TRUE(WritePng(m_folder.Data() + name, width, height, pixels));
            if (const char* keep = getenv("VELMORA_SCREENSHOTS"))
                WritePng(std::string(keep) + "/" + name, width, height, pixels);
            return pixels;
        }
        ADD_FAILURE() << "the window never settled";
        return pixels;
    }
    AppFolder m_folder;
    ScopedNullOutputs m_outputs;
    std::unique_ptr<XorgDummy> m_server;
    std::unique_ptr<ClsVelmoraApplication> m_application;
    std::unique_ptr<ClsShellWindow> m_window;
    std::unique_ptr<ClsExternalScreen> m_external;
    std::atomic<int> m_queries {0};
    std::atomic<bool> m_presenting {false};
};
