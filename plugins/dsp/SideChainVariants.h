// The compressor's side-chain variants: the dB-domain soft-knee gain computer of
// Comp::SideChain<Sensor, 0> and the chains over the short RMS sensor.
#pragma once

#include "dsp/SideChain.h"
#include "dsp/Sensors.h"
#include "plugins/dsp/ShortRms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Orvo::Comp
{

// Orvo::gainToDb and dbToGain for per-frame use, for both channels of a frame at once: the
// same special cases, and the correctly rounded result but for about one value in a million,
// then never more than one unit in the last place off. The constexpr forms cost about a
// hundred nanoseconds each, and even the platform's log2f and exp2, called per channel, were
// half of a compressor's frame. Both reduce the argument with a table of 32 entries and sum a
// short series in double, far more exact than a float needs, then round once to float.
namespace PerFrame
{
    using Pair = double __attribute__ ((vector_size (16)));
    using FloatPair = float __attribute__ ((vector_size (8)));

    // 20 log10 x = 20 log10 (2^k c) + (20 / ln 10) ln (z / c) for x = 2^k z, z in
    // [0.699, 1.398), and c the centre of the one of 32 intervals of that range that holds z
    // (1 exactly for the one holding 1, so results near 0 dB keep their relative precision).
    struct Log2Table
    {
        static constexpr std::uint32_t offset = 0x3f330000;   // 0.69921875
        static constexpr double dbPerOctave = 6.020599913279624;
        std::array<double, 32> invC {};
        std::array<double, 32> dbC {};

        Log2Table()
        {
            for (std::uint32_t i = 0; i < 32; ++i)
            {
                const double lo = std::bit_cast<float> (offset + (i << 18));
                const double hi = std::bit_cast<float> (offset + ((i + 1) << 18));
                const double c = lo <= 1.0 && 1.0 < hi ? 1.0 : 0.5 * (lo + hi);
                invC[i] = 1.0 / c;
                dbC[i] = dbPerOctave * std::log2 (c);
            }
        }
    };

    // 2^(j / 32).
    struct Exp2Table
    {
        std::array<double, 32> values {};

        Exp2Table()
        {
            for (int j = 0; j < 32; ++j)
                values[static_cast<std::size_t> (j)] = std::exp2 (j / 32.0);
        }
    };

    inline const Log2Table log2Table;
    inline const Exp2Table exp2Table;

    // For one lane: z, 1 / c and 20 log10 (2^k c).
    struct LogParts
    {
        double z, invC, base;
    };

    inline LogParts logParts (float x)
    {
        const std::uint32_t ix = std::bit_cast<std::uint32_t> (x);
        const std::uint32_t tmp = ix - Log2Table::offset;
        const std::size_t i = (tmp >> 18) & 31;
        const int k = static_cast<std::int32_t> (tmp) >> 23;
        const float z = std::bit_cast<float> (ix - (tmp & 0xff800000u));
        return { z, log2Table.invC[i], log2Table.dbC[i] + Log2Table::dbPerOctave * k };
    }

    // 20 log10 of two positive normal floats: r = z / c - 1 with |r| < 0.024, and ln (1 + r)
    // summed to r^5 (what is left is below 1e-9 of the result), in Estrin's order so that few
    // steps wait for one another.
    inline Pair dbPositive (float a, float b)
    {
        const LogParts pa = logParts (a), pb = logParts (b);
        const Pair r = Pair { pa.z, pb.z } * Pair { pa.invC, pb.invC } - 1.0;
        constexpr double c = 8.685889638065035;   // 20 / ln 10
        const Pair r2 = r * r;
        const Pair low = c - (c / 2.0) * r;
        const Pair high = ((c / 3.0) - (c / 4.0) * r) + (c / 5.0) * r2;
        return Pair { pa.base, pb.base } + r * (low + r2 * high);
    }

    // 2^(t32 / 32) for t32 in [-6400, 6400]: t32 = n + f with n an integer and |f| <= 1/2;
    // 2^(n / 32) from the table and the exponent, and 2^(f / 32) = e^(f ln 2 / 32) summed to
    // its fourth power (below 1e-12 of the result), in Estrin's order.
    inline Pair exp2Of32nds (Pair t32)
    {
        static constexpr double shifter = 0x1.8p52;   // adding it rounds to an integer in the low bits
        const Pair shifted = t32 + shifter;
        const Pair f = t32 - (shifted - shifter);
        constexpr double a1 = 0.6931471805599453 / 32.0;   // (ln 2 / 32)^k / k!
        constexpr double a2 = a1 * a1 / 2.0, a3 = a2 * a1 / 3.0, a4 = a3 * a1 / 4.0;
        const Pair f2 = f * f;
        const Pair p = (1.0 + a1 * f) + f2 * ((a2 + a3 * f) + a4 * f2);

        const auto scale = [] (double s)
        {
            const std::int64_t n = std::bit_cast<std::int64_t> (s) - std::bit_cast<std::int64_t> (shifter);
            const std::uint64_t bits = std::bit_cast<std::uint64_t> (exp2Table.values[static_cast<std::size_t> (n & 31)]);
            return std::bit_cast<double> (bits + (static_cast<std::uint64_t> (n >> 5) << 52));
        };
        return Pair { scale (shifted[0]), scale (shifted[1]) } * p;
    }

    // 20 log10 |x| per lane; -inf for every magnitude below 2^-23, +inf for inf, NaN for NaN.
    inline Stereo<float> gainToDb (const Stereo<float>& x)
    {
        const float a = std::fabs (x.left), b = std::fabs (x.right);
        // Lanes outside the series' range go through it all the same (its table index is
        // masked, and nothing traps) and are replaced after it.
        const auto plain = [] (float v) { return v >= 0x1p-23f && v <= std::numeric_limits<float>::max(); };
        const auto special = [] (float v)
        {
            return v < 0x1p-23f ? -std::numeric_limits<float>::infinity() : v; // inf and NaN stay
        };
        const FloatPair y = __builtin_convertvector (dbPositive (a, b), FloatPair);
        return { plain (a) ? y[0] : special (a), plain (b) ? y[1] : special (b) };
    }

    // 10^(dB / 20) per lane; -inf dB gives 0, +inf gives inf, NaN gives NaN (it passes the
    // bounds and the series as NaN; the table index is masked whatever it holds).
    inline Stereo<float> dbToGain (const Stereo<float>& db)
    {
        const auto bounded = [] (float v) { return std::min (std::max (v, -1204.0f), 1204.0f); };   // 2^-200 ... 2^200
        constexpr double thirtySecondsPerDb = 32.0 * 0.16609640474436813;
        const Pair t32 = Pair { static_cast<double> (bounded (db.left)), static_cast<double> (bounded (db.right)) } * thirtySecondsPerDb;
        const FloatPair y = __builtin_convertvector (exp2Of32nds (t32), FloatPair);
        return { y[0], y[1] };
    }

    // One value: the pair's left lane, so one channel and two give the same results.
    inline float gainToDb (float x) { return gainToDb (Stereo<float> { x, x }).left; }
    inline float dbToGain (float db) { return dbToGain (Stereo<float> { db, db }).left; }
} // namespace PerFrame

// Gain computer with a quadratic soft knee on levels in dB, and attack/release ballistics
// on the gain reduction G (in dB, the channel state s). With d the level above the
// threshold and h half the knee width, G is
//   0                                  for d <= -h (below the knee, -inf dB included),
//   (1 - 1/ratio) (d + h)^2 / (2 knee) inside it,
//   (1 - 1/ratio) d                    for d > h;
// taken by cases so that silence and a zero-width knee never give NaN.
template <typename Sensor, int Linear>
inline float SideChain<Sensor, Linear>::reductionDb (float levelDb) const
{
    const float d = levelDb - thresholdDb;
    const float h = halfKneeDb;
    if (d > h)
        return d * reductionAmount;
    if (d > -h)
        return reductionAmount * ((d + h) * (d + h)) / twoKneeDb;
    return 0.0f;
}

// Below kneeFloor the level is surely at or below the knee's lower edge, where the target
// is 0 whatever the logarithm gives; levelDb is then not read.
template <typename Sensor, int Linear>
inline float SideChain<Sensor, Linear>::reductionTarget (float level, float levelDb) const
{
    return level < kneeFloor ? 0.0f : reductionDb (levelDb);
}

template <typename Sensor, int Linear>
inline void SideChain<Sensor, Linear>::smoothReduction (float target, float& s) const
{
    // A NaN restarts at 0; a reduction beyond those dbToGain tells apart (1204 dB, 2^-200) is
    // held there, so that the release from it takes a few release times.
    constexpr float largest = 1204.0f;
    const float k = target > s ? attackCoef : releaseCoef;
    s = (1.0f - k) * target + k * s;
    if (s != s)
        s = 0.0f;
    s = std::min (std::max (s, -largest), largest);
}

// 10^(-s/20) for both states, exactly 1 for a state of 0.
template <typename Sensor, int Linear>
inline Stereo<float> SideChain<Sensor, Linear>::gainsOfReductions (float left, float right)
{
    if (left == 0.0f && right == 0.0f)
        return { 1.0f, 1.0f };
    const Stereo<float> g = PerFrame::dbToGain (Stereo<float> { -left, -right });
    return { left == 0.0f ? 1.0f : g.left, right == 0.0f ? 1.0f : g.right };
}

// Returns 10^(-s/20).
template <typename Sensor, int Linear>
inline float SideChain<Sensor, Linear>::sideChainGainDb (float x, float& s)
{
    smoothReduction (reductionTarget (x, x < kneeFloor ? 0.0f : PerFrame::gainToDb (x)), s);
    return gainsOfReductions (s, s).left;
}

// Both channels as sideChainGainDb, with one logarithm and one exponential for the two.
template <typename Sensor, int Linear>
inline Stereo<float> SideChain<Sensor, Linear>::sideChainGainsDb (const Stereo<float>& x)
{
    Stereo<float> levelDb {};
    if (! (x.left < kneeFloor) || ! (x.right < kneeFloor))
        levelDb = PerFrame::gainToDb (x);
    smoothReduction (reductionTarget (x.left, levelDb.left), stateLeft);
    smoothReduction (reductionTarget (x.right, levelDb.right), stateRight);
    return gainsOfReductions (stateLeft, stateRight);
}

// process over a block, a stage at a time over parts of it: the levels, their logarithms
// (independent from frame to frame, so they overlap), the ballistics, the exponentials. The
// same arithmetic as frame by frame, so the same gains to the bit.
template <typename Sensor, int Linear>
inline void SideChain<Sensor, Linear>::processBlockDb (const float* left, const float* right, float* gainLeft, float* gainRight, int count)
{
    constexpr int part = 64;
    std::array<float, part> levelLeft, levelRight, dbLeft, dbRight;
    for (int start = 0; start < count; start += part)
    {
        const int n = std::min (part, count - start);
        for (int k = 0; k < n; ++k)
        {
            const Stereo<float> level = sensor.process ({ left[start + k], right[start + k] });
            levelLeft[static_cast<std::size_t> (k)] = level.left;
            levelRight[static_cast<std::size_t> (k)] = level.right;
        }
        for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
        {
            const Stereo<float> db = PerFrame::gainToDb (Stereo<float> { levelLeft[k], levelRight[k] });
            dbLeft[k] = db.left;
            dbRight[k] = db.right;
        }
        // The states of each frame, in place of its levels.
        for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
        {
            sanitize (stateLeft, 0.0f);
            sanitize (stateRight, 0.0f);
            smoothReduction (reductionTarget (levelLeft[k], dbLeft[k]), stateLeft);
            smoothReduction (reductionTarget (levelRight[k], dbRight[k]), stateRight);
            levelLeft[k] = stateLeft;
            levelRight[k] = stateRight;
        }
        for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
        {
            const Stereo<float> g = linked (gainsOfReductions (levelLeft[k], levelRight[k]));
            gainLeft[static_cast<std::size_t> (start) + k] = g.left;
            gainRight[static_cast<std::size_t> (start) + k] = g.right;
        }
    }
}

} // namespace Orvo::Comp
