// Integer rectangles (see rect.h).
#include "rect.h"

#include <algorithm>

namespace {
bool Within(int value, int low, int high) { return value >= low && value <= high; }
} // namespace

// Corners may come in either order: (10, 8, 2, 3) is stored as (2, 3, 10, 8), so m_x1 <= m_x2 and
// m_y1 <= m_y2 hold from the start.
ClsRect::ClsRect(int x1, int y1, int x2, int y2)
    : m_x1(std::min(x1, x2)), m_y1(std::min(y1, y2)), m_x2(std::max(x1, x2)), m_y2(std::max(y1, y2))
{
}

void ClsRect::Translate(int dx, int dy)
{
    m_x1 += dx;
    m_x2 += dx;
    m_y1 += dy;
    m_y2 += dy;
}

void ClsRect::Union(ClsRect const& r)
{
    if (r.IsEmpty())
        return;
    // Without this copy, the min and max below would stretch the result to the empty rectangle's
    // own coordinates.
    if (IsEmpty()) {
        *this = r;
        return;
    }
    m_x1 = std::min(m_x1, r.m_x1);
    m_y1 = std::min(m_y1, r.m_y1);
    m_x2 = std::max(m_x2, r.m_x2);
    m_y2 = std::max(m_y2, r.m_y2);
}

bool ClsRect::Intersects(ClsRect const& r) const
{
    bool x = Within(m_x1, r.m_x1, r.m_x2) || Within(m_x2, r.m_x1, r.m_x2);
    bool y = Within(m_y1, r.m_y1, r.m_y2) || Within(m_y2, r.m_y1, r.m_y2);
    return x && y;
}

bool ClsRect::Intersection(ClsRect const& r)
{
    if (!Intersects(r)) {
        Clear();
        return false;
    }
    // The larger start and smaller end remain: x ranges 0..5 and 3..9 give 3..5.
    m_x1 = std::max(m_x1, r.m_x1);
    m_y1 = std::max(m_y1, r.m_y1);
    m_x2 = std::min(m_x2, r.m_x2);
    m_y2 = std::min(m_y2, r.m_y2);
    return true;
}

// Shared edges count as inside, so a rectangle contains itself.
bool ClsRect::Contains(ClsRect const& r) const
{
    return r.m_x1 >= m_x1 && r.m_y1 >= m_y1 && r.m_x2 <= m_x2 && r.m_y2 <= m_y2;
}
