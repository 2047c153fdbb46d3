// How draw items read their animated inputs: advancing several at once, and turning the values into
// the ints and bytes the rasteriser takes. Private to the draw items' sources.
#pragma once

#include "draw/drawItems.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace draw {

// Advances every value given (animated values and colours) to now, each one even when an earlier one
// already moved; true when any of them was animating.
template <class... Values> bool Advance(Values&... values) { return (int(values.DoAnimation()) | ...) != 0; }

// Advances the values as above and, while any of them moves, combines the item's delay into the
// frame's next delay; true when any moved.
template <class... Values> bool AdvanceItem(int& next, int delay, Values&... values)
{
    bool moving = Advance(values...);
    if (moving)
        CombineDelay(next, delay);
    return moving;
}

// Truncated toward zero; beyond the int range the nearest end, NaN 0.
inline int Truncate(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

// The low byte of the truncated value: how an item reads an alpha kept as an animated value.
inline unsigned char LowByte(double value) { return static_cast<unsigned char>(Truncate(value)); }

} // namespace draw
