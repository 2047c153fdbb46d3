// Display lists: how delays combine, the container's dirty areas, windows and alphas, the dirty and
// delay tables of moving scenes at two moments of the test clock, incremental repainting (each frame
// clipped to the previous frame's dirty area) against full renders, and the primitive, picture and
// text items with their per-thread fonts.
#include "draw/draw.h"
#include "draw/drawItems.h"
#include "resourceFolder.h"
#include "support.h"

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Describe(ClsRect const& r)
{
    return "(" + std::to_string(r.m_x1) + ", " + std::to_string(r.m_y1) + ", " + std::to_string(r.m_x2) + ", " +
           std::to_string(r.m_y2) + ")";
}

// An animated value moving from one value to another over ms from now, linearly.
ClsAnimatedValue Moving(double from, double to, int ms)
{
    ClsAnimatedValue value(from, 0);
    value.AddAnimation(to, ms, AnimationLinear);
    return value;
}

ClsAnimatedValue Fixed(double value) { return ClsAnimatedValue(value, 0); }

ClsViewDraw* View(ClsAnimatedValue x, ClsAnimatedValue y, int w, int h, ClsAnimatedValue alpha = Fixed(1))
{
    return new ClsViewDraw(std::move(alpha), std::move(x), std::move(y), Fixed(w), Fixed(h));
}

// A colour whose red channel fades from black to red over ms.
ClsColour Fading(int ms)
{
    ClsColour colour((unsigned char)0, 0, 0);
    colour.setRGB(255, 0, 0, ms);
    return colour;
}

ClsRectDraw* Fill(int x1, int y1, int x2, int y2, ClsColour colour, unsigned char alpha = 255)
{
    return new ClsRectDraw(Fixed(x1), y1, Fixed(x2), y2, std::move(colour), Fixed(alpha));
}

// An item that records what its container gives it and reports a chosen dirty area and delay.
struct Probe : ClsDraw {
    void Draw(ClsSurface&, unsigned char, int&) override {}
    void Draw(ClsSurface& surface, unsigned char a, ClsRect const& c, ClsRect& dirty, int& next) override
    {
        alpha = a, clip = c, calls++;
        window = ClsRect();
        window.m_x1 = surface.X1(), window.m_y1 = surface.Y1(), window.m_x2 = surface.X2(), window.m_y2 = surface.Y2();
        dirty = report_dirty;
        next = report_next;
    }
    ClsRect report_dirty;
    int report_next = 0;
    unsigned char alpha = 0;
    ClsRect clip, window;
    int calls = 0;
};

struct Frame {
    ClsRect dirty;
    int next = 0;
};

Frame Render(ClsViewDraw& root, ClsSurface& surface, ClsRect const& clip)
{
    Frame frame;
    root.Draw(surface, 255, clip, frame.dirty, frame.next);
    return frame;
}

// A black w × h surface of scale 1.
struct Screen : ClsSurface {
    Screen(int w, int h) { EXPECT_TRUE(Alloc(w, h, 1, 0)); }
};

} // namespace

TEST(DrawItems, CombinesDelaysEarliestFirstWithAtOnceWinning)
{
    struct Case {
        int running, item, expected;
    };
    // An item asking for nothing (0) never cancels what others asked for.
    for (Case c : std::vector<Case> {{0, 40, 40}, {40, 33, 33}, {33, -1, -1}, {-1, 40, -1}, {40, 0, 40}, {0, 0, 0},
                                     {-1, 0, -1}, {100, 100, 100}}) {
        int next = c.running;
        CombineDelay(next, c.item);
        EXPECT_EQ(next, c.expected) << c.running << " with " << c.item;
    }
}

// One container on a 200 × 100 surface, drawn once after the clock moved 100 ms.
TEST(DrawItems, ContainerReportsDirtyAreasAndDelays)
{
    struct Case {
        char const* name;
        std::function<ClsViewDraw*(Probe*&)> view;
        ClsRect dirty;
        int next;
    };
    std::vector<Case> cases {
        {"moving view without animating items covers its old and new place",
         [](Probe*&) { return View(Moving(20, 30, 100), Fixed(10), 50, 40); }, ClsRect(20, 10, 80, 50), -1},
        {"an item's dirty area joins the moving view's old and new place",
         [](Probe*& p) {
             ClsViewDraw* v = View(Moving(20, 30, 100), Fixed(10), 50, 40);
             v->Add(p = new Probe);
             p->report_dirty = ClsRect(0, 0, 5, 5), p->report_next = -1;
             return v;
         },
         ClsRect(20, 10, 80, 50), -1},
        {"an item's area reaching past the view on both sides counts where it overlaps the view",
         [](Probe*& p) {
             ClsViewDraw* v = View(Fixed(20), Fixed(10), 50, 40);
             v->Add(p = new Probe);
             p->report_dirty = ClsRect(-10, -10, 100, 5), p->report_next = -1;
             return v;
         },
         ClsRect(20, 10, 70, 15), -1},
        {"an item with a delay and no area stands for the whole window",
         [](Probe*& p) {
             ClsViewDraw* v = View(Fixed(20), Fixed(10), 50, 40);
             v->Add(p = new Probe);
             p->report_next = 100;
             return v;
         },
         ClsRect(20, 10, 70, 50), 100},
        {"an item's area counts without a delay",
         [](Probe*& p) {
             ClsViewDraw* v = View(Fixed(20), Fixed(10), 50, 40);
             v->Add(p = new Probe);
             p->report_dirty = ClsRect(1, 2, 3, 4);
             return v;
         },
         ClsRect(21, 12, 23, 14), 0},
        {"a transparent moving view still reports its motion",
         [](Probe*& p) {
             ClsViewDraw* v = View(Moving(20, 30, 100), Fixed(10), 50, 40, Fixed(0));
             v->Add(p = new Probe);
             return v;
         },
         ClsRect(20, 10, 80, 50), -1},
        {"a view moving outside the surface still reports its motion",
         [](Probe*&) { return View(Moving(300, 310, 100), Fixed(10), 50, 40); }, ClsRect(300, 10, 360, 50), -1},
        {"a still view without animating items reports nothing",
         [](Probe*& p) {
             ClsViewDraw* v = View(Fixed(20), Fixed(10), 50, 40);
             v->Add(p = new Probe);
             return v;
         },
         ClsRect(), 0},
    };
    for (Case const& c : cases) {
        TestClock clock;
        Screen surface(200, 100);
        Probe* probe = nullptr;
        std::unique_ptr<ClsViewDraw> view(c.view(probe));
        clock.Advance(100);
        Frame frame;
        view->Draw(surface, 255, ClsRect(0, 0, 200, 100), frame.dirty, frame.next);
        EXPECT_EQ(Describe(frame.dirty), Describe(c.dirty)) << c.name;
        EXPECT_EQ(frame.next, c.next) << c.name;
    }
}

TEST(DrawItems, ItemsGetTheBlendedAlpha)
{
    struct Case {
        unsigned char container;
        double view;
        unsigned char expected;
        int calls;
    };
    for (Case c : std::vector<Case> {{255, 1.0, 255, 1}, {128, 0.5, 63, 1}, {255, 0.5, 127, 1}, {255, 0.003, 0, 0}}) {
        Screen surface(100, 100);
        ClsViewDraw view(Fixed(c.view), Fixed(0), Fixed(0), Fixed(50), Fixed(50));
        auto* probe = new Probe;
        view.Add(probe);
        ClsRect dirty;
        int next = 0;
        view.Draw(surface, c.container, ClsRect(0, 0, 100, 100), dirty, next);
        EXPECT_EQ(probe->calls, c.calls) << c.view;
        if (c.calls > 0) {
            EXPECT_EQ(probe->alpha, c.expected) << int(c.container) << " and " << c.view;
        }
    }
}

// Items see the view's window cut to the surface and the clip, in the view's own coordinates, and a
// surface whose origin is the view's.
TEST(DrawItems, ItemsDrawIntoTheViewsWindowCutToSurfaceAndClip)
{
    Screen surface(100, 100);
    auto root = ClsViewDraw::Root(100, 100);
    ClsViewDraw* view = View(Fixed(-5), Fixed(20), 30, 40);
    auto* probe = new Probe;
    view->Add(probe);
    view->Add(Fill(0, 0, 30, 40, ClsColour((unsigned char)255, 255, 255)));
    root->Add(view);
    Frame frame = Render(*root, surface, ClsRect(0, 30, 100, 50));
    EXPECT_EQ(Describe(probe->window), Describe(ClsRect(5, 10, 30, 30)));
    EXPECT_EQ(Describe(probe->clip), Describe(ClsRect(5, 10, 105, 30)));
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++) {
            bool inside = x < 25 && y >= 30 && y < 50;
            EXPECT_EQ(surface.Pixels()[(y * 100 + x) * 4], inside ? 255 : 0) << x << ", " << y;
        }
    EXPECT_TRUE(frame.dirty.IsEmpty());
    EXPECT_EQ(frame.next, 0);
}

TEST(DrawItems, SizeIsTheRoundedFrameAndOnlyContainersHaveOne)
{
    ClsViewDraw view(Fixed(1), Fixed(2.5), Fixed(-2.5), Fixed(10.4), Fixed(7.6));
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(view.Size(x, y, w, h));
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({3, -3, 10, 8}));
    ClsHLineDraw line(0, 0, 5, ClsColour(), 255);
    x = 42;
    EXPECT_FALSE(line.Size(x, y, w, h));
    EXPECT_EQ(x, 42);
}

TEST(DrawItems, DrawingAContainerOrTextAsAPrimitiveAssertsAndDrawsNothing)
{
    Screen surface(10, 10);
    ClsDisplayFont font;
    std::vector<std::unique_ptr<ClsDraw>> items;
    items.emplace_back(new ClsViewDraw(Fixed(1), Fixed(0), Fixed(0), Fixed(10), Fixed(10)));
    items.emplace_back(new ClsFontDraw(font, "x", Fixed(0), 0, ClsColour(), Fixed(255), 0, 0));
    for (auto& item : items) {
        LogCapture log;
        int next = 0;
        item->Draw(surface, 255, next);
        EXPECT_TRUE(log.Contains("Assert Failed (false) : drawItems.h (")) << log.Text();
        EXPECT_EQ(next, 0);
    }
}

// A scene on a 400 × 300 screen whose parts move, fade and glide, rendered as a display does: first
// in full at t0, then at t0 + 100 ms clipped to the first frame's dirty area.
TEST(DrawItems, MovingSceneDirtyAndDelayTables)
{
    // The view that slides right, 60 × 50 at y 40, from x 20 to 220 in 400 ms.
    auto slider = [](bool animating_item) {
        ClsViewDraw* v = View(Moving(20, 220, 400), Fixed(40), 60, 50);
        v->Add(Fill(0, 0, 60, 50, ClsColour((unsigned char)250, 250, 250)));
        if (animating_item)
            v->Add(Fill(10, 10, 20, 20, Fading(1000)));
        return v;
    };
    // A panel at (300, 200), 80 × 60, whose fill fades in colour.
    auto fader = [] {
        ClsViewDraw* v = View(Fixed(300), Fixed(200), 80, 60);
        v->Add(Fill(0, 0, 80, 60, Fading(1000)));
        return v;
    };
    // A progress bar at (20, 260), 200 × 20, whose edge glides and is redrawn every 100 ms.
    auto bar = [] {
        ClsViewDraw* v = View(Fixed(20), Fixed(260), 200, 20);
        auto* fill = new ClsRectDraw(Fixed(0), 0, Moving(0, 200, 1000), 20, ClsColour((unsigned char)0, 200, 0),
                                     Fixed(255));
        fill->m_delay = 100;
        v->Add(fill);
        return v;
    };
    struct Case {
        char const* name;
        std::function<void(ClsViewDraw&)> build;
        ClsRect dirty0;
        int next0;
        ClsRect dirty100;
        int next100;
    };
    std::vector<Case> cases {
        {"still scene", [](ClsViewDraw& r) { r.Add(View(Fixed(10), Fixed(10), 50, 50)); }, ClsRect(), 0, ClsRect(),
         0},
        {"sliding view", [&](ClsViewDraw& r) { r.Add(slider(false)); }, ClsRect(20, 40, 80, 90), -1,
         ClsRect(20, 40, 130, 90), -1},
        {"sliding view holding a fading item keeps the strip it left",
         [&](ClsViewDraw& r) { r.Add(slider(true)); }, ClsRect(20, 40, 80, 90), -1, ClsRect(20, 40, 130, 90), -1},
        {"fading panel", [&](ClsViewDraw& r) { r.Add(fader()); }, ClsRect(300, 200, 380, 260), -1,
         ClsRect(300, 200, 380, 260), -1},
        {"progress bar", [&](ClsViewDraw& r) { r.Add(bar()); }, ClsRect(20, 260, 220, 280), 100,
         ClsRect(20, 260, 220, 280), 100},
        {"everything at once",
         [&](ClsViewDraw& r) {
             r.Add(bar());
             r.Add(slider(false));
             r.Add(fader());
         },
         ClsRect(20, 40, 380, 280), -1, ClsRect(20, 40, 380, 280), -1},
        {"a view whose 50 ms slide ended between the frames",
         [&](ClsViewDraw& r) { r.Add(View(Moving(100, 150, 50), Fixed(100), 40, 40)); }, ClsRect(100, 100, 140, 140),
         -1, ClsRect(100, 100, 190, 140), -1},
        {"a sheet wider than the screen rising from below keeps repainting",
         [&](ClsViewDraw& r) {
             ClsViewDraw* sheet = View(Fixed(-10), Moving(300, 100, 400), 420, 200);
             sheet->Add(Fill(0, 0, 420, 200, ClsColour((unsigned char)40, 40, 40)));
             r.Add(sheet);
         },
         ClsRect(), -1, ClsRect(0, 250, 400, 300), -1},
        {"a hidden view animates unseen", [&](ClsViewDraw& r) { r.Add(View(Moving(20, 220, 400), Fixed(40), 60, 50, Fixed(0))); },
         ClsRect(20, 40, 80, 90), -1, ClsRect(20, 40, 130, 90), -1},
    };
    for (Case const& c : cases) {
        TestClock clock;
        Screen surface(400, 300);
        auto root = ClsViewDraw::Root(400, 300);
        c.build(*root);
        Frame first = Render(*root, surface, ClsRect(0, 0, 400, 300));
        EXPECT_EQ(Describe(first.dirty), Describe(c.dirty0)) << c.name << " at t0";
        EXPECT_EQ(first.next, c.next0) << c.name << " at t0";
        clock.Advance(100);
        Frame second = Render(*root, surface, first.dirty);
        EXPECT_EQ(Describe(second.dirty), Describe(c.dirty100)) << c.name << " at t0 + 100 ms";
        EXPECT_EQ(second.next, c.next100) << c.name << " at t0 + 100 ms";
    }
}

// Inside an inner container the same kind of sheet, wider than its panel, reports the part of its
// motion that lies inside the panel.
TEST(DrawItems, AChildWiderThanItsPanelRepaintsThePanelsPartOfItsMotion)
{
    TestClock clock;
    Screen surface(400, 300);
    auto root = ClsViewDraw::Root(400, 300);
    ClsViewDraw* panel = View(Fixed(50), Fixed(50), 200, 100);
    ClsViewDraw* sheet = View(Fixed(-10), Moving(100, 0, 400), 220, 100);
    sheet->Add(Fill(0, 0, 220, 100, ClsColour((unsigned char)40, 40, 40)));
    panel->Add(sheet);
    root->Add(panel);
    Frame first = Render(*root, surface, ClsRect(0, 0, 400, 300));
    clock.Advance(100);
    Frame second = Render(*root, surface, first.dirty);
    // Still wholly below the panel at first: nothing of it to repaint, so the screen's window stands in.
    EXPECT_EQ(Describe(first.dirty), Describe(ClsRect(0, 0, 400, 300)));
    EXPECT_EQ(Describe(second.dirty), Describe(ClsRect(50, 125, 250, 150)));
    EXPECT_EQ(second.next, -1);
}

namespace {

// The scene of the repaint tests: a grey screen with still marks, a card with a picture, a disc and a
// line of text sliding diagonally, and a panel fading in colour.
void BuildScene(ClsViewDraw& root, ClsDisplayFont const& font, ClsAnimatedValue x, ClsAnimatedValue y)
{
    root.Add(Fill(0, 0, 320, 240, ClsColour((unsigned char)90, 90, 100)));
    for (int i = 0; i < 8; i++)
        root.Add(new ClsVLineDraw(20 + 37 * i, 0, 240, ClsColour((unsigned char)200, 180, 0), 160));
    // Still shapes the card passes over, so that repainted areas cut through curves and text.
    root.Add(new ClsCircleDraw(150, 110, ClsColour((unsigned char)30, 160, 90), 255, 70));
    root.Add(new ClsRoundedRectDraw(Fixed(40), Fixed(30), Fixed(280), Fixed(200), ClsColour((unsigned char)250, 250, 250),
                                    Fixed(180), 20, 3));
    ClsArray<ClsPoint> points;
    for (ClsPoint p : {ClsPoint(5, 230), ClsPoint(160, 15), ClsPoint(315, 230)})
        points.Add(p);
    root.Add(new ClsLineDraw(points, 5, 9, true, ClsColour((unsigned char)20, 20, 200), Fixed(200)));
    root.Add(new ClsFontDraw(font, "Amazing grace", Fixed(70), 100, ClsColour((unsigned char)255, 255, 255), Fixed(255), 3, 0));
    ClsViewDraw* card = new ClsViewDraw(Fixed(1), std::move(x), std::move(y), Fixed(90), Fixed(60));
    card->Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), Fixed(90), Fixed(60), ClsColour((unsigned char)240, 240, 255),
                                     Fixed(230), 8, 0));
    ClsSurface picture;
    picture.Alloc(20, 20, 1, 0);
    for (long i = 0; i < picture.Size(); i++)
        picture.Pixels()[i] = (unsigned char)(i * 7 % 251);
    card->Add(new ClsSurfaceDraw(picture, 5, 5, false));
    card->Add(new ClsCircleDraw(60, 20, ClsColour((unsigned char)200, 30, 30), 200, 12));
    card->Add(new ClsFontDraw(font, "Velmora", Fixed(5), 35, ClsColour((unsigned char)0, 0, 80), Fixed(255), 2, 0));
    root.Add(card);
    ClsViewDraw* panel = View(Fixed(230), Fixed(170), 70, 50);
    panel->Add(Fill(0, 0, 70, 50, Fading(300)));
    root.Add(panel);
}

// Pixels of a and b that differ where allowed says they may not, and all that differ.
struct Difference {
    int count = 0;
    int stray = 0;
    ClsRect bounds;
};

Difference Compare(ClsSurface const& a, ClsSurface const& b, std::function<bool(int, int)> const& allowed)
{
    Difference d;
    for (int y = a.Y1(); y < a.Y2(); y++)
        for (int x = a.X1(); x < a.X2(); x++) {
            long i = long(y) * long(a.Stride()) + x * 4;
            if (std::equal(a.Pixels() + i, a.Pixels() + i + 4, b.Pixels() + i))
                continue;
            d.count++;
            d.stray += allowed(x, y) ? 0 : 1;
            d.bounds.Union(ClsRect(x, y, x + 1, y + 1));
        }
    return d;
}

bool Inside(ClsRect const& r, int x, int y) { return x >= r.m_x1 && x < r.m_x2 && y >= r.m_y1 && y < r.m_y2; }

// The card is the scene's next to last item.
ClsViewDraw* CardOf(ClsViewDraw& root) { return static_cast<ClsViewDraw*>(root.m_items.GetTail()->m_prev->m_value); }

} // namespace

// Each frame of the incremental render is clipped to the previous frame's dirty area, as a display
// repaints; a second copy of the scene is rendered in full at the same moments. They may differ only
// where the moving view has just arrived (its new place outside the clip), and once every animation
// has stopped they are equal pixel for pixel.
TEST(DrawItems, IncrementalRepaintEndsEqualToAFullRender)
{
    ClsDisplayFont font;
    ASSERT_TRUE(font.Init(FindResourceFolder() + "inter-regular.ttf", 16));
    // Each builds the scene into a root and answers the view that moves.
    using Build = std::function<ClsViewDraw*(ClsViewDraw&)>;
    auto card = [&](double x1, double x2, double y1, double y2) -> Build {
        return [&font, x1, x2, y1, y2](ClsViewDraw& root) {
            BuildScene(root, font, Moving(x1, x2, 500), Moving(y1, y2, 500));
            return CardOf(root);
        };
    };
    // A 40-point bar sliding left across the still scene while a 60-point child inside it glides out on
    // both of its sides.
    Build slide = [&font](ClsViewDraw& root) {
        BuildScene(root, font, Fixed(200), Fixed(150));
        ClsViewDraw* bar = View(Moving(150, 0, 500), Fixed(60), 40, 50);
        bar->Add(Fill(0, 0, 40, 50, ClsColour((unsigned char)230, 120, 20)));
        ClsViewDraw* child = View(Moving(0, -10, 500), Fixed(10), 60, 30);
        child->Add(Fill(0, 0, 60, 30, ClsColour((unsigned char)20, 60, 230)));
        child->Add(new ClsCircleDraw(30, 15, ClsColour((unsigned char)250, 250, 0), 255, 12));
        bar->Add(child);
        root.Add(bar);
        return bar;
    };
    struct Motion {
        char const* name;
        Build build;
    };
    for (Motion const& m : std::vector<Motion> {{"right and down", card(10, 200, 20, 120)},
                                                {"left and up", card(220, 15, 150, 5)},
                                                {"off the screen's left edge", card(60, -50, 90, 100)},
                                                {"a child sticking out of its sliding parent on both sides", slide}}) {
        TestClock clock;
        Screen incremental(320, 240), full(320, 240);
        auto a = ClsViewDraw::Root(320, 240), b = ClsViewDraw::Root(320, 240);
        ClsViewDraw* moving = m.build(*a);
        m.build(*b);
        ClsRect clip(0, 0, 320, 240);
        int frames = 0, strips = 0;
        while (true) {
            Frame f = Render(*a, incremental, clip);
            Render(*b, full, ClsRect(0, 0, 320, 240));
            frames++;
            int x, y, w, h;
            moving->Size(x, y, w, h);
            ClsRect place(x, y, x + w, y + h);
            // The moving view's leading strip: its new place where this frame did not repaint.
            Difference d = Compare(incremental, full, [&](int px, int py) { return Inside(place, px, py) && !Inside(clip, px, py); });
            EXPECT_EQ(d.stray, 0) << m.name << " frame " << frames << ": " << Describe(d.bounds) << " clip " << Describe(clip);
            if (d.count > 0)
                strips++;
            if (f.next == 0) {
                EXPECT_EQ(d.count, 0) << m.name << " after " << frames << " frames: " << Describe(d.bounds);
                break;
            }
            ASSERT_LT(frames, 200) << m.name;
            clip = f.dirty;
            clock.Advance(f.next > 0 ? f.next : 16);
        }
        EXPECT_GT(frames, 20) << m.name;
        EXPECT_GT(strips, 10) << m.name;  // the lag is real, so the check above has teeth
    }
}

// Frames at or past the int range (an infinite animation, a runaway offset) are held far outside the
// screen: such views draw clipped or not at all, nothing overflows, and the rest of the list draws.
TEST(DrawItems, ViewsWithHugeOrInfiniteFramesDrawClippedOrNotAtAllAndTheRestDraws)
{
    double const inf = std::numeric_limits<double>::infinity();
    double const big = 2147483648.0;  // 2^31
    struct Case {
        char const* name;
        double x, y, w, h;
        bool moving;  // x glides to twice its value
        bool covers;  // fills the whole screen, clipped
    };
    for (Case c : std::vector<Case> {{"x at +inf", inf, 0, 50, 50, false, false},
                                     {"x at 2^31", big, 0, 50, 50, false, false},
                                     {"x gliding from 2^31 to 2^32", big, 0, 50, 50, true, false},
                                     {"x just below the int range with a wide frame", 2147483000.0, 0, 1000, 50, false, false},
                                     {"y at -inf", 0, -inf, 50, 50, false, false},
                                     {"width at +inf", 0, 0, inf, 100, false, true},
                                     {"x at -2^31 with an infinite width", -big, 0, inf, 100, false, false},
                                     {"height at -inf", 0, 0, 50, -inf, false, false}}) {
        TestClock clock;
        Screen surface(100, 100);
        auto root = ClsViewDraw::Root(100, 100);
        ClsViewDraw* huge = new ClsViewDraw(Fixed(1), c.moving ? Moving(c.x, 2 * c.x, 100) : Fixed(c.x), Fixed(c.y),
                                            Fixed(c.w), Fixed(c.h));
        huge->Add(Fill(0, 0, 100000, 100000, ClsColour((unsigned char)0, 0, 255)));
        ClsViewDraw* inner = View(Fixed(10), Fixed(10), 50, 50);
        inner->Add(Fill(0, 0, 50, 50, ClsColour((unsigned char)0, 255, 0)));
        huge->Add(inner);
        root->Add(huge);
        ClsViewDraw* after = View(Fixed(60), Fixed(60), 20, 20);
        after->Add(Fill(0, 0, 20, 20, ClsColour((unsigned char)255, 0, 0)));
        root->Add(after);
        Frame first = Render(*root, surface, ClsRect(0, 0, 100, 100));
        clock.Advance(100);
        Render(*root, surface, first.dirty);
        unsigned char const* corner = surface.Pixels();
        unsigned char const* red = surface.Pixels() + (70 * 100 + 70) * 4;
        EXPECT_EQ(red[0], 255) << c.name;
        EXPECT_EQ(corner[2], c.covers ? 255 : 0) << c.name;
    }
}
