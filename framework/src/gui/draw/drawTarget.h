// What every rasteriser function starts from: the surface's window as a box of pixels with the row
// addressing, and the colour arguments limited to bytes. Private to the rasteriser's sources.
#pragma once

#include "draw/surface.h"

#include <algorithm>
#include <cstddef>

namespace draw {

// Colour bytes and alpha from int arguments, each limited to 0 … 255; alpha 0 draws nothing.
struct Colour {
    Colour(int red, int green, int blue, int alpha) : r(Byte(red)), g(Byte(green)), b(Byte(blue)), a(Byte(alpha)) {}
    bool IsClear() const { return a == 0; }
    static unsigned char Byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

    unsigned char r, g, b, a;
};

// The window in pixels: columns X1 … X2 − 1 and rows Y1 … Y2 − 1 may be touched.
struct Target {
    // False when the surface has no pixels, no valid scale or an empty window.
    bool Open(ClsSurface const& surface)
    {
        origin = surface.Pixels();
        scale = surface.Scale();
        stride = static_cast<ptrdiff_t>(surface.Stride());
        X1 = surface.X1() * scale, Y1 = surface.Y1() * scale, X2 = surface.X2() * scale, Y2 = surface.Y2() * scale;
        return origin != nullptr && scale >= 1 && X1 < X2 && Y1 < Y2;
    }
    // Cuts the box [x1, x2) × [y1, y2) to the window; false when nothing is left.
    bool Clip(long& x1, long& y1, long& x2, long& y2) const
    {
        x1 = std::max(x1, X1), y1 = std::max(y1, Y1), x2 = std::min(x2, X2), y2 = std::min(y2, Y2);
        return x1 < x2 && y1 < y2;
    }
    unsigned char* At(long x, long y) const { return origin + y * stride + x * 4; }

    unsigned char* origin = nullptr;
    ptrdiff_t stride = 0;
    long scale = 1;
    long X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

}  // namespace draw
