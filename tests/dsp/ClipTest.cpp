/*
 * Checks softClip and cubicClip against tabulated points, closed formulas and dense sweeps.
 * softClip is a smooth quintic that reaches its bound of 1 at x = 1.875, while cubicClip rises
 * above 1 and then steps down to it. Both are tested for odd symmetry and for returning NaN when
 * given NaN.
 */
#include "plugins/dsp/Clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Orvo;

namespace
{
// (15u - 10u^3 + 3u^5) / 8, u = x / 1.875, in double precision.
double softClipReference (double x)
{
    // The clamp makes the reference flat beyond the knee, since u = 1 gives (15 - 10 + 3) / 8 = 1.
    // For x = 0.5, u is 0.26667 and the result 0.476802.
    const double u = std::clamp (x / 1.875, -1.0, 1.0);
    return (15.0 * u - 10.0 * u * u * u + 3.0 * std::pow (u, 5)) / 8.0;
}
}

TEST (SoftClip, KnownPointsAndOddSymmetry)
{
    struct Case
    {
        float x, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 0.5f, 0.4768020f },
        { 1.0f, 0.8265520f },
        { 1.5f, 0.9828800f },
        { 1.875f, 1.0f },
        { 2.0f, 1.0f },
        { 100.0f, 1.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (softClip (c.x), c.expected, 1e-6f) << c.x;
        EXPECT_NEAR (softClip (-c.x), -c.expected, 1e-6f) << -c.x;
        EXPECT_NEAR (softClip (c.x), softClipReference (c.x), 2e-7) << c.x;
    }
    // From the knee on the output is exactly the bound.
    EXPECT_EQ (softClip (1.875f), 1.0f);
    EXPECT_EQ (softClip (2.0f), 1.0f);
    EXPECT_EQ (softClip (-2.0f), -1.0f);
}

TEST (SoftClip, UnitySlopeAtZeroAndFlatAtTheKnee)
{
    const float h = 1e-3f;
    // The cubic term bends this central difference by only about 2e-7, so the tolerance mainly
    // absorbs float rounding.
    EXPECT_NEAR ((softClip (h) - softClip (-h)) / (2.0f * h), 1.0f, 1e-5f);
    // Derivative (1 - u^2)^2 vanishes at u = 1.
    EXPECT_NEAR ((softClip (1.875f) - softClip (1.875f - h)) / h, 0.0f, 1e-3f);
}

TEST (SoftClip, MonotonicAndBoundedOverASweep)
{
    float previous = softClip (-3.0f);
    for (int i = -30000; i <= 30000; ++i)
    {
        const float x = static_cast<float> (i) * 1e-4f;
        const float y = softClip (x);
        // Rounding may wobble by one unit in the last place next to the knee.
        ASSERT_GE (y, previous - 1.2e-7f) << x;
        // The limit is the next float above 1, which leaves room for one rounding step.
        ASSERT_LE (std::fabs (y), 1.0000001f) << x;
        previous = y;
    }
}

TEST (SoftClip, StereoClipsEachHalfAndNanPassesThrough)
{
    const auto y = softClip (Stereo<float> { 0.5f, -4.0f });
    EXPECT_EQ (y.left, softClip (0.5f));
    EXPECT_EQ (y.right, -1.0f);
    EXPECT_TRUE (std::isnan (softClip (std::numeric_limits<float>::quiet_NaN())));
}

TEST (CubicClip, KnownPointsAndTheStepPastOne)
{
    struct Case
    {
        float x, expected;
    };
    // The peak is at x = 1, where 1 + 0.5 / 1.5^3 = 1.148148; the next float up, 1.0000001f, must
    // already give 1.
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 0.5f, 0.5185185f },
        { 0.9f, 1.0079999f },
        { 1.0f, 1.1481482f },
        { 1.0000001f, 1.0f },
        { 3.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (cubicClip (c.x), c.expected, 1e-6f) << c.x;
        EXPECT_NEAR (cubicClip (-c.x), -c.expected, 1e-6f) << -c.x;
        // x + 0.5 (x / 1.5)^3 inside the bound.
        if (c.x <= 1.0f)
        {
            EXPECT_NEAR (cubicClip (c.x), c.x + 0.5 * std::pow (c.x / 1.5, 3.0), 2e-7) << c.x;
        }
    }
    EXPECT_EQ (cubicClip (1.5f), 1.0f);
    EXPECT_EQ (cubicClip (-1.5f), -1.0f);
    EXPECT_TRUE (std::isnan (cubicClip (std::numeric_limits<float>::quiet_NaN())));
}

TEST (CubicClip, NeverExceedsItsPeak)
{
    // The sweep to 2 on both sides crosses the step as well as the curve.
    for (int i = -20000; i <= 20000; ++i)
        ASSERT_LE (std::fabs (cubicClip (static_cast<float> (i) * 1e-4f)), 1.1481482f);
}
