// The display between its three threads: coalesced pointer moves, a list dropped after a resize, one more
// build for a view that changes while drawing, the render thread asleep when nothing moves and paced when
// everything does, and the modal state that drops input. A recording display stands in for the window.
#include "draw/drawItems.h"
#include "loopbackServer.h"
#include "support.h"
#include "view/application.h"
#include "view/display.h"
#include "view/keyboardManager.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace {
// Counts frames and the waits the render thread asks for; its waits end at once.
class RecordingDisplay : public ClsDisplay {
public:
    ~RecordingDisplay() override { Free(); }
    std::atomic<int> presents {0};
    std::atomic<int> waits {0};
    std::atomic<int> shortest_wait {1 << 30};
    std::vector<unsigned char> frame;
    std::mutex mutex;
    std::atomic<bool> hold_waits {false};
    ClsEvent go_on;
    ReleaseData release {};

    void OnMessage(int id, void* data) override
    {
        if (id == eDisplayMouseUp) {
            std::lock_guard<std::mutex> lock(mutex);
            release = *static_cast<ReleaseData*>(data);
        }
        ClsDisplay::OnMessage(id, data);
    }
    bool HoldsList()
    {
        ClsMutexLock lock(m_lock);
        return m_next != nullptr;
    }

    void Present(ClsSurface& surface, ClsRect&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        frame.assign(surface.Pixels(), surface.Pixels() + surface.Stride() * (surface.Y2() - surface.Y1()));
        ++presents;
    }
    void WaitForFrame(int ms) override
    {
        ++waits;
        if (ms < shortest_wait)
            shortest_wait = ms;
        if (hold_waits)
            go_on.Wait();
    }
};

// A root view filled with one colour and, optionally, a child that moves for a long time.
class RootView : public ClsDisplayView {
public:
    int draws = 0;
    int moves = 0;
    int last_x = -1;
    bool change_while_drawing = false;
    bool fading = false;
    bool OnDraw(ClsViewDraw& item) override
    {
        ++draws;
        int w = int(m_width.FinalValue()), h = int(m_height.FinalValue());
        ClsColour colour((unsigned char)10, (unsigned char)200, (unsigned char)30);
        item.Add(new ClsGradientFillDraw(0, 0, w, h, colour, colour, 255));
        if (fading) {
            ClsAnimatedValue alpha(0, 0);
            alpha.AddAnimation(255, 10000);  // a slow fade: every frame asks to be drawn again at once
            item.Add(new ClsRectDraw(ClsAnimatedValue(0, 0), 0, ClsAnimatedValue(w / 2, 0), h, colour, alpha));
        }
        if (change_while_drawing) {
            change_while_drawing = false;
            SetChanged(true);
        }
        return true;
    }
    bool OnMouseMove(int x, int) override
    {
        ++moves;
        last_x = x;
        return true;
    }
};

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(application.Init());
        root = ClsPointer<ClsDisplayView>(view = new RootView);
        ASSERT_TRUE(display.Init(root));
    }
    void TearDown() override
    {
        display.Free();
        application.Exit();
    }
    // Runs f on the application thread and waits for it.
    template <class F>
    void OnApp(F f)
    {
        struct Runner : ClsMessageTarget {
            F* f;
            void OnMessage(int, void*) override { (*f)(); }
        } runner;
        runner.f = &f;
        application.m_messageLoop.WaitMessage(&runner, 0, nullptr, false);
        runner.Free();
    }

    ClsApplication application;
    RecordingDisplay display;
    RootView* view = nullptr;
    ClsPointer<ClsDisplayView> root;
};

TEST_F(DisplayTest, TenPointerMovesWhileTheLoopIsBusyGiveOneMessageWithTheLastPosition)
{
    display.SetSize(200, 100, 1, false);
    OnApp([] {});
    application.m_messageLoop.Stop();  // the application thread is away; messages queue up
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(display.MouseMove(i * 10, 5, i));
    application.m_messageLoop.Start(0);
    OnApp([] {});
    EXPECT_EQ(view->moves, 1);
    EXPECT_EQ(view->last_x, 100);
}

TEST_F(DisplayTest, ResizeDrawsTheViewAndPresentsItsPixels)
{
    ASSERT_TRUE(display.SetSize(40, 30, 1, false));
    ASSERT_TRUE(PollUntil([&] { return display.presents >= 1; }));
    std::lock_guard<std::mutex> lock(display.mutex);
    ASSERT_EQ(display.frame.size(), 40u * 30u * 4u);
    EXPECT_EQ(display.frame[0], 10);
    EXPECT_EQ(display.frame[1], 200);
    EXPECT_EQ(display.frame[(15 * 40 + 20) * 4 + 1], 200);
    EXPECT_EQ(display.frame[(30 * 40 - 1) * 4 + 2], 30);
}

TEST_F(DisplayTest, ListBuiltForAnOldSizeIsDroppedWithoutAFrame)
{
    display.Pause();
    display.SetSize(800, 600, 1, false);
    OnApp([] {});
    EXPECT_EQ(view->draws, 1);
    // The window grows while the application thread is away, so the 800 × 600 list is the one rendered.
    application.m_messageLoop.Stop();
    display.SetSize(1024, 768, 1, false);
    display.Resume();
    ASSERT_TRUE(PollUntil([&] { return !display.HoldsList(); }));
    EXPECT_EQ(display.presents, 0) << "nothing is drawn for the old list";
    application.m_messageLoop.Start(0);
    ASSERT_TRUE(PollUntil([&] { return display.presents >= 1; }));
    std::lock_guard<std::mutex> lock(display.mutex);
    EXPECT_EQ(display.frame.size(), 1024u * 768u * 4u) << "only the list for the new size is presented";
}

TEST_F(DisplayTest, ViewChangedWhileDrawingIsBuiltExactlyOnceMore)
{
    display.SetSize(20, 20, 1, false);
    OnApp([] {});
    int before = view->draws;
    OnApp([&] {
        view->change_while_drawing = true;
        display.Invalidate();
    });
    EXPECT_EQ(view->draws, before + 2);
}

TEST_F(DisplayTest, StillListRendersOnceAndTheThreadWaitsForASignal)
{
    display.SetSize(20, 20, 1, false);
    ASSERT_TRUE(PollUntil([&] { return display.presents >= 1; }));
    // Another frame only when asked; the render thread never set itself a timer.
    display.Rerender();
    ASSERT_TRUE(PollUntil([&] { return display.presents >= 2; }));
    OnApp([] {});
    EXPECT_EQ(display.waits, 0);
    EXPECT_EQ(display.presents, 2);
}

TEST_F(DisplayTest, EverythingAnimatingIsPacedAtOneFramePerSixteenMilliseconds)
{
    TestClock clock;
    display.hold_waits = true;
    OnApp([&] {
        view->fading = true;
    });
    display.SetSize(20, 20, 1, false);
    ASSERT_TRUE(PollUntil([&] { return display.waits >= 1; }));
    EXPECT_EQ(display.presents, 1) << "no second frame before the wait ends";
    EXPECT_EQ(display.shortest_wait, ClsDisplay::s_frame_ms);
    for (int frame = 2; frame <= 4; ++frame) {
        clock.Advance(ClsDisplay::s_frame_ms);
        display.go_on.Signal(1);
        ASSERT_TRUE(PollUntil([&] { return display.waits >= frame; }));
        EXPECT_EQ(display.presents, frame);
    }
    display.hold_waits = false;
    display.go_on.Signal(1);
}

TEST_F(DisplayTest, ModalDropsInputAndBuildsNothing)
{
    display.SetSize(20, 20, 1, false);
    OnApp([] {});
    int draws = view->draws;
    ClsDisplay::DoModal();
    EXPECT_FALSE(display.MouseDown(1, 1, 1));
    EXPECT_FALSE(display.MouseMove(2, 2, 2));
    EXPECT_FALSE(display.Scroll(2, 2, 20));
    EXPECT_TRUE(display.SetSize(30, 30, 1, false)) << "a size waits for the dialog to close";
    EXPECT_FALSE(display.CanClose()) << "refused without asking the blocked application thread";
    EXPECT_EQ(display.Scale(), 1);
    bool built = true;
    OnApp([&] { built = display.Invalidate(); });
    EXPECT_FALSE(built);
    EXPECT_EQ(view->draws, draws);
    // The size that came during the dialog is handled once it closes.
    ClsDisplay::StopModal();
    OnApp([] {});
    EXPECT_EQ(view->GetWidth().FinalValue(), 30);
    EXPECT_GT(view->draws, draws);
    EXPECT_EQ(view->moves, 0);
}

// The handler that opens a dialog may already hold the loop while the platform thread waits to post to it:
// the poster is let go once the dialog is open, not when it closes. Its input is dropped and its size waits
// for the dialog like one that came during it. (Which of the two comes first varies; both end the same.)
TEST_F(DisplayTest, APostWaitingWhenADialogOpensIsLetGo)
{
    display.SetSize(20, 20, 1, false);
    OnApp([] {});
    std::promise<void> posting, close;
    std::atomic<bool> opening {false};
    struct Dialog : ClsMessageTarget {
        std::function<void()> run;
        void OnMessage(int, void*) override { run(); }
    } dialog;
    dialog.run = [&] {
        opening = true;
        // Longer limits than the test's own wait, which must see a poster held by the dialog.
        posting.get_future().wait_for(std::chrono::seconds(30));
        ClsDisplay::DoModal();
        close.get_future().wait_for(std::chrono::seconds(30));
        ClsDisplay::StopModal();
    };
    ASSERT_TRUE(application.m_messageLoop.AddMessage(&dialog, 0, nullptr, false, 0));
    ASSERT_TRUE(PollUntil([&] { return opening.load(); }));
    auto poster = std::async(std::launch::async, [&] {
        posting.set_value();
        return std::array {display.MouseDown(1, 1, 1), display.SetSize(30, 30, 1, false),
                           ClsKeyboardManager::GetSingleton()->SetKey(eKeyTab, false, false)};
    });
    const bool letGo = poster.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    close.set_value();
    ASSERT_TRUE(letGo) << "the poster waited for the dialog to close";
    EXPECT_EQ(poster.get(), (std::array {false, true, false})) << "press dropped, size kept, key dropped";
    OnApp([] {});
    EXPECT_EQ(view->GetWidth().FinalValue(), 30);
    dialog.Free();
}

// Velocities the release carries, by the samples before it.
TEST_F(DisplayTest, ReleaseVelocitySmoothsOnlyAHorizontalMotion)
{
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> moves;  // x, y, ms; the first is the press
        std::array<int, 3> up;
        float vx, vy;
    };
    const Case cases[] = {
        {"same time stamp carries the stored velocity", {{0, 0, 100}, {10, 0, 110}}, {50, 0, 110}, 1, 0},
        {"a pause in place keeps a quarter", {{0, 0, 100}, {10, 0, 110}}, {10, 0, 200}, 0.25f, 0},
        {"smoothed with the stored velocity", {{0, 0, 100}, {10, 0, 110}, {40, 0, 120}}, {40, 0, 130},
         0.25f * (0.75f * 3 + 0.25f), 0},
        {"vertical drag is not smoothed", {{0, 0, 100}, {0, 10, 110}}, {0, 30, 120}, 0, 2},
    };
    for (const Case& c : cases) {
        display.MouseDown(c.moves[0][0], c.moves[0][1], c.moves[0][2]);
        for (size_t i = 1; i < c.moves.size(); ++i)
            display.MouseMove(c.moves[i][0], c.moves[i][1], c.moves[i][2]);
        display.MouseUp(c.up[0], c.up[1], c.up[2]);
        OnApp([] {});
        std::lock_guard<std::mutex> lock(display.mutex);
        EXPECT_FLOAT_EQ(display.release.vx, c.vx) << c.name;
        EXPECT_FLOAT_EQ(display.release.vy, c.vy) << c.name;
    }
}
}  // namespace
