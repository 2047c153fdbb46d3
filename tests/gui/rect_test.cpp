// Integer rectangles: normalising, union, containment and the edge-based intersection rule.
#include "rect.h"
#include "support.h"

namespace {
void ExpectRect(ClsRect const& r, int x1, int y1, int x2, int y2)
{
    EXPECT_EQ(r, ClsRect(x1, y1, x2, y2)) << r.m_x1 << "," << r.m_y1 << "," << r.m_x2 << "," << r.m_y2;
}
} // namespace

TEST(RectTest, ConstructionNormalisesTheCorners)
{
    ClsRect r(10, 20, 0, 5);
    EXPECT_EQ(r.m_x1, 0);
    EXPECT_EQ(r.m_y1, 5);
    EXPECT_EQ(r.m_x2, 10);
    EXPECT_EQ(r.m_y2, 20);
    EXPECT_EQ(r.Width(), 10);
    EXPECT_EQ(r.Height(), 15);
    int x, y;
    r.TopLeft(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 5);
    r.BottomRight(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    r.Translate(-3, 4);
    ExpectRect(r, -3, 9, 7, 24);
    EXPECT_FALSE(r.IsEmpty());
    r.Clear();
    ExpectRect(r, 0, 0, 0, 0);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_TRUE(ClsRect(3, 0, 3, 9).IsEmpty());
    EXPECT_TRUE(ClsRect(1, 2, 3, 4) != ClsRect(1, 2, 3, 5));
}

TEST(RectTest, UnionIgnoresEmptyRectanglesAndOtherwiseGrows)
{
    ClsRect r(0, 0, 10, 10);
    r.Union(ClsRect(5, 5, 5, 20));
    ExpectRect(r, 0, 0, 10, 10);
    r.Union(ClsRect(-5, 3, 4, 30));
    ExpectRect(r, -5, 0, 10, 30);

    ClsRect empty(7, 7, 7, 9);
    empty.Union(ClsRect(20, 20, 30, 30));
    ExpectRect(empty, 20, 20, 30, 30);
}

TEST(RectTest, IntersectionFollowsTheEdgesOfThisRectangle)
{
    struct Case {
        ClsRect a, b;
        bool answer;
        ClsRect result;
    } const cases[] = {
        // A shared edge counts, and leaves an empty rectangle.
        {{0, 0, 10, 10}, {10, 0, 20, 10}, true, {10, 0, 10, 10}},
        // Inside the other: both edges of this one lie within it.
        {{10, 10, 20, 20}, {0, 0, 100, 100}, true, {10, 10, 20, 20}},
        // Reaching past the other on both sides of both axes does not count.
        {{0, 0, 100, 100}, {10, 10, 20, 20}, false, {0, 0, 0, 0}},
        // Past it on both sides of one axis only: still not intersecting.
        {{0, 15, 100, 30}, {10, 10, 20, 20}, false, {0, 0, 0, 0}},
        {{5, 5, 15, 15}, {10, 10, 20, 20}, true, {10, 10, 15, 15}},
        {{0, 0, 5, 5}, {10, 10, 20, 20}, false, {0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.a.Intersects(c.b), c.answer);
        ClsRect r = c.a;
        EXPECT_EQ(r.Intersection(c.b), c.answer);
        EXPECT_EQ(r, c.result);
    }
}

TEST(RectTest, ContainsIncludesTheEdges)
{
    ClsRect r(0, 0, 10, 10);
    EXPECT_TRUE(r.Contains(ClsRect(0, 0, 10, 10)));
    EXPECT_TRUE(r.Contains(ClsRect(2, 3, 4, 5)));
    EXPECT_FALSE(r.Contains(ClsRect(2, 3, 11, 5)));
    EXPECT_FALSE(r.Contains(ClsRect(-1, 0, 5, 5)));
}

TEST(PointTest, HoldsTwoIntegers)
{
    ClsPoint p(3, -4);
    EXPECT_EQ(p.m_x, 3);
    EXPECT_EQ(p.m_y, -4);
    EXPECT_EQ(p, ClsPoint(3, -4));
    EXPECT_NE(p, ClsPoint());
}
