// The software rasteriser: free functions drawing into a ClsSurface, always clipped to its window, so
// nothing outside the window is read or written. Coordinates are points (times the surface's scale
// gives pixels); colours are bytes red, green, blue; alpha is 0 (draws nothing) to 255.
// Lines, rectangles, gradients and pictures are the system's own integer loops, blending each channel
// as p := (c × (a + 1) + p × (256 − a)) >> 8 and setting the fourth byte to 255, so alpha 255 gives
// exactly the colour. Curves and strokes are anti-aliased by AGG in the same memory.
//
// Every function runs on the caller's thread (a display's render thread), keeps no state between
// calls and locks nothing, so displays draw into their own surfaces at the same time. Only the AGG
// shapes and drawSurface with a scale change allocate (small per-call tables), and drawSurface of a
// picture in the surface's own memory (a copy of the picture's window).
#pragma once

#include "array.h"
#include "draw/surface.h"
#include "rect.h"

// One point thick: rows y × scale … y × scale + scale − 1, columns x1 × scale up to x2 × scale.
void drawHLine(ClsSurface const& surface, int y, int x1, int x2, int r, int g, int b, int alpha);
// One point thick: columns x × scale … x × scale + scale − 1, rows y1 × scale up to y2 × scale.
void drawVLine(ClsSurface const& surface, int x, int y1, int y2, int r, int g, int b, int alpha);
// The four sides: top and bottom lines at y1 and y2, left and right at x1 and x2. The pixel at
// (x2, y2) stays untouched, and at alpha below 255 the other corners are blended twice.
void drawSquare(ClsSurface const& surface, int x1, int y1, int x2, int y2, int r, int g, int b, int alpha);
// Fills x1 … x2 by y1 … y2 (right and bottom exclusive).
void drawRect(ClsSurface const& surface, int x1, int y1, int x2, int y2, int r, int g, int b, int alpha);
// A vertical gradient from the top colour at y1 to the bottom colour at y2, dithered to bytes by
// fast_random's sequence restarted for each call (so a redraw gives the same pixels). x2 = −1 fills
// to the window's right edge. The gradient spans the whole of y1 … y2 even where only part is visible.
void drawGradientFill(ClsSurface const& surface, int x1, int y1, int x2, int y2, int r1, int g1, int b1, int r2,
                      int g2, int b2, int alpha);

// Anti-aliased through AGG. Outline width, dash length and radii of the strokes are pixels; the rest
// is points. width below 1 fills the rounded rectangle, otherwise its outline of that width is drawn
// centred on a path width / 2 pixels inside the rectangle.
void drawRoundedRect(ClsSurface const& surface, int x1, int y1, int x2, int y2, int radius, int width, int r, int g,
                     int b, int alpha);
// A filled disc centred on (x, y).
void drawCircle(ClsSurface const& surface, int x, int y, int radius, int r, int g, int b, int alpha);
// A polyline through points, width pixels wide; dash > 0 alternates dash pixels drawn and dash
// skipped; caps gives round line ends, else flat ones.
void drawLine(ClsSurface const& surface, ClsArray<ClsPoint> const& points, int width, int dash, bool caps, int r,
              int g, int b, int alpha);
// The closed polygon through points, filled by the non-zero rule.
void drawShape(ClsSurface const& surface, ClsArray<ClsPoint> const& points, int r, int g, int b, int alpha);

// Draws image with its window's top-left corner at point (x, y). copy with alpha 255 copies pixel
// rows one to one, all four bytes (for pictures made at this surface's pixel size). Otherwise each
// pixel is blended by the image's fourth byte times alpha, scaling by the two scales' ratio with the
// nearest source pixel, so a picture of scale 1 keeps its size in points on a surface of scale 2.
// image may be the surface itself or share its memory: the result is that of drawing a copy of it.
void drawSurface(ClsSurface const& surface, ClsSurface const& image, int x, int y, int alpha, bool copy);
// Sets the colour of every window pixel, keeping each fourth byte (tints an icon kept as alpha).
void colourize(ClsSurface const& surface, int r, int g, int b);

// Unused by the draw items; simple anti-aliasing without AGG: a pixel's coverage is (R + 1) minus its
// distance from the centre, limited to 0 … 1, R being the radius in pixels.
void drawCircle1(ClsSurface const& surface, int x, int y, int radius, int r, int g, int b, int alpha);
void drawRoundedRect1(ClsSurface const& surface, int x1, int y1, int x2, int y2, int radius, int r, int g, int b,
                      int alpha);

// The dither generator: state := (state × 75 + 74) mod 65536. init_fast_random restarts it at 12345,
// and fast_random steps it and returns the new state. The state is per thread; drawGradientFill runs
// its own copy from 12345 on each call.
void init_fast_random();
unsigned short fast_random();
