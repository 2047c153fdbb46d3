// Animated values (see animatedValue.h): segments eased independently and summed.
#include "animatedValue.h"

#include "clock.h"

#include <algorithm>
#include <cmath>

namespace {
uint64_t Now() { return static_cast<uint64_t>(ClsClockMilliseconds()); }

// The share of a segment's change reached at time t, from 0 at its start to exactly 1 at its end.
// Every exponential curve is corrected by a linear term in tail = base^-10 so that it meets both ends.
double Progress(ClsAnimatedValue::Animation const& a, uint64_t t)
{
    // End first: a segment of 0 ms starts and ends together, and completes at the next advance.
    if (t >= a.end)
        return 1;
    if (t <= a.start)
        return 0;
    double p = double(t - a.start) / double(a.end - a.start);
    double k = a.tail;
    switch (a.type) {
    case AnimationLinear:
        return p;
    case AnimationExponentialIn:
        return std::pow(a.base, 10 * (p - 1)) - k * (1 - p);
    case AnimationExponentialOut:
        return p * k + 1 - std::pow(a.base, -10 * p);
    case AnimationExponentialInOut: {
        double e = p < 0.5 ? std::pow(a.base, 10 * (2 * p - 1)) : 2 - std::pow(a.base, -10 * (2 * p - 1));
        return (p - 0.5) * k + 0.5 * e;
    }
    }
    return 0;
}
} // namespace

ClsAnimatedValue::ClsAnimatedValue(double value, int ms, AnimationType type, double base)
{
    if (ms == 0)
        m_value = value;
    else
        AddAnimation(value, ms, type, base);
}

ClsAnimatedValue& ClsAnimatedValue::operator=(double value)
{
    SetCurrentValue(value);
    m_time = 0;
    return *this;
}

void ClsAnimatedValue::SetCurrentValue(double value)
{
    m_value = value;
    m_animations.clear();
}

void ClsAnimatedValue::AddAnimation(double target, int ms, AnimationType type, double base)
{
    uint64_t now = Now();
    uint64_t end = now + static_cast<uint64_t>(std::max(ms, 0));
    double from = m_value;
    if (!m_animations.empty()) {
        from = m_animations.back().to;
        end = std::max(end, m_animations.back().end);
    }
    if (target == from)
        return;
    m_animations.push_back({from, now, target, end, type, base, std::pow(base, -10.0)});
}

bool ClsAnimatedValue::DoAnimation()
{
    m_time = Now();
    if (m_animations.empty())
        return false;
    // A finished segment may go: the next one's from already includes its whole change.
    double sum = m_animations.front().from;
    for (Animation const& a : m_animations)
        sum += (a.to - a.from) * Progress(a, m_time);
    std::erase_if(m_animations, [this](Animation const& a) { return m_time >= a.end; });
    m_value = sum;
    return true;
}

double ClsAnimatedValue::MinValue() const
{
    double least = m_value;
    for (Animation const& a : m_animations)
        least = std::min({least, a.from, a.to});
    return least;
}

double ClsAnimatedValue::MaxValue() const
{
    double most = m_value;
    for (Animation const& a : m_animations)
        most = std::max({most, a.from, a.to});
    return most;
}

// The mean speed since each running segment began; each further quotient is averaged with the result
// so far, so the later segments weigh more.
double ClsAnimatedValue::Velocity()
{
    DoAnimation();
    double result = 0;
    bool first = true;
    for (Animation const& a : m_animations) {
        if (m_time <= a.start || m_time >= a.end)
            continue;
        double quotient = (m_value - a.from) / double(m_time - a.start);
        result = first ? quotient : (result + quotient) / 2;
        first = false;
    }
    return result;
}

template <typename F> void ClsAnimatedValue::Map(F f)
{
    m_value = f(m_value);
    for (Animation& a : m_animations) {
        a.from = f(a.from);
        a.to = f(a.to);
    }
}

ClsAnimatedValue ClsAnimatedValue::operator+(double x) const
{
    ClsAnimatedValue copy(*this);
    return copy += x;
}

ClsAnimatedValue ClsAnimatedValue::operator-(double x) const { return *this + -x; }

ClsAnimatedValue ClsAnimatedValue::operator*(double x) const
{
    ClsAnimatedValue copy(*this);
    return copy *= x;
}

ClsAnimatedValue ClsAnimatedValue::operator/(double x) const
{
    ClsAnimatedValue copy(*this);
    copy.Map([x](double v) { return v / x; });
    return copy;
}

ClsAnimatedValue ClsAnimatedValue::operator-() const { return *this * -1.0; }

ClsAnimatedValue& ClsAnimatedValue::operator+=(double x)
{
    Map([x](double v) { return v + x; });
    return *this;
}

ClsAnimatedValue& ClsAnimatedValue::operator*=(double x)
{
    Map([x](double v) { return v * x; });
    return *this;
}

bool ClsAnimatedValue::operator==(ClsAnimatedValue const& other) const
{
    return m_value == other.m_value
        && std::equal(m_animations.begin(), m_animations.end(), other.m_animations.begin(), other.m_animations.end(),
                      [](Animation const& a, Animation const& b) { return a.to == b.to; });
}

ClsAnimatedValue operator+(double x, ClsAnimatedValue const& value) { return value + x; }
