// Fonts: measuring and wrapping tables on the interface font, the weight chosen for variable fonts
// (Inter's variable face and range-limited instances of it made with fonttools), the blend chosen by
// pixel size, a shadowed text against its golden image, and the shared display-font cache.
#include "childProcess.h"
#include "draw/draw.h"
#include "draw/font.h"
#include "pngFile.h"
#include "resourceFolder.h"
#include "support.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

ClsString Resource(char const* name) { return FindResourceFolder() + name; }

std::vector<std::pair<std::string, float>> Lines(ClsList<ClsFont::lineInfo> const& list)
{
    std::vector<std::pair<std::string, float>> lines;
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next)
        lines.emplace_back(static_cast<char const*>(node->m_value.text), node->m_value.width);
    return lines;
}

TEST(Font, ResourceFolderHoldsTheInterfaceFonts)
{
    ClsString folder = FindResourceFolder();
    ASSERT_FALSE(folder.IsEmpty());
    ClsFont font;
    for (char const* name : {"inter-regular.ttf", "inter-bold.ttf", "material_icons.ttf", "faticons_normal.ttf"})
        EXPECT_TRUE(font.Init(folder + name, 20)) << name;
    // The icon fonts hold the code points the widgets draw.
    EXPECT_TRUE(font.Init(folder + "faticons_normal.ttf", 20));
    for (unsigned long code : {0xE016ul, 0xE00Bul, 0xE002ul, 0xE01Aul, 0xE01Bul, 0xE013ul})
        EXPECT_GT(font.Width(code), 5.0f) << std::hex << code;
    EXPECT_TRUE(font.Init(folder + "material_icons.ttf", 20));
    for (unsigned long code : {0xE047ul, 0xE037ul, 0xE0B7ul, 0xE04Dul, 0xE050ul, 0xEB97ul, 0xE429ul, 0xE5CDul,
                               0xE88Eul, 0xE147ul, 0xE5CAul})
        EXPECT_GT(font.Width(code), 5.0f) << std::hex << code;
}

TEST(Font, MeasuresGlyphsTextsAndLines)
{
    ClsFont font;
    ASSERT_TRUE(font.Init(Resource("inter-regular.ttf"), 20));
    EXPECT_EQ(font.Height(), 24.0f);
    float abc = font.Width('a') + font.Width('b') + font.Width('c');
    EXPECT_GT(abc, 20.0f);
    EXPECT_EQ(font.Width(ClsString("abc")), abc);
    // The widest line, lines ending at a line feed or a return.
    EXPECT_EQ(font.Width(ClsString("ab\nabc")), abc);
    EXPECT_EQ(font.Width(ClsString("abc\rab")), abc);
    EXPECT_EQ(font.Height(ClsString("ag")), std::max(font.Height('a'), font.Height('g')));
    EXPECT_GT(font.Height('g'), font.Height('a'));

    ASSERT_TRUE(font.SetSize(40));
    EXPECT_EQ(font.Height(), 48.0f);
    EXPECT_NEAR(font.Width(ClsString("abc")), 2 * abc, 3.0f);
}

TEST(Font, MissingFileIsTracedAndMeasuresNothing)
{
    TempFolder folder;
    LogCapture log;
    ClsFont font;
    EXPECT_FALSE(font.Init(folder.File("none.ttf").c_str(), 20));
    EXPECT_TRUE(log.Contains("Error: Could not create font face: 0x01")) << log.Text();
    EXPECT_FALSE(font.IsInitialized());
    EXPECT_EQ(font.Width(ClsString("abc")), 0.0f);
    EXPECT_EQ(font.HeightWrapped("abc", 10), font.Height());
    ClsList<ClsFont::lineInfo> lines;
    font.SplitIntoLines("abc", 100, lines);
    EXPECT_TRUE(lines.IsEmpty());
    EXPECT_FALSE(font.SetSize(30));

    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(20, 20, 1, 0));
    colourRGB white {255, 255, 255};
    float w = 0, h = 0;
    font.Draw(surface, ClsString("abc"), 0, 0, white, 255, true, 0, w, h);
    EXPECT_EQ(w, 0.0f);
    for (long i = 0; i < surface.Size(); ++i)
        ASSERT_EQ(surface.Pixels()[i], 0);
}

// Widths in a case are the listed texts' widths plus a margin in pixels.
struct WrapCase {
    char const* text;
    std::vector<char const*> width_of;  // texts whose widths add up to the wrap width
    float margin;
    std::vector<char const*> lines;     // SplitIntoLines
    int wrapped_lines;                  // HeightWrapped ÷ line height
};

TEST(Font, WrapsByTheTable)
{
    WrapCase const cases[] = {
        // The trailing space stays in the first line and in its width.
        {"one two", {"one "}, 1, {"one ", "two"}, 2},
        {"one two", {"one two"}, 0, {"one two"}, 1},
        // Return and line feed each end a line, so the pair leaves an empty line between.
        {"one\r\ntwo", {"one two"}, 100, {"one", "", "two"}, 3},
        // A closing line feed ends the line; the wrapped height still counts the next line.
        {"one\n", {"one"}, 100, {"one"}, 2},
        {"\n\nx", {"x"}, 100, {"", "", "x"}, 3},
        // A word wider than the width stays whole on its own line.
        {"extraordinary", {"e"}, 0, {"extraordinary"}, 1},
        {"a extraordinary b", {"a b"}, 0, {"a ", "extraordinary", "b"}, 3},
        // A run of spaces that does not fit ends the line without joining any.
        {"one    two", {"one  "}, 0, {"one", "two"}, 2},
        {"", {"x"}, 0, {}, 1},
    };
    ClsFont font;
    ASSERT_TRUE(font.Init(Resource("inter-regular.ttf"), 20));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        float width = c.margin;
        for (char const* part : c.width_of)
            width += font.Width(ClsString(part));
        ClsList<ClsFont::lineInfo> list;
        font.SplitIntoLines(c.text, int(width), list);
        auto lines = Lines(list);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].first, c.lines[i]);
            EXPECT_EQ(lines[i].second, font.Width(ClsString(c.lines[i])));
        }
        EXPECT_EQ(font.HeightWrapped(c.text, float(int(width))), float(c.wrapped_lines) * font.Height());
    }
}

// The advance of a text drawn from each face at 100 px, to tell the weights apart.
float SampleWidth(ClsString const& path)
{
    ClsFont font;
    EXPECT_TRUE(font.Init(path, 100)) << static_cast<char const*>(path);
    return font.Width(ClsString("Hamburgefonstiv"));
}

TEST(Font, VariableFontIsShownAtWeight600OrTheNearestItHas)
{
    TempFolder folder;
    // Inter's variable face cut to a few glyphs, and instances whose weight axis runs 700-900 and 100-400.
    std::string script = R"(
import sys
from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer
source, folder = sys.argv[1:3]
for low, high in ((100, 900), (700, 900), (100, 400)):
    font = TTFont(source)
    subsetter = subset.Subsetter(subset.Options())
    subsetter.populate(text="Hamburgefonstiv")
    subsetter.subset(font)
    if (low, high) != (100, 900):
        font = instancer.instantiateVariableFont(font, {"wght": (low, high)})
    font.save(f"{folder}/inter-{low}-{high}.ttf")
)";
    std::string output;
    ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c", script, "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf",
                          folder.Path().string()},
                         &output),
              0)
        << output;

    std::string statics = "/usr/share/fonts/opentype/inter/Inter-";
    std::vector<std::pair<int, float>> weights = {{400, SampleWidth((statics + "Regular.otf").c_str())},
                                                  {600, SampleWidth((statics + "SemiBold.otf").c_str())},
                                                  {700, SampleWidth((statics + "Bold.otf").c_str())}};
    struct {
        char const* file;
        int weight;
    } const cases[] = {{"inter-100-900.ttf", 600}, {"inter-700-900.ttf", 700}, {"inter-100-400.ttf", 400}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        float width = SampleWidth(folder.File(c.file).c_str());
        int nearest = 0;
        float distance = 1e9f;
        for (auto [weight, reference] : weights)
            if (std::fabs(width - reference) < distance)
                nearest = weight, distance = std::fabs(width - reference);
        EXPECT_EQ(nearest, c.weight) << width;
        EXPECT_LT(distance, 0.01f * width);
    }
}

// Every value a glyph drawn in white over black leaves in the red byte.
std::set<int> DrawnValues(int size)
{
    ClsFont font;
    EXPECT_TRUE(font.Init(Resource("inter-regular.ttf"), size));
    ClsSurface surface;
    EXPECT_TRUE(surface.Alloc(200, 60, 1, 0));
    colourRGB white {255, 255, 255};
    float w = 0, h = 0;
    font.Draw(surface, ClsString("Oswald"), 2, 2, white, 255, false, 0, w, h);
    std::set<int> values;
    for (long i = 0; i < surface.Size(); i += 4)
        values.insert(surface.Pixels()[i]);
    return values;
}

// A 16-pixel bitmap font whose glyphs FreeType hands over as 1-bit rows (two bytes each): 'A' solid,
// 'B' its left half, 'C' a checkerboard of 8 × 8 squares.
std::string WriteBitmapFont(TempFolder const& folder)
{
    std::string path = folder.File("box.bdf");
    std::ofstream bdf(path);
    bdf << "STARTFONT 2.1\nFONT -velmora-box-medium-r-normal--16-160-75-75-c-160-iso10646-1\n"
           "SIZE 16 75 75\nFONTBOUNDINGBOX 16 16 0 -2\n"
           "STARTPROPERTIES 3\nPIXEL_SIZE 16\nFONT_ASCENT 14\nFONT_DESCENT 2\nENDPROPERTIES\nCHARS 3\n";
    auto glyph = [&](char code, std::function<char const*(int)> const& row) {
        bdf << "STARTCHAR " << code << "\nENCODING " << int(code) << "\nSWIDTH 1000 0\nDWIDTH 16 0\n"
            << "BBX 16 16 0 -2\nBITMAP\n";
        for (int y = 0; y < 16; y++)
            bdf << row(y) << "\n";
        bdf << "ENDCHAR\n";
    };
    glyph('A', [](int) { return "FFFF"; });
    glyph('B', [](int) { return "FF00"; });
    glyph('C', [](int y) { return y < 8 ? "FF00" : "00FF"; });
    bdf << "ENDFONT\n";
    return path;
}

// One-bit glyphs become full coverage where their bits are set and none elsewhere.
TEST(Font, OneBitGlyphsCoverExactlyTheirSetBits)
{
    TempFolder folder;
    ClsFont font;
    ASSERT_TRUE(font.Init(WriteBitmapFont(folder).c_str(), 16));
    struct Case {
        char code;
        std::function<bool(int, int)> set;  // in the glyph's 16 × 16 box
    };
    for (Case const& c : std::vector<Case> {{'A', [](int, int) { return true; }},
                                             {'B', [](int x, int) { return x < 8; }},
                                             {'C', [](int x, int y) { return (x < 8) == (y < 8); }}}) {
        ClsSurface surface;
        ASSERT_TRUE(surface.Alloc(40, 40, 1, 0));
        colourRGB white {255, 255, 255};
        float w = 0, h = 0;
        font.Draw(surface, (unsigned long)c.code, 10, 10, white, 255, false, w, h);
        EXPECT_EQ(w, 16.0f) << c.code;
        // The box's top is the baseline (y + 16) less the glyph's 14 pixels above it.
        int wrong = 0;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++) {
                bool inside = x >= 10 && x < 26 && y >= 12 && y < 28 && c.set(x - 10, y - 12);
                wrong += surface.Pixels()[(y * 40 + x) * 4] != (inside ? 255 : 0);
            }
        EXPECT_EQ(wrong, 0) << c.code;
    }
}

// Coverage t over black gives t − 1 linearly but at least (255^1.6 ÷ 256)^0.625 ≈ 7.97 through the gamma
// curve, so faint edge pixels of 1 to 6 appear only above 31 pixels.
TEST(Font, SmallSizesBlendWithGammaLargeOnesLinearly)
{
    auto faint = [](std::set<int> const& values) {
        return std::count_if(values.begin(), values.end(), [](int v) { return v >= 1 && v <= 6; });
    };
    EXPECT_EQ(faint(DrawnValues(31)), 0);
    EXPECT_GT(faint(DrawnValues(32)), 2);
}

TEST(Font, ShadowedTextMatchesGolden)
{
    ClsFont font;
    ASSERT_TRUE(font.Init(Resource("inter-regular.ttf"), 20));
    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(150, 36, 1, 0));
    drawGradientFill(surface, 0, 0, 150, 36, 40, 90, 160, 200, 120, 60, 255);
    colourRGB white {255, 255, 255};
    float w = 0, h = 0;
    font.Draw(surface, ClsString("Amazing grace"), 6, 4, white, 255, true, 0, w, h);
    EXPECT_NEAR(w, font.Width(ClsString("Amazing grace")), 0.01f);
    EXPECT_EQ(int(h), 0);  // glyphs reaching above the baseline report no height
    ExpectMatchesGolden("draw/text_shadow_20", 150, 36, {surface.Pixels(), surface.Pixels() + surface.Size()}, 2);
}

// Above 31 pixels both the glyphs and their shadows blend linearly; at scale 2 positions are points
// and the glyphs are drawn from the font's pixel size as it is.
TEST(Font, TranslucentLargeTextAtScaleTwoMatchesGolden)
{
    ClsFont font;
    ASSERT_TRUE(font.Init(Resource("inter-bold.ttf"), 40));
    ClsSurface surface;
    ASSERT_TRUE(surface.Alloc(90, 54, 2, 0));
    drawGradientFill(surface, 0, 0, 90, 54, 250, 250, 240, 30, 60, 40, 255);
    colourRGB gold {230, 180, 40};
    colourRGB blue {0, 40, 160};
    font.SetShadowColour(blue);
    font.SetShadowOffset(2);
    float w = 0, h = 0;
    font.Draw(surface, ClsString("Grace!"), 3, 1, gold, 200, true, 2, w, h);
    font.Draw(surface, ClsString("Amen"), 30, 26, gold, 255, true, 0, w, h);  // opaque: coverage 255 sets
    ExpectMatchesGolden("draw/text_shadow_40_scale2", 180, 108, {surface.Pixels(), surface.Pixels() + surface.Size()},
                        0);
}

TEST(Font, ShadowBlurChangeRemakesTheShadows)
{
    ClsFont font;
    ASSERT_TRUE(font.Init(Resource("inter-bold.ttf"), 40));
    colourRGB white {255, 255, 255};
    auto draw = [&] {
        ClsSurface surface;
        EXPECT_TRUE(surface.Alloc(60, 60, 1, 0));
        drawRect(surface, 0, 0, 60, 60, 128, 128, 128, 255);
        float w = 0, h = 0;
        font.Draw(surface, 'H', 5, 0, white, 255, true, w, h);
        return std::vector<unsigned char>(surface.Pixels(), surface.Pixels() + surface.Size());
    };
    auto blurred = draw();
    font.SetShadowBlur(0);
    auto sharp = draw();
    EXPECT_NE(blurred, sharp);
    font.SetShadowBlur(3);
    EXPECT_EQ(draw(), blurred);
}

TEST(DisplayFont, HandlesOfOneFileAndSizeShareOneFont)
{
    ClsString path = Resource("inter-regular.ttf");
    auto a = std::make_unique<ClsDisplayFont>();
    auto b = std::make_unique<ClsDisplayFont>();
    ClsDisplayFont other;
    ASSERT_TRUE(a->Init(path, 15));
    ASSERT_TRUE(b->Init(path, 15));
    ASSERT_TRUE(other.Init(path, 16));
    EXPECT_EQ(a->Height(), 18);
    EXPECT_TRUE(b->IsInitialized());
    EXPECT_EQ(a->Width(ClsString("Hallelujah")), int(a->GetFont()->Width(ClsString("Hallelujah"))));
    EXPECT_EQ(a->GetFont(), b->GetFont());
    EXPECT_NE(a->GetFont(), other.GetFont());

    // A bound handle ignores a second Init; SetSize rebinds.
    EXPECT_TRUE(other.Init(path, 15));
    EXPECT_EQ(other.Size(), 16);
    EXPECT_TRUE(other.SetSize(15));
    EXPECT_EQ(other.GetFont(), a->GetFont());

    a.reset();
    EXPECT_TRUE(b->IsInitialized());
    EXPECT_EQ(b->Height(), 18);
    b->Free();
    other.Free();
    EXPECT_EQ(b->Height(), 0);
    EXPECT_EQ(b->Width(ClsString("x")), 0);
    EXPECT_FALSE(b->IsInitialized());

    ClsDisplayFont unbound;
    EXPECT_FALSE(unbound.SetSize(12));
    EXPECT_EQ(unbound.HeightWrapped("a b c", 1), 0);
}

TEST(DisplayFont, FontStringMeasuresAgainOnlyWhenTextOrFontChanges)
{
    ClsDisplayFont small, large;
    ASSERT_TRUE(small.Init(Resource("inter-regular.ttf"), 15));
    ASSERT_TRUE(large.Init(Resource("inter-regular.ttf"), 30));
    ClsFontString text;
    text = ClsString("Glory");
    EXPECT_EQ(text.Width(), 0);
    text.setFont(small);
    EXPECT_EQ(text.Width(), small.Width(ClsString("Glory")));
    EXPECT_EQ(text.Height(), small.Height(ClsString("Glory")));
    text.setFont(large);
    EXPECT_EQ(text.Width(), large.Width(ClsString("Glory")));
    text = ClsString("Glory, glory");
    EXPECT_EQ(text.Width(), large.Width(ClsString("Glory, glory")));

    auto shared = ClsPointer<ClsDisplayFont>(new ClsDisplayFont());
    shared->Init(Resource("inter-bold.ttf"), 30);
    text.setFont(shared);
    EXPECT_EQ(text.Width(), shared->Width(ClsString("Glory, glory")));
    text.setFont(ClsPointer<ClsDisplayFont>());
    EXPECT_EQ(text.Width(), 0);
}

}  // namespace
