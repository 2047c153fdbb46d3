// Repainting a display list at 1920×1080, scale 1, one thread: a frame in which one small item
// changed (a 40-point badge fading in colour, drawn with the previous frame's dirty area as clip, as
// a display repaints) and one in which a card slides, beside the full frame of the same list, which
// is what redrawing everything on every frame would cost. The scene is a lyric screen: a gradient, a
// grid of cards, each with a rounded panel, an icon disc, a title and two wrapped lines.
#include "draw/drawItems.h"
#include "resourceFolder.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {
constexpr int s_width = 1920;
constexpr int s_height = 1080;

ClsAnimatedValue Fixed(double value) { return ClsAnimatedValue(value, 0); }

struct Scene {
    explicit Scene(bool sliding = false)
    {
        surface.Alloc(s_width, s_height, 1, 0);
        regular.Init(FindResourceFolder() + "inter-regular.ttf", 18);
        bold.Init(FindResourceFolder() + "inter-bold.ttf", 24);
        root = ClsViewDraw::Root(s_width, s_height);
        root->Add(new ClsGradientFillDraw(s_height, ClsColour((unsigned char)20, 30, 90), ClsColour((unsigned char)0, 0, 0), 255));
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 6; column++)
                root->Add(Card(ClsAnimatedValue(40 + column * 310, 0), 40 + row * 255));
        // Either a card that slides one point in eleven days, so every frame repaints its place, or a
        // badge whose colour changes for as long as the benchmark runs.
        if (sliding) {
            ClsAnimatedValue x(660, 0);
            x.AddAnimation(661, 1000000000, AnimationLinear);
            root->Add(Card(x, 550));
        } else {
            ClsColour fading((unsigned char)200, 0, 0);
            fading.setRGB(0, 0, 200, 1000000000);
            ClsViewDraw* badge = new ClsViewDraw(Fixed(1), Fixed(1850), Fixed(20), Fixed(40), Fixed(40));
            badge->Add(new ClsCircleDraw(20, 20, fading, 255, 18));
            root->Add(badge);
        }
    }

    ClsViewDraw* Card(ClsAnimatedValue x, int y)
    {
        ClsViewDraw* card = new ClsViewDraw(Fixed(1), x, Fixed(y), Fixed(290), Fixed(235));
        ClsColour white((unsigned char)250, 250, 250);
        card->Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), Fixed(290), Fixed(235), ClsColour((unsigned char)40, 40, 60),
                                         Fixed(220), 12, 0));
        card->Add(new ClsCircleDraw(30, 30, ClsColour((unsigned char)90, 160, 255), 255, 16));
        card->Add(new ClsFontDraw(bold, "Amazing Grace", Fixed(56), 16, white, Fixed(255), 2, 0));
        card->Add(new ClsFontWrappedDraw(regular, "How sweet the sound that saved a wretch like me", 16, 70, white,
                                         Fixed(255), 2, 258, 0));
        card->Add(new ClsHLineDraw(200, 16, 274, white, 120));
        return card;
    }

    // Draws the list once with clip and returns the next frame's clip.
    ClsRect Render(ClsRect const& clip)
    {
        ClsRect dirty;
        int next = 0;
        root->Draw(surface, 255, clip, dirty, next);
        return dirty;
    }

    ClsSurface surface;
    ClsDisplayFont regular, bold;
    std::unique_ptr<ClsViewDraw> root;
};

void BM_FullFrame(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Render(ClsRect(0, 0, s_width, s_height)));
    ClsFontDrawCache::Free();
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);

void BM_OneSmallItemChanged(benchmark::State& state)
{
    Scene scene;
    ClsRect clip = scene.Render(ClsRect(0, 0, s_width, s_height));
    for (auto _ : state)
        clip = scene.Render(clip);
    state.counters["dirty_px"] = double(clip.Width()) * clip.Height();
    ClsFontDrawCache::Free();
}
BENCHMARK(BM_OneSmallItemChanged)->Unit(benchmark::kMicrosecond);

void BM_OneCardSliding(benchmark::State& state)
{
    Scene scene(true);
    ClsRect clip = scene.Render(ClsRect(0, 0, s_width, s_height));
    for (auto _ : state)
        clip = scene.Render(clip);
    state.counters["dirty_px"] = double(clip.Width()) * clip.Height();
    ClsFontDrawCache::Free();
}
BENCHMARK(BM_OneCardSliding)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
