// Small value helpers the widgets share (private to the widget sources).
#pragma once

#include "animatedValue.h"
#include "view/view.h"

// A value that is already at its target: no animation to run.
inline ClsAnimatedValue Fixed(double value)
{
    return ClsAnimatedValue(value, 0);
}

// The height a view is moving to, in whole pixels.
inline int FinalHeight(const ClsView& view)
{
    return static_cast<int>(view.GetHeight().FinalValue());
}
