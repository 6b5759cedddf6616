// Exponentials, logarithms, powers, roots and trigonometry of our own, used by the DSP code
// instead of <cmath>: range reduction, fixed-depth continued fractions, exponentiation by
// squaring and Newton iteration. Pure functions; the special cases are exact.
//
// Below, eps is the machine epsilon of the form's type (2^-23 for float, 2^-52 for double).
// The continued fractions are evaluated bottom-up, from their deepest level to the requested
// one, with the same arithmetic as the recursive definition in each comment.
//
// exp, log, sqrt, sin and cos run on the audio path every frame. At run time their ordinary
// arguments go to the C library, which is within an ulp of the correctly rounded value (the
// fractions stray by up to about 16); every special case stays exactly as above. Constant
// evaluation uses the fractions.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace Orvo::Math
{

namespace detail
{
    template <typename T>
    inline constexpr T eps = std::numeric_limits<T>::epsilon();
    template <typename T>
    inline constexpr T inf = std::numeric_limits<T>::infinity();
    template <typename T>
    inline constexpr T nan = std::numeric_limits<T>::quiet_NaN();

    template <typename T>
    struct Constants;
    template <>
    struct Constants<double>
    {
        static constexpr double pi = 3.141592653589793;
        static constexpr double halfPi = 1.5707963267948966;
        static constexpr double ln10 = 2.302585092994046;
        static constexpr double wholeFrom = 0x1p52; // every double from here on is an integer
    };
    template <>
    struct Constants<float>
    {
        static constexpr float pi = 3.1415927f;
        static constexpr float halfPi = 1.5707964f;
        static constexpr float ln10 = 2.3025851f;
        static constexpr float wholeFrom = 0x1p23f;
    };

    inline constexpr double e = 2.718281828459045;

    template <typename T>
    constexpr bool isNan (T x)
    {
        return x != x;
    }
    template <typename T>
    constexpr T abs (T x)
    {
        return x < 0 ? -x : x;
    }

    // Largest integer not above x, truncating through a 64-bit integer. NaN, infinities, values
    // that are already whole by magnitude, and |x| < eps come back unchanged.
    template <typename T>
    constexpr T floor (T x)
    {
        if (! (abs (x) < Constants<T>::wholeFrom) || abs (x) < eps<T>)
            return x;
        const auto t = static_cast<T> (static_cast<std::int64_t> (x));
        return (x < 0 && t != x) ? t - 1 : t;
    }

    // acc * base^n by repeated squaring.
    template <typename T, typename N>
    constexpr T powSquaring (T base, T acc, N n)
    {
        while (n > 1)
        {
            if (n % 2 != 0)
                acc = acc * base;
            base = base * base;
            n = n / 2;
        }
        return n == 1 ? acc * base : acc;
    }

    // expFraction (x, d) = 1 + x / (d - 1) - (x / d) / expFraction (x, d + 1) for 2 <= d <= 24,
    // 1 from depth 25 on; depth 1 is 1 - x / expFraction (x, 2).
    template <typename T>
    constexpr T expFraction (T x, int depth)
    {
        if (depth < 2)
            return T (1) - x / expFraction (x, 2);

        T f = 1;
        for (int d = 24; d >= depth; --d)
            f = T (1) + x / T (d - 1) - (x / T (d)) / f;
        return f;
    }

    // logFraction (y, k) = (2k - 1) - k^2 y / logFraction (y, k + 1) for k <= 24, 2k - 1 from 25 on.
    template <typename T>
    constexpr T logFraction (T y, int k)
    {
        if (k >= 25)
            return T (2 * k - 1);

        T f = 49;
        for (int j = 24; j >= k; --j)
            f = T (2 * j - 1) - T (j * j) * y / f;
        return f;
    }

    // tanFraction (y, d, D) = (2d - 1) - y / tanFraction (y, d + 1, D) for d < D, 2d - 1 at D.
    template <typename T>
    constexpr T tanFraction (T y, int depth, int maxDepth)
    {
        if (depth >= maxDepth)
            return T (2 * depth - 1);

        T f = T (2 * maxDepth - 1);
        for (int d = maxDepth - 1; d >= depth; --d)
            f = T (2 * d - 1) - y / f;
        return f;
    }

    template <typename T>
    struct Decimal
    {
        T mantissa;
        std::int64_t exponent;
    };

    // x scaled by powers of ten into [1, 10], counting from start. Zero, negative and
    // non-finite values, which no scaling brings there, come back unchanged.
    template <typename T>
    constexpr Decimal<T> decimal (T x, std::int64_t start)
    {
        if (! (x > 0) || x == inf<T>)
            return { x, start };
        while (x < 1)
        {
            x = x * 10;
            --start;
        }
        while (x > 10)
        {
            x = x / 10;
            ++start;
        }
        return { x, start };
    }

    inline constexpr double lnDigit (int n)
    {
        switch (n)
        {
            case 2: return 0.6931471805599453;
            case 3: return 1.0986122886681098;
            case 4: return 1.3862943611198906;
            case 5: return 1.6094379124341003;
            case 6: return 1.791759469228055;
            case 7: return 1.9459101490553132;
            case 8: return 2.0794415416798357;
            case 9: return 2.1972245773362196;
            case 10: return 2.302585092994046;
            default: return 0.0;
        }
    }

    inline constexpr double powInt (double x, std::int64_t n)
    {
        switch (n)
        {
            case 0: return 1.0;
            case 1: return x;
            case 2: return x * x;
            case 3: return x * x * x;
            case std::numeric_limits<std::int64_t>::max(): return inf<double>;
            case std::numeric_limits<std::int64_t>::min(): return 0.0;
            default: break;
        }
        if (n < 0)
            return 1.0 / powInt (x, -n);
        return powSquaring (x * x, n % 2 != 0 ? x : 1.0, n / 2);
    }

    // The special cases of exp, log and sqrt, shared by the fractions and the run-time path.
    template <typename T>
    constexpr std::optional<T> expSpecial (T x)
    {
        if (isNan (x) || x == inf<T>)
            return x;
        if (x == -inf<T>)
            return T (0);
        if (abs (x) < eps<T>)
            return T (1);
        return std::nullopt;
    }

    template <typename T>
    constexpr std::optional<T> logSpecial (T x)
    {
        if (isNan (x) || x < 0)
            return nan<T>;
        if (x < eps<T>)
            return -inf<T>;
        if (abs (x - 1) < eps<T>)
            return T (0);
        if (x == inf<T>)
            return x;
        return std::nullopt;
    }

    template <typename T>
    constexpr std::optional<T> sqrtSpecial (T x)
    {
        if (isNan (x) || x < 0)
            return nan<T>;
        if (x == inf<T>)
            return x;
        if (x < eps<T>)
            return T (0);
        return std::nullopt;
    }

    template <typename T>
    constexpr T exp (T x)
    {
        if (const auto special = expSpecial (x))
            return *special;
        if (abs (x) < 2)
            return T (1) / (T (1) - x / expFraction (x, 2));

        // Past this the whole part leaves the 64-bit range and the power over- or underflows.
        if (x > 0x1p62)
            return inf<T>;
        if (x < -0x1p62)
            return 0;

        // x = n + r, with r in [-0.5, 0.5) for positive x and in [0, 0.5) or [1.5, 2) for negative x.
        const T whole = floor (x);
        auto n = static_cast<std::int64_t> (whole);
        T r = x - whole;
        if (r != 0 && abs (r) >= T (0.5))
        {
            const int sign = x > 0 ? 1 : -1;
            n += sign;
            r = r - T (sign);
        }
        const T fraction = T (1) / (T (1) - r / expFraction (r, 2));
        return static_cast<T> (powInt (e, n) * fraction);
    }

    template <typename T>
    constexpr T log (T x)
    {
        if (const auto special = logSpecial (x))
            return *special;

        if (x >= T (0.5) && x <= T (1.5))
        {
            const T d = (x - 1) / (x + 1);
            return T (2) * d / (T (1) - d * d / logFraction (d * d, 2));
        }

        // x = m * 10^p with m in [1, 10]; ln m = ln i + ln (m / i) for the integer part i of m.
        Decimal<T> dec { x, 0 };
        if (x < 1)
            dec = decimal (x * 10, -1);
        else if (x > 10)
            dec = decimal (x / 10, 1);

        const int i = static_cast<int> (dec.mantissa);
        const T q = dec.mantissa / T (i);
        const T t = (q - 1) / (q + 1);
        const T fraction = T (2) * t / (T (1) - t * t / logFraction (t * t, 2));
        return static_cast<T> (static_cast<T> (dec.exponent) * Constants<T>::ln10 + lnDigit (i) + fraction);
    }

    // Newton's iteration of the square root of x from guess, count iterations already done:
    // accepted once |y - x/y| / (y + 1) < eps, and after 100 iterations in any case.
    template <typename T>
    constexpr T sqrtNewton (T x, T guess, int count)
    {
        T y = guess;
        for (; count < 100; ++count)
        {
            if (abs (y - x / y) / (y + 1) < eps<T>)
                return y;
            y = (x / y + y) / 2;
        }
        return y;
    }

    template <typename T>
    constexpr T sqrt (T x, T scale)
    {
        if (const auto special = sqrtSpecial (x))
            return *special;

        while (x > 4)
        {
            x = x / 4;
            scale = scale * 2;
        }
        const T root = abs (1 - x) < eps<T> ? x : sqrtNewton (x, x / 2, 0);
        return root * scale;
    }

    // Tangent of a non-negative argument: reduced by pi (at most twice), a Laurent series
    // around the pole at pi/2, and Lambert's continued fraction elsewhere.
    template <typename T>
    constexpr T tanReduced (T x, int count)
    {
        constexpr T pi = Constants<T>::pi;
        while (x > pi)
        {
            if (count > 1)
                return nan<T>;
            x = x - floor (x / pi) * pi;
            ++count;
        }

        if (x > T (1.55) && x < T (1.6))
        {
            const T z = x - Constants<T>::halfPi;
            if (z == 0 || abs (z) < eps<T>)
                return T (1.633124e16);
            return -T (1) / z + z / 3 + powSquaring (z, T (1), 3) / 45 + T (2) * powSquaring (z, T (1), 5) / 945
                   + powSquaring (z, T (1), 7) / 4725;
        }

        const int maxDepth = x > T (1.4) ? 45 : x > T (1) ? 35
                                                          : 25;
        return x / (T (1) - x * x / tanFraction (x * x, 2, maxDepth));
    }

    template <typename T>
    constexpr T tan (T x)
    {
        if (isNan (x))
            return x;
        if (abs (x) < eps<T>)
            return 0;
        return x < 0 ? -tanReduced (-x, 0) : tanReduced (x, 0);
    }

    // Sine and cosine from the tangent of the half angle.
    template <typename T>
    constexpr std::optional<T> sinSpecial (T x)
    {
        constexpr T pi = Constants<T>::pi;
        constexpr T halfPi = Constants<T>::halfPi;
        if (isNan (x))
            return x;
        if (abs (x) < eps<T>)
            return T (0);
        if (abs (x - halfPi) < eps<T>)
            return T (1);
        if (abs (x + halfPi) < eps<T>)
            return T (-1);
        if (abs (x - pi) < eps<T>)
            return T (0);
        if (abs (x + pi) < eps<T>)
            return -T (0);
        return std::nullopt;
    }

    template <typename T>
    constexpr T sin (T x)
    {
        if (const auto special = sinSpecial (x))
            return *special;
        const T t = tan (x / 2);
        return T (2) * t / (T (1) + t * t);
    }

    template <typename T>
    constexpr std::optional<T> cosSpecial (T x)
    {
        constexpr T pi = Constants<T>::pi;
        constexpr T halfPi = Constants<T>::halfPi;
        if (isNan (x))
            return x;
        if (abs (x) < eps<T>)
            return T (1);
        if (abs (x - halfPi) < eps<T> || abs (x + halfPi) < eps<T>)
            return T (0);
        if (abs (x - pi) < eps<T> || abs (x + pi) < eps<T>)
            return T (-1);
        return std::nullopt;
    }

    template <typename T>
    constexpr T cos (T x)
    {
        if (const auto special = cosSpecial (x))
            return *special;
        const T t = tan (x / 2);
        return (T (1) - t * t) / (T (1) + t * t);
    }

    template <typename T>
    inline T sinFast (T x)
    {
        const auto special = sinSpecial (x);
        return special ? *special : std::sin (x);
    }

    template <typename T>
    inline T cosFast (T x)
    {
        const auto special = cosSpecial (x);
        return special ? *special : std::cos (x);
    }

    template <typename T>
    inline T expFast (T x)
    {
        const auto special = expSpecial (x);
        return special ? *special : std::exp (x);
    }

    template <typename T>
    inline T logFast (T x)
    {
        const auto special = logSpecial (x);
        return special ? *special : std::log (x);
    }

    template <typename T>
    inline T sqrtFast (T x, T scale)
    {
        const auto special = sqrtSpecial (x);
        return special ? *special : std::sqrt (x) * scale;
    }
} // namespace detail

// ---- exponential ----
constexpr double exp (double x) { return std::is_constant_evaluated() ? detail::exp (x) : detail::expFast (x); }
constexpr float exp (float x) { return std::is_constant_evaluated() ? detail::exp (x) : detail::expFast (x); }
constexpr double expFraction (double x, int depth) { return detail::expFraction (x, depth); }
constexpr float expFraction (float x, int depth) { return detail::expFraction (x, depth); }

// ---- logarithm ----
constexpr float log (float x) { return std::is_constant_evaluated() ? detail::log (x) : detail::logFast (x); }
constexpr double log (double x) { return std::is_constant_evaluated() ? detail::log (x) : detail::logFast (x); }
constexpr double logFraction (double y, int k) { return detail::logFraction (y, k); }
constexpr float logFraction (float y, int k) { return detail::logFraction (y, k); }
// ln n for n = 2 ... 10, 0 for any other n.
constexpr double lnDigit (int n) { return detail::lnDigit (n); }
// x multiplied by 10 while below 1 and divided by 10 while above 10.
constexpr double mantissa10 (double x) { return detail::decimal (x, 0).mantissa; }
constexpr float mantissa10 (float x) { return detail::decimal (x, 0).mantissa; }
// start, minus one per multiplication and plus one per division of mantissa10.
constexpr std::int64_t exponent10 (double x, std::int64_t start) { return detail::decimal (x, start).exponent; }
constexpr std::int64_t exponent10 (float x, std::int64_t start) { return detail::decimal (x, start).exponent; }

// ---- powers ----
// a^b = exp (b ln a); NaN for a < 0.
constexpr double pow (double a, double b) { return a < 0 ? detail::nan<double> : exp (b * log (a)); }
constexpr float pow (float a, float b) { return a < 0 ? detail::nan<float> : exp (b * log (a)); }
// x^n; n = 2^63 - 1 gives +inf and n = -2^63 gives 0 whatever x is.
constexpr double powInt (double x, std::int64_t n) { return detail::powInt (x, n); }
constexpr double powSquaring (double base, double acc, std::int64_t n) { return detail::powSquaring (base, acc, n); }
constexpr double powSquaring (double base, double acc, int n) { return detail::powSquaring (base, acc, n); }

// ---- square root ----
// scale * sqrt (x); 0 for every x below eps.
constexpr float sqrt (float x, float scale = 1.0f) { return std::is_constant_evaluated() ? detail::sqrt (x, scale) : detail::sqrtFast (x, scale); }
constexpr double sqrt (double x, double scale = 1.0) { return std::is_constant_evaluated() ? detail::sqrt (x, scale) : detail::sqrtFast (x, scale); }
constexpr float sqrtNewton (float x, float guess, int count) { return detail::sqrtNewton (x, guess, count); }
constexpr double sqrtNewton (double x, double guess, int count) { return detail::sqrtNewton (x, guess, count); }

// ---- trigonometry ----
constexpr double sin (double x) { return std::is_constant_evaluated() ? detail::sin (x) : detail::sinFast (x); }
constexpr float sin (float x) { return std::is_constant_evaluated() ? detail::sin (x) : detail::sinFast (x); }
constexpr double cos (double x) { return std::is_constant_evaluated() ? detail::cos (x) : detail::cosFast (x); }
constexpr float cos (float x) { return std::is_constant_evaluated() ? detail::cos (x) : detail::cosFast (x); }
// The pole at pi/2 gives 1.633124e16.
constexpr double tan (double x) { return detail::tan (x); }
constexpr double tanReduced (double x, int count) { return detail::tanReduced (x, count); }
constexpr double tanFraction (double y, int depth, int maxDepth) { return detail::tanFraction (y, depth, maxDepth); }

// ---- rounding ----
// Arguments beyond the 64-bit range are already whole and come back unchanged.
constexpr double floor (double x) { return detail::floor (x); }
constexpr float floor (float x) { return detail::floor (x); }

constexpr double ceil (double x)
{
    if (! (detail::abs (x) < detail::Constants<double>::wholeFrom) || detail::abs (x) < detail::eps<double>)
        return x;
    const auto t = static_cast<double> (static_cast<std::int64_t> (x));
    return (x > 0 && t != x) ? t + 1 : t;
}

// Nearest integer with halves rounded up, for x >= 0; callers apply the sign themselves.
constexpr std::int64_t round (double x)
{
    const double f = floor (x);
    return static_cast<std::int64_t> (x - f >= 0.5 ? f + 1 : f);
}

} // namespace Orvo::Math

namespace Orvo
{

// 10^(dB / 20) in single precision; -inf dB gives 0.
constexpr float dbToGain (float db)
{
    constexpr float ln10 = Math::log (10.0f);
    return Math::exp (ln10 * (db * 0.05f));
}

// 20 log10 |x| in single precision; -inf for every magnitude below 2^-23.
inline float gainToDb (float x)
{
    const float ln = Math::log (std::fabs (x));
    return static_cast<float> (static_cast<double> (ln) / 2.302585092994046) * 20.0f;
}

} // namespace Orvo
