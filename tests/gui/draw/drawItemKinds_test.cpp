// The items inside a container: each primitive draws what its rasteriser function draws with the
// blended alpha and its animated inputs read as the items read them, the picture item keeps its own
// copy, and the text items share one font per drawing thread, wrap and align their lines and report
// their areas while they fade.
#include "draw/draw.h"
#include "draw/drawItems.h"
#include "resourceFolder.h"
#include "support.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The second argument is a duration in milliseconds; with 0 the value stands still from the start,
// so an item built from it has no reason to ask for another frame.
ClsAnimatedValue Fixed(double value) { return ClsAnimatedValue(value, 0); }

// Scale 1 makes one point one pixel, so the item coordinates in the tables can be passed unchanged
// to the rasteriser functions.
struct Screen : ClsSurface {
    // EXPECT and not ASSERT, since the fatal macros return from the function, which a constructor
    // cannot do with a value.
    Screen(int w, int h) { EXPECT_TRUE(Alloc(w, h, 1, 0)); }
    // Reads as many bytes from other as this surface holds, so both must have been made with the
    // same width and height.
    bool operator==(Screen const& other) const
    {
        return std::equal(Pixels(), Pixels() + Size(), other.Pixels());
    }
};

// Draws item alone in a container covering the whole w × h surface at container alpha 255.
void DrawInContainer(ClsSurface& surface, ClsDraw* item, ClsRect* dirty = nullptr, int* next = nullptr)
{
    // Origin 0, 0 and alpha 1 leave the item's own coordinates and alpha unchanged, which is what
    // lets a direct rasteriser call serve as the expected picture.
    ClsViewDraw view(Fixed(1), Fixed(0), Fixed(0), Fixed(surface.X2()), Fixed(surface.Y2()));
    // Callers pass an item made with new, do not delete it themselves and do not touch it after
    // this function returns, when the view is gone.
    view.Add(item);
    ClsRect area;
    int delay = 0;
    view.Draw(surface, 255, ClsRect(0, 0, surface.X2(), surface.Y2()), area, delay);
    if (dirty != nullptr)
        *dirty = area;
    if (next != nullptr)
        *next = delay;
}

// Literals are converted to bytes here, so the tables below need no casts.
ClsColour Colour(unsigned char r, unsigned char g, unsigned char b) { return ClsColour(r, g, b); }

// Rectangles are compared as text so that a failed check prints their coordinates.
std::string Describe(ClsRect const& r)
{
    return "(" + std::to_string(r.m_x1) + ", " + std::to_string(r.m_y1) + ", " + std::to_string(r.m_x2) + ", " +
           std::to_string(r.m_y2) + ")";
}

// Joins the two parts without a separator, so the folder's name has to end in one for the font to
// be found.
ClsString Resource(char const* name) { return FindResourceFolder() + name; }

} // namespace

// Each item against its rasteriser call with the values the item is meant to pass on.
TEST(DrawItemKinds, PrimitivesDrawWhatTheirRasteriserCallsDraw)
{
    // The line and shape cases capture these points by reference, so they have to outlive the
    // table.
    ClsArray<ClsPoint> points;
    for (ClsPoint p : {ClsPoint(3, 3), ClsPoint(40, 10), ClsPoint(20, 35)})
        points.Add(p);
    // Both members are functions, so each item is built only when its case runs and the expected
    // calls can be made on a surface of their own.
    struct Case {
        char const* name;
        std::function<ClsDraw*()> item;
        std::function<void(ClsSurface&)> expected;
    };
    // Fractions are chosen so that each conversion shows. The rectangle's 2.9 and 30.7 become 2
    // and 30, where rounding would give 3 and 31; its alpha 356.8 truncates to 356, whose low byte
    // is 356 - 256 = 100. The dashed line's 3.9 and 4.2 become 3 and 4.
    std::vector<Case> cases {
        {"horizontal line", [] { return new ClsHLineDraw(5, 2, 30, Colour(200, 10, 10), 128); },
         [](ClsSurface& s) { drawHLine(s, 5, 2, 30, 200, 10, 10, 128); }},
        {"vertical line", [] { return new ClsVLineDraw(7, 1, 33, Colour(10, 200, 10), 255); },
         [](ClsSurface& s) { drawVLine(s, 7, 1, 33, 10, 200, 10, 255); }},
        {"square", [] { return new ClsSquareDraw(2, 3, 20, 25, Colour(1, 2, 3), 90); },
         [](ClsSurface& s) { drawSquare(s, 2, 3, 20, 25, 1, 2, 3, 90); }},
        {"rectangle edges truncated toward zero, alpha by its low byte",
         [] { return new ClsRectDraw(Fixed(2.9), 4, Fixed(30.7), 20, Colour(9, 99, 199), Fixed(256 + 100.8)); },
         [](ClsSurface& s) { drawRect(s, 2, 4, 30, 20, 9, 99, 199, 100); }},
        {"gradient", [] { return new ClsGradientFillDraw(1, 2, 40, 30, Colour(255, 0, 0), Colour(0, 0, 255), 200); },
         [](ClsSurface& s) { drawGradientFill(s, 1, 2, 40, 30, 255, 0, 0, 0, 0, 255, 200); }},
        {"gradient by height spans the window's width",
         [] { return new ClsGradientFillDraw(25, Colour(0, 0, 0), Colour(255, 255, 255), 255); },
         [](ClsSurface& s) { drawGradientFill(s, 0, 0, 48, 25, 0, 0, 0, 255, 255, 255, 255); }},
        {"rounded rectangle rounds half away from zero",
         [] {
             // 2.5 and 40.5 have to become 3 and 41; rounding halves to even would give 2 and 40.
             // 30.6 becoming 31 rules out truncation, and 3.4 becoming 3 rules out rounding up.
             return new ClsRoundedRectDraw(Fixed(2.5), Fixed(3.4), Fixed(40.5), Fixed(30.6), Colour(50, 60, 70),
                                           Fixed(180), 6, 0);
         },
         [](ClsSurface& s) { drawRoundedRect(s, 3, 3, 41, 31, 6, 0, 50, 60, 70, 180); }},
        {"rounded outline", [] {
             // The last argument is 3 here and 0 in the case before, so both values are seen to
             // reach the rasteriser, which takes them ahead of the colour.
             return new ClsRoundedRectDraw(Fixed(2), Fixed(3), Fixed(40), Fixed(30), Colour(50, 60, 70), Fixed(255), 6, 3);
         },
         [](ClsSurface& s) { drawRoundedRect(s, 2, 3, 40, 30, 6, 3, 50, 60, 70, 255); }},
        {"circle", [] { return new ClsCircleDraw(20, 18, Colour(5, 6, 7), 220, 11); },
         [](ClsSurface& s) { drawCircle(s, 20, 18, 11, 5, 6, 7, 220); }},
        {"dashed line with width and dash truncated",
         [&] { return new ClsLineDraw(points, 3.9, 4.2, true, Colour(100, 0, 100), Fixed(255)); },
         [&](ClsSurface& s) { drawLine(s, points, 3, 4, true, 100, 0, 100, 255); }},
        {"shape", [&] { return new ClsShapeDraw(points, Colour(0, 100, 100), Fixed(150)); },
         [&](ClsSurface& s) { drawShape(s, points, 0, 100, 100, 150); }},
    };
    for (Case const& c : cases) {
        // The width of 48 is also the right edge expected of the gradient given by height alone,
        // so the two numbers have to change together.
        Screen drawn(48, 40), expected(48, 40);
        DrawInContainer(drawn, c.item());
        c.expected(expected);
        EXPECT_TRUE(drawn == expected) << c.name;
    }
}

TEST(DrawItemKinds, AnimatedInputsAskForFramesAtTheItemsDelay)
{
    // The clock is not advanced in this test, so animations of 300 to 1000 ms are still running
    // when their item is drawn.
    TestClock clock;
    ClsColour fading = Colour(0, 0, 0);
    fading.setRGB(255, 255, 255, 1000);
    struct Case {
        char const* name;
        std::function<ClsDraw*()> item;
        // 0 asks for no further frame, -1 for one at once, and a positive number for one after
        // that many milliseconds.
        int next;
    };
    std::vector<Case> cases {
        {"still colour", [] { return new ClsHLineDraw(5, 2, 30, Colour(200, 10, 10), 128); }, 0},
        {"fading colour", [&] { return new ClsHLineDraw(5, 2, 30, fading, 128); }, -1},
        {"gliding edge paced at 100 ms",
         [] {
             // Starts at 0 without a duration, then glides to 40 over 500 ms, so the right edge is
             // in motion when the item is drawn.
             ClsAnimatedValue x2(0, 0);
             x2.AddAnimation(40, 500);
             auto* item = new ClsRectDraw(Fixed(0), 0, x2, 10, Colour(1, 1, 1), Fixed(255));
             // Paces the redraws: the fading cases, which leave m_delay alone, ask for -1, while
             // this one asks for 100.
             item->m_delay = 100;
             return item;
         },
         100},
        {"fading alpha", [] { return new ClsShapeDraw(ClsArray<ClsPoint>(), Colour(1, 1, 1), ClsAnimatedValue(255, 300)); },
         -1},
        {"pictures never animate", [] {
             // This surface is destroyed when the lambda returns, before the item is drawn, so the
             // case relies on the item holding its own pixels.
             Screen picture(4, 4);
             return new ClsSurfaceDraw(picture, 0, 0, true);
         },
         0},
    };
    for (Case const& c : cases) {
        Screen surface(48, 40);
        ClsRect dirty;
        int next = 0;
        DrawInContainer(surface, c.item(), &dirty, &next);
        EXPECT_EQ(next, c.next) << c.name;
        // Primitives name no area of their own: while they ask for frames their container repaints its window.
        EXPECT_EQ(Describe(dirty), Describe(c.next != 0 ? ClsRect(0, 0, 48, 40) : ClsRect())) << c.name;
    }
}

TEST(DrawItemKinds, PictureItemDrawsItsOwnCopy)
{
    Screen picture(6, 5);
    // 13 shares no factor with 256, so no byte value repeats within 256 bytes, and the picture has
    // 6 × 5 × 4 = 120. The bytes run 7, 20, 33 and so on, so a shifted or swapped pixel shows.
    for (long i = 0; i < picture.Size(); i++)
        picture.Pixels()[i] = (unsigned char)(i * 13 + 7);
    auto* item = new ClsSurfaceDraw(picture, 3, 4, true);
    Screen expected(20, 20);
    // The expected picture has to be drawn before the source is wiped below.
    drawSurface(expected, picture, 3, 4, 255, true);
    // Wiped before Free, because released memory may still hold the old bytes and an item that
    // kept just a pointer to them could then pass.
    std::fill(picture.Pixels(), picture.Pixels() + picture.Size(), 0);  // the caller's surface changes
    picture.Free();
    Screen drawn(20, 20);
    DrawInContainer(drawn, item);
    EXPECT_TRUE(drawn == expected);
}

TEST(DrawItemKinds, TextItemsShareOneFontPerThread)
{
    ClsDisplayFont regular, bold;
    ASSERT_TRUE(regular.Init(Resource("inter-regular.ttf"), 14));
    ASSERT_TRUE(bold.Init(Resource("inter-bold.ttf"), 14));
    // Runs the same drawing on whichever thread calls it and appends four fonts in a fixed order:
    // the two regular items, the bold glyph, then a direct lookup at 28. The checks below depend
    // on that order.
    auto draw_on_this_thread = [&](std::vector<ClsFont*>& fonts) {
        Screen surface(100, 40);
        ClsViewDraw view(Fixed(1), Fixed(0), Fixed(0), Fixed(100), Fixed(40));
        // The three kinds of text item are held by their common base, which gives access to
        // Font(). The pointers are used only while view is alive.
        std::vector<ClsFontDrawCache*> items {
            new ClsFontDraw(regular, "one", Fixed(0), 0, Colour(255, 255, 255), Fixed(255), 0, 0),
            new ClsFontWrappedDraw(regular, "two", 0, 20, Colour(255, 255, 255), Fixed(255), 0, 100, -1),
            new ClsFont2Draw(bold, 'x', 50, 0, Colour(255, 255, 255), Fixed(255), 0),
        };
        for (auto* item : items)
            view.Add(item);
        ClsRect dirty;
        int next = 0;
        view.Draw(surface, 255, ClsRect(0, 0, 100, 40), dirty, next);
        // The fonts are asked for after Draw, when each item has had to find one on this thread.
        // They belong to the thread's cache and not to the items, so they stay valid after view is
        // gone.
        for (auto* item : items)
            fonts.push_back(item->Font());
        fonts.push_back(ClsFontDrawCache::Find(Resource("inter-regular.ttf"), 28));  // another pixel size
    };
    std::vector<ClsFont*> here, there;
    draw_on_this_thread(here);
    // The other thread's fonts go with its cache when it ends; this thread's stay until Free, so no
    // address can be reused between the two.
    std::thread other([&] { draw_on_this_thread(there); });
    other.join();
    // Fatal, because the checks below index all four entries.
    ASSERT_EQ(here.size(), 4u);
    // Different item classes with the same file and pixel size get one font; another file (entry
    // 2) or another size (entry 3) gets a different one.
    EXPECT_EQ(here[0], here[1]);
    EXPECT_NE(here[0], here[2]);
    EXPECT_NE(here[0], here[3]);
    EXPECT_EQ(here[0]->Size(), 14);
    // The fonts in there ended with their thread, so these pointers are compared as addresses and
    // not followed.
    for (size_t i = 0; i < 3; i++)
        EXPECT_NE(here[i], there[i]) << i;
    // Comes last, since it invalidates the pointers in here.
    ClsFontDrawCache::Free();
}

TEST(DrawItemKinds, TextItemsDrawAtTheDisplaysPixelSize)
{
    ClsDisplayFont font;
    ASSERT_TRUE(font.Init(Resource("inter-regular.ttf"), 12));
    ClsSurface surface;
    // Scale 2 is the point of this test, so the surface is allocated directly and not through
    // Screen, which fixes the scale at 1.
    ASSERT_TRUE(surface.Alloc(60, 20, 2, 0));
    auto* item = new ClsFontDraw(font, "Ag", Fixed(2), 1, Colour(255, 255, 255), Fixed(255), 0, 0);
    // The view is built here and not by DrawInContainer, because the item has to be alive
    // afterwards to be asked for its font.
    ClsViewDraw view(Fixed(1), Fixed(0), Fixed(0), Fixed(60), Fixed(20));
    view.Add(item);
    ClsRect dirty;
    int next = 0;
    view.Draw(surface, 255, ClsRect(0, 0, 60, 20), dirty, next);
    ASSERT_NE(item->Font(), nullptr);
    // 12 points × scale 2 = 24 pixels.
    EXPECT_EQ(item->Font()->Size(), 24);
    ClsFontDrawCache::Free();
}

// A 12-point text at scale 2 and a 24-point one at scale 1 share one 24-pixel font on a thread; each
// item still advances by its own display's points, whatever the thread drew first.
TEST(DrawItemKinds, TextDrawsTheSamePixelsWhateverTheThreadDrewAtAnotherScale)
{
    ClsDisplayFont small, large;
    ASSERT_TRUE(small.Init(Resource("inter-regular.ttf"), 12));
    ASSERT_TRUE(large.Init(Resource("inter-regular.ttf"), 24));
    // Returns a copy of the bytes, as the surface ends with the call. The two scales give buffers
    // of different sizes, so results are compared only with others from the same font and scale.
    auto render = [](ClsDisplayFont& font, int scale) {
        ClsSurface surface;
        EXPECT_TRUE(surface.Alloc(240, 40, scale, 0));
        DrawInContainer(surface, new ClsFontDraw(font, "Amazing grace", Fixed(4), 4, Colour(255, 255, 255),
                                                 Fixed(255), 0, 0));
        return std::vector<unsigned char>(surface.Pixels(), surface.Pixels() + surface.Size());
    };
    // Each sequence runs on a thread of its own, whose font cache starts empty.
    auto on_fresh_thread = [](std::function<void()> const& body) { std::thread(body).join(); };
    std::vector<unsigned char> small_alone, large_alone, small_after, large_after;
    on_fresh_thread([&] { small_alone = render(small, 2); });
    on_fresh_thread([&] { large_alone = render(large, 1); });
    on_fresh_thread([&] {
        // The result is dropped: this drawing is here to put the shared 24-pixel font in the cache
        // at scale 2 before the large text uses it at scale 1.
        render(small, 2);
        large_after = render(large, 1);
    });
    on_fresh_thread([&] {
        render(large, 1);
        small_after = render(small, 2);
    });
    EXPECT_TRUE(large_after == large_alone);
    EXPECT_TRUE(small_after == small_alone);
}

TEST(DrawItemKinds, FontThatFailsIsCachedAndDrawsNothing)
{
    // Anything the failed loads log is captured here; the text is not checked.
    LogCapture log;
    ClsDisplayFont missing;
    // The result is ignored because the load is meant to fail; the object is still handed to the
    // text items below.
    missing.Init("/nonexistent/font.ttf", 12);
    ClsFont* first = ClsFontDrawCache::Find("/nonexistent/font.ttf", 12);
    EXPECT_EQ(ClsFontDrawCache::Find("/nonexistent/font.ttf", 12), first);
    // Both items draw onto the same surface, so a single pixel from either one makes it differ
    // from blank.
    Screen surface(60, 20), blank(60, 20);
    DrawInContainer(surface, new ClsFontDraw(missing, "text", Fixed(0), 0, Colour(255, 255, 255), Fixed(255), 2, 0));
    DrawInContainer(surface, new ClsFontWrappedDraw(missing, "a b c", 0, 0, Colour(255, 255, 255), Fixed(255), 0, 60, 0));
    EXPECT_TRUE(surface == blank);
    ClsFontDrawCache::Free();
}

// Lines of a wrapped text go where their alignment puts them, each a line height further down.
TEST(DrawItemKinds, WrappedTextAlignsEachLine)
{
    ClsDisplayFont display;
    ASSERT_TRUE(display.Init(Resource("inter-regular.ttf"), 15));
    ClsString text = "Amazing grace how sweet the sound that saved a wretch";
    // -1 aligns left, 0 centres and 1 aligns right within the 150-point width that starts at x 10.
    for (int align : {-1, 0, 1}) {
        Screen drawn(200, 120), expected(200, 120);
        DrawInContainer(drawn, new ClsFontWrappedDraw(display, text, 10, 5, Colour(255, 255, 0), Fixed(255), 2, 150,
                                                      align));
        // A font of the test's own, apart from the thread's cache, so setting its shadow cannot
        // alter the one the item draws with.
        ClsFont font;
        ASSERT_TRUE(font.Init(Resource("inter-regular.ttf"), 15));
        font.SetShadowOffset(2);
        ClsList<ClsFont::lineInfo> lines;
        font.SplitIntoLines(text, 150, lines);
        // Several lines are needed for the alignment and the line step to show; one line would
        // leave y at 5.
        ASSERT_GE(lines.GetCount(), 3u);
        int y = 5;
        for (auto* node = lines.GetHead(); node != nullptr; node = node->m_next) {
            int lw = int(node->m_value.width);
            int x = align < 0 ? 10 : align == 0 ? 10 + (150 - lw) / 2 : 10 + 150 - lw;
            colourRGB colour(255, 255, 0);
            float w = 0, h = 0;
            font.Draw(expected, node->m_value.text, float(x), float(y), colour, 255, true, 0, w, h);
            y += 18;  // 15 × 1.2
        }
        EXPECT_TRUE(drawn == expected) << align;
    }
    ClsFontDrawCache::Free();
}

// While a text item fades, a single line names no area (its height truncates to 0), so the container
// repaints its window; a wrapped text names its lines' area, and an empty one nothing.
TEST(DrawItemKinds, FadingTextReportsItsArea)
{
    TestClock clock;
    ClsDisplayFont display;
    ASSERT_TRUE(display.Init(Resource("inter-regular.ttf"), 10));
    struct Case {
        char const* name;
        std::function<ClsDraw*()> item;
        ClsRect dirty;
    };
    // The wrapped text spans its wrap width and not its longest word: x from 5 to 5 + 80 = 85. Its
    // height is three lines of 10 × 1.2 = 12, so y runs from 6 to 42. The other cases expect the
    // whole 100 × 50 window.
    std::vector<Case> cases {
        {"one line", [&] { return new ClsFontDraw(display, "Hallelujah", Fixed(3), 4, Colour(255, 255, 255),
                                                  ClsAnimatedValue(255, 500), 0, 0); },
         ClsRect(0, 0, 100, 50)},
        {"glyph", [&] { return new ClsFont2Draw(display, 'Q', 3, 4, Colour(255, 255, 255), ClsAnimatedValue(255, 500), 0); },
         ClsRect(0, 0, 100, 50)},
        {"wrapped lines",
         [&] {
             // The line breaks in the text force three lines, although each word is far narrower
             // than 80 points.
             return new ClsFontWrappedDraw(display, "one\ntwo\nthree", 5, 6, Colour(255, 255, 255),
                                           ClsAnimatedValue(255, 500), 0, 80, -1);
         },
         ClsRect(5, 6, 85, 6 + 3 * 12)},
        {"empty wrapped text",
         [&] { return new ClsFontWrappedDraw(display, "", 5, 6, Colour(255, 255, 255), ClsAnimatedValue(255, 500), 0, 80, 0); },
         ClsRect(0, 0, 100, 50)},
    };
    for (Case const& c : cases) {
        Screen surface(100, 50);
        ClsRect dirty;
        int next = 0;
        // The item is built after the clock moves, so its 500 ms fade has only just begun when it
        // is drawn.
        clock.Advance(10);
        DrawInContainer(surface, c.item(), &dirty, &next);
        EXPECT_EQ(Describe(dirty), Describe(c.dirty)) << c.name;
        // Even the empty text asks for the next frame at once, as its alpha is still changing.
        EXPECT_EQ(next, -1) << c.name;
    }
    // Empties this thread's font cache, so that later tests on it do not start with these fonts.
    ClsFontDrawCache::Free();
}
