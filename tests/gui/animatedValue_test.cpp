// Animated values on the test clock: easing fractions, stacked retargets, velocity and arithmetic.
#include "animatedValue.h"
#include "support.h"

namespace {
// Checks an animated value against a clock the tests set by hand, so they can jump to an exact
// millisecond instead of waiting. A test queues a change with AddAnimation, moves the clock with
// At and then calls DoAnimation, since CurrentValue keeps its last computed number until the value
// is advanced. FinalValue gives the new target as soon as the change is queued. Times passed to At
// count from the start of the test, not from the previous call.
class AnimatedValueTest : public ::testing::Test {
protected:
    // Milliseconds since the test began.
    void At(long long ms) { clock.SetMilliseconds(t0 + ms); }
    TestClock clock;
    // Must stay declared after clock: members are initialised in declaration order, and this one
    // reads the clock.
    long long t0 = clock.Milliseconds();
};

// The fractions of the whole change that are done after 1/4, 1/2 and 3/4 of the duration.
struct EasingCase {
    AnimationType type;
    double quarter, half, three_quarters;
};
} // namespace

TEST_F(AnimatedValueTest, EasesEachTypeThroughItsFractionTableAndEndsOnTheTarget)
{
    // The exponential rows mirror each other: In at a quarter is 1 - 0.8664 = 0.1336, and InOut at
    // a quarter is half of In at the midpoint, 0.3211 / 2.
    EasingCase const cases[] = {
        {AnimationLinear, 0.25, 0.5, 0.75},
        {AnimationExponentialOut, 0.4064, 0.6789, 0.8664},
        {AnimationExponentialIn, 0.1336, 0.3211, 0.5936},
        {AnimationExponentialInOut, 0.1606, 0.5, 0.8394},
    };
    for (EasingCase const& c : cases) {
        SCOPED_TRACE(c.type);
        // The previous case left the clock at 400 ms; a segment starts at the time it is added, so
        // rewind first.
        At(0);
        ClsAnimatedValue value;
        value.AddAnimation(100, 400, c.type, 1.2);
        double expected[] = {0, c.quarter, c.half, c.three_quarters, 1};
        for (int step = 0; step <= 4; step++) {
            At(step * 100);
            EXPECT_TRUE(value.DoAnimation());
            EXPECT_NEAR(value.CurrentValue(), 100 * expected[step], 0.01) << "at " << step * 100 << " ms";
        }
        // Exact, unlike the steps above: the end must land on the target without rounding residue.
        EXPECT_EQ(value.CurrentValue(), 100);
        EXPECT_TRUE(value.IsFinished());
        // The call that completes the animation still returned true; only a call with nothing left
        // to run returns false.
        EXPECT_FALSE(value.DoAnimation());
    }
}

TEST_F(AnimatedValueTest, RetargetMidwayAddsASegmentOnTopWithoutAJump)
{
    ClsAnimatedValue value;
    value.AddAnimation(100, 400);
    At(200);
    value.DoAnimation();
    double before = value.CurrentValue();
    // The new segment carries the difference between targets, 0 - 100 = -100, and has contributed
    // nothing yet, so the value stays at about 67.89.
    value.AddAnimation(0, 400);
    value.DoAnimation();
    EXPECT_EQ(value.CurrentValue(), before);
    EXPECT_EQ(value.FinalValue(), 0);

    // At 400 ms the first segment has given all of its 100, the second half of its -100.
    At(400);
    value.DoAnimation();
    EXPECT_NEAR(value.CurrentValue(), 100 - 67.89, 0.01);
    At(599);
    value.DoAnimation();
    EXPECT_GT(value.CurrentValue(), 0);
    At(600);
    value.DoAnimation();
    EXPECT_EQ(value.CurrentValue(), 0);
    EXPECT_TRUE(value.IsFinished());
}

TEST_F(AnimatedValueTest, ShorterLaterSegmentEndsWithTheEarlierOne)
{
    ClsAnimatedValue value;
    value.AddAnimation(100, 1000, AnimationLinear);
    At(200);
    // Asks for 100 ms, which would end at 300 ms, before the first segment does. It is stretched
    // to end at 1000 ms instead, so it runs for 800 ms and is 100 / 800 done at 300 ms.
    value.AddAnimation(50, 100, AnimationLinear);
    At(300);
    value.DoAnimation();
    EXPECT_FALSE(value.IsFinished());
    // Linear: 30 of the first change, 1/8 of the second's -50.
    EXPECT_NEAR(value.CurrentValue(), 30 - 6.25, 1e-9);
    At(1000);
    value.DoAnimation();
    EXPECT_EQ(value.CurrentValue(), 50);
    EXPECT_TRUE(value.IsFinished());
}

TEST_F(AnimatedValueTest, TargetEqualToTheFinalValueAddsNothing)
{
    ClsAnimatedValue idle(7, 0);
    idle.AddAnimation(7, 400);
    EXPECT_TRUE(idle.IsFinished());

    ClsAnimatedValue moving;
    moving.AddAnimation(10, 400);
    // The target is compared with the final value 10, not with the current value, which is still
    // 0.
    moving.AddAnimation(10, 1000);
    At(400);
    moving.DoAnimation();
    EXPECT_TRUE(moving.IsFinished());  // the 1000 ms segment was never added
}

TEST_F(AnimatedValueTest, AssignmentStopsTheAnimationAtTheNewValue)
{
    ClsAnimatedValue value;
    value.AddAnimation(100, 400);
    At(100);
    value = 42;
    EXPECT_TRUE(value.IsFinished());
    At(400);
    // The old segment would have ended now; had the assignment kept it, the value would move away
    // from 42.
    EXPECT_FALSE(value.DoAnimation());
    EXPECT_EQ(value.CurrentValue(), 42);

    value.AddAnimation(0, 400);
    value.SetCurrentValue(5);
    EXPECT_TRUE(value.IsFinished());
    EXPECT_EQ(value.FinalValue(), 5);
}

TEST_F(AnimatedValueTest, ConstructorSetsAtOnceOrAnimatesFromZero)
{
    ClsAnimatedValue at_once(255, 0, AnimationExponentialOut, 1.2);
    EXPECT_EQ(at_once.CurrentValue(), 255);
    EXPECT_TRUE(at_once.IsFinished());

    ClsAnimatedValue animated(255, 400, AnimationExponentialOut, 1.2);
    EXPECT_EQ(animated.CurrentValue(), 0);
    EXPECT_EQ(animated.FinalValue(), 255);
    At(400);
    animated.DoAnimation();
    EXPECT_EQ(animated.CurrentValue(), 255);
}

TEST_F(AnimatedValueTest, NegativeDurationCompletesAtTheNextAdvance)
{
    ClsAnimatedValue value;
    value.AddAnimation(9, -50);
    // Unlike the constructor's zero duration, a negative one does not apply at once; the change
    // waits for DoAnimation, even though the clock stands still.
    EXPECT_EQ(value.CurrentValue(), 0);
    value.DoAnimation();
    EXPECT_EQ(value.CurrentValue(), 9);
}

TEST_F(AnimatedValueTest, VelocityAveragesTheRunningSegmentsAndIsZeroWhenFinished)
{
    ClsAnimatedValue value;
    value.AddAnimation(100, 400, AnimationLinear);
    At(100);
    // Units per millisecond: 25 / 100. No DoAnimation came before, so Velocity brings the value up
    // to date itself.
    EXPECT_DOUBLE_EQ(value.Velocity(), 0.25);

    // A second segment from 100 to 300, added at 100 ms, runs until the first ends at 400 ms. At 200 ms
    // the value is 50 + 200 / 3; one quotient counts from 0 ms and 0, the other from 100 ms and 100.
    value.AddAnimation(300, 200, AnimationLinear);
    At(200);
    double now_value = 50 + 200.0 / 3;
    // With the value at about 116.67 this is (0.5833 + 0.1667) / 2 = 0.375.
    EXPECT_DOUBLE_EQ(value.Velocity(), (now_value / 200 + (now_value - 100) / 100) / 2);

    At(400);
    EXPECT_EQ(value.Velocity(), 0);
    // Holds only because the Velocity call above advanced the value; reading CurrentValue alone
    // would not.
    EXPECT_EQ(value.CurrentValue(), 300);
}

TEST_F(AnimatedValueTest, ArithmeticMovesTheValueAndEverySegmentAlike)
{
    ClsAnimatedValue value(10, 0);
    value.AddAnimation(20, 400, AnimationLinear);
    At(200);
    value.DoAnimation();  // 15

    // Adding shifts both the value and its target, while scaling also scales the distance left:
    // from 15 and 20, doubling gives 30 and 40.
    struct Case {
        ClsAnimatedValue result;
        double current, final_value;
    } const cases[] = {
        {value + 5, 20, 25}, {5 + value, 20, 25}, {value - 5, 10, 15},
        {value * 2, 30, 40}, {value / 5, 3, 4},   {-value, -15, -20},
    };
    for (Case const& c : cases) {
        EXPECT_DOUBLE_EQ(c.result.CurrentValue(), c.current);
        EXPECT_DOUBLE_EQ(c.result.FinalValue(), c.final_value);
    }
    EXPECT_DOUBLE_EQ(value.CurrentValue(), 15);  // the copies left it alone

    // The copies keep the timing: at 400 ms each ends on its own moved target.
    ClsAnimatedValue doubled = value * 2;
    At(300);
    doubled.DoAnimation();
    // Doubled, the run goes from 20 to 40, and three quarters of it is 20 + 15.
    EXPECT_DOUBLE_EQ(doubled.CurrentValue(), 35);

    value += 1;
    value *= 10;
    // The original was last advanced at 200 ms, so it still counts from 15, not 17.5: (15 + 1) *
    // 10, and the target (20 + 1) * 10.
    EXPECT_DOUBLE_EQ(value.CurrentValue(), 160);
    EXPECT_DOUBLE_EQ(value.FinalValue(), 210);
}

TEST_F(AnimatedValueTest, MinAndMaxSpanTheValueAndEverySegment)
{
    ClsAnimatedValue value(50, 0);
    value.AddAnimation(100, 400);
    value.AddAnimation(-20, 400);
    // The range covers the targets of queued segments, 100 and then -20, although the value itself
    // is still 50.
    EXPECT_EQ(value.MinValue(), -20);
    EXPECT_EQ(value.MaxValue(), 100);
    At(400);
    value.DoAnimation();
    EXPECT_EQ(value.MinValue(), -20);
    EXPECT_EQ(value.MaxValue(), -20);
}

TEST_F(AnimatedValueTest, EqualityComparesValuesAndTargetsButNotTimes)
{
    ClsAnimatedValue a(5, 0), b(5, 0);
    EXPECT_EQ(a, b);
    a.AddAnimation(9, 400);
    EXPECT_NE(a, b);
    At(100);
    b.AddAnimation(9, 1000, AnimationLinear);
    // Both stand at 5 and head for 9; start time, duration and easing differ and do not count.
    EXPECT_EQ(a, b);
    b.AddAnimation(3, 100);
    EXPECT_NE(a, b);
}

TEST_F(AnimatedValueTest, CopiesCarryTheRunningAnimation)
{
    ClsAnimatedValue value;
    value.AddAnimation(100, 400);
    ClsAnimatedValue copy = value;
    At(400);
    copy.DoAnimation();
    EXPECT_EQ(copy.CurrentValue(), 100);
    // The original shares no progress with its copy and waits for its own DoAnimation.
    EXPECT_EQ(value.CurrentValue(), 0);
}
