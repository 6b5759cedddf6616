/*
 * Tests the second-order filter designer and the two stereo bands that use it, mostly against
 * cookbook coefficients recomputed in long double. Design tests compare coefficients directly;
 * band tests set type, frequency, Q and gain, call prepare, and then judge either the stored
 * coefficients or the samples that come out of process. The two bands differ in ways the tests pin
 * down: EqBandStereo holds normalised coefficients and clears its memory in prepare, while
 * EqBand6Stereo reads six values through a pointer for each channel and keeps its memory. Random
 * input comes from fixed seeds, so a run can be repeated.
 */
#include "dsp/Biquad.h"
#include "support/Response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

using namespace Orvo;
using namespace Orvo::Biquad;

namespace
{
using Real = long double;
constexpr Real pi = 3.141592653589793238462643383279502884L;

using Reference = OrvoTest::BiquadCoefficients<Real>;

// The cookbook formulas evaluated independently in long double. A and its square root are
// rounded to float as the designer rounds them (its single-precision root may differ from
// the correctly rounded one by a few units in the last place; see shelfTolerance).
Reference cookbook (int type, Real fs, Real f, Real q, Real gainDb)
{
    // 12 dB gives A = 10^0.3 = 1.995, whose square, 3.98, is the linear gain a bell or shelf
    // reaches.
    const Real A = static_cast<float> (std::pow (10.0L, gainDb / 40.0L));
    const Real w0 = 2.0L * pi * f / fs;
    const Real c = std::cos (w0);
    const Real alpha = std::sin (w0) / (2.0L * q);
    // Rounding the root to float matters for the shelves, where beta enters the coefficients.
    const Real beta = 2.0L * static_cast<float> (std::sqrt (A)) * alpha;
    return OrvoTest::cookbookSection (type, A, c, alpha, beta);
}

// The two overloads below unpack their coefficients and end up here, so one formula serves both
// the reference and the band.
Real magnitude (Real b0, Real b1, Real b2, Real a0, Real a1, Real a2, Real f, Real fs)
{
    return OrvoTest::biquadMagnitude<Real> (b0, b1, b2, a0, a1, a2, f, fs);
}

Real magnitude (const Reference& r, Real f, Real fs) { return magnitude (r.b0, r.b1, r.b2, r.a0, r.a1, r.a2, f, fs); }

// The band's coefficients are already divided by a0, so 1 stands in its place.
Real magnitude (const EqBandStereo& band, Real f, Real fs)
{
    return magnitude (band.b0, band.b1, band.b2, 1.0L, band.a1, band.a2, f, fs);
}

// The double-precision designs agree to double rounding, except where the single-precision
// square root of A enters (the shelves).
constexpr double designTolerance = 1e-9;
// One unit in the last place of a float is about 1e-7 near 1, so the shelves cannot be held to the
// 1e-9 used for the other types.
constexpr double shelfTolerance = 1e-6;

double toleranceFor (int type) { return type == HighShelf || type == LowShelf ? shelfTolerance : designTolerance; }

// The bound is relative for values above 1 and absolute below. A coefficient of 4 may be off by
// 4e-9 at the default tolerance, while one that should be 0 still has 1e-9 to spare.
void expectCoefficients (const Coefficients6& got, const Reference& want, const std::string& what, double tolerance = designTolerance)
{
    const Real got6[] = { got.b0, got.b1, got.b2, got.a0, got.a1, got.a2 };
    const Real want6[] = { want.b0, want.b1, want.b2, want.a0, want.a1, want.a2 };
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (static_cast<double> (got6[i]), static_cast<double> (want6[i]),
                     tolerance * std::max (1.0, std::fabs (static_cast<double> (want6[i]))))
            << what << ", coefficient " << i;
}

// Amplitude of the steady-state response of process to a unit sine at f, by correlation
// over whole periods after a settling time.
template <typename Band>
Real sineAmplitude (Band& band, Real f, Real fs, Real settleSeconds)
{
    // Both channels get the sine but the left one alone is read. The band is not reset first, so
    // settleSeconds must also cover the decay of whatever it processed before.
    return OrvoTest::settledSineAmplitude ([&] (float x)
                                           { return band.process (Stereo<float> { x, x }).left; },
                                           f, fs, settleSeconds);
}

struct DesignCase
{
    int type;
    float fs, freqHz, q, gainDb;
};

// The rows cover each filter type at ordinary and extreme rates. The last two use type numbers
// that name no filter and, like Off, carry 6 dB of gain that must have no effect.
const DesignCase designCases[] = {
    { Bell, 48000, 1000, 0.707f, 6 },
    { Bell, 44100, 250, 2.5f, -12 },
    { HighShelf, 48000, 4000, 0.707f, 12 },
    { HighShelf, 96000, 8000, 0.5f, -9 },
    { LowShelf, 48000, 200, 0.707f, 12 },
    { LowShelf, 44100, 120, 1.2f, -6 },
    { Notch, 48000, 60, 10, 0 },
    { Highpass, 48000, 20, 0.707f, 0 },
    { Highpass, 1536000, 20, 0.707f, 0 },
    { Lowpass, 48000, 1000, 0.707f, 0 },
    { Lowpass, 192000, 20000, 0.3f, 0 },
    { Allpass, 48000, 700, 0.9f, 0 },
    { Bandpass, 48000, 3000, 4, 0 },
    { Bandpass, 8000, 3000, 0.2f, 0 },
    { Off, 48000, 1000, 0.707f, 6 },
    { 42, 48000, 1000, 0.707f, 6 },
    { -1, 48000, 1000, 0.707f, 6 },
};
} // namespace

TEST (BiquadDesign, MatchesTheCookbookForEveryType)
{
    for (const auto& d : designCases)
    {
        // The designer takes the amplitude A and not decibels, while the reference converts the
        // decibels itself, so this also tests amplitudeFromDb.
        const auto got = designBiquad (d.type, d.fs, d.freqHz, d.q, amplitudeFromDb (d.gainDb));
        expectCoefficients (got, cookbook (d.type, d.fs, d.freqHz, d.q, d.gainDb),
                            "type " + std::to_string (d.type) + " at " + std::to_string (d.freqHz) + " Hz, fs " + std::to_string (d.fs),
                            toleranceFor (d.type));
    }
}

TEST (BiquadDesign, GainEntersOnlyBellAndShelves)
{
    // The cookbook formulas for these five types contain no A. An amplitude of 4, about 24 dB,
    // must therefore give bit-identical coefficients to an amplitude of 1.
    for (int type : { Notch, Highpass, Lowpass, Allpass, Bandpass })
    {
        const auto flat = designBiquad (type, 48000, 1000, 0.707f, 1.0f);
        const auto loud = designBiquad (type, 48000, 1000, 0.707f, 4.0f);
        EXPECT_EQ (flat.b0, loud.b0) << type;
        EXPECT_EQ (flat.b1, loud.b1) << type;
        EXPECT_EQ (flat.a0, loud.a0) << type;
    }
}

TEST (BiquadDesign, AmplitudeIsTenToTheGainOverForty)
{
    for (float db : { -24.0f, -6.0f, 0.0f, 3.0f, 12.0f, 24.0f })
        EXPECT_NEAR (amplitudeFromDb (db), std::pow (10.0, db / 40.0), 2e-7 * std::pow (10.0, db / 40.0)) << db;
    // Exactness at 0 dB matters: with A = 1 a bell's numerator and denominator are the same
    // numbers, which makes a flat band an identity.
    EXPECT_EQ (amplitudeFromDb (0.0f), 1.0f);
}

TEST (BiquadDesign, FamilyFormsAgreeWithTheDesigner)
{
    const float fs = 44100, f = 2500, q = 1.3f, A = 1.7f;
    // Compares bit for bit, since each named form is expected to do the same arithmetic as the
    // general designer and not merely come close.
    auto same = [] (const Coefficients6& a, const Coefficients6& b)
    {
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a0 == b.a0 && a.a1 == b.a1 && a.a2 == b.a2;
    };
    // The final 1 is the amplitude, which these five types ignore, so their named forms do not
    // take one.
    EXPECT_TRUE (same (designNotch (fs, f, q), designBiquad (Notch, fs, f, q, 1)));
    EXPECT_TRUE (same (designBandpass (fs, f, q), designBiquad (Bandpass, fs, f, q, 1)));
    EXPECT_TRUE (same (designAllpass (fs, f, q), designBiquad (Allpass, fs, f, q, 1)));
    EXPECT_TRUE (same (designLowpass (fs, f, q), designBiquad (Lowpass, fs, f, q, 1)));
    EXPECT_TRUE (same (designHighpass (fs, f, q), designBiquad (Highpass, fs, f, q, 1)));
    EXPECT_TRUE (same (designHighShelf (fs, f, q, A), designBiquad (HighShelf, fs, f, q, A)));
    EXPECT_TRUE (same (designLowShelf (fs, f, q, A), designBiquad (LowShelf, fs, f, q, A)));
    EXPECT_TRUE (same (designBell (fs, f, q, A), designBiquad (Bell, fs, f, q, A)));

    // A local type with these member names is enough for the section functions, which read the
    // fields by name. The order here differs from DesignCase, where q comes before gainDb.
    struct Section
    {
        int type;
        float freqHz, gainDb, q;
    };
    const Section section { HighShelf, f, 7.5f, q };
    EXPECT_TRUE (same (designBiquadFromSection (section, fs), designBiquad (HighShelf, fs, f, q, amplitudeFromDb (7.5f))));

    const auto six = designBiquad (Bell, fs, f, q, A);
    const auto five = normalise (six);
    // EXPECT_DOUBLE_EQ allows four units in the last place, so multiplying by the reciprocal of a0
    // would pass as well as dividing by it.
    EXPECT_DOUBLE_EQ (five.b0, six.b0 / six.a0);
    EXPECT_DOUBLE_EQ (five.b1, six.b1 / six.a0);
    EXPECT_DOUBLE_EQ (five.b2, six.b2 / six.a0);
    EXPECT_DOUBLE_EQ (five.a1, six.a1 / six.a0);
    EXPECT_DOUBLE_EQ (five.a2, six.a2 / six.a0);
    const auto direct = designNormalised (Bell, fs, f, q, A);
    // Exact again: the direct route must equal designing and then normalising.
    EXPECT_EQ (direct.b0, five.b0);
    EXPECT_EQ (direct.a2, five.a2);
    const auto fromSection = designNormalisedFromSection (section, fs);
    EXPECT_EQ (fromSection.b1, normalise (designBiquadFromSection (section, fs)).b1);
}

TEST (BiquadDesign, FrequencyIsHeldJustBelowHalfTheRate)
{
    // designedHz is the frequency the designer should really use, which differs from freqHz where
    // the request is too high.
    struct Case
    {
        int type;
        float fs, freqHz;
        Real designedHz;
    };
    // Without the limit, 20 kHz at 32 kHz would give w0 = 1.25 pi, a negative sine and alpha near
    // -0.5, so a2 / a0 would be 1.5 / 0.5 = 3 and the filter would blow up. The limit there is
    // 15680 Hz. The last two rows lie under theirs, 23520 and 21609 Hz, and must pass unchanged.
    const Case cases[] = {
        { Lowpass, 32000, 20000, 0.49L * 32000 },
        { Lowpass, 22050, 20000, 0.49L * 22050 },
        { Highpass, 8000, 20000, 0.49L * 8000 },
        { Bell, 44100, 22050, 0.49L * 44100 },
        { Bandpass, 48000, 30000, 0.49L * 48000 },
        { Lowpass, 48000, 20000, 20000 },
        { Lowpass, 44100, 21000, 21000 },
    };
    for (const auto& c : cases)
    {
        const auto got = designBiquad (c.type, c.fs, c.freqHz, 0.707f, 1.0f);
        expectCoefficients (got, cookbook (c.type, c.fs, c.designedHz, 0.707f, 0),
                            std::to_string (c.freqHz) + " Hz at " + std::to_string (c.fs));
        // a0 is the divisor when a design is normalised, so it must not reach zero.
        EXPECT_GT (got.a0, 0.0);
        EXPECT_GT (got.a2, 0.0) << "alpha stays below 1 only because the frequency is held";
    }
}

TEST (BiquadDesign, EverySectionIsStableAtEverySupportedRate)
{
    // The nested loops make 11 x 4 x 6 x 8 x 3 x 3 = 19008 designs. Many ask for more than half
    // the rate, such as 40 kHz at 8 kHz, so the frequency limit is tested along with the formulas.
    const float hostRates[] = { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
    for (float host : hostRates)
        for (int factor : { 1, 2, 4, 8 })
            for (float f : { 20.0f, 100.0f, 1000.0f, 10000.0f, 20000.0f, 40000.0f })
                for (int type = 0; type <= 7; ++type)
                    for (float q : { 0.1f, 0.707f, 10.0f })
                        for (float db : { -24.0f, 0.0f, 24.0f })
                        {
                            const float fs = host * static_cast<float> (factor);
                            const auto c = designNormalised (type, fs, f, q, amplitudeFromDb (db));
                            // Both poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
                            ASSERT_LT (std::fabs (c.a2), 1.0) << type << " " << f << " Hz at " << fs;
                            // Together with the check on a2 this is the stability triangle for a
                            // monic second-order denominator. It needs normalised coefficients,
                            // which is why the six-value form is not used here.
                            ASSERT_LT (std::fabs (c.a1), 1.0 + c.a2) << type << " " << f << " Hz at " << fs;
                        }
}

TEST (EqBandStereo, MagnitudeAtFrequenciesFollowsTheDesign)
{
    // The expected values come from filter theory and not from the reference formulas, so an error
    // common to designer and reference would show here.
    struct Case
    {
        int type;
        float freqHz, q, gainDb;
        Real atHz, expected;
    };
    const Real fs = 48000;
    // At the corner a low-pass or high-pass has a gain equal to its Q, and the band-pass peaks at
    // 1 for either Q. 24000 Hz is half the rate, where z = -1. Bells and shelves reach 10^(dB /
    // 20), since A is applied squared: 6 dB gives 1.995.
    const Case cases[] = {
        { Lowpass, 1000, 0.707f, 0, 0, 1 },
        { Lowpass, 1000, 0.707f, 0, 1000, 0.707f },
        { Lowpass, 1000, 0.707f, 0, 24000, 0 },
        { Highpass, 1000, 0.707f, 0, 0, 0 },
        { Highpass, 500, 2.0f, 0, 500, 2 },
        { Highpass, 1000, 0.707f, 0, 24000, 1 },
        { Bandpass, 3000, 0.5f, 0, 3000, 1 },
        { Bandpass, 3000, 8.0f, 0, 3000, 1 },
        { Notch, 60, 10, 0, 60, 0 },
        { Notch, 60, 10, 0, 0, 1 },
        { Allpass, 700, 0.9f, 0, 150, 1 },
        { Allpass, 700, 0.9f, 0, 9000, 1 },
        { Bell, 1000, 0.707f, 6, 1000, std::pow (10.0L, 6.0L / 20) },
        { Bell, 1000, 3.0f, -12, 1000, std::pow (10.0L, -12.0L / 20) },
        { Bell, 1000, 0.707f, 6, 0, 1 },
        { HighShelf, 4000, 0.707f, 12, 24000, std::pow (10.0L, 12.0L / 20) },
        { HighShelf, 4000, 0.707f, 12, 0, 1 },
        { LowShelf, 200, 0.707f, 12, 0, std::pow (10.0L, 12.0L / 20) },
        { LowShelf, 200, 0.707f, 12, 24000, 1 },
    };
    for (const auto& c : cases)
    {
        EqBandStereo band;
        band.type = c.type;
        band.freqHz = c.freqHz;
        band.q = c.q;
        band.gainDb = c.gainDb;
        // The fields are plain settings until prepare turns them into coefficients, so it has to
        // come after them. No audio is processed here.
        band.prepare (static_cast<float> (fs));
        EXPECT_NEAR (static_cast<double> (magnitude (band, c.atHz, fs)), static_cast<double> (c.expected), 2e-6)
            << "type " << c.type << " at " << static_cast<double> (c.atHz) << " Hz";
    }
}

TEST (EqBandStereo, ProcessIsDirectFormOnePerChannel)
{
    EqBandStereo band;
    band.type = Bell;
    band.freqHz = 1800;
    band.q = 1.4f;
    band.gainDb = 9;
    band.prepare (44100);
    const auto r = cookbook (Bell, 44100, 1800, 1.4f, 9);

    // Reference: normalised long-double direct form I, separate memory per channel.
    Real mem[2][4] = {};
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int n = 0; n < 20000; ++n)
    {
        // Noise on the left and sparse clicks on the right make leakage between the channels
        // visible.
        const Stereo<float> x { noise (rng), n % 97 == 0 ? 1.0f : 0.0f };
        const auto y = band.process (x);
        const float in[2] = { x.left, x.right };
        const float out[2] = { y.left, y.right };
        for (int ch = 0; ch < 2; ++ch)
        {
            // m[0] and m[1] are the last two inputs, m[2] and m[3] the last two outputs.
            auto& m = mem[ch];
            const Real want = (r.b0 * in[ch] + r.b1 * m[0] + r.b2 * m[1] - r.a1 * m[2] - r.a2 * m[3]) / r.a0;
            // The older value must be shifted first; writing m[0] before this would lose the
            // previous input.
            m[1] = m[0];
            m[0] = in[ch];
            m[3] = m[2];
            // The reference feeds back its own unrounded output, so the band's rounding errors
            // cannot leak into it and the comparison shows how far they build up.
            m[2] = want;
            ASSERT_NEAR (out[ch], static_cast<double> (want), 1e-5) << "frame " << n << " channel " << ch;
        }
    }
}

TEST (EqBandStereo, ProcessDirectFormOneMatchesTheBand)
{
    EqBandStereo band;
    band.type = LowShelf;
    band.freqHz = 300;
    band.gainDb = -8;
    band.prepare (48000);
    // Q was not set on the band, so this equality also depends on its default being 0.707.
    const auto c = designNormalised (LowShelf, 48000, 300, 0.707f, amplitudeFromDb (-8));
    State s;
    for (int n = 0; n < 500; ++n)
    {
        const float x = n == 0 ? 1.0f : (n % 3 == 0 ? -0.25f : 0.0f);
        // The single-channel function and the band must agree to the last bit, which requires the
        // same order of operations in both.
        EXPECT_EQ (processDirectForm1 (x, c, s), band.process ({ x, x }).left) << n;
    }
}

TEST (EqBandStereo, IdentityWhenNewFlatOrOff)
{
    struct Case
    {
        bool prepared;
        int type;
        float gainDb;
    };
    // The first row has 6 dB set but was never prepared, so it must still pass its input. The flat
    // bell is a real design, while the last two rows carry gain that their types ignore.
    const Case cases[] = { { false, Bell, 6 }, { true, Bell, 0 }, { true, Off, 12 }, { true, 42, 12 } };
    for (const auto& c : cases)
    {
        EqBandStereo band;
        band.type = c.type;
        band.gainDb = c.gainDb;
        if (c.prepared)
            band.prepare (48000);
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int n = 0; n < 2000; ++n)
        {
            const Stereo<float> x { noise (rng), noise (rng) };
            const auto y = band.process (x);
            // A few units in the last place are allowed because a flat band still runs its
            // recursion, and subtracting equal terms may round.
            ASSERT_FLOAT_EQ (y.left, x.left) << "type " << c.type << " frame " << n;
            ASSERT_FLOAT_EQ (y.right, x.right) << "type " << c.type << " frame " << n;
        }
    }
}

TEST (EqBandStereo, PrepareRestartsFromSilence)
{
    EqBandStereo band;
    band.type = Lowpass;
    band.freqHz = 500;
    band.prepare (48000);
    for (int n = 0; n < 100; ++n)
        band.process ({ 1.0f, -1.0f });
    // The same rate and settings again, so the coefficients do not change and cleared memory is
    // what the comparison sees.
    band.prepare (48000);

    EqBandStereo fresh;
    fresh.type = Lowpass;
    fresh.freqHz = 500;
    fresh.prepare (48000);
    for (int n = 0; n < 50; ++n)
    {
        const Stereo<float> x { n == 0 ? 1.0f : 0.0f, 0.0f };
        const auto a = band.process (x);
        const auto b = fresh.process (x);
        ASSERT_EQ (a.left, b.left) << n;
        // The first run drove the right channel with -1, so leftover memory would give a nonzero
        // output here although the input is silent.
        ASSERT_EQ (a.right, 0.0f) << n;
    }
}

TEST (EqBandStereo, SineResponseMatchesTheDesign)
{
    struct Case
    {
        int type;
        float fs, freqHz, q, gainDb, atHz;
    };
    // Three rows probe away from the design frequency, on a slope or skirt, where a wrong Q or
    // frequency shows more clearly than at the peak.
    const Case cases[] = {
        { Bell, 48000, 1000, 0.707f, 6, 1000 },
        { Lowpass, 44100, 2000, 0.707f, 0, 5000 },
        { HighShelf, 96000, 3000, 0.707f, -10, 12000 },
        { Bandpass, 48000, 500, 3, 0, 600 },
    };
    for (const auto& c : cases)
    {
        EqBandStereo band;
        band.type = c.type;
        band.freqHz = c.freqHz;
        band.q = c.q;
        band.gainDb = c.gainDb;
        band.prepare (c.fs);
        // The expected value comes from the reference and not from the band's own coefficients, so
        // design and recursion are tested together.
        const auto expected = magnitude (cookbook (c.type, c.fs, c.freqHz, c.q, c.gainDb), c.atHz, c.fs);
        EXPECT_NEAR (static_cast<double> (sineAmplitude (band, c.atHz, c.fs, 0.1L)), static_cast<double> (expected), 1e-4)
            << "type " << c.type;
    }
}

// A band's design jumping between two ends every 2048 frames while noise plays: around the
// jumps its peak stays within twice (6 dB) the larger steady peak of the two designs, as for
// an analogue filter whose capacitors keep their charge, and 3 s after the last jump (long
// beside the slowest decay here, a 20 Hz band of Q 10) it outputs what a band that always
// had the last design outputs.
TEST (EqBandStereo, DesignJumpsCarryTheMemoryWithoutABurst)
{
    struct Design
    {
        float freqHz, q, gainDb;
    };
    struct Case
    {
        int type;
        float fs;
        Design a, b;
    };
    // The pairs swing one or more of frequency, Q and gain as far as 20 Hz to 20 kHz. The fourth
    // changes Q alone, from 0.5 to 10.
    const Case cases[] = {
        { Bandpass, 48000, { 20, 0.5f, 0 }, { 20000, 0.5f, 0 } },
        { Bandpass, 48000, { 20, 10, 0 }, { 20000, 10, 0 } },
        { Bandpass, 384000, { 20, 1, 0 }, { 20000, 1, 0 } },
        { Bandpass, 48000, { 100, 0.5f, 0 }, { 100, 10, 0 } },
        { Highpass, 48000, { 20, 0.707f, 0 }, { 20000, 0.707f, 0 } },
        { Lowpass, 48000, { 20, 0.707f, 0 }, { 20000, 0.707f, 0 } },
        { Highpass, 192000, { 40, 2, 0 }, { 8000, 0.5f, 0 } },
        { Bell, 48000, { 50, 4, 18 }, { 15000, 4, -18 } },
        { HighShelf, 48000, { 1000, 0.707f, 12 }, { 16000, 0.707f, -12 } },
    };
    for (const auto& c : cases)
    {
        auto band = [&] (const Design& d)
        {
            auto b = std::make_unique<EqBandStereo>();
            b->type = c.type;
            b->freqHz = d.freqHz;
            b->q = d.q;
            b->gainDb = d.gainDb;
            b->prepare (c.fs);
            return b;
        };
        // Calls update and not prepare, because prepare would clear the memory whose behaviour is
        // under test.
        auto redesign = [] (EqBandStereo& b, const Design& d)
        {
            b.freqHz = d.freqHz;
            b.q = d.q;
            b.gainDb = d.gainDb;
            b.update();
        };
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
        constexpr int settle = 8192, period = 2048, jumps = 6;
        // At 48 kHz this is 8192 + 12288 + 144000 = 164480 frames: settling, six jump periods,
        // then three seconds for the old designs to die away.
        std::vector<Stereo<float>> input (settle + period * jumps + static_cast<size_t> (3 * c.fs));
        for (auto& x : input)
            x = { noise (rng), noise (rng) };
        auto peakOf = [] (const Stereo<float>& y)
        { return std::max (std::fabs (y.left), std::fabs (y.right)); };

        float steady = 0.0f;
        for (const auto& d : { c.a, c.b })
        {
            auto b = band (d);
            for (int n = 0; n < settle; ++n)
                steady = std::max (steady, n >= settle / 2 ? peakOf (b->process (input[static_cast<size_t> (n)])) : 0.0f);
        }

        auto jumping = band (c.a);
        // Jumps are numbered from 0 and even ones go to b, so six jumps end on a. The comparison
        // band must have that final design, whatever value jumps is given.
        auto last = band (jumps % 2 == 0 ? c.a : c.b);
        float around = 0.0f, apart = 0.0f;
        for (size_t n = 0; n < input.size(); ++n)
        {
            // k counts from the first jump and is negative while the band settles, which is why
            // the tests below check k >= 0 first.
            const int k = static_cast<int> (n) - settle;
            // The redesign comes before the frame is processed, so the first sample of each period
            // already meets the new coefficients with the old memory.
            if (k >= 0 && k < period * jumps && k % period == 0)
                redesign (*jumping, (k / period) % 2 == 0 ? c.b : c.a);
            const auto y = jumping->process (input[n]);
            const auto z = last->process (input[n]);
            if (k >= 0 && k < period * jumps)
                around = std::max (around, peakOf (y));
            // The last 256 frames alone are compared; earlier ones still hold the tail of the
            // jumps.
            if (n + 256 >= input.size())
                apart = std::max ({ apart, std::fabs (y.left - z.left), std::fabs (y.right - z.right) });
        }
        EXPECT_LE (around, 2.0f * steady) << "type " << c.type << " at " << c.fs << " from " << c.a.freqHz << " Hz to " << c.b.freqHz;
        EXPECT_LT (apart, 1e-5f) << "type " << c.type << " at " << c.fs << " from " << c.a.freqHz << " Hz to " << c.b.freqHz;
    }
}

// The two faults of extreme designs: a section at or above half the rate, and a
// low-frequency section at the highest processing rate. Each band stays finite through
// seconds of noise and keeps its designed response afterwards.
TEST (EqBandStereo, StaysStableAndOnDesignAtExtremeRates)
{
    struct Case
    {
        int type;
        float fs, freqHz, q;
        Real designedHz;
        Real probeHz[2];
    };
    // At 1536000 Hz a 20 Hz section has w0 = 8.2e-5 and 1 - cos w0 = 3.3e-9, far below float
    // spacing near 1, so single-precision coefficients would lose the design. The last three rows
    // instead ask for more than half the rate and are judged at 0.49 of it.
    const Case cases[] = {
        { Highpass, 1536000, 20, 0.707f, 20, { 20, 2000 } },
        { Highpass, 1536000, 30, 0.707f, 30, { 10, 200 } },
        { Lowpass, 1536000, 20, 0.707f, 20, { 20, 5 } },
        { LowShelf, 1536000, 25, 0.707f, 25, { 5, 2000 } },
        { Lowpass, 32000, 20000, 0.707f, 0.49L * 32000, { 1000, 12000 } },
        { Lowpass, 22050, 20000, 0.707f, 0.49L * 22050, { 1000, 9000 } },
        { Highpass, 8000, 20000, 0.707f, 0.49L * 8000, { 3000, 3900 } },
    };
    for (const auto& c : cases)
    {
        auto band = std::make_unique<EqBandStereo>();
        band->type = c.type;
        band->freqHz = c.freqHz;
        band->q = c.q;
        band->gainDb = c.type == LowShelf ? 12.0f : 0.0f;
        band->prepare (c.fs);

        std::mt19937 rng (11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        // Three seconds of input, which is 4608000 frames at the highest rate.
        const long frames = static_cast<long> (3 * c.fs);
        Real sum = 0;
        bool finite = true;
        float peak = 0;
        for (long n = 0; n < frames; ++n)
        {
            // The offset of 0.5 on the left gives the noise a known mean, from which the gain at 0
            // Hz can be measured.
            const auto y = band->process ({ noise (rng) + 0.5f, noise (rng) });
            // Kept apart from the peak because std::max passes over a NaN here: comparing peak
            // with it is false, so peak would stay small.
            finite = finite && std::isfinite (y.left) && std::isfinite (y.right);
            peak = std::max ({ peak, std::fabs (y.left), std::fabs (y.right) });
            // Sums the last second and leaves the first two for slow sections to settle.
            if (n >= frames - static_cast<long> (c.fs))
                sum += y.left;
        }
        ASSERT_TRUE (finite) << c.type << " " << c.freqHz << " Hz at " << c.fs;
        EXPECT_LT (peak, 20.0f) << c.type << " " << c.freqHz << " Hz at " << c.fs;
        const auto dcGain = magnitude (cookbook (c.type, c.fs, c.designedHz, c.q, band->gainDb), 0, c.fs);
        // The mean should be 0.5 times the gain at 0 Hz: 0.5 for a low-pass, about 1.99 for the 12
        // dB low shelf and 0 for a high-pass. Using at least 1 in the tolerance leaves room for
        // the noise in that last case.
        EXPECT_NEAR (static_cast<double> (sum / c.fs), static_cast<double> (0.5L * dcGain), 0.02 * std::max (1.0L, dcGain))
            << "mean of the last second, " << c.type << " at " << c.fs;

        for (Real probe : c.probeHz)
        {
            const auto expected = magnitude (cookbook (c.type, c.fs, c.designedHz, c.q, band->gainDb), probe, c.fs);
            // The band goes on with the memory the noise left behind, so the 0.3 s must let both
            // the noise and the sine's onset decay.
            const auto measured = sineAmplitude (*band, probe, c.fs, 0.3L);
            EXPECT_NEAR (static_cast<double> (measured), static_cast<double> (expected), 0.01 * static_cast<double> (expected))
                << c.type << " " << c.freqHz << " Hz at " << c.fs << ", probe " << static_cast<double> (probe) << " Hz";
        }
    }
}

TEST (EqBand6Stereo, DividesByA0AndMatchesTheNormalisedBand)
{
    EqBand6Stereo six;
    six.type = HighShelf;
    six.freqHz = 5000;
    six.gainDb = 8;
    six.prepare (48000);
    // After prepare both channels read the band's own design; the tests below redirect them.
    EXPECT_EQ (six.coefficientsLeft, &six.coefficients);
    EXPECT_EQ (six.coefficientsRight, &six.coefficients);
    expectCoefficients (six.coefficients, cookbook (HighShelf, 48000, 5000, 0.707f, 8), "six-value design", shelfTolerance);

    EqBandStereo five;
    five.type = HighShelf;
    five.freqHz = 5000;
    five.gainDb = 8;
    five.prepare (48000);
    for (int n = 0; n < 1000; ++n)
    {
        const Stereo<float> x { n == 0 ? 1.0f : 0.0f, n == 3 ? -1.0f : 0.0f };
        const auto a = six.process (x);
        const auto b = five.process (x);
        // Not an exact comparison: one band divides by a0 while processing and the other uses
        // coefficients divided beforehand, so they round differently.
        ASSERT_NEAR (a.left, b.left, 1e-6) << n;
        ASSERT_NEAR (a.right, b.right, 1e-6) << n;
    }
}

TEST (EqBand6Stereo, ReadsItsCoefficientsThroughThePointersEveryFrame)
{
    EqBand6Stereo band;
    band.prepare (48000); // Bell at 0 dB: the identity
    // The values are b0, b1, b2, a0, a1, a2, so this is y = x / 2.
    Coefficients6 halfGain { 1, 0, 0, 2, 0, 0 };
    Coefficients6 delayed { 0, 3, 0, 3, 0, 0 }; // y = x1
    // The band keeps the address and not a copy, so the pointed-to coefficients must outlive their
    // use by process.
    band.coefficientsRight = &halfGain;

    auto y = band.process ({ 1.0f, 1.0f });
    EXPECT_FLOAT_EQ (y.left, 1.0f);
    EXPECT_FLOAT_EQ (y.right, 0.5f);

    // The new design meets the existing memory: x1 on the left is the 1 from the first frame, so
    // silence in gives 3 x 1 / 3 = 1 out.
    band.coefficientsLeft = &delayed;
    halfGain.a0 = 4; // rewritten between frames, used at once
    y = band.process ({ 0.0f, 1.0f });
    EXPECT_FLOAT_EQ (y.left, 1.0f);
    EXPECT_FLOAT_EQ (y.right, 0.25f);
}

TEST (EqBand6Stereo, PrepareKeepsTheFilterMemory)
{
    // Returning the band by value relies on copies pointing at their own coefficients and not at
    // those of the local object.
    auto make = []
    {
        EqBand6Stereo band;
        band.type = Lowpass;
        band.freqHz = 800;
        band.prepare (48000);
        return band;
    };
    EqBand6Stereo kept = make();
    EqBand6Stereo reference = make();
    for (int n = 0; n < 200; ++n)
    {
        kept.process ({ 1.0f, -0.5f });
        reference.process ({ 1.0f, -0.5f });
    }
    // Same rate and settings, so the coefficients stay the same and a difference from the
    // reference would come from the memory.
    kept.prepare (48000);
    EXPECT_EQ (kept.left.y1, reference.left.y1);
    for (int n = 0; n < 50; ++n)
    {
        const auto a = kept.process ({ 0.0f, 0.0f });
        const auto b = reference.process ({ 0.0f, 0.0f });
        ASSERT_EQ (a.left, b.left) << n;
        ASSERT_EQ (a.right, b.right) << n;
        // Without this, two cleared bands would agree at zero and the comparison would prove
        // nothing.
        ASSERT_NE (a.left, 0.0f) << n;
    }
}

TEST (EqBand6Stereo, CopiesPointAtTheirOwnDesign)
{
    // A plain gain of 2, owned by the test and not by the band.
    Coefficients6 external { 2, 0, 0, 1, 0, 0 };
    auto original = std::make_unique<EqBand6Stereo>();
    original->type = Highpass;
    original->freqHz = 100;
    original->prepare (44100);
    original->coefficientsRight = &external;
    // One frame puts 0.5 into x1, so that copying the memory can be told from starting afresh.
    original->process ({ 0.5f, 0.5f });

    // Construction and assignment are separate operations, and each has to handle the pointers.
    EqBand6Stereo copy (*original);
    EqBand6Stereo assigned;
    assigned = *original;
    for (auto* band : { &copy, &assigned })
    {
        // A pointer to the source's own design must be redirected, because a plain copy of it
        // would dangle once the source is destroyed. A pointer to outside coefficients must be
        // carried over unchanged.
        EXPECT_EQ (band->coefficientsLeft, &band->coefficients);
        EXPECT_EQ (band->coefficientsRight, &external);
        EXPECT_EQ (band->coefficients.b0, original->coefficients.b0);
        EXPECT_EQ (band->left.x1, original->left.x1);
        EXPECT_EQ (band->sampleRate, 44100.0f);
    }

    // The copy keeps working after the original is gone.
    const auto expected = original->process ({ 1.0f, 1.0f });
    // The expected frame is taken before this, while the copy still holds the same memory as the
    // original had, so both see the same input from the same state.
    original.reset();
    const auto y = copy.process ({ 1.0f, 1.0f });
    EXPECT_EQ (y.left, expected.left);
    EXPECT_EQ (y.right, expected.right);
}
