// Fitting the lyric size over a whole arrangement of 40 chord pages into a 1920×1080 page area (every line
// measured glyph by glyph with its chord names, the largest page scaled to fill the view), beside the
// same measurement through cairo with FreeType faces of the same font files. The fit runs when an
// arrangement starts, so it has to stay well inside one 60 Hz frame (16.7 ms).
#include "lyricPageView.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int s_pages = 40;

char const* const s_lines[] = {
    "[%B]Amazing grace, how [%4]sweet the [%B]sound", "That saved a [%8]wretch like [%6]me",
    "I [%B]once was lost, but [%4]now am [%B]found",  "Was [%8]blind, but [%6]now I [%B]see",
    "'Twas [%B]grace that [%4]taught my [%B]heart",   "And [%8]grace my [%6]fears re[%B]lieved",
};

// Pages of four to six lines, so the largest differs from the others.
std::vector<std::string> Pages()
{
    std::vector<std::string> pages;
    for (int p = 0; p < s_pages; p++) {
        std::string page;
        for (int l = 0; l < 4 + p % 3; l++)
            page += std::string(s_lines[(p + l) % 6]) + "\n";
        pages.push_back(page);
    }
    return pages;
}

void Ours(benchmark::State& state)
{
    ClsView::s_font_name = "inter-regular.ttf";
    ClsView::s_bold_font_name = "inter-bold.ttf";
    ClsList<ClsString> texts;
    for (std::string const& page : Pages())
        texts.AddTail(ClsString(page.c_str()));
    ClsLyricView view;
    view.Init(ClsString());
    view.SetSize(1900, 1000);
    view.setChords(true);
    for (auto _ : state) {
        view.setLyricsSize(texts, 1.0f);
        int size = 0;
        view.getLyricsSize(size);
        benchmark::DoNotOptimize(size);
    }
    view.Free();
}
BENCHMARK(Ours)->Unit(benchmark::kMicrosecond);

// The same pages split into lines and chord names, each line's width and the page's height taken from
// cairo's text and font extents at the base sizes, then the same scale factor.
void Cairo(benchmark::State& state)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    cairo_t* cr = cairo_create(target);
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face lyricFace, chordFace;
    FT_New_Face(library, (ResourceDirectory() + "inter-regular.ttf").operator const char*(), 0, &lyricFace);
    FT_New_Face(library, (ResourceDirectory() + "inter-bold.ttf").operator const char*(), 0, &chordFace);
    cairo_font_face_t* lyric = cairo_ft_font_face_create_for_ft_face(lyricFace, 0);
    cairo_font_face_t* chord = cairo_ft_font_face_create_for_ft_face(chordFace, 0);
    std::vector<std::string> pages = Pages();
    for (auto _ : state) {
        double widest = 0, tallest = 0;
        for (std::string const& page : pages) {
            double height = 5;
            size_t start = 0;
            while (start < page.size()) {
                size_t end = page.find('\n', start);
                std::string source = page.substr(start, end - start);
                start = end + 1;
                std::string text;
                std::vector<std::pair<std::string, double>> chords;
                cairo_set_font_face(cr, lyric);
                cairo_set_font_size(cr, 100);
                for (size_t i = 0; i < source.size(); i++) {
                    if (source[i] != '[') {
                        text += source[i];
                        continue;
                    }
                    size_t close = source.find(']', i);
                    cairo_text_extents_t e;
                    cairo_text_extents(cr, text.c_str(), &e);
                    chords.push_back({source.substr(i + 1, close - i - 1), e.x_advance});
                    i = close;
                }
                cairo_text_extents_t e;
                cairo_text_extents(cr, text.c_str(), &e);
                double width = e.x_advance;
                cairo_font_extents_t lyricExtents;
                cairo_font_extents(cr, &lyricExtents);
                cairo_set_font_face(cr, chord);
                cairo_set_font_size(cr, 80);
                for (auto const& c : chords) {
                    cairo_text_extents(cr, c.first.c_str(), &e);
                    width = std::max(width, c.second + e.x_advance);
                }
                cairo_font_extents_t chordExtents;
                cairo_font_extents(cr, &chordExtents);
                height += lyricExtents.height + chordExtents.height;
                widest = std::max(widest, width);
            }
            tallest = std::max(tallest, height);
        }
        double d = std::min(1900 / widest, 1000 / tallest);
        benchmark::DoNotOptimize(d);
    }
    cairo_font_face_destroy(lyric);
    cairo_font_face_destroy(chord);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}
BENCHMARK(Cairo)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
