// dB conversions fast enough to run on every frame, for both channels at once.
#pragma once

#include "Component.h"
#include "Lanes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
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
    // 20 log10 x = 20 log10 (2^k c) + (20 / ln 10) ln (z / c) for x = 2^k z, z in
    // [0.699, 1.398), and c the centre of the one of 32 intervals of that range that holds z
    // (1 exactly for the one holding 1, so results near 0 dB keep their relative precision).
    struct Log2Table
    {
        static constexpr std::uint32_t offset = 0x3f330000; // 0.69921875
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
    inline Double2 dbPositive (float a, float b)
    {
        const LogParts pa = logParts (a), pb = logParts (b);
        const Double2 r = Double2 { pa.z, pb.z } * Double2 { pa.invC, pb.invC } - 1.0;
        constexpr double c = 8.685889638065035; // 20 / ln 10
        const Double2 r2 = r * r;
        const Double2 low = c - (c / 2.0) * r;
        const Double2 high = ((c / 3.0) - (c / 4.0) * r) + (c / 5.0) * r2;
        return Double2 { pa.base, pb.base } + r * (low + r2 * high);
    }

    // 2^(t32 / 32) for t32 in [-6400, 6400]: t32 = n + f with n an integer and |f| <= 1/2;
    // 2^(n / 32) from the table and the exponent, and 2^(f / 32) = e^(f ln 2 / 32) summed to
    // its fourth power (below 1e-12 of the result), in Estrin's order.
    inline Double2 exp2Of32nds (Double2 t32)
    {
        static constexpr double shifter = 0x1.8p52; // adding it rounds to an integer in the low bits
        const Double2 shifted = t32 + shifter;
        const Double2 f = t32 - (shifted - shifter);
        constexpr double a1 = 0.6931471805599453 / 32.0; // (ln 2 / 32)^k / k!
        constexpr double a2 = a1 * a1 / 2.0, a3 = a2 * a1 / 3.0, a4 = a3 * a1 / 4.0;
        const Double2 f2 = f * f;
        const Double2 p = (1.0 + a1 * f) + f2 * ((a2 + a3 * f) + a4 * f2);

        const auto scale = [] (double s)
        {
            const std::int64_t n = std::bit_cast<std::int64_t> (s) - std::bit_cast<std::int64_t> (shifter);
            const std::uint64_t bits = std::bit_cast<std::uint64_t> (exp2Table.values[static_cast<std::size_t> (n & 31)]);
            return std::bit_cast<double> (bits + (static_cast<std::uint64_t> (n >> 5) << 52));
        };
        return Double2 { scale (shifted[0]), scale (shifted[1]) } * p;
    }

    // 20 log10 |x| per lane; -inf for every magnitude below 2^-23, +inf for inf, NaN for NaN.
    inline Stereo<float> gainToDb (const Stereo<float>& x)
    {
        const float a = std::fabs (x.left), b = std::fabs (x.right);
        // Lanes outside the series' range go through it all the same (its table index is
        // masked, and nothing traps) and are replaced after it.
        const auto plain = [] (float v)
        { return v >= 0x1p-23f && v <= std::numeric_limits<float>::max(); };
        const auto special = [] (float v)
        {
            return v < 0x1p-23f ? -std::numeric_limits<float>::infinity() : v; // inf and NaN stay
        };
        const Float2 y = __builtin_convertvector(dbPositive (a, b), Float2);
        return { plain (a) ? y[0] : special (a), plain (b) ? y[1] : special (b) };
    }

    // 10^(dB / 20) per lane; -inf dB gives 0, +inf gives inf, NaN gives NaN (it passes the
    // bounds and the series as NaN; the table index is masked whatever it holds).
    inline Stereo<float> dbToGain (const Stereo<float>& db)
    {
        const auto bounded = [] (float v)
        { return std::min (std::max (v, -1204.0f), 1204.0f); }; // 2^-200 ... 2^200
        constexpr double thirtySecondsPerDb = 32.0 * 0.16609640474436813;
        const Double2 t32 = Double2 { static_cast<double> (bounded (db.left)), static_cast<double> (bounded (db.right)) } * thirtySecondsPerDb;
        const Float2 y = __builtin_convertvector(exp2Of32nds (t32), Float2);
        return { y[0], y[1] };
    }

    // One value: the pair's left lane, so one channel and two give the same results.
    inline float gainToDb (float x) { return gainToDb (Stereo<float> { x, x }).left; }
    inline float dbToGain (float db) { return dbToGain (Stereo<float> { db, db }).left; }
} // namespace PerFrame

} // namespace Orvo::Comp
