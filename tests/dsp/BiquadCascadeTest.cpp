/*
 * Checks a chain of second-order filter sections against references worked out apart from it:
 * gains evaluated in long double, coefficients derived by hand, or a second cascade run alongside.
 * A helper copies the sections into a heap-allocated cascade and prepares it for a sample rate;
 * sines are then passed through frame by frame, and the fitted amplitude is compared with the
 * product of the section gains. Other tests pin down the state rules: edited sections wait for
 * update or prepare, and both leave the history in place. The last test holds the in-place block
 * routine to the results of the frame routine.
 */
#include "plugins/dsp/BiquadCascade.h"
#include "support/Response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace Orvo;
using namespace Orvo::Biquad;

namespace
{
using Real = long double;
constexpr Real pi = 3.141592653589793238462643383279502884L;

// |H(e^jW)| of one cookbook section, evaluated independently in long double (the design
// frequency held below 0.49 fs as the designer holds it).
Real sectionGain (const CascadeSection& s, Real fs, Real f)
{
    // A is the square root of the linear gain, hence 40 and not 20: 9 dB gives 10^0.225 = 1.679.
    // The float cast reproduces the rounding of a single-precision A, which would otherwise show
    // up as a difference in gain.
    const Real A = static_cast<float> (std::pow (10.0L, static_cast<Real> (s.gainDb) / 40.0L));
    // With 20 kHz asked for at a rate of 8 kHz the minimum is 3920 Hz, so w0 is 0.98 pi and its
    // sine, and with it alpha, stays positive.
    const Real w0 = 2.0L * pi * std::min<Real> (s.freqHz, 0.49L * fs) / fs;
    const Real c = std::cos (w0);
    const Real alpha = std::sin (w0) / (2.0L * s.q);
    const Real beta = 2.0L * std::sqrt (A) * alpha;
    return std::abs (OrvoTest::biquadResponse (OrvoTest::cookbookSection (s.type, A, c, alpha, beta), f, fs));
}

template <std::size_t N>
Real cascadeGain (const std::array<CascadeSection, N>& sections, Real fs, Real f)
{
    Real g = 1;
    // Sections in series multiply their transfer functions, so the magnitudes multiply as well and
    // phase can be left out.
    for (const auto& s : sections)
        g *= sectionGain (s, fs, f);
    return g;
}

// Steady-state gain of the left channel at f (least-squares fit of A sin + B cos after the
// transient); the right channel is fed the negated sine and must give the negated output.
template <std::size_t N>
double measureGain (Cascade<N>& cascade, double fs, double f, int settle)
{
    // Counts frames across the whole measurement, settling included, so that a failure names the
    // frame where the channels parted.
    int n = 0;
    auto process = [&] (float x)
    {
        const auto y = cascade.process ({ x, -x });
        // Exact comparison works because negating the input only flips signs in a linear filter
        // and rounding to nearest is symmetric. A NaN also lands here, since it compares unequal
        // to everything. ADD_FAILURE is used because the fatal ASSERT macros return void, which a
        // lambda returning a sample cannot do.
        if (y.right != -y.left)
            ADD_FAILURE() << "channels differ at " << n;
        ++n;
        return y.left;
    };
    return OrvoTest::measureSineGain (process, fs, f, settle);
}

// Samples for a section of the given quality at f to decay far below the tolerance.
int settleSamples (double f, double q, double fs) { return static_cast<int> (40.0 * std::max (q, 0.5) * fs / (2.0 * static_cast<double> (pi) * f)) + 256; }

// N is deduced from a typed array, but a bare braced list gives nothing to deduce from, so such
// callers write prepared<4> and the like. The sections must be in place before prepare, which
// turns them into coefficients.
template <std::size_t N>
std::unique_ptr<Cascade<N>> prepared (const std::array<CascadeSection, N>& sections, float fs)
{
    auto c = std::make_unique<Cascade<N>>();
    c->sections = sections;
    c->prepare (fs);
    return c;
}
} // namespace

TEST (BiquadCascade, ConstructedDefaults)
{
    Cascade<4> c;
    // Both sizes fit 2 (N + 1): 10 for four sections and 18 for eight.
    EXPECT_EQ (c.history.size(), 10u);
    EXPECT_EQ (Cascade<8>().history.size(), 18u);
    for (const auto& s : c.sections)
    {
        EXPECT_EQ (s.type, Bell);
        EXPECT_EQ (s.freqHz, 1000.0f);
        EXPECT_EQ (s.gainDb, 0.0f);
        EXPECT_EQ (s.q, 0.707f);
    }
    EXPECT_EQ (c.coefficients.gain, 1.0);
}

TEST (BiquadCascade, NeverUpdatedAndIdentitySectionsPassInputExactly)
{
    Cascade<4> fresh;
    auto off = std::make_unique<Cascade<4>>();
    // None of these numbers selects a filter. Each slot still gets 6 dB and Q 2, so a section
    // designed by mistake would change the output.
    const int types[] = { 8, 42, -1, 9 };
    for (std::size_t k = 0; k < 4; ++k)
        off->sections[k] = { types[k], 300.0f, 6.0f, 2.0f };
    off->prepare (48000);
    for (int n = 0; n < 200; ++n)
    {
        const Stereo<float> x { std::sin (0.37f * static_cast<float> (n)), 0.5f - 0.01f * static_cast<float> (n) };
        const auto a = fresh.process (x);
        const auto b = off->process (x);
        // Equality is exact, not approximate: an identity section must add no rounding of its own.
        // The two channels carry different signals, so swapped channels would fail too.
        EXPECT_EQ (a.left, x.left);
        EXPECT_EQ (a.right, x.right);
        EXPECT_EQ (b.left, x.left);
        EXPECT_EQ (b.right, x.right);
    }
}

TEST (BiquadCascade, QuarterRateLowpassAndHighpassCoefficients)
{
    // cos w0 = 0, alpha = 1 / (2 q): ff = (+-2, 1), fb1 = 0, fb2 = -(1 - alpha) / (1 + alpha),
    // g = (1/2) / (1 + alpha).
    const double alpha = 1.0 / (2.0 * static_cast<double> (0.707f));
    for (const int type : { Lowpass, Highpass })
    {
        // The coefficients come from a static function, so no cascade or history is involved.
        // 12000 Hz is a quarter of 48000 Hz, which makes w0 = pi / 2.
        const auto c = Cascade<1>::computeCoefficients ({ CascadeSection { type, 12000.0f, 0.0f, 0.707f } }, 48000.0f);
        // The numerator is stored divided by b0, which moves into the common gain. At this
        // frequency b0 is 1/2 and b1 is 1 for the low-pass and -1 for the high-pass, giving 2 and
        // -2.
        EXPECT_NEAR (c.stages[0].ff1, type == Lowpass ? 2.0 : -2.0, 1e-12);
        EXPECT_NEAR (c.stages[0].ff2, 1.0, 1e-12);
        EXPECT_NEAR (c.stages[0].fb1, 0.0, 1e-12);
        EXPECT_NEAR (c.stages[0].fb2, -(1.0 - alpha) / (1.0 + alpha), 1e-12);
        // The literals guard against a slip in the formula above: alpha is 0.70721, so fb2 =
        // -0.29279 / 1.70721 = -0.17150.
        EXPECT_NEAR (c.stages[0].fb2, -0.171500, 2e-6);
        EXPECT_NEAR (c.gain, 0.5 / (1.0 + alpha), 1e-12);
        EXPECT_NEAR (c.gain, 0.292875, 2e-6);
    }
}

TEST (BiquadCascade, ZeroDbBellsAreTransparent)
{
    // The empty list gives four default sections, which are bells at 1000 Hz and 0 dB. They are
    // designed and run as filters, unlike sections that are off.
    auto c = prepared<4> ({}, 48000);
    for (const auto& st : c->coefficients.stages)
    {
        // At 0 dB the numerator equals the denominator. The feedback terms are stored negated, to
        // be added, so each cancels the feed-forward term of opposite sign.
        EXPECT_NEAR (st.ff1, -st.fb1, 1e-15);
        EXPECT_NEAR (st.ff2, -st.fb2, 1e-15);
    }
    EXPECT_NEAR (c->coefficients.gain, 1.0, 1e-15);
    for (int n = 0; n < 2000; ++n)
    {
        // The single click at frame 7 excites the whole spectrum, where the sine alone would test
        // one frequency.
        const float x = std::sin (0.123f * static_cast<float> (n)) + (n == 7 ? 1.0f : 0.0f);
        const auto y = c->process ({ x, -x });
        ASSERT_NEAR (y.left, x, 1e-6f) << n;
        ASSERT_NEAR (y.right, -x, 1e-6f) << n;
    }
}

TEST (BiquadCascade, MagnitudeIsTheProductOfTheSections)
{
    const std::array<CascadeSection, 4> mixed { {
        { Bell, 500.0f, 9.0f, 1.4f },
        { Highpass, 80.0f, 0.9f, 0.9f },
        { LowShelf, 2000.0f, -6.0f, 0.707f },
        { Notch, 7000.0f, 0.0f, 4.0f },
    } };
    for (const double f : { 40.0, 80.0, 250.0, 500.0, 1500.0, 6000.0, 7000.0, 12000.0 })
    {
        // A new cascade for each frequency, so that no ringing from the previous sine enters the
        // fit.
        auto c = prepared (mixed, 48000);
        const double expected = static_cast<double> (cascadeGain (mixed, 48000, f));
        // Settling is taken for the worst pairing of lowest frequency and highest Q, whatever f
        // is: 40 x 4 x 48000 / (2 pi x 80) + 256 is 15534 samples. The absolute 1e-7 is needed at
        // 7000 Hz, where the notch makes the expected gain practically zero and a relative bound
        // would vanish.
        EXPECT_NEAR (measureGain (*c, 48000, f, settleSamples (80, 4.0, 48000)), expected, 1e-5 * expected + 1e-7) << f;
    }

    // Fourth-order Butterworth high-pass as two sections: at the corner each section's gain
    // is its Q, so the cascade gives 0.5411961 x 1.306563 = 1/sqrt 2.
    const std::array<CascadeSection, 2> butterworth { { { Highpass, 1000.0f, 0.0f, 0.5411961f }, { Highpass, 1000.0f, 0.0f, 1.306563f } } };
    auto b = prepared (butterworth, 48000);
    EXPECT_NEAR (measureGain (*b, 48000, 1000, settleSamples (1000, 1.31, 48000)), 0.5411961 * 1.306563, 1e-5);
}

TEST (BiquadCascade, OnDesignAndStableAtEveryRate)
{
    // High-pass and low-pass pairs at 20 Hz, 1 kHz and 20 kHz (held at 0.49 fs where above),
    // every base rate at 1, 2, 4 and 8 times.
    for (const double base : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const int factor : { 1, 2, 4, 8 })
        {
            // The highest rate is 192000 x 8 = 1536000 Hz. It is a whole number below 2^24, so the
            // later cast to float is exact.
            const double fs = base * factor;
            for (const float fc : { 20.0f, 1000.0f, 20000.0f })
            {
                const std::array<CascadeSection, 4> sections { {
                    { Highpass, fc, 0.0f, 0.5411961f },
                    { Highpass, fc, 0.0f, 1.306563f },
                    { Lowpass, fc, 0.0f, 0.5411961f },
                    { Lowpass, fc, 0.0f, 1.306563f },
                } };
                const double corner = std::min<double> (fc, 0.49 * fs);
                for (const double f : { corner * 0.5, corner, corner * 1.5 })
                {
                    // At 8 kHz with fc = 20 kHz the corner is 3920 Hz, which equals the limit, so
                    // the corner and 1.5 times it are skipped and 1960 Hz alone is measured.
                    if (f >= 0.49 * fs)
                        continue;
                    auto c = prepared (sections, static_cast<float> (fs));
                    const double expected = static_cast<double> (cascadeGain (sections, static_cast<Real> (fs), f));
                    // The slower of the probe and the corner sets the settling time, since a probe
                    // below the corner also needs enough samples.
                    EXPECT_NEAR (measureGain (*c, fs, f, settleSamples (std::min (f, corner), 1.31, fs)), expected, 2e-5 * expected + 5e-8)
                        << fs << " " << fc << " " << f;
                    // Entry 9 is the last of the ten that a four-section history holds.
                    EXPECT_TRUE (std::isfinite (c->history[9].left));
                }
            }
        }
}

TEST (BiquadCascade, DesignChangesWaitForUpdateAndKeepTheHistory)
{
    const std::array<CascadeSection, 2> lowpass { { { Lowpass, 500.0f, 0.0f, 0.707f }, { Off, 0, 0, 0.707f } } };
    auto a = prepared (lowpass, 48000);
    auto b = prepared (lowpass, 48000);
    for (int n = 0; n < 100; ++n)
    {
        a->process ({ 1.0f, 1.0f });
        b->process ({ 1.0f, 1.0f });
    }
    // Edited without a call to update, so a must go on matching the untouched b bit for bit.
    a->sections[0].type = Highpass;
    a->sections[0].freqHz = 5000;
    for (int n = 0; n < 50; ++n)
    {
        const auto ya = a->process ({ 1.0f, 1.0f });
        const auto yb = b->process ({ 1.0f, 1.0f });
        EXPECT_EQ (ya.left, yb.left);
    }

    // prepare at a new rate redesigns but keeps the history: silence in, the ring-down out.
    auto c = prepared (lowpass, 48000);
    for (int n = 0; n < 100; ++n)
        c->process ({ 1.0f, 1.0f });
    // Cleared history would turn the zero input below into exactly zero output, so a result above
    // 0.1 shows that the charge built up over 100 frames survived.
    c->prepare (96000);
    EXPECT_GT (c->process ({ 0.0f, 0.0f }).left, 0.1f);

    // update keeps it too.
    c->sections[0].freqHz = 1000;
    c->update();
    EXPECT_GT (c->process ({ 0.0f, 0.0f }).left, 0.1f);
}

TEST (BiquadCascade, VanishingB0StaysFiniteAndOnDesign)
{
    // All-pass with Q 0.5 at a quarter of the rate: alpha = 1, b0 = 0, and the section is a
    // delay of two samples, H = z^-2.
    auto c = prepared<1> ({ CascadeSection { Allpass, 12000.0f, 0.0f, 0.5f } }, 48000);
    for (int n = 0; n < 64; ++n)
    {
        // The channels get their impulses one frame apart, so the echoes at frames 2 and 3 also
        // show that the channels stay separate.
        const auto y = c->process ({ n == 0 ? 1.0f : 0.0f, n == 1 ? 1.0f : 0.0f });
        ASSERT_TRUE (std::isfinite (y.left) && std::isfinite (y.right));
        EXPECT_NEAR (y.left, n == 2 ? 1.0f : 0.0f, 1e-9f) << n;
        EXPECT_NEAR (y.right, n == 3 ? 1.0f : 0.0f, 1e-9f) << n;
    }
    // A finite output does not prove finite memory, so the stored frames are checked as well.
    for (const auto& s : c->history)
        EXPECT_TRUE (std::isfinite (s.left) && std::isfinite (s.right));
}

TEST (BiquadCascade, SectionsOffAreLeftOutBitIdentically)
{
    // One idle slot sits between working sections and one at the end, under two different type
    // numbers. Running them as unity filters could change the last bits, which the exact
    // comparison below would catch.
    auto withOff = prepared<4> ({ { { Bell, 500.0f, 9.0f, 1.4f }, { Off, 300.0f, 6.0f, 2.0f }, { Highpass, 80.0f, 0.0f, 0.9f }, { 42, 0, 0, 0.707f } } },
                                48000);
    auto without = prepared<2> ({ { { Bell, 500.0f, 9.0f, 1.4f }, { Highpass, 80.0f, 0.0f, 0.9f } } }, 48000);
    for (int n = 0; n < 4000; ++n)
    {
        const Stereo<float> x { std::sin (0.37f * static_cast<float> (n)) + (n % 101 == 0 ? 0.8f : 0.0f), 0.5f * std::cos (0.011f * static_cast<float> (n)) };
        const auto a = withOff->process (x);
        const auto b = without->process (x);
        ASSERT_EQ (a.left, b.left) << n;
        ASSERT_EQ (a.right, b.right) << n;
    }
}

// processBlock computes process's sums: the same output within float rounding over blocks of
// any length, through design changes between blocks that lengthen and shorten the chain and
// carry the history over.
TEST (BiquadCascade, BlockPathMatchesFramePathThroughDesignChanges)
{
    using Design = std::array<CascadeSection, 4>;
    // The designs have 4, 3, 0, 1 and 3 working sections in turn, so the chain shrinks to nothing
    // and grows again while its history is live.
    const std::array<Design, 5> designs { {
        { { { Highpass, 30.0f, 0.0f, 0.54f }, { Highpass, 30.0f, 0.0f, 1.31f }, { Lowpass, 18000.0f, 0.0f, 0.54f }, { Lowpass, 18000.0f, 0.0f, 1.31f } } },
        { { { Highpass, 400.0f, 0.0f, 0.9f }, { Off, 0, 0, 0.707f }, { Lowpass, 2000.0f, 0.0f, 1.2f }, { Bell, 1000.0f, 6.0f, 2.0f } } },
        { { { Off, 0, 0, 0.707f }, { Off, 0, 0, 0.707f }, { Off, 0, 0, 0.707f }, { Off, 0, 0, 0.707f } } },
        { { { Off, 0, 0, 0.707f }, { Off, 0, 0, 0.707f }, { Lowpass, 5000.0f, 0.0f, 0.707f }, { Off, 0, 0, 0.707f } } },
        { { { Highpass, 120.0f, 0.0f, 0.3f }, { Bell, 300.0f, -9.0f, 1.4f }, { LowShelf, 80.0f, 4.0f, 0.707f }, { Off, 0, 0, 0.707f } } },
    } };
    for (const float fs : { 48000.0f, 192000.0f })
    {
        auto frames = prepared (designs[0], fs);
        auto blocks = prepared (designs[0], fs);
        std::vector<float> left (6000), right (6000);
        for (std::size_t n = 0; n < left.size(); ++n)
        {
            const float t = static_cast<float> (n);
            left[n] = 0.5f * std::sin (0.37f * t) + (n % 101 == 0 ? 0.8f : 0.0f);
            right[n] = 0.5f * std::cos (0.011f * t) - (n % 57 == 0 ? 0.6f : 0.0f);
        }
        // processBlock overwrites its buffers, so the frame path needs its own copy of the input.
        const std::vector<float> inLeft = left, inRight = right;
        // The zero checks that an empty block changes nothing; start then stands still, but b
        // advances and the loop goes on.
        const int lengths[] = { 1, 7, 512, 0, 33, 64, 200 };
        std::size_t start = 0;
        for (int b = 0; start < left.size(); ++b)
        {
            if (b % 3 == 2)
            {
                // Block 2 brings in design 1, block 5 design 2, and block 14 returns to design 0.
                // Both cascades are updated at the same frame, before the block is processed.
                const auto& d = designs[static_cast<std::size_t> (b / 3 + 1) % designs.size()];
                frames->sections = d;
                frames->update();
                blocks->sections = d;
                blocks->update();
            }
            // Seven lengths add up to 817, so the last block, number 51, is cut from 512 to the
            // 273 samples that remain.
            const auto n = std::min (left.size() - start, static_cast<std::size_t> (lengths[b % 7]));
            blocks->processBlock (left.data() + start, right.data() + start, static_cast<int> (n));
            for (std::size_t k = start; k < start + n; ++k)
            {
                const auto y = frames->process ({ inLeft[k], inRight[k] });
                // The relative bound is about eight float epsilons. The tiny absolute term keeps
                // the tolerance above zero when the output is exactly zero.
                ASSERT_NEAR (left[k], y.left, 1e-6f * std::abs (y.left) + 1e-30f) << fs << " " << k;
                ASSERT_NEAR (right[k], y.right, 1e-6f * std::abs (y.right) + 1e-30f) << fs << " " << k;
            }
            start += n;
        }
    }
}
