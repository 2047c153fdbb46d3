// The rasteriser's full-screen work at 1920×1080, scale 1, one thread, beside cairo's image surface
// doing the same in the same run: an opaque rectangle, a vertical gradient (ours dithered, cairo's
// not), copying a picture of the screen's size, and blending a translucent picture at alpha 200.
// The interleaved cases draw the opaque rectangle and the picture copy both ways into the very same
// pixels (cairo's surfaces are made over our surfaces' memory), alternating in one loop and timed in
// the thread's CPU time, so neither side gains from where its memory lies or from a quieter moment of a
// shared machine; speed is ours as a multiple of cairo's, per repetition.
#include "draw/draw.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <time.h>
#include <vector>

namespace {
constexpr int s_width = 1920;
constexpr int s_height = 1080;

// A picture with varied colours and a fourth byte running over all values, so a blend meets every
// alpha (for cairo the same pixels premultiplied, as its ARGB32 format requires).
void FillPicture(unsigned char* pixels, size_t stride, bool premultiply)
{
    uint32_t noise = 12345;
    for (int y = 0; y < s_height; y++)
        for (int x = 0; x < s_width; x++) {
            noise = noise * 1103515245u + 12345u;
            unsigned char* p = pixels + size_t(y) * stride + size_t(x) * 4;
            unsigned a = (unsigned(x) + unsigned(y)) & 255;
            unsigned r = unsigned(x * 255 / s_width), g = unsigned(y * 255 / s_height), b = noise >> 24;
            if (premultiply) {
                uint32_t argb = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
                *reinterpret_cast<uint32_t*>(p) = argb;
            } else {
                p[0] = static_cast<unsigned char>(r), p[1] = static_cast<unsigned char>(g);
                p[2] = static_cast<unsigned char>(b), p[3] = static_cast<unsigned char>(a);
            }
        }
}

void Rate(benchmark::State& state)
{
    state.counters["Mpix/s"] =
        benchmark::Counter(double(s_width) * s_height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

struct Screen {
    Screen() { surface.Alloc(s_width, s_height, 1, 0); }
    ClsSurface surface;
};

struct CairoScreen {
    CairoScreen()
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s_width, s_height)), cr(cairo_create(surface))
    {
    }
    ~CairoScreen()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
};

cairo_surface_t* CairoPicture()
{
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s_width, s_height);
    cairo_surface_flush(picture);
    FillPicture(cairo_image_surface_get_data(picture), size_t(cairo_image_surface_get_stride(picture)), true);
    cairo_surface_mark_dirty(picture);
    return picture;
}

void BM_OpaqueRect_Ours(benchmark::State& state)
{
    Screen screen;
    for (auto _ : state) {
        drawRect(screen.surface, 0, 0, s_width, s_height, 40, 90, 200, 255);
        benchmark::DoNotOptimize(screen.surface.Pixels());
    }
    Rate(state);
}

void BM_OpaqueRect_Cairo(benchmark::State& state)
{
    CairoScreen screen;
    for (auto _ : state) {
        cairo_set_source_rgb(screen.cr, 40 / 255.0, 90 / 255.0, 200 / 255.0);
        cairo_rectangle(screen.cr, 0, 0, s_width, s_height);
        cairo_fill(screen.cr);
        cairo_surface_flush(screen.surface);
    }
    Rate(state);
}

void BM_Gradient_Ours(benchmark::State& state)
{
    Screen screen;
    for (auto _ : state) {
        drawGradientFill(screen.surface, 0, 0, s_width, s_height, 10, 30, 90, 140, 20, 60, 255);
        benchmark::DoNotOptimize(screen.surface.Pixels());
    }
    Rate(state);
}

void BM_Gradient_Cairo(benchmark::State& state)
{
    CairoScreen screen;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, s_height);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 10 / 255.0, 30 / 255.0, 90 / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 140 / 255.0, 20 / 255.0, 60 / 255.0);
    for (auto _ : state) {
        cairo_set_source(screen.cr, gradient);
        cairo_paint(screen.cr);
        cairo_surface_flush(screen.surface);
    }
    cairo_pattern_destroy(gradient);
    Rate(state);
}

void BM_ImageCopy_Ours(benchmark::State& state)
{
    Screen screen, picture;
    FillPicture(picture.surface.Pixels(), picture.surface.Stride(), false);
    for (auto _ : state) {
        drawSurface(screen.surface, picture.surface, 0, 0, 255, true);
        benchmark::DoNotOptimize(screen.surface.Pixels());
    }
    Rate(state);
}

void BM_ImageCopy_Cairo(benchmark::State& state)
{
    CairoScreen screen;
    cairo_surface_t* picture = CairoPicture();
    cairo_set_operator(screen.cr, CAIRO_OPERATOR_SOURCE);
    for (auto _ : state) {
        cairo_set_source_surface(screen.cr, picture, 0, 0);
        cairo_paint(screen.cr);
        cairo_surface_flush(screen.surface);
    }
    cairo_surface_destroy(picture);
    Rate(state);
}

void BM_Blend_Ours(benchmark::State& state)
{
    Screen screen, picture;
    FillPicture(picture.surface.Pixels(), picture.surface.Stride(), false);
    drawRect(screen.surface, 0, 0, s_width, s_height, 40, 90, 200, 255);
    for (auto _ : state) {
        drawSurface(screen.surface, picture.surface, 0, 0, 200, false);
        benchmark::DoNotOptimize(screen.surface.Pixels());
    }
    Rate(state);
}

void BM_Blend_Cairo(benchmark::State& state)
{
    CairoScreen screen;
    cairo_surface_t* picture = CairoPicture();
    cairo_set_source_rgb(screen.cr, 40 / 255.0, 90 / 255.0, 200 / 255.0);
    cairo_paint(screen.cr);
    for (auto _ : state) {
        cairo_set_source_surface(screen.cr, picture, 0, 0);
        cairo_paint_with_alpha(screen.cr, 200 / 255.0);
        cairo_surface_flush(screen.surface);
    }
    cairo_surface_destroy(picture);
    Rate(state);
}
double ThreadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <typename Draw>
double Timed(Draw draw)
{
    double start = ThreadMilliseconds();
    draw();
    return ThreadMilliseconds() - start;
}

// A cairo image surface over a screen-sized surface of ours.
cairo_surface_t* CairoOver(ClsSurface const& surface)
{
    return cairo_image_surface_create_for_data(surface.Pixels(), CAIRO_FORMAT_ARGB32, s_width, s_height,
                                               int(surface.Stride()));
}

void ReportSpeed(benchmark::State& state, double ours, double cairo)
{
    double count = double(state.iterations());
    state.counters["ours_ms"] = ours / count;
    state.counters["cairo_ms"] = cairo / count;
    state.counters["speed"] = ours > 0.0 ? cairo / ours : 0.0;
}

void BM_OpaqueRect_Interleaved(benchmark::State& state)
{
    Screen screen;
    cairo_surface_t* surface = CairoOver(screen.surface);
    cairo_t* cr = cairo_create(surface);
    double ours = 0.0, cairo = 0.0;
    for (auto _ : state) {
        ours += Timed([&] {
            drawRect(screen.surface, 0, 0, s_width, s_height, 40, 90, 200, 255);
            benchmark::DoNotOptimize(screen.surface.Pixels());
        });
        cairo += Timed([&] {
            cairo_set_source_rgb(cr, 40 / 255.0, 90 / 255.0, 200 / 255.0);
            cairo_rectangle(cr, 0, 0, s_width, s_height);
            cairo_fill(cr);
            cairo_surface_flush(surface);
        });
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    ReportSpeed(state, ours, cairo);
}

void BM_ImageCopy_Interleaved(benchmark::State& state)
{
    Screen screen, picture;
    FillPicture(picture.surface.Pixels(), picture.surface.Stride(), false);
    cairo_surface_t* surface = CairoOver(screen.surface);
    cairo_surface_t* source = CairoOver(picture.surface);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    double ours = 0.0, cairo = 0.0;
    for (auto _ : state) {
        ours += Timed([&] {
            drawSurface(screen.surface, picture.surface, 0, 0, 255, true);
            benchmark::DoNotOptimize(screen.surface.Pixels());
        });
        cairo += Timed([&] {
            cairo_set_source_surface(cr, source, 0, 0);
            cairo_paint(cr);
            cairo_surface_flush(surface);
        });
    }
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_destroy(surface);
    ReportSpeed(state, ours, cairo);
}
}  // namespace

BENCHMARK(BM_OpaqueRect_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpaqueRect_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gradient_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gradient_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageCopy_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageCopy_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blend_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blend_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpaqueRect_Interleaved)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5);
BENCHMARK(BM_ImageCopy_Interleaved)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5);
BENCHMARK_MAIN();

// Measured (Release, one core of a shared 8-core Xeon virtual machine, medians of 10 interleaved
// repetitions; ours against cairo 1.16): opaque rectangle 0.30 against 0.33 ms (0.90×), dithered
// gradient 0.52 against 0.66 ms (0.78×; cairo's is not dithered), picture copy 0.59 against 0.60 ms
// (0.99×), blend at alpha 200 1.70 against 1.89 ms (0.90×; cairo works on premultiplied pixels).
// Opaque rectangle again with rows stored instead of copied from the first (12 repetitions, CPU
// time, a loaded machine): 0.119 against 0.131 ms (0.91×; 0.99× in the noisiest run), where the row
// copy gave 1.11× to 1.39× in the same sessions.
// The same pixels both ways (interleaved, CPU time, 5 repetitions per run, load average 35-55 on the 8-core
// AMD EPYC virtual machine): opaque rectangle 1.01-1.04× in every repetition of four runs, picture copy
// 0.95-1.08× (median 1.01-1.06×). Both are bound by the cache's bandwidth, where ours and pixman's loops stand
// level (ours wins by cairo's per-call work); wider stores (AVX2, AVX-512), one string store or move over the
// whole surface and non-temporal stores gave no steady gain (-40 % to +5 %). Run separately, each on its own
// memory, the copy swung between 0.76× and 1.14× from one run to the next while cairo's time held: where the
// pictures' pages lie decides more than the loop.
// Surfaces of a screen's size on huge pages, gapless copies in 128 KiB pieces (glibc's string move instead of a
// row each) and gapless fills as one run (5 repetitions per run, load average 3-10, the Zen 5 virtual machine).
// Before, three runs: fill 1.006-1.023x, copy 0.90-1.06x (0.91-1.02x in the runs where the two surfaces' heap
// addresses lay 16 bytes apart modulo a page). After, scripts/bench: fill 1.014-1.021x (median 1.017x), copy
// 1.14-1.19x (median 1.17x); copy 1.07-1.22x over six more runs, fill 0.98-1.03x over eight (medians
// 0.99-1.02x): both sides store at the cache's bandwidth (about 85 GB/s when the machine is quiet), and a store
// stream has nothing left to save but cairo's per-call work. Storing the two halves of a long fill in turn
// (two streams of line fills) moved the medians from 0.99-1.02x to 0.97-1.04x: no gain, kept out.
