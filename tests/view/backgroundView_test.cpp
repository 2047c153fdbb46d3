// Background views rendered through their display lists: gradient, picture (local and fetched), video,
// folder tile and brightness, and views sharing one loader.
#include "backgroundView.h"

#include "audioTestUnits.h"
#include "draw/drawItems.h"
#include "file.h"
#include "loopbackServer.h"
#include "pngFile.h"
#include "settings.h"
#include "support.h"
#include "test_database.h"
#include "videoFiles.h"
#include "view/application.h"
#include "view/display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

struct Pixel {
    int r, g, b;
};

// Keeps the last frame its render thread presents.
class FrameDisplay : public ClsDisplay {
public:
    // Free is called here and not left to the base destructor, because by then m_frame, m_mutex
    // and this Present override would already be gone while a frame could still arrive.
    ~FrameDisplay() override { Free(); }
    void Present(ClsSurface& surface, ClsRect&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stride times rows is the size in bytes: a 32 × 24 surface with packed rows gives 32 × 4
        // × 24 = 3072, the size the display test waits for.
        m_frame.assign(surface.Pixels(), surface.Pixels() + surface.Stride() * (surface.Y2() - surface.Y1()));
    }
    // Returns a copy made under the lock, so the next Present cannot change what the caller is
    // reading. The copy is empty until a first frame has been presented.
    std::vector<unsigned char> Frame()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frame;
    }

private:
    std::mutex m_mutex;
    std::vector<unsigned char> m_frame;
};

// Runs f on the application thread and waits for it.
template <class F>
void RunOn(ClsApplication& application, F f)
{
    // The runner and the by-value f both live in this stack frame, and work points at f. That
    // holds only because WaitMessage does not return before OnMessage has run.
    struct Runner : ClsMessageTarget {
        F* work = nullptr;
        void OnMessage(int, void*) override { (*work)(); }
    } runner;
    runner.work = &f;
    application.m_messageLoop.WaitMessage(&runner, 0, nullptr, false);
    runner.Free();
}

// The video items anywhere in list.
void FindVideoItems(const ClsViewDraw& list, std::vector<const ClsVideoDraw*>& found)
{
    // Goes depth first, so found keeps the order of the list, and items of other types are passed
    // over. The pointers are borrowed from the list and are valid only as long as it lives.
    for (auto* node = list.m_items.GetHead(); node != nullptr; node = node->m_next) {
        if (const auto* video = dynamic_cast<const ClsVideoDraw*>(node->m_value))
            found.push_back(video);
        else if (const auto* inner = dynamic_cast<const ClsViewDraw*>(node->m_value))
            FindVideoItems(*inner, found);
    }
}

class BackgroundViewTest : public ::testing::Test {
protected:
    // Runs while the fixture's folders and environment still exist, so the singletons are torn
    // down before the paths they were using. The next test then starts with fresh ones.
    void TearDown() override
    {
        ClsFileDownloader::Free();
        ClsSettings::Free();
    }

    // The view resolves relative names against this folder because XDG_DATA_HOME points at m_data;
    // "Sunrise.png" is looked up here.
    std::filesystem::path Visual() const { return m_data.Path() / "Velmora" / "visual"; }

    // The video tests pass shown as false, so that they can set the source first and then watch
    // the decoder follow SetShow.
    ClsPointer<ClsBackgroundView> View(int w, int h, bool shown = true)
    {
        ClsPointer<ClsBackgroundView> view(new ClsBackgroundView());
        view->SetThis(view);
        view->SetSize(w, h);
        view->SetShow(shown);
        return view;
    }

    // Draws the view's display list on a black surface of its size; the list is kept for later draws.
    std::vector<unsigned char> Render(ClsBackgroundView& view, int w, int h)
    {
        m_list = ClsViewDraw::Root(w, h);
        view.Draw(*m_list);
        return Redraw(w, h);
    }
    // Replays m_list without going back to a view, so a list must have been stored first. The
    // surface is new on each call, and what the draw reports through next is kept in m_next.
    std::vector<unsigned char> Redraw(int w, int h)
    {
        ClsSurface surface;
        EXPECT_TRUE(surface.Alloc(w, h, 1, 0));
        ClsRect dirty;
        int next = 0;
        m_list->Draw(surface, 255, ClsRect(0, 0, w, h), dirty, next);
        m_next = next;
        return std::vector<unsigned char>(surface.Pixels(), surface.Pixels() + std::size_t(w) * std::size_t(h) * 4);
    }
    static Pixel At(std::vector<unsigned char> const& rgba, int w, int x, int y)
    {
        // Rows are taken as packed, four bytes to a pixel, with the fourth byte left out of the
        // result. For w = 24 the pixel at (5, 5) starts at byte (5 × 24 + 5) × 4 = 500.
        std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }

    TestDatabase m_database;
    TempFolder m_folder;
    TempFolder m_data;
    // Has to be declared after m_data, whose path its initialiser reads, since members are built
    // in declaration order.
    ScopedEnvironment m_home {"XDG_DATA_HOME", m_data.Path().c_str()};
    std::unique_ptr<ClsViewDraw> m_list;
    int m_next = 0;
};

TEST_F(BackgroundViewTest, BrightnessDarkensAGradientWithABlackOverlay)
{
    struct {
        double brightness;
        Pixel pixel;
    } cases[] = {
        {1.0, {200, 100, 50}},
        // alpha 127: p × (256 − 127) >> 8
        {0.5, {200 * 129 >> 8, 100 * 129 >> 8, 50 * 129 >> 8}},
        {0.0, {0, 0, 0}},
    };
    for (auto const& c : cases) {
        auto view = View(20, 10);
        // Equal end colours make the gradient flat, so both corners have the same expected value.
        // At brightness 0.5 that is 100, 50 and 25, with a tolerance of 1 for rounding.
        view->SetGradFill(colourRGB {200, 100, 50}, colourRGB {200, 100, 50});
        view->SetBrightness(c.brightness);
        auto rgba = Render(*view, 20, 10);
        for (Pixel p : {At(rgba, 20, 0, 0), At(rgba, 20, 19, 9)}) {
            EXPECT_NEAR(p.r, c.pixel.r, 1) << c.brightness;
            EXPECT_NEAR(p.g, c.pixel.g, 1) << c.brightness;
            EXPECT_NEAR(p.b, c.pixel.b, 1) << c.brightness;
        }
    }
}

TEST_F(BackgroundViewTest, ThreeViewsShareOneLoaderAndEachScalesThePictureToItsSize)
{
    WriteSolidPng((Visual() / "Sunrise.png").string(), 180);
    // Three different sizes, so a scaled picture kept in the shared loader instead of in each view
    // would show up as a wrong size.
    ClsPointer<ClsBackgroundView> views[] = {View(30, 20), View(60, 40), View(12, 12)};
    for (auto& view : views)
        view->SetImage("Sunrise.png", false);
    ClsBackgroundHelper* loader = views[0]->GetLoader();
    EXPECT_EQ(views[1]->GetLoader(), loader);
    EXPECT_EQ(views[2]->GetLoader(), loader);
    EXPECT_EQ(ClsBackgroundHelper::GetCount(), 1u);
    EXPECT_EQ(views[1]->GetPicture().X2(), 60);
    EXPECT_EQ(views[1]->GetPicture().Y2(), 40);
    auto rgba = Render(*views[1], 60, 40);
    // The last pixel of the last row shows that the scaled picture reaches the far corner of the
    // view.
    EXPECT_EQ(At(rgba, 60, 59, 39).r, 180);

    // Two of the three users leave by different routes, one by SetNone and one by changing to a
    // gradient. The loader has to stay for the third.
    views[0]->SetNone();
    views[1]->SetGradFill(colourRGB {1, 2, 3}, colourRGB {4, 5, 6});
    EXPECT_EQ(ClsBackgroundHelper::Find("Sunrise.png"), loader);
    views[2].Free();  // destroying the last view deletes the loader
    EXPECT_EQ(ClsBackgroundHelper::Find("Sunrise.png"), nullptr);
}

TEST_F(BackgroundViewTest, APictureFetchedFromTheContentHostIsSavedAndShown)
{
    std::string served = WriteSolidPng(m_folder.File("served.png"), 140);
    // The script waits for the blank line that ends the request, then sends a header whose length
    // is the file's real size, the file itself, and closes.
    LoopbackServer host({"until:\\r\\n\\r\\n",
                         "send:HTTP/1.1 200 OK\\r\\nContent-Length: " + std::to_string(std::filesystem::file_size(served)) +
                             "\\r\\n\\r\\n",
                         "sendfile:" + served, "close"});
    // Must be set before the view is given its name, because the call below already starts the
    // fetch from this host.
    ClsSettings::GetSingleton()->Set("data_host", ClsString(("127.0.0.1:" + std::to_string(host.Port())).c_str()));
    auto view = View(24, 16);
    // False means that the picture is not available locally yet.
    EXPECT_FALSE(view->SetImageOrVideo("Gallery/Lake View.png", false));
    auto before = Render(*view, 24, 16);
    EXPECT_EQ(At(before, 24, 5, 5).r, 0) << "black while the file is fetched";
    ASSERT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; }));
    // Nothing has called the view since it was drawn, so the change mark comes from the finished
    // download.
    EXPECT_TRUE(view->IsChanged());
    // The saved path keeps both the subfolder and the space of the requested name.
    EXPECT_TRUE(ClsFileExists((Visual() / "Gallery" / "Lake View.png").c_str()));
    auto after = Render(*view, 24, 16);
    EXPECT_EQ(At(after, 24, 5, 5).r, 140);
    EXPECT_EQ(At(after, 24, 23, 15).g, 20);
}

TEST_F(BackgroundViewTest, AVideoRunsWhileShownAndItsListOutlivesTheView)
{
    std::string clip = (Visual() / "Clips" / "Waves.webm").string();
    std::filesystem::create_directories(Visual() / "Clips");
    ASSERT_TRUE(EncodeGreyFrames(clip, "vp8", 25, 64, 48, std::vector<int>(10, 180), false));
    auto view = View(32, 24, false);
    EXPECT_TRUE(view->SetImageOrVideo("Clips/Waves.webm", false));
    // The decoder belongs to the loader, which goes when the view is freed below, so this
    // reference must not be used after that.
    ClsVideoDecoder& decoder = view->GetLoader()->GetDecoder();
    EXPECT_FALSE(decoder.IsRunning()) << "hidden";
    view->SetShow(true);
    EXPECT_TRUE(decoder.IsRunning());
    // Wait for the decoder's first frame (its own thread and timer).
    bool arrived = false;
    // Gives up after 500 tries with 10 ms between them, about five seconds. The threshold of 100
    // lies between the black surface and the clip's grey of 180.
    for (int i = 0; i < 500 && !arrived; i++) {
        arrived = At(Render(*view, 32, 24), 32, 16, 12).r > 100;
        if (!arrived)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(arrived);
    // The clip is encoded at 25 frames a second, so the draw asks for the next one after 1000 / 25
    // = 40 ms.
    EXPECT_EQ(m_next, 40);
    view->SetShow(false);
    EXPECT_FALSE(decoder.IsRunning());

    view.Free();
    EXPECT_EQ(ClsBackgroundHelper::GetCount(), 0u);
    Redraw(32, 24);  // the list still holds the renderer
}

TEST_F(BackgroundViewTest, AVideoInADisplaysTreeDrawsItsFramesThroughThatDisplay)
{
    std::string clip = (Visual() / "Clips" / "Waves.webm").string();
    std::filesystem::create_directories(Visual() / "Clips");
    ASSERT_TRUE(EncodeGreyFrames(clip, "vp8", 25, 64, 48, std::vector<int>(10, 180), false));
    ClsApplication application;
    ASSERT_TRUE(application.Init());
    auto onApp = [&](auto f) { RunOn(application, f); };
    ClsPointer<ClsDisplayView> root(new ClsDisplayView);
    FrameDisplay display;
    ASSERT_TRUE(display.Init(root));
    ClsPointer<ClsBackgroundView> view;
    onApp([&] {
        // The view is built, attached and shown on the application thread, hidden at first so that
        // the video starts when the view is already in the display's tree.
        view = View(32, 24, false);
        root->AddChild(ClsPointer<ClsView>(view));
        EXPECT_TRUE(view->SetImageOrVideo("Clips/Waves.webm", false));
        view->SetShow(true);
    });
    ASSERT_TRUE(display.SetSize(32, 24, 1, false));
    // The render thread draws again every frame period and so picks up the decoder's frames.
    EXPECT_TRUE(PollUntil([&] {
        // The size is compared first, because the frame is empty until the first Present and At
        // would read past its end.
        std::vector<unsigned char> frame = display.Frame();
        return frame.size() == 32u * 24u * 4u && At(frame, 32, 16, 12).r > 100;
    }));
    std::vector<const ClsVideoDraw*> items;
    onApp([&] {
        // Kept in the fixture and not in the lambda, so that the pointers collected in items are
        // still valid for the checks below.
        m_list = ClsViewDraw::Root(32, 24);
        root->Draw(*m_list);
        FindVideoItems(*m_list, items);
    });
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetDisplay(), &display);

    // The view is stopped, detached and released on the application thread, the same one that
    // built it, before the display and then the application are shut down.
    onApp([&] {
        view->SetShow(false);
        root->RemoveChild(ClsPointer<ClsView>(view));
        view.Free();
    });
    display.Free();
    EXPECT_TRUE(application.Exit());
}

TEST_F(BackgroundViewTest, AFolderTileCentresItsCaptionOnTheTileColour)
{
    ClsView::s_font_name = "inter-regular.ttf";
    auto view = View(120, 60);
    EXPECT_TRUE(view->SetFolder(colourRGB {20, 60, 120}, "Nature", 12));
    auto rgba = Render(*view, 120, 60);
    Pixel corner = At(rgba, 120, 0, 0);
    EXPECT_EQ(corner.r, 20);
    EXPECT_EQ(corner.b, 120);
    // The box starts inside out, so a tile without bright pixels leaves right at -1 and left at
    // 120, and the assertion below fails. The tile's own red is 20, well under the limit of 150.
    int left = 120, right = -1, top = 60, bottom = -1;
    for (int y = 0; y < 60; y++) {
        for (int x = 0; x < 120; x++) {
            if (At(rgba, 120, x, y).r > 150) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, left) << "the caption was drawn";
    EXPECT_NEAR((left + right) / 2.0, 60, 3);
    EXPECT_NEAR((top + bottom) / 2.0, 30, 4);
}

TEST_F(BackgroundViewTest, OnlyNamesContainingWebmInLowerCaseAreVideos)
{
    // The names below have no local file, so fetches may start; a loopback host keeps them on this
    // machine.
    ClsSettings::GetSingleton()->Set("data_host", "127.0.0.1:9");
    auto view = View(10, 10);
    // A video name returns true even though its file is absent, while a picture name in the same
    // position returns false.
    EXPECT_TRUE(view->SetImageOrVideo("a.webm.png", false));
    EXPECT_EQ(view->GetKind(), ClsBackgroundView::eVideo);
    EXPECT_FALSE(view->SetImageOrVideo("a.WEBM", false));
    EXPECT_EQ(view->GetKind(), ClsBackgroundView::ePicture);
    // Lets the fetches end before TearDown frees the downloader.
    ASSERT_TRUE(PollUntil([] { return ClsFileDownloader::GetSingleton()->GetCount() == 0; }));
}

}  // namespace
