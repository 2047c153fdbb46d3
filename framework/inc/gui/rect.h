// Integer rectangles and points of the drawing layer: the area a display repaints, clip rectangles and
// the dirty areas draw items report. Right and bottom edges are exclusive (width = m_x2 - m_x1), and a
// rectangle with no width or no height is empty.
#pragma once

// Value classes; any thread, no allocation.
class ClsPoint {
public:
    ClsPoint() = default;
    ClsPoint(int x, int y) : m_x(x), m_y(y) {}
    bool operator==(ClsPoint const&) const = default;

    int m_x = 0;
    int m_y = 0;
};

class ClsRect {
public:
    ClsRect() = default;  // (0, 0, 0, 0)
    // Normalised: the smaller of each pair of coordinates becomes the left or top edge.
    ClsRect(int x1, int y1, int x2, int y2);

    bool IsEmpty() const { return m_x1 == m_x2 || m_y1 == m_y2; }
    int Width() const { return m_x2 - m_x1; }
    int Height() const { return m_y2 - m_y1; }
    void Clear() { *this = ClsRect(); }
    void TopLeft(int& x, int& y) const { x = m_x1, y = m_y1; }
    void BottomRight(int& x, int& y) const { x = m_x2, y = m_y2; }
    bool operator==(ClsRect const&) const = default;

    void Translate(int dx, int dy);
    // Grows to cover r as well; an empty r changes nothing, and an empty rectangle becomes r.
    void Union(ClsRect const& r);
    // NOT a general overlap test, and kept so on purpose for the callers written against this rule;
    // dirty areas are cut by plain overlap instead (a rectangle reaching past r on both sides would
    // otherwise come out empty). True when one of this rectangle's x edges lies
    // in [r.m_x1, r.m_x2] and one of its y edges in [r.m_y1, r.m_y2], edges included; a rectangle that
    // reaches past r on both sides of an axis does not count as intersecting it.
    bool Intersects(ClsRect const& r) const;
    // When Intersects(r): becomes the common part (possibly empty, for a shared edge) and answers true;
    // otherwise becomes (0, 0, 0, 0) and answers false.
    bool Intersection(ClsRect const& r);
    // True when r lies inside this rectangle, edges included.
    bool Contains(ClsRect const& r) const;

    int m_x1 = 0;
    int m_y1 = 0;
    int m_x2 = 0;
    int m_y2 = 0;
};
