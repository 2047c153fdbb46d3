// A lyric page at 1920×1080, scale 1: six lines at 100 pixels in the regular interface font with their
// chord names above them at 80 pixels in the bold one, every text over a drop shadow, laid out (chord
// positions and line widths measured, lines centred) and drawn, with warm caches, beside the same page
// through cairo with FreeType faces of the same files in the same run. cairo's shadow is the text drawn
// again offset and translucent without a blur, so it does less work than ours.
#include "draw/draw.h"
#include "draw/font.h"
#include "resourceFolder.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

namespace {
constexpr int s_width = 1920;
constexpr int s_height = 1080;
constexpr int s_lyric_size = 100;
constexpr int s_chord_size = 80;
constexpr int s_line_pitch = 178;

char const* const s_page[] = {
    "[G]Amazing grace, how [C]sweet the [G]sound", "That saved a [Em]wretch like [D]me",
    "I [G]once was lost, but [C]now am [G]found",  "Was [Em]blind, but [D]now I [G]see",
    "'Twas [G]grace that [C]taught my [G]heart",   "And [Em]grace my [D]fears re[G]lieved",
};

struct Chord {
    std::string name;
    float x = 0;  // from the line's start
};
struct Line {
    std::string text;
    std::vector<Chord> chords;
    float width = 0;
};

// Splits "[C]word" into the text and its chords, placing each chord at the width of the text before it.
template <class Measure>
std::vector<Line> LayOut(Measure measure)
{
    std::vector<Line> lines;
    for (char const* source : s_page) {
        Line line;
        for (char const* p = source; *p != 0; ++p) {
            if (*p != '[') {
                line.text += *p;
                continue;
            }
            char const* end = p;
            while (*end != ']' && *end != 0)
                ++end;
            line.chords.push_back({std::string(p + 1, end), measure(line.text)});
            p = *end != 0 ? end : end - 1;
        }
        line.width = measure(line.text);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string Resource(char const* name) { return std::string(static_cast<char const*>(FindResourceFolder())) + name; }

void Ours(benchmark::State& state)
{
    ClsSurface surface;
    surface.Alloc(s_width, s_height, 1, 0);
    drawGradientFill(surface, 0, 0, s_width, s_height, 20, 40, 120, 90, 20, 60, 255);
    ClsFont lyric, chord;
    lyric.Init(Resource("inter-regular.ttf").c_str(), s_lyric_size);
    chord.Init(Resource("inter-bold.ttf").c_str(), s_chord_size);
    colourRGB white {255, 255, 255}, yellow {255, 220, 120};
    for (auto _ : state) {
        auto lines = LayOut([&](std::string const& text) { return lyric.Width(ClsString(text.c_str())); });
        float y = 10;
        for (Line const& line : lines) {
            float x = (float(s_width) - line.width) / 2;
            float w = 0, h = 0;
            for (Chord const& c : line.chords)
                chord.Draw(surface, ClsString(c.name.c_str()), x + c.x, y, yellow, 255, true, 0, w, h);
            lyric.Draw(surface, ClsString(line.text.c_str()), x, y + s_chord_size, white, 255, true, 0, w, h);
            y += s_line_pitch;
        }
        benchmark::DoNotOptimize(surface.Pixels());
    }
}
BENCHMARK(Ours)->Unit(benchmark::kMillisecond);

void Cairo(benchmark::State& state)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s_width, s_height);
    cairo_t* cr = cairo_create(target);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, s_height);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 20 / 255.0, 40 / 255.0, 120 / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 90 / 255.0, 20 / 255.0, 60 / 255.0);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face lyricFace, chordFace;
    FT_New_Face(library, Resource("inter-regular.ttf").c_str(), 0, &lyricFace);
    FT_New_Face(library, Resource("inter-bold.ttf").c_str(), 0, &chordFace);
    cairo_font_face_t* lyric = cairo_ft_font_face_create_for_ft_face(lyricFace, 0);
    cairo_font_face_t* chord = cairo_ft_font_face_create_for_ft_face(chordFace, 0);
    auto use = [&](cairo_font_face_t* face, int size) {
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, size);
    };
    auto show = [&](std::string const& text, double x, double baseline, double r, double g, double b) {
        cairo_set_source_rgba(cr, 0, 0, 0, 164 / 256.0);
        cairo_move_to(cr, x + 3, baseline + 3);
        cairo_show_text(cr, text.c_str());
        cairo_set_source_rgb(cr, r, g, b);
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, text.c_str());
    };
    for (auto _ : state) {
        use(lyric, s_lyric_size);
        auto lines = LayOut([&](std::string const& text) {
            cairo_text_extents_t extents;
            cairo_text_extents(cr, text.c_str(), &extents);
            return float(extents.x_advance);
        });
        double y = 10;
        for (Line const& line : lines) {
            double x = (s_width - line.width) / 2;
            use(chord, s_chord_size);
            for (Chord const& c : line.chords)
                show(c.name, x + c.x, y + s_chord_size, 1, 220 / 255.0, 120 / 255.0);
            use(lyric, s_lyric_size);
            show(line.text, x, y + s_chord_size + s_lyric_size, 1, 1, 1);
            y += s_line_pitch;
        }
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_font_face_destroy(lyric);
    cairo_font_face_destroy(chord);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    // The faces stay open: cairo's font cache may still hold them until the process ends.
}
BENCHMARK(Cairo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Measured (Release, a shared 8-core Xeon virtual machine under load, medians of 12 interleaved
// repetitions, CPU time; ours against cairo 1.16): 0.78 against 0.80 ms (0.98×; 0.96× to 1.06× over
// five sessions), 91 % of ours in the glyph blend, most of it the blurred shadow cairo does not draw.
// The blend before it skipped or filled runs of sixteen pixels: 1.06× to 1.20×.
