// The math helpers: exact special cases, the fixed-depth fractions against their recursive
// definitions, and sweeps against <cmath> with errors measured in units in the last place.
#include "dsp/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

namespace
{

using namespace Orvo;

constexpr double infD = std::numeric_limits<double>::infinity();
constexpr double nanD = std::numeric_limits<double>::quiet_NaN();
constexpr float infF = std::numeric_limits<float>::infinity();
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
// The gap between 1 and the next double, 2^-52. Half of it, 2^-53, is the magnitude that the
// special-case tables treat as negligible; epsF plays the same part for float with 2^-23 and
// 2^-24.
constexpr double epsD = 0x1p-52;
constexpr float epsF = 0x1p-23f;
constexpr double piD = 3.141592653589793;
constexpr double halfPiD = 1.5707963267948966;
constexpr float piF = 3.1415927f;
constexpr float halfPiF = 1.5707964f;
// The double nearest to e. The splitting test passes it to powInt and compares bit for bit, so
// another rounding of e would fail there.
constexpr double e = 2.718281828459045;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Bitwise-level equality: NaN matches NaN and the sign of a zero counts.
template <typename T>
::testing::AssertionResult same (T got, T expected)
{
    if ((std::isnan (got) && std::isnan (expected))
        || (got == expected && std::signbit (got) == std::signbit (expected)))
        return ::testing::AssertionSuccess();
    std::ostringstream s;
    // max_digits10 digits tell any two different values apart, so a mismatch in the last bit shows
    // in the message.
    s.precision (std::numeric_limits<T>::max_digits10);
    s << got << " instead of " << expected;
    return ::testing::AssertionFailure() << s.str();
}

// Distance of a result from a more precise reference, in units in the last place of the
// result's type at the reference.
double ulps (float got, double ref)
{
    // Taking the magnitude first makes nextafter step away from zero, so the unit is positive for
    // negative references too. At a reference of 1 it is 2^-23. An infinite reference gives
    // infinity minus infinity, a NaN, which sweep counts as a failure.
    const float r = std::fabs (static_cast<float> (ref));
    const double ulp = static_cast<double> (std::nextafter (r, infF)) - static_cast<double> (r);
    return std::fabs (static_cast<double> (got) - ref) / ulp;
}

// The long double reference adds precision only where that type is wider than double. Elsewhere
// the measured error includes the rounding of the reference itself.
double ulps (double got, long double ref)
{
    const double r = std::fabs (static_cast<double> (ref));
    const long double ulp = static_cast<long double> (std::nextafter (r, infD)) - static_cast<long double> (r);
    return static_cast<double> (std::fabs (static_cast<long double> (got) - ref) / ulp);
}

// The largest error so far and the argument that gave it. Starting from zero, a sweep whose
// results are all exact ends with error 0 at 0.
struct Worst
{
    double error = 0.0;
    double at = 0.0;
};

// Largest errorAt (x) over n + 1 points spread evenly (or, with logSpaced, evenly in log x)
// over [lo, hi].
template <typename Fn>
Worst sweep (double lo, double hi, int n, Fn errorAt, bool logSpaced = false)
{
    Worst w;
    for (int i = 0; i <= n; ++i)
    {
        // Runs from 0 to 1 with both ends included, so n must be positive. With logSpaced, lo and
        // hi must be positive as well, since their logarithms are taken.
        const double f = static_cast<double> (i) / n;
        const double x = logSpaced ? std::exp (std::log (lo) + (std::log (hi) - std::log (lo)) * f) : lo + (hi - lo) * f;
        const double err = errorAt (x);
        // Once a NaN has stored infinity here, no ordinary error can displace it, so the failure
        // survives to the end of the sweep.
        if (! (err <= w.error)) // a NaN error counts as the worst
            w = { std::isnan (err) ? infD : err, x };
    }
    return w;
}

// Whether the worst error of a sweep stays within limit.
::testing::AssertionResult within (const Worst& w, double limit)
{
    if (w.error <= limit)
        return ::testing::AssertionSuccess();
    std::ostringstream s;
    // 17 significant digits identify a double uniquely, so the failing argument can be copied into
    // a test of its own.
    s.precision (17);
    s << "error " << w.error << " above " << limit << " at " << w.at;
    return ::testing::AssertionFailure() << s.str();
}

// The number of steps in a sweep; it evaluates one point more, because both ends count.
constexpr int points = 100000;

// The continued fractions exactly as defined, recursively.
template <typename T>
T expFractionRecursive (T x, int d)
{
    // From d = 1 the fraction approximates e^-x: for x = 0.5 it comes to about 0.6065. Depth 1 has
    // a form of its own because the general term would divide by d - 1 = 0.
    if (d == 1)
        return 1 - x / expFractionRecursive (x, 2);
    if (d >= 25)
        return 1;
    return 1 + x / (d - 1) - (x / d) / expFractionRecursive (x, d + 1);
}

// With y = t * t, 2t divided by this fraction from k = 1 is ln ((1 + t) / (1 - t)). The tail at k
// = 25 is 49, and each level above it subtracts k^2 y over the level below.
template <typename T>
T logFractionRecursive (T y, int k)
{
    if (k >= 25)
        return static_cast<T> (2 * k - 1);
    return static_cast<T> (2 * k - 1) - static_cast<T> (k * k) * y / logFractionRecursive (y, k + 1);
}

// The fraction for tan x with y = x * x: x divided by its value from d = 1 gives the tangent. It
// stops only when d equals maxDepth, so a call with d above maxDepth would never end.
double tanFractionRecursive (double y, int d, int maxDepth)
{
    if (d == maxDepth)
        return 2 * d - 1;
    return (2 * d - 1) - y / tanFractionRecursive (y, d + 1, maxDepth);
}

// ---------------------------------------------------------------------------------------------
// Exponential

TEST (MathExp, SpecialCasesAreExact)
{
    struct Case
    {
        double x, expected;
    };
    // At 2^-53 the sum 1 + x already rounds to 1. At 800 the result is beyond the largest double,
    // near e^709.8, and at -800 it is below the smallest subnormal, near e^-745.
    for (const auto& c : std::vector<Case> {
             { nanD, nanD }, { -infD, 0.0 }, { infD, infD }, { 0.0, 1.0 }, { -0.0, 1.0 }, { 1e-20, 1.0 }, { -1e-20, 1.0 }, { 0x1p-53, 1.0 }, { -0x1p-53, 1.0 }, { 1e300, infD }, { -1e300, 0.0 }, { 800.0, infD }, { -800.0, 0.0 } })
        EXPECT_TRUE (same (Math::exp (c.x), c.expected)) << "exp (" << c.x << ")";

    struct CaseF
    {
        float x, expected;
    };
    // The float limits are closer: the largest float is about e^88.7, so 89 already gives
    // infinity, and 2^-24 is the size at which 1 + x rounds back to 1.
    for (const auto& c : std::vector<CaseF> {
             { nanF, nanF }, { -infF, 0.0f }, { infF, infF }, { 0.0f, 1.0f }, { -0.0f, 1.0f }, { 1e-20f, 1.0f }, { 1e-8f, 1.0f }, { -1e-8f, 1.0f }, { 0x1p-24f, 1.0f }, { 89.0f, infF }, { 1e30f, infF }, { -1e30f, 0.0f } })
        EXPECT_TRUE (same (Math::exp (c.x), c.expected)) << "exp (" << c.x << "f)";

    EXPECT_TRUE (std::isfinite (Math::exp (700.0)));
    // The allowance is 20 + 350 = 370 ulps, because the error of the rounded e grows with the
    // exponent it is raised to.
    EXPECT_LE (ulps (Math::exp (700.0), std::exp (700.0L)), 20 + 0.5 * 700);
}

// The reference algorithm (constant evaluation): beyond |x| < 2 the result is e^n times the fraction's e^r, with n = floor (x) moved one step
// away from zero when the remainder is at least 0.5.
TEST (MathExp, SplitsIntoWholeAndFractionalParts)
{
    struct Case
    {
        double x, whole;
        std::int64_t n;
    };
    // For 3.7 the remainder is 0.7, so n goes from 3 to 4 and r is -0.3. For -2.2 the floor is -3
    // and the remainder 0.8; away from zero means -4 here, which leaves r = 1.8. Negative
    // arguments therefore reach remainders close to 2.
    for (const auto& c : std::vector<Case> {
             { -2.2, -3.0, -4 }, { 3.7, 3.0, 4 }, { 2.25, 2.0, 2 }, { -3.25, -4.0, -5 }, { -3.75, -4.0, -4 }, { 5.0, 5.0, 5 }, { 10.5, 10.0, 11 }, { -40.1, -41.0, -42 } })
    {
        // Computed in two steps, first x minus the floor and then the step of n, because the exact
        // comparison below leaves no room for another rounding.
        const double r = (c.x - c.whole) - static_cast<double> (c.n - static_cast<std::int64_t> (c.whole));
        EXPECT_LT (std::fabs (r), 2.0);
        EXPECT_EQ (Math::detail::exp (c.x), Math::powInt (e, c.n) * Math::detail::exp (r)) << "exp (" << c.x << ")";

        const auto xf = static_cast<float> (c.x);
        const float rf = (xf - static_cast<float> (c.whole)) - static_cast<float> (c.n - static_cast<std::int64_t> (c.whole));
        // The power of e and the product are formed in double and rounded to float once, at the
        // end. Rounding the power to float first could change the last bit.
        const auto expected = static_cast<float> (Math::powInt (e, c.n) * static_cast<double> (Math::detail::exp (rf)));
        EXPECT_EQ (Math::detail::exp (xf), expected) << "exp (" << xf << "f)";
    }

    EXPECT_LE (ulps (Math::exp (-2.2), std::exp (-2.2L)), 20.0);
}

// The fraction's fixed depth leaves up to about 17 ulps near |x| = 2; the double form's powers
// of e also carry the rounding of e itself, about half an ulp per unit of the exponent.
TEST (MathExp, AgreesWithTheStandardFunction)
{
    const auto floatError = [] (double x)
    {
        const auto xf = static_cast<float> (x);
        // The reference is taken at the rounded argument xf, not at x; otherwise the rounding of
        // the argument would be charged to the function.
        return ulps (Math::exp (xf), std::exp (static_cast<double> (xf)));
    };
    EXPECT_TRUE (within (sweep (-2.0, 2.0, points, floatError), 20.0));
    // These ends keep the results among normal floats: e^-87 is about 1.6e-38 and e^88 about
    // 1.7e38. Subnormal results would have fewer significant bits.
    EXPECT_TRUE (within (sweep (-87.0, 88.0, points, floatError), 20.0));

    const auto doubleError = [] (double x)
    { return ulps (Math::exp (x), std::exp (static_cast<long double> (x))); };
    EXPECT_TRUE (within (sweep (-2.0, 2.0, points, doubleError), 16.0));

    const auto scaledError = [] (double x)
    {
        // The error is divided by its allowance, which grows from 20 ulps at 0 to 370 at 700, so
        // the sweep's limit is simply 1.
        return ulps (Math::exp (x), std::exp (static_cast<long double> (x))) / (20.0 + 0.5 * std::fabs (x));
    };
    EXPECT_TRUE (within (sweep (-700.0, 700.0, points, scaledError), 1.0));
}

TEST (MathExp, FractionMatchesItsRecursiveDefinition)
{
    for (int depth = 0; depth <= 30; ++depth)
    {
        for (int i = -40; i <= 40; ++i)
        {
            // The offset keeps x off zero and off round values; the range is -1.9877 to 2.0123.
            const double x = i * 0.05 + 0.0123;
            // Depths 0 and 1 both mean the whole fraction from its top level.
            const double expected = expFractionRecursive (x, depth < 2 ? 1 : depth);
            EXPECT_TRUE (same (Math::expFraction (x, depth), expected)) << "x " << x << " depth " << depth;

            const auto xf = static_cast<float> (x);
            const float expectedF = expFractionRecursive (xf, depth < 2 ? 1 : depth);
            EXPECT_TRUE (same (Math::expFraction (xf, depth), expectedF)) << "x " << xf << " depth " << depth;
        }
    }

    // From depth 25 on only the tail is left, which is 1 whatever x is.
    EXPECT_EQ (Math::expFraction (1.5, 25), 1.0);
    EXPECT_EQ (Math::expFraction (1.5, 40), 1.0);
    EXPECT_EQ (Math::expFraction (0.7, 1), 1.0 - 0.7 / Math::expFraction (0.7, 2));
}

// ---------------------------------------------------------------------------------------------
// Logarithm

TEST (MathLog, SpecialCasesAreExact)
{
    struct CaseF
    {
        float x, expected;
    };
    // Positive arguments up to 2^-24 count as zero and give minus infinity, although ln 2^-24 is
    // about -16.6. An argument within 2^-24 of 1 gives exactly 0.
    for (const auto& c : std::vector<CaseF> {
             { nanF, nanF }, { -1.0f, nanF }, { -infF, nanF }, { -1e-30f, nanF }, { 0.0f, -infF }, { -0.0f, -infF }, { 1e-8f, -infF }, { 0x1p-24f, -infF }, { 1.0f, 0.0f }, { 1.0f - 0x1p-24f, 0.0f }, { infF, infF } })
        EXPECT_TRUE (same (Math::log (c.x), c.expected)) << "log (" << c.x << "f)";

    struct Case
    {
        double x, expected;
    };
    for (const auto& c : std::vector<Case> {
             { nanD, nanD }, { -1.0, nanD }, { 0.0, -infD }, { 1e-17, -infD }, { 0x1p-53, -infD }, { 1.0, 0.0 }, { 1.0 - 0x1p-53, 0.0 }, { infD, infD } })
        EXPECT_TRUE (same (Math::log (c.x), c.expected)) << "log (" << c.x << ")";

    // 2^-23 is one doubling above the largest argument in the table that counts as zero, and its
    // logarithm must be finite.
    EXPECT_TRUE (std::isfinite (Math::log (epsF)));
    // Just above 1 the logarithm is about as small as eps itself, so an absolute error of one eps
    // would be a total loss. log1p takes eps directly and stays accurate as the reference.
    EXPECT_LE (ulps (Math::log (1.0f + epsF), std::log1p (static_cast<double> (epsF))), 4.0);
    EXPECT_LE (ulps (Math::log (1.0 + epsD), std::log1p (static_cast<long double> (epsD))), 4.0);
}

// The reference algorithm: x = m 10^p with m in [1, 10]: ln x = p ln 10 + ln (integer part of m) + the fraction.
TEST (MathLog, ReducesByDecadesAndDigits)
{
    // 0.05 = 5 * 10^-2: the digit's logarithm exactly, the fraction of t = 0 adding nothing.
    EXPECT_EQ (Math::detail::log (0.05f), static_cast<float> (-2.0f * 2.3025851f + Math::lnDigit (5)));
    EXPECT_LE (ulps (Math::log (0.05f), std::log (static_cast<double> (0.05f))), 1.0);
    EXPECT_NEAR (Math::log (0.05f), -2.9957323f, 3e-7f);

    // The mantissa may be 10 itself, so 100 is 10 * 10^1: ln 10 from the mantissa plus 1 * ln 10
    // from the exponent.
    EXPECT_EQ (Math::detail::log (100.0), 2.0 * 2.302585092994046);
    EXPECT_EQ (Math::detail::log (7.0), Math::lnDigit (7));
    EXPECT_EQ (Math::detail::log (10.0f), 2.3025851f);
    // 0.5 is not scaled by ten: d = -1/3 goes straight into the series for ln ((1 + d) / (1 - d)),
    // with d * d = 1/9 and the first level of the fraction written out.
    const double d = (0.5 - 1.0) / (0.5 + 1.0);
    EXPECT_EQ (Math::detail::log (0.5), 2.0 * d / (1.0 - d * d / Math::logFraction (d * d, 2)));
}

TEST (MathLog, AgreesWithTheStandardFunction)
{
    const auto floatError = [] (double x)
    {
        const auto xf = static_cast<float> (x);
        return ulps (Math::log (xf), std::log (static_cast<double> (xf)));
    };
    // Spaced evenly in log x. Even steps in x would put nearly every point in the top few decades
    // and hardly test small arguments.
    EXPECT_TRUE (within (sweep (epsF, 3e38, points, floatError, true), 4.0));
    // Passes through 1, where the logarithm crosses zero and a limit in ulps is hardest to keep.
    EXPECT_TRUE (within (sweep (0.5, 1.5, points, floatError), 4.0));
    EXPECT_TRUE (within (sweep (1.5, 20.0, points, floatError), 4.0));

    const auto doubleError = [] (double x)
    { return ulps (Math::log (x), std::log (static_cast<long double> (x))); };
    EXPECT_TRUE (within (sweep (epsD, 1e300, points, doubleError, true), 6.0));
    EXPECT_TRUE (within (sweep (0.5, 1.5, points, doubleError), 6.0));
    EXPECT_TRUE (within (sweep (1.5, 20.0, points, doubleError), 6.0));
}

TEST (MathLog, FractionMatchesItsRecursiveDefinition)
{
    for (int k = -2; k <= 30; ++k)
    {
        for (int i = 0; i <= 40; ++i)
        {
            const double y = i * 0.0028; // t^2 and d^2 stay below 1/9
            EXPECT_TRUE (same (Math::logFraction (y, k), logFractionRecursive (y, k))) << "y " << y << " k " << k;
            const auto yf = static_cast<float> (y);
            EXPECT_TRUE (same (Math::logFraction (yf, k), logFractionRecursive (yf, k))) << "y " << yf << " k " << k;
        }
    }
    // At k = 25 the value is the tail 2 * 25 - 1 = 49 for whatever y. One level up it is 47 - 24^2
    // y / 49, which the next line spells out.
    EXPECT_EQ (Math::logFraction (0.1, 25), 49.0);
    EXPECT_EQ (Math::logFraction (0.1f, 24), 47.0f - 576.0f * 0.1f / 49.0f);
}

TEST (MathLog, DigitLogarithms)
{
    for (int n = 2; n <= 10; ++n)
        EXPECT_EQ (Math::lnDigit (n), std::log (static_cast<double> (n))) << n;
    // Anything outside 2 to 10 gives 0. For 1 that is the true logarithm; for the others it means
    // that a digit out of range adds nothing and raises no error.
    for (int n : { -3, 0, 1, 11, 100 })
        EXPECT_EQ (Math::lnDigit (n), 0.0) << n;
}

TEST (MathLog, DecimalMantissaAndExponent)
{
    struct Case
    {
        double x;
        double mantissa;
        // exponent10 counts on from start: each division by ten adds 1 and each multiplication
        // takes 1 away.
        std::int64_t start, exponent;
    };
    // 0.5 needs one multiplication, so a start of -1 becomes -2; 5.5 needs none and returns its
    // start, 3. The expected mantissas repeat the steps one by one, because 12345 / 10 / 10 / 10 /
    // 10 may round differently from 12345 / 10000.
    for (const auto& c : std::vector<Case> {
             { 1.0, 1.0, 0, 0 }, { 10.0, 10.0, 0, 0 }, { 5.5, 5.5, 3, 3 }, { 100.0, 10.0, 0, 1 }, { 0.5, 0.5 * 10, -1, -2 }, { 12345.0, 12345.0 / 10 / 10 / 10 / 10, 0, 4 }, { 0.002, 0.002 * 10 * 10 * 10, 0, -3 }, { 1e-5, 1e-5 * 10 * 10 * 10 * 10 * 10, 2, -3 } })
    {
        EXPECT_EQ (Math::mantissa10 (c.x), c.mantissa) << c.x;
        EXPECT_EQ (Math::exponent10 (c.x, c.start), c.exponent) << c.x;
    }

    // The float form scales in float: 1e-5f reaches 0.99999994 after five steps and needs a sixth.
    struct CaseF
    {
        float x;
        float mantissa;
        std::int64_t start, exponent;
    };
    for (const auto& c : std::vector<CaseF> {
             { 0.5f, 5.0f, -1, -2 }, { 0.05f * 10, 5.0f, -1, -2 }, { 1000.0f, 10.0f, 0, 2 }, { 12345.0f, 12345.0f / 10 / 10 / 10 / 10, 0, 4 }, { 1e-5f, 1e-5f * 10 * 10 * 10 * 10 * 10 * 10, 2, -4 } })
    {
        EXPECT_EQ (Math::mantissa10 (c.x), c.mantissa) << c.x;
        EXPECT_EQ (Math::exponent10 (c.x, c.start), c.exponent) << c.x;
    }

    // No scaling brings these into [1, 10]: they come back as they are.
    for (double x : { 0.0, -2.0, infD })
    {
        EXPECT_TRUE (same (Math::mantissa10 (x), x));
        EXPECT_EQ (Math::exponent10 (x, 7), 7);
    }
    EXPECT_TRUE (std::isnan (Math::mantissa10 (nanF)));
}

// ---------------------------------------------------------------------------------------------
// Powers

TEST (MathPow, SpecialCasesAreExact)
{
    struct Case
    {
        double a, b, expected;
    };
    // Here pow differs from std::pow: a negative base gives NaN even for a whole exponent, as in
    // (-1)^2, and so does 0^0. A base as small as 1e-300 counts as zero.
    for (const auto& c : std::vector<Case> {
             { -8.0, 1.0 / 3.0, nanD }, { -1.0, 2.0, nanD }, { 0.0, 0.0, nanD }, { 0.0, 2.0, 0.0 }, { 0.0, 0.5, 0.0 }, { 0.0, -1.0, infD }, { 1e-300, 3.0, 0.0 }, { 1.0, 0.0, 1.0 }, { 1.0, 2.0, 1.0 }, { 1.0, -3.5, 1.0 }, { 1.0, 1e10, 1.0 }, { 1.0 - 0x1p-53, 7.0, 1.0 }, { nanD, 1.0, nanD }, { 2.0, nanD, nanD }, { 7.0, 0.0, 1.0 } })
        EXPECT_TRUE (same (Math::pow (c.a, c.b), c.expected)) << "pow (" << c.a << ", " << c.b << ")";

    struct CaseF
    {
        float a, b, expected;
    };
    // 1e-8f lies below 2^-24, where the logarithm is minus infinity, so its square root comes out
    // as 0 and not as 1e-4.
    for (const auto& c : std::vector<CaseF> {
             { -8.0f, 0.5f, nanF }, { 0.0f, 0.0f, nanF }, { 0.0f, 2.0f, 0.0f }, { 0.0f, -1.0f, infF }, { 1.0f, 0.0f, 1.0f }, { 1.0f, -3.5f, 1.0f }, { 1.0f, 1e10f, 1.0f }, { 1e-8f, 0.5f, 0.0f } })
        EXPECT_TRUE (same (Math::pow (c.a, c.b), c.expected)) << "pow (" << c.a << "f, " << c.b << "f)";

    EXPECT_LE (ulps (Math::pow (10.0, 0.5), std::sqrt (10.0L)), 4.0);
    EXPECT_LE (ulps (Math::pow (10.0f, 0.5f), std::sqrt (10.0)), 20.0);
}

// exp (b ln a): the exponential's error, plus the logarithm's few ulps magnified by |b ln a|.
TEST (MathPow, AgreesWithTheStandardFunction)
{
    Worst w;
    for (int i = 0; i <= 300; ++i)
    {
        for (int j = 0; j <= 300; ++j)
        {
            // The grid covers bases from 0.01 to 100 and exponents from -3 to 3, 301 of each.
            const double a = std::pow (10.0, -2.0 + 4.0 * i / 300);
            const double b = -3.0 + 6.0 * j / 300;
            // Divided by the allowance, so the limit is 1. At a = 100 and b = 3, b ln a is about
            // 13.8, and 20 + 8 * 13.8 allows about 130 ulps.
            const double err = ulps (Math::pow (a, b), std::pow (static_cast<long double> (a), static_cast<long double> (b)))
                               / (20.0 + 8.0 * std::fabs (b * std::log (a)));
            if (! (err <= w.error))
                w = { err, a };
        }
    }
    EXPECT_TRUE (within (w, 1.0));
}

TEST (MathPowInt, SmallExponentsAndLimits)
{
    struct Case
    {
        double x;
        std::int64_t n;
        double expected;
    };
    // The two extreme exponents act as infinities whatever base is tried: int64Max gives infinity
    // even for 0.5 and 1.0, and int64Min gives 0 even for 0.5. int64Min also has no positive
    // counterpart in 64 bits, so it cannot simply be negated.
    for (const auto& c : std::vector<Case> {
             { 2.0, 0, 1.0 }, { 0.0, 0, 1.0 }, { 2.5, 1, 2.5 }, { 3.0, 2, 9.0 }, { 3.0, 3, 27.0 }, { 2.0, 10, 1024.0 }, { -2.0, 5, -32.0 }, { -2.0, 4, 16.0 }, { 1.5, 5, 7.59375 }, { 10.0, 22, 1e22 }, { 0.5, 62, 0x1p-62 }, { 2.0, -3, 0.125 }, { 2.0, -1, 0.5 }, { 2.0, 1100, infD }, { 2.0, -1100, 0.0 }, { 2.0, int64Max, infD }, { 0.5, int64Max, infD }, { 1.0, int64Max, infD }, { 2.0, int64Min, 0.0 }, { 0.5, int64Min, 0.0 } })
        EXPECT_TRUE (same (Math::powInt (c.x, c.n), c.expected)) << "powInt (" << c.x << ", " << c.n << ")";

    // Larger exponents square the square: x^n = (x^2)^(n/2), times x when n is odd.
    EXPECT_EQ (Math::powInt (1.1, 13), Math::powSquaring (1.1 * 1.1, 1.1, 6));
    EXPECT_EQ (Math::powInt (1.1, 12), Math::powSquaring (1.1 * 1.1, 1.0, 6));
    // A negative exponent takes one reciprocal, at the end. Raising 1 / 1.1 to the 7th would carry
    // the rounding of that quotient through each multiplication.
    EXPECT_EQ (Math::powInt (1.1, -7), 1.0 / Math::powInt (1.1, 7));

    // Each squaring doubles the relative error so far and adds its own rounding: at most
    // about n ulps in all.
    struct Far
    {
        double x;
        std::int64_t n;
    };
    for (const auto& c : std::vector<Far> { { 1.1, 13 }, { 0.9, 57 }, { 1.0001, 10000 }, { 3.0, 300 }, { 0.97, -999 } })
    {
        const long double ref = std::pow (static_cast<long double> (c.x), static_cast<long double> (c.n));
        // The limit is the exponent's magnitude in ulps: 13 for 1.1^13, 10000 for 1.0001^10000.
        EXPECT_LE (ulps (Math::powInt (c.x, c.n), ref), static_cast<double> (std::abs (c.n))) << c.x << "^" << c.n;
    }
}

TEST (MathPowInt, Squaring)
{
    struct Case
    {
        double base, acc;
        std::int64_t n;
        double expected;
    };
    // The result is acc * base^n. For { 3, 2, 5 } the odd exponent makes acc 2 * 3 = 6, the base
    // goes to 9 and then 81 as n goes to 2 and then 1, and 6 * 81 = 486. With n at 0 or below, acc
    // comes back unchanged.
    for (const auto& c : std::vector<Case> {
             { 3.0, 2.0, 4, 162.0 }, { 3.0, 2.0, 5, 486.0 }, { 2.0, 5.0, 0, 5.0 }, { 2.0, 5.0, 1, 10.0 }, { 2.0, 5.0, -1, 5.0 }, { 10.0, 1.0, 11, 1e11 }, { 0.5, 3.0, 7, 3.0 / 128.0 } })
    {
        EXPECT_EQ (Math::powSquaring (c.base, c.acc, c.n), c.expected) << c.base << " " << c.acc << " " << c.n;
        EXPECT_EQ (Math::powSquaring (c.base, c.acc, static_cast<int> (c.n)), c.expected);
    }
    // Halving the exponent needs only 63 steps even here, and the repeated squares overflow to
    // infinity on the way.
    EXPECT_EQ (Math::powSquaring (2.0, 1.0, int64Max), infD);
}

// ---------------------------------------------------------------------------------------------
// Square root

TEST (MathSqrt, SpecialCasesAreExact)
{
    struct CaseF
    {
        float x, expected;
    };
    // Arguments up to 2^-24 count as zero, and -0.0f gives +0.0f. 1 - 2^-24 is its own root: the
    // exact root lies just below the midpoint between it and 1, so it rounds down.
    for (const auto& c : std::vector<CaseF> {
             { nanF, nanF }, { -1.0f, nanF }, { -infF, nanF }, { -1e-30f, nanF }, { infF, infF }, { 0.0f, 0.0f }, { -0.0f, 0.0f }, { 1e-8f, 0.0f }, { 0x1p-24f, 0.0f }, { 1.0f, 1.0f }, { 1.0f - 0x1p-24f, 1.0f - 0x1p-24f }, { 4.0f, 2.0f }, { 16.0f, 4.0f }, { 64.0f, 8.0f }, { 2.0f, 1.4142135f } })
        EXPECT_TRUE (same (Math::sqrt (c.x), c.expected)) << "sqrt (" << c.x << "f)";

    struct Case
    {
        double x, expected;
    };
    for (const auto& c : std::vector<Case> {
             { nanD, nanD }, { -1.0, nanD }, { infD, infD }, { 0.0, 0.0 }, { 1e-17, 0.0 }, { 1.0, 1.0 }, { 16.0, 4.0 }, { 1024.0, 32.0 } })
        EXPECT_TRUE (same (Math::sqrt (c.x), c.expected)) << "sqrt (" << c.x << ")";

    EXPECT_TRUE (std::isfinite (Math::sqrt (epsF)));
    // The root of 2^-23 is about 3.45e-4, so the smallest arguments still measured give a root
    // well clear of zero.
    EXPECT_GT (Math::sqrt (epsF), 3e-4f);

    // The scale multiplies the root.
    EXPECT_EQ (Math::sqrt (9.0f, 2.0f), 6.0f);
    EXPECT_EQ (Math::sqrt (16.0, 0.5), 2.0);
    // An argument that counts as zero stays zero whatever the scale.
    EXPECT_EQ (Math::sqrt (1e-8f, 5.0f), 0.0f);
}

TEST (MathSqrt, NewtonIteration)
{
    // The last argument counts the iterations already used, up to 100. From 99 there is one step,
    // from 1 to (2/1 + 1) / 2 = 1.5; from 98 there is a second, to about 1.4167.
    EXPECT_EQ (Math::sqrtNewton (4.0f, 2.0f, 0), 2.0f); // accepted at once
    EXPECT_EQ (Math::sqrtNewton (2.0f, 1.0f, 100), 1.0f); // no iteration left
    EXPECT_EQ (Math::sqrtNewton (2.0f, 1.0f, 99), 1.5f); // one: (2/1 + 1) / 2
    EXPECT_EQ (Math::sqrtNewton (2.0, 1.0, 98), (2.0 / 1.5 + 1.5) / 2);
    EXPECT_LE (ulps (Math::sqrtNewton (2.0f, 1.0f, 0), std::sqrt (2.0)), 2.0);
    EXPECT_LE (ulps (Math::sqrtNewton (3.0, 1.5, 0), std::sqrt (3.0L)), 2.0);
}

// Above 1 the root is within rounding; below, the stop test |y - x/y| / (y + 1) < eps is
// nearly absolute, and admits an error up to eps (1 + y) / 2.
TEST (MathSqrt, AgreesWithTheStandardFunction)
{
    const auto floatError = [] (double x)
    {
        const auto xf = static_cast<float> (x);
        return ulps (Math::sqrt (xf), std::sqrt (static_cast<double> (xf)));
    };
    EXPECT_TRUE (within (sweep (1.0, 3e38, points, floatError, true), 2.0));
    EXPECT_TRUE (within (sweep (1.0, 4.0, points, floatError), 2.0));

    const auto floatBound = [] (double x)
    {
        const auto xf = static_cast<float> (x);
        const float y = Math::sqrt (xf);
        // The admitted error plus one unit in the last place for rounding. At x = 0.25 the root is
        // 0.5, and the bound is 0.75 * 2^-23 + 2^-24. The error is divided by it, so the sweep's
        // limit is 1.
        const double bound = 0x1p-23 * (1.0 + y) / 2 + (std::nextafter (y, infF) - y);
        return std::fabs (y - std::sqrt (static_cast<double> (xf))) / bound;
    };
    EXPECT_TRUE (within (sweep (epsF, 1.0, points, floatBound, true), 1.0));

    const auto doubleError = [] (double x)
    { return ulps (Math::sqrt (x), std::sqrt (static_cast<long double> (x))); };
    EXPECT_TRUE (within (sweep (1.0, 1e300, points, doubleError, true), 2.0));

    const auto doubleBound = [] (double x)
    {
        const double y = Math::sqrt (x);
        const double bound = 0x1p-52 * (1.0 + y) / 2 + (std::nextafter (y, infD) - y);
        return static_cast<double> (std::fabs (y - std::sqrt (static_cast<long double> (x)))) / bound;
    };
    EXPECT_TRUE (within (sweep (epsD, 1.0, points, doubleBound, true), 1.0));
}

// ---------------------------------------------------------------------------------------------
// Trigonometry

TEST (MathTan, SpecialCasesAndPole)
{
    struct Case
    {
        double x, expected;
    };
    // At the double nearest to pi/2 the result is a fixed finite value, not an infinity, and one
    // pi further on it is the same. Tiny arguments of either sign, and -0.0, give +0.0, which same
    // tells apart from -0.0.
    for (const auto& c : std::vector<Case> {
             { nanD, nanD }, { infD, nanD }, { -infD, nanD }, { 0.0, 0.0 }, { -0.0, 0.0 }, { 1e-17, 0.0 }, { -1e-17, 0.0 }, { halfPiD, 1.633124e16 }, { -halfPiD, -1.633124e16 }, { halfPiD + piD, 1.633124e16 } })
        EXPECT_TRUE (same (Math::tan (c.x), c.expected)) << "tan (" << c.x << ")";

    // Near the pole the Laurent series of -cot z around z = x - pi/2, with odd powers by squaring.
    for (double x : { 1.58, 1.56, 1.5999, 1.5707963267948966 + 1e-9, 1.5707963267948966 - 1e-9 })
    {
        // The distance from the pole, in the rounded pi/2. At x = 1.58 it is about 0.0092, so the
        // first term of the series, -1 / z, is about -108.65 and the others are small corrections.
        const double z = x - halfPiD;
        const double z2 = z * z;
        const double z3 = z * z2;
        const double z4 = z2 * z2;
        // The comparison is exact, so the grouping counts: z^5 is formed as z * z4 and z^7 as z3 *
        // z4. Another order of products or sums may differ in the last bit.
        const double series = -1.0 / z + z / 3 + z3 / 45 + 2.0 * (z * z4) / 945 + (z3 * z4) / 4725;
        EXPECT_EQ (Math::tan (x), series) << x;
        EXPECT_EQ (Math::tan (-x), -series) << x;
        // The reference starts from z, so the difference between the rounded and the true pi/2 is
        // not charged to the function.
        EXPECT_LE (ulps (Math::tan (x), -1.0L / std::tan (static_cast<long double> (z))), 4.0) << x;
    }
}

// The fraction's depth grows towards the pole: 25 up to 1, 35 up to 1.4, 45 beyond.
TEST (MathTan, FractionDepthAndReduction)
{
    struct Case
    {
        double x;
        int depth;
    };
    // 1.55 and 1.6 already take the fraction, while 1.56 and 1.5999 in the test above take the
    // series, so the series covers a window between them. 3.0 is below pi and is not reduced
    // first.
    for (const auto& c : std::vector<Case> {
             { 0.5, 25 }, { 1.0, 25 }, { 1.2, 35 }, { 1.4, 35 }, { 1.45, 45 }, { 1.55, 45 }, { 1.6, 45 }, { 3.0, 45 } })
        EXPECT_EQ (Math::tan (c.x), c.x / (1.0 - c.x * c.x / Math::tanFraction (c.x * c.x, 2, c.depth))) << c.x;

    for (int d = 0; d <= 45; ++d)
        for (double y : { 0.0, 0.3, 1.0, 2.5, 9.0 })
            for (int maxDepth : { 25, 35, 45 })
            {
                // The recursive definition ends only at d equal to maxDepth; with d = 30 and a
                // depth of 25 it would recurse without end.
                if (d <= maxDepth)
                {
                    EXPECT_TRUE (same (Math::tanFraction (y, d, maxDepth), tanFractionRecursive (y, d, maxDepth)))
                        << y << " " << d << " " << maxDepth;
                }
            }
    EXPECT_EQ (Math::tanFraction (1.0, 45, 45), 89.0);

    // Arguments above pi lose whole multiples of pi, at most twice.
    EXPECT_EQ (Math::tanReduced (4.0, 0), Math::tanReduced (4.0 - 1.0 * piD, 0));
    // 10 / pi is about 3.18, so three multiples go in a single reduction and about 0.575 remains.
    EXPECT_EQ (Math::tanReduced (10.0, 1), Math::tanReduced (10.0 - 3.0 * piD, 0));
    // After two reductions an argument still above pi gives NaN, while one below pi, as on the
    // next line, is evaluated as usual.
    EXPECT_TRUE (std::isnan (Math::tanReduced (4.0, 2)));
    EXPECT_EQ (Math::tanReduced (2.0, 2), Math::tanReduced (2.0, 0));
    EXPECT_LE (ulps (Math::tan (4.0), std::tan (4.0L)), 8.0);
}

// Measured against the function's own condition: no more than a few times the change that
// an argument off by one ulp would cause (eps |x| (1 + tan^2 x)).
TEST (MathTan, AgreesWithTheStandardFunction)
{
    const auto error = [] (double x)
    { return ulps (Math::tan (x), std::tan (static_cast<long double> (x))); };
    EXPECT_TRUE (within (sweep (-1.0, 1.0, points, error), 4.0));
    EXPECT_TRUE (within (sweep (-1.4, 1.4, points, error), 8.0));

    const auto conditioned = [] (double x)
    {
        const long double t = std::tan (static_cast<long double> (x));
        // The slope of the tangent, 1 + tan^2 x, times the rounding of x. At 1.55 the slope is
        // already about 2300, so a fixed limit in ulps would fail near the pole through the
        // argument's own rounding.
        const double allowed = epsD * std::fabs (x) * static_cast<double> (1.0L + t * t);
        return static_cast<double> (std::fabs (Math::tan (x) - t)) / allowed;
    };
    EXPECT_TRUE (within (sweep (1e-6, 3 * piD, points, conditioned), 4.0));

    for (int i = 0; i <= 1000; ++i)
    {
        const double x = i * 0.00937;
        // The steps reach 9.37, just short of 3 pi. At i = 0 the argument is -0.0 and the result
        // +0.0, so the negated tangent, -0.0, would be the wrong expectation.
        EXPECT_TRUE (same (Math::tan (-x), i == 0 ? 0.0 : -Math::tan (x))) << x;
    }
}

TEST (MathSinCos, SpecialCasesAreExact)
{
    struct Case
    {
        double x, sine, cosine;
    };
    // At the doubles nearest to pi and pi/2 the results are the ideal 0 and 1, not the tiny
    // residues of the rounded arguments. The sign of zero counts: sin (-pi) is -0.0, but sin
    // (-0.0) is +0.0.
    for (const auto& c : std::vector<Case> {
             { nanD, nanD, nanD }, { 0.0, 0.0, 1.0 }, { -0.0, 0.0, 1.0 }, { 1e-17, 0.0, 1.0 }, { -1e-17, 0.0, 1.0 }, { halfPiD, 1.0, 0.0 }, { -halfPiD, -1.0, 0.0 }, { piD, 0.0, -1.0 }, { -piD, -0.0, -1.0 } })
    {
        EXPECT_TRUE (same (Math::sin (c.x), c.sine)) << "sin (" << c.x << ")";
        EXPECT_TRUE (same (Math::cos (c.x), c.cosine)) << "cos (" << c.x << ")";
    }

    struct CaseF
    {
        float x, sine, cosine;
    };
    for (const auto& c : std::vector<CaseF> {
             { nanF, nanF, nanF }, { 0.0f, 0.0f, 1.0f }, { 1e-8f, 0.0f, 1.0f }, { -1e-8f, 0.0f, 1.0f }, { halfPiF, 1.0f, 0.0f }, { -halfPiF, -1.0f, 0.0f }, { piF, 0.0f, -1.0f }, { -piF, -0.0f, -1.0f } })
    {
        EXPECT_TRUE (same (Math::sin (c.x), c.sine)) << "sin (" << c.x << "f)";
        EXPECT_TRUE (same (Math::cos (c.x), c.cosine)) << "cos (" << c.x << "f)";
    }

    // Off the special points the reference (constant evaluation) takes the half-angle formulas.
    const double t = Math::tan (0.35);
    // t is the tangent of half the argument, 0.7 / 2 = 0.35, about 0.365. The sine is then 0.730 /
    // 1.133, about 0.644.
    EXPECT_EQ (Math::detail::sin (0.7), 2.0 * t / (1.0 + t * t));
    EXPECT_EQ (Math::detail::cos (0.7), (1.0 - t * t) / (1.0 + t * t));
    // One step above the double for pi the argument no longer equals the table's value, but the
    // cosine must still round to exactly -1.
    EXPECT_EQ (Math::cos (std::nextafter (piD, 4.0)), -1.0);
    EXPECT_TRUE (std::isnan (Math::sin (infD)));
    EXPECT_TRUE (std::isnan (Math::cos (-infD)));
}

// Absolute errors stay within a few eps over two turns; where the value is at least 0.5 that
// is a few ulps.
TEST (MathSinCos, AgreesWithTheStandardFunctions)
{
    const double lo = -2 * piD;
    const double hi = 2 * piD;

    // Absolute error in eps. Near multiples of pi the sine is almost zero, and a limit in ulps
    // would tighten without end.
    const auto sinAbs = [] (double x)
    { return static_cast<double> (std::fabs (Math::sin (x) - std::sin (static_cast<long double> (x)))) / epsD; };
    const auto cosAbs = [] (double x)
    { return static_cast<double> (std::fabs (Math::cos (x) - std::cos (static_cast<long double> (x)))) / epsD; };
    EXPECT_TRUE (within (sweep (lo, hi, points, sinAbs), 4.0));
    EXPECT_TRUE (within (sweep (lo, hi, points, cosAbs), 4.0));

    const auto sinUlps = [] (double x)
    {
        const long double s = std::sin (static_cast<long double> (x));
        // Points where the value is below 0.5 report no error, because the absolute sweeps above
        // already cover them.
        return std::fabs (s) < 0.5L ? 0.0 : ulps (Math::sin (x), s);
    };
    const auto cosUlps = [] (double x)
    {
        const long double c = std::cos (static_cast<long double> (x));
        return std::fabs (c) < 0.5L ? 0.0 : ulps (Math::cos (x), c);
    };
    EXPECT_TRUE (within (sweep (lo, hi, points, sinUlps), 8.0));
    EXPECT_TRUE (within (sweep (lo, hi, points, cosUlps), 8.0));

    // Further out the reduction by pi adds about an eps per unit of the argument.
    const auto sinFar = [] (double x)
    {
        // At 20 the divisor is 21 eps, so the limit of 2 allows 42 eps there.
        return static_cast<double> (std::fabs (Math::sin (x) - std::sin (static_cast<long double> (x)))) / (epsD * (1 + std::fabs (x)));
    };
    EXPECT_TRUE (within (sweep (-20.0, 20.0, points, sinFar), 2.0));

    const auto sinAbsF = [] (double x)
    {
        const auto xf = static_cast<float> (x);
        return std::fabs (Math::sin (xf) - std::sin (static_cast<double> (xf))) / epsF;
    };
    const auto cosAbsF = [] (double x)
    {
        const auto xf = static_cast<float> (x);
        return std::fabs (Math::cos (xf) - std::cos (static_cast<double> (xf))) / epsF;
    };
    EXPECT_TRUE (within (sweep (lo, hi, points, sinAbsF), 4.0));
    EXPECT_TRUE (within (sweep (lo, hi, points, cosAbsF), 4.0));
}

// ---------------------------------------------------------------------------------------------
// Rounding

TEST (MathRounding, Floor)
{
    struct Case
    {
        double x, expected;
    };
    // Tiny arguments come back unchanged, so floor (-1e-20) is -1e-20 and not -1. Values such as
    // 1e300 are beyond the range of a 64-bit integer and must also come back as they are.
    for (const auto& c : std::vector<Case> {
             { nanD, nanD }, { infD, infD }, { -infD, -infD }, { 0.0, 0.0 }, { -0.0, -0.0 }, { -1e-20, -1e-20 }, { 1e-20, 1e-20 }, { -2.5, -3.0 }, { 2.5, 2.0 }, { -3.0, -3.0 }, { 3.0, 3.0 }, { -0.5, -1.0 }, { 0.5, 0.0 }, { 0.9999999999999999, 0.0 }, { 123456789.75, 123456789.0 }, { -123456789.75, -123456790.0 }, { 0x1p52 + 1, 0x1p52 + 1 }, { 0x1p62, 0x1p62 }, { 1e300, 1e300 }, { -1e300, -1e300 } })
        EXPECT_TRUE (same (Math::floor (c.x), c.expected)) << "floor (" << c.x << ")";

    struct CaseF
    {
        float x, expected;
    };
    // 8388607.5 is 2^23 - 0.5, the largest float that still has a fractional part; above it a
    // float is already whole.
    for (const auto& c : std::vector<CaseF> {
             { nanF, nanF }, { -infF, -infF }, { -2.5f, -3.0f }, { 2.5f, 2.0f }, { -1e-8f, -1e-8f }, { 1e-8f, 1e-8f }, { -0.25f, -1.0f }, { 8388607.5f, 8388607.0f }, { -8388607.5f, -8388608.0f }, { 1e30f, 1e30f }, { -1e30f, -1e30f } })
        EXPECT_TRUE (same (Math::floor (c.x), c.expected)) << "floor (" << c.x << "f)";
}

TEST (MathRounding, Ceil)
{
    struct Case
    {
        double x, expected;
    };
    // Tiny arguments are again returned as they are, so ceil (1e-20) is not 1. For -0.2 the zero
    // is positive, where std::ceil gives -0.0.
    for (const auto& c : std::vector<Case> {
             { nanD, nanD }, { infD, infD }, { -infD, -infD }, { 0.0, 0.0 }, { -1e-20, -1e-20 }, { 1e-20, 1e-20 }, { 480.0000001, 481.0 }, { 480.0, 480.0 }, { 2.5, 3.0 }, { -2.5, -2.0 }, { 0.2, 1.0 }, { -0.2, 0.0 }, { -3.0, -3.0 }, { 1e300, 1e300 } })
        EXPECT_TRUE (same (Math::ceil (c.x), c.expected)) << "ceil (" << c.x << ")";

    // A product one unit in the last place above 480 would give 481, so this also relies on 48000
    // * 0.01 rounding to exactly 480.
    EXPECT_EQ (Math::ceil (48000.0 * 0.01), 480.0);
    EXPECT_EQ (Math::ceil (44100.0 * 0.01), 441.0);
}

TEST (MathRounding, RoundHalvesUp)
{
    struct Case
    {
        double x;
        std::int64_t expected;
    };
    // 0.49999999999999994 is the double just below 0.5. Adding 0.5 to it rounds up to 1, so a
    // plain floor (x + 0.5) would give 1 and not 0.
    for (const auto& c : std::vector<Case> {
             { 0.0, 0 }, { 1e-20, 0 }, { 0.49999999999999994, 0 }, { 0.5, 1 }, { 2.4999, 2 }, { 2.5, 3 }, { 3.5, 4 }, { 7.0, 7 }, { 1e15 + 0.5, 1000000000000001 }, { 0x1p52, 4503599627370496 } })
        EXPECT_EQ (Math::round (c.x), c.expected) << "round (" << c.x << ")";
}

// ---------------------------------------------------------------------------------------------
// Level conversions

TEST (MathLevels, DbToGain)
{
    struct Case
    {
        float db, expected;
    };
    for (const auto& c : std::vector<Case> {
             { 0.0f, 1.0f }, { -0.0f, 1.0f }, { -infF, 0.0f }, { infF, infF }, { nanF, nanF } })
        EXPECT_TRUE (same (dbToGain (c.db), c.expected)) << "dbToGain (" << c.db << ")";

    EXPECT_LE (ulps (dbToGain (-20.0f), 0.1), 8.0);
    EXPECT_LE (ulps (dbToGain (20.0f), 10.0), 8.0);
    EXPECT_LE (ulps (dbToGain (6.0f), std::pow (10.0, 0.3)), 8.0);

    // The single-precision argument ln 10 * dB / 20 then the exponential's own error; the
    // power form is the same computation.
    const auto error = [] (double db)
    {
        const auto d = static_cast<float> (db);
        // The argument is formed in float with the grouping of the power form, and the reference
        // uses this rounded value. The sweep therefore leaves out the rounding of the argument.
        const float arg = Math::log (10.0f) * (d * 0.05f);
        return ulps (dbToGain (d), std::exp (static_cast<double> (arg)));
    };
    EXPECT_TRUE (within (sweep (-140.0, 30.0, points, error), 20.0));

    const auto relative = [] (double db)
    {
        const auto d = static_cast<float> (db);
        const double ref = std::pow (10.0, static_cast<double> (d) / 20);
        // Measured against the true gain, so the rounding of the argument counts here. At -140 dB
        // the argument is about -16.1, where floats are 1.9e-6 apart, and an absolute error there
        // becomes a relative error of the gain.
        return std::fabs (dbToGain (d) - ref) / ref;
    };
    EXPECT_TRUE (within (sweep (-140.0, 30.0, points, relative), 4e-6));

    for (int i = 0; i <= 1700; ++i)
    {
        const float db = -140.0f + 0.1f * static_cast<float> (i);
        // Exact equality at 1701 levels from -140 to 30 dB: a change of the grouping or constants
        // in only one of the two forms would show here.
        EXPECT_EQ (Math::pow (10.0f, db * 0.05f), dbToGain (db)) << db;
    }
}

TEST (MathLevels, GainToDb)
{
    struct Case
    {
        float gain, expected;
    };
    // The sign of the gain is ignored, and magnitudes up to 2^-24 count as silence.
    for (const auto& c : std::vector<Case> {
             { 0.0f, -infF }, { -0.0f, -infF }, { 1e-8f, -infF }, { -1e-8f, -infF }, { 0x1p-24f, -infF }, { 1.0f, 0.0f }, { -1.0f, 0.0f }, { 10.0f, 20.0f }, { -10.0f, 20.0f }, { infF, infF }, { nanF, nanF } })
        EXPECT_TRUE (same (gainToDb (c.gain), c.expected)) << "gainToDb (" << c.gain << ")";

    // The smallest magnitude still measured: 20 log10 2^-23.
    EXPECT_NEAR (gainToDb (epsF), -138.4738f, 1e-3f);
    EXPECT_EQ (gainToDb (-0.5f), gainToDb (0.5f));

    const auto error = [] (double x)
    {
        const auto g = static_cast<float> (x);
        return ulps (gainToDb (g), 20.0 * std::log10 (static_cast<double> (g)));
    };
    EXPECT_TRUE (within (sweep (epsF, 1e6, points, error, true), 4.0));

    const auto roundTrip = [] (double db)
    {
        const auto d = static_cast<float> (db);
        return std::fabs (static_cast<double> (gainToDb (dbToGain (d)) - d));
    };
    // Starts at -130 dB, a gain of about 3.2e-7, which stays above the 2^-23 that gainToDb still
    // measures. The limit is an absolute 1e-4 dB.
    EXPECT_TRUE (within (sweep (-130.0, 30.0, points, roundTrip), 1e-4));
}

// Everything folds at compile time.
static_assert (Math::exp (0.0) == 1.0);
// A wrong value in these lines stops the build instead of failing a test at run time, and so does
// a change that makes one of the functions unusable in a constant expression.
static_assert (Math::log (1.0f) == 0.0f);
static_assert (Math::sqrt (16.0f) == 4.0f);
static_assert (Math::powInt (2.0, 10) == 1024.0);
static_assert (Math::floor (-2.5) == -3.0);
static_assert (Math::round (2.5) == 3);
static_assert (dbToGain (0.0f) == 1.0f);

} // namespace
