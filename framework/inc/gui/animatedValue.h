// A number that moves to new targets over time with an easing curve.
// Each retarget adds a segment whose change (to - from) is eased over its own interval and added on
// top of the segments still running, so changing course mid-movement never jumps. Values are copied
// into draw items and advanced there on the render thread; time is ClsClockMilliseconds().
#pragma once

#include <cstdint>
#include <vector>

enum AnimationType {
    AnimationLinear = 0,
    AnimationExponentialIn = 1,
    AnimationExponentialOut = 2,
    AnimationExponentialInOut = 3,
};

// The framework's animation durations in milliseconds: feedback (presses, hover, the tab strip);
// slides, scroll glides and view transitions; the scroll fling and slow fades.
constexpr int animationSpeedFast = 200;
constexpr int animationSpeedMedium = 400;
constexpr int animationSpeedSlow = 1000;

// A value class owned by one thread at a time; nothing here locks. Reading the clock is the only
// outside call; adding a segment may allocate.
class ClsAnimatedValue {
public:
    struct Animation {
        double from;       // the previous segment's target, or the value when there was none
        uint64_t start;    // ms, when the segment was added
        double to;
        uint64_t end;      // ms, never before an earlier segment's end
        AnimationType type;
        double base;       // base of the exponential easings
        double tail;       // base^-10, which makes the exponential curves end exactly on the target
    };

    ClsAnimatedValue() = default;
    // ms = 0 sets the value at once; otherwise the value starts at 0 and moves to value over ms.
    ClsAnimatedValue(double value, int ms, AnimationType type = AnimationExponentialOut, double base = 1.2);

    // Sets the value, drops every segment and forgets the time of the last advance.
    ClsAnimatedValue& operator=(double value);
    // Sets the value and drops every segment.
    void SetCurrentValue(double value);

    // Adds a segment from the current final value to target, ending ms from now (or with the last
    // running segment, when that ends later). Nothing happens when target is the final value already.
    // A negative ms counts as 0: the change completes at the next advance.
    void AddAnimation(double target, int ms, AnimationType type = AnimationExponentialOut, double base = 1.2);
    // Advances to now and drops finished segments; true when there were segments before the call.
    bool DoAnimation();

    double CurrentValue() const { return m_value; }
    double FinalValue() const { return m_animations.empty() ? m_value : m_animations.back().to; }
    bool IsFinished() const { return m_animations.empty(); }
    // Smallest and largest of the value and every segment's from and to: the span the value can cover.
    double MinValue() const;
    double MaxValue() const;
    // Advances to now; value per millisecond, 0 without segments (see the source for the averaging).
    double Velocity();

    // Copies with the value and every segment's from and to shifted or scaled; times and easing unchanged.
    ClsAnimatedValue operator+(double x) const;
    ClsAnimatedValue operator-(double x) const;
    ClsAnimatedValue operator*(double x) const;
    ClsAnimatedValue operator/(double x) const;
    ClsAnimatedValue operator-() const;
    ClsAnimatedValue& operator+=(double x);
    ClsAnimatedValue& operator*=(double x);

    // Equal values, and as many segments with pairwise equal targets.
    bool operator==(ClsAnimatedValue const& other) const;
    bool operator!=(ClsAnimatedValue const& other) const { return !(*this == other); }

private:
    template <typename F> void Map(F f);   // applies f to the value and to every segment's from and to

    std::vector<Animation> m_animations;   // running segments, oldest first
    double m_value = 0;
    uint64_t m_time = 0;                   // ms of the last DoAnimation, 0 until then
};

ClsAnimatedValue operator+(double x, ClsAnimatedValue const& value);
