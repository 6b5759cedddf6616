/*
 * Runs one table of finite and non-finite floats through sanitize as a single float, a Stereo
 * frame, a Float4 and an array, and checks that loadLanes and storeLanes work from an address one
 * element into an array. The results of sanitize are mostly compared through bitsOf, because ==
 * would accept 0.0 for -0.0. Each table entry visits each form, so a value added to cases is tried
 * everywhere.
 */
#include "dsp/Component.h"
#include "dsp/Lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

using namespace Orvo;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float largest = std::numeric_limits<float>::max();
// The smallest subnormal: it would turn into zero if the guard or the floating-point mode flushed
// subnormals.
constexpr float tiniest = std::numeric_limits<float>::denorm_min();

struct Case
{
    float in;
    // False for infinities and NaN, where expected returns the replacement instead of the input.
    bool finite;
};

// Finite values of every kind stay as they are, to the bit; the rest become the value.
const std::array<Case, 10> cases { {
    { 0.5f, true },
    { -0.0f, true },
    { tiniest, true },
    { -tiniest, true },
    { largest, true },
    { -largest, true },
    { inf, false },
    { -inf, false },
    { nan, false },
    { -nan, false },
} };

std::uint32_t bitsOf (float x) { return std::bit_cast<std::uint32_t> (x); }

float expected (const Case& c, float value) { return c.finite ? c.in : value; }
}

// The frame, the lane and the channel forms are the one guard: each keeps a finite value
// and replaces any other by the value given.
TEST (Guard, EveryFormKeepsFiniteValuesAndReplacesTheRest)
{
    // Two replacements, because with 0.0 alone a form that ignored its argument and wrote zero
    // would pass.
    for (const float value : { 0.0f, 1.0f })
    {
        std::array<float, cases.size()> channel {};
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            const Case& c = cases[i];
            float x = c.in;
            sanitize (x, value);
            EXPECT_EQ (bitsOf (x), bitsOf (expected (c, value))) << i << " value " << value;

            Stereo<float> frame { c.in, 0.25f };
            sanitize (frame, value);
            EXPECT_EQ (bitsOf (frame.left), bitsOf (expected (c, value))) << i;
            // The finite half must survive even when the other half of the same frame is replaced.
            EXPECT_EQ (frame.right, 0.25f);

            // The case in each lane in turn, beside finite neighbours.
            constexpr std::array<float, 4> neighbours { 1.0f, -2.0f, 3.0f, -4.0f };
            for (int lane = 0; lane < 4; ++lane)
            {
                Float4 lanes { neighbours[0], neighbours[1], neighbours[2], neighbours[3] };
                lanes[lane] = c.in;
                sanitize (lanes, value);
                for (int other = 0; other < 4; ++other)
                {
                    const float want = other == lane ? expected (c, value) : neighbours[static_cast<std::size_t> (other)];
                    EXPECT_EQ (bitsOf (lanes[other]), bitsOf (want)) << i << " in lane " << lane << ", lane " << other;
                }
            }
            // Collects the raw inputs, so the array call below meets finite and non-finite values
            // side by side.
            channel[i] = c.in;
        }
        sanitize (channel.data(), static_cast<int> (channel.size()), value);
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ (bitsOf (channel[i]), bitsOf (expected (cases[i], value))) << i;
    }
}

TEST (Lanes, LoadAndStoreAtAnyAlignment)
{
    std::array<float, 6> from { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f };
    // If the array starts on a 16-byte boundary, this address does not.
    const Float4 v = loadLanes<Float4> (from.data() + 1);
    EXPECT_EQ (v[0], 2.0f);
    EXPECT_EQ (v[3], 5.0f);

    std::array<float, 6> to {};
    storeLanes (to.data() + 1, v);
    // The zeros at both ends show that exactly four floats were written.
    EXPECT_EQ (to, (std::array<float, 6> { 0.0f, 2.0f, 3.0f, 4.0f, 5.0f, 0.0f }));

    const std::array<Stereo<double>, 2> frames { { { 0.5, -0.5 }, { 7.0, 8.0 } } };
    const Double2 pair = loadLanes<Double2> (frames.data() + 1);
    EXPECT_EQ (pair[0], 7.0);
    EXPECT_EQ (pair[1], 8.0);
}
