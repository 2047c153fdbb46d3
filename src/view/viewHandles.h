// The small adapters our views use with the widget framework: an uncounted handle to a view that is a
// member of its owner (the owner's lifetime keeps it, the handle never frees it), a member operation of
// a derived view as the callback type controls and sheets take, and a value set without animation.
#pragma once

#include "widgets/buttonView.h"

template <class T>
ClsPointer<T> MemberHandle(T& view)
{
    ClsPointer<T> handle;
    handle.Attach(&view);
    return handle;
}

template <class T>
ClsViewCallback Callback(bool (T::*op)(ClsPointer<ClsView>))
{
    return static_cast<ClsViewCallback>(op);
}

inline ClsAnimatedValue Fixed(double value)
{
    return ClsAnimatedValue(value, 0);
}
