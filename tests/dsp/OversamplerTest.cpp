#include "framework/Oversampler.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using Orvo::Stereo;

namespace
{

struct Identity final : Orvo::ComponentBase<Stereo<float>>
{
    int calls = 0;
    Stereo<float> process (const Stereo<float>& x) override
    {
        ++calls;
        return x;
    }
    void prepare (float rate) override { sampleRate = rate; }
};

// A stateful, mildly nonlinear plug-in: the order of its calls shows in its output.
struct Smear final : Orvo::ComponentBase<Stereo<float>>
{
    Stereo<float> state {};
    Stereo<float> process (const Stereo<float>& x) override
    {
        state.left = 0.7f * state.left + 0.3f * x.left;
        state.right = 0.5f * state.right - 0.4f * x.right;
        return { x.left - 0.2f * state.left * state.left, 0.8f * x.right + state.right };
    }
    void prepare (float rate) override { sampleRate = rate; }
};

template <typename P>
struct Rig
{
    std::unique_ptr<P> plugin = std::make_unique<P>();
    std::unique_ptr<Orvo::Oversampler<P>> os = std::make_unique<Orvo::Oversampler<P>> (plugin.get());

    void prepare (int mode, float rate)
    {
        os->mode = mode;
        os->prepare (rate);
        plugin->prepare (os->processingRate);
    }
};

struct Mode
{
    int mode;
    std::uint64_t factor;
};
constexpr Mode onModes[] = { { 2, 2 }, { 3, 4 }, { 4, 8 } };
constexpr float rates[] = { 8000.0f, 44100.0f, 48000.0f, 96000.0f };

// The Part's sums as written, straight from the taps: an independent slow reference.
template <typename P>
struct ReferenceOversampler
{
    P plugin;
    std::vector<float> taps;
    std::uint64_t f, t, n;
    std::array<Stereo<float>, 384> in {}, out {};
    std::uint64_t inPos = 0, outPos = 0;

    ReferenceOversampler (const std::array<float, 192>& designed, std::uint64_t factor)
        : taps (designed.begin(), designed.end()),
          f (factor),
          t (24),
          n (factor * 24)
    {
    }

    Stereo<float> run (const Stereo<float>& x)
    {
        in[inPos] = in[inPos + 192] = x;
        inPos = (inPos + 1) % 192;
        for (std::uint64_t p = 0; p < f; ++p)
        {
            Stereo<float> y {};
            for (std::uint64_t m = 0; m < t; ++m)
                y = y + taps[f * m + p] * in[inPos + 192 - m];
            const auto z = plugin.process (y * f);
            out[outPos] = out[outPos + 192] = z;
            outPos = (outPos + 1) % 192;
        }
        Stereo<float> r {};
        for (std::uint64_t i = 0; i < n; ++i)
            r = r + taps[i] * out[outPos - n + 192 + i];
        return r;
    }
};

} // namespace

TEST (Oversampler, ConstructionValues)
{
    Rig<Identity> rig;
    const auto& os = *rig.os;
    EXPECT_EQ (os.plugin, rig.plugin.get());
    EXPECT_EQ (os.inputPos, 0u);
    EXPECT_EQ (os.outputPos, 0u);
    EXPECT_FALSE (os.bypass);
    EXPECT_EQ (os.factor, 1u);
    EXPECT_EQ (os.tapsPerPhase, 12u);
    EXPECT_EQ (os.totalTaps, 12u);
    EXPECT_EQ (os.processingRate, 48000.0f);
    EXPECT_EQ (os.mode, 1);
    EXPECT_EQ (os.baseRate, 1.0f);
    for (std::size_t k = 0; k < 384; ++k)
    {
        EXPECT_EQ (os.inputRing[k].left, 0.0f);
        EXPECT_EQ (os.outputRing[k].right, 0.0f);
    }
    for (auto t : os.taps)
        EXPECT_EQ (t, 0.0f);

    // Unprepared, the sums run with F = 1 over zero taps: silence, one plug-in call a frame.
    for (int i = 0; i < 300; ++i)
    {
        const auto y = rig.os->run ({ 1.0f, -1.0f });
        EXPECT_EQ (y.left, 0.0f);
        EXPECT_EQ (y.right, 0.0f);
    }
    EXPECT_EQ (rig.plugin->calls, 300);
}

TEST (Oversampler, PrepareSetsModeAndDesign)
{
    struct Case
    {
        int mode;
        std::uint64_t f, t;
        bool bypass;
    };
    for (const auto c : { Case { 2, 2, 24, false }, Case { 3, 4, 24, false }, Case { 4, 8, 24, false },
                          Case { 1, 1, 1, true }, Case { 0, 1, 1, true }, Case { 5, 1, 1, true }, Case { -3, 1, 1, true } })
        for (const auto rate : { 44100.0f, 48000.0f, 96000.0f })
        {
            SCOPED_TRACE (testing::Message() << "mode " << c.mode << " at " << rate);
            Rig<Identity> rig;
            rig.prepare (4, 48000.0f); // leave a full design and a used ring behind
            for (int i = 0; i < 50; ++i)
                rig.os->run ({ 0.5f, 0.25f });
            rig.prepare (c.mode, rate);

            const auto& os = *rig.os;
            EXPECT_EQ (os.baseRate, rate);
            EXPECT_EQ (os.factor, c.f);
            EXPECT_EQ (os.tapsPerPhase, c.t);
            EXPECT_EQ (os.totalTaps, c.f * c.t);
            EXPECT_EQ (os.bypass, c.bypass);
            EXPECT_EQ (os.processingRate, static_cast<float> (c.f) * rate);
            EXPECT_EQ (os.inputPos, 0u);
            EXPECT_EQ (os.outputPos, 0u);
            for (std::size_t k = 0; k < 384; ++k)
            {
                EXPECT_EQ (os.inputRing[k].left, 0.0f);
                EXPECT_EQ (os.inputRing[k].right, 0.0f);
                EXPECT_EQ (os.outputRing[k].left, 0.0f);
                EXPECT_EQ (os.outputRing[k].right, 0.0f);
            }

            const auto n = c.bypass ? 0 : c.f * c.t;
            const auto design = Orvo::designOversamplingFir (22000.0f, n, static_cast<float> (c.f) * rate);
            for (std::size_t j = 0; j < 192; ++j)
                EXPECT_EQ (os.taps[j], j < n ? design[j] : 0.0f) << j;
        }
}

TEST (Oversampler, ImpulseArrivesAfterTwentyTwoFrames)
{
    // Interpolation of an impulse at frame 0 gives processing-rate samples z[q] = F h[q + F]
    // for q >= 0; the decimation's output at frame b is sum_n h[n] z[F (b + 1) - N + n], so
    // out[b] = F sum_n h[n] h[n + F (b + 2 - T)] over the terms with q >= 0: the taps'
    // autocorrelation, centred at b = T - 2.
    for (const auto m : onModes)
        for (const auto rate : rates)
        {
            SCOPED_TRACE (testing::Message() << m.factor << "x at " << rate);
            Rig<Identity> rig;
            rig.prepare (m.mode, rate);
            const auto& h = rig.os->taps;
            const auto f = static_cast<long> (m.factor);
            const long n = 24 * f;

            std::vector<Stereo<float>> out;
            for (int b = 0; b < 120; ++b)
                out.push_back (rig.os->run (b == 0 ? Stereo<float> { 1.0f, -0.5f } : Stereo<float> {}));
            EXPECT_EQ (rig.plugin->calls, 120 * f);

            std::size_t peak = 0;
            for (std::size_t b = 0; b < out.size(); ++b)
            {
                double want = 0.0;
                for (long i = 0; i < n; ++i)
                    if (const auto j = i + f * (static_cast<long> (b) + 2 - 24); j >= f && j < n)
                        want += static_cast<double> (h[static_cast<std::size_t> (i)]) * h[static_cast<std::size_t> (j)];
                want *= static_cast<double> (f);
                EXPECT_NEAR (out[b].left, want, 1e-6) << b;
                EXPECT_NEAR (out[b].right, -0.5 * want, 1e-6) << b;
                if (std::abs (out[b].left) > std::abs (out[peak].left))
                    peak = b;
            }
            EXPECT_EQ (peak, 22u);
        }
}

TEST (Oversampler, ConstantSettlesAtItsLevel)
{
    // With constant input every interpolated phase p is F S_p (S_p = sum_m h[F m + p]), and
    // the decimation weighs phase p with S_p again: the level is F sum_p S_p^2, about 1.
    for (const auto m : onModes)
        for (const auto rate : rates)
        {
            SCOPED_TRACE (testing::Message() << m.factor << "x at " << rate);
            Rig<Identity> rig;
            rig.prepare (m.mode, rate);
            double level = 0.0;
            for (std::uint64_t p = 0; p < m.factor; ++p)
            {
                double s = 0.0;
                for (std::uint64_t k = 0; k < 24; ++k)
                    s += rig.os->taps[m.factor * k + p];
                level += s * s;
            }
            level *= static_cast<double> (m.factor);
            EXPECT_NEAR (level, 1.0, 2e-4);

            for (int b = 0; b < 600; ++b)
            {
                const auto y = rig.os->run ({ 1.0f, -0.25f });
                // The oldest input slot (m = 0) fills at frame 191; the outputs made before
                // that leave the decimation window T frames later.
                if (b >= 191 + 24)
                {
                    EXPECT_NEAR (y.left, level, 1e-6) << b;
                    EXPECT_NEAR (y.right, -0.25 * level, 1e-6) << b;
                }
            }
        }
}

TEST (Oversampler, MatchesStraightforwardSums)
{
    // The fast layout against the sums as written, with a stateful plug-in on random input:
    // each output is two sums of at most 192 products of magnitude below 1.5, so their float
    // rounding stays below 2 * 192 * 2^-24 * 1.5, about 3.5e-5.
    for (const auto m : onModes)
        for (const auto rate : { 44100.0f, 96000.0f })
        {
            SCOPED_TRACE (testing::Message() << m.factor << "x at " << rate);
            Rig<Smear> rig;
            rig.prepare (m.mode, rate);
            ReferenceOversampler<Smear> ref (rig.os->taps, m.factor);

            std::mt19937 gen (static_cast<unsigned> (m.factor));
            std::uniform_real_distribution<float> u (-1.0f, 1.0f);
            double worst = 0.0;
            for (int b = 0; b < 3000; ++b)
            {
                const Stereo<float> x { u (gen), u (gen) };
                const auto got = rig.os->run (x);
                const auto want = ref.run (x);
                worst = std::max ({ worst, static_cast<double> (std::abs (got.left - want.left)),
                                    static_cast<double> (std::abs (got.right - want.right)) });
            }
            EXPECT_LT (worst, 3.5e-5);
        }
}

TEST (Oversampler, ModeSwitchRestartsFromSilence)
{
    Rig<Identity> rig;
    rig.prepare (2, 48000.0f);
    std::mt19937 gen (7);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int b = 0; b < 500; ++b)
        rig.os->run ({ u (gen), u (gen) });

    // Nothing of the 2x signal survives into 4x or 8x: silence in, exact silence out.
    rig.prepare (4, 48000.0f);
    for (int b = 0; b < 300; ++b)
    {
        const auto y = rig.os->run ({});
        ASSERT_EQ (y.left, 0.0f) << b;
        ASSERT_EQ (y.right, 0.0f) << b;
    }

    // And a signal after the switch comes out as from a fresh oversampler.
    for (int b = 0; b < 500; ++b)
        rig.os->run ({ u (gen), u (gen) });
    rig.prepare (3, 48000.0f);
    Rig<Identity> fresh;
    fresh.prepare (3, 48000.0f);
    for (int b = 0; b < 300; ++b)
    {
        const Stereo<float> x { u (gen), u (gen) };
        const auto a = rig.os->run (x);
        const auto want = fresh.os->run (x);
        ASSERT_EQ (a.left, want.left) << b;
        ASSERT_EQ (a.right, want.right) << b;
    }
}

TEST (Oversampler, NoImagePassesAtAnyRate)
{
    // A tone at f = fs/8 or 3 fs/8 interpolated carries images at k fs +- f; the nearest, at
    // fs - f, lies 1.75 or 1.25 times the base Nyquist frequency up. The plug-in records what
    // it is given and answers on the right with a tone of its own at fs - f, which the
    // decimation would fold onto f. Both must stay below -50 dB of the tone, also where the
    // base Nyquist frequency is below 22 kHz and at the 1 Hz placeholder rate.
    struct Recorder final : Orvo::ComponentBase<Stereo<float>>
    {
        std::vector<float> seen;
        double phase = 0.0, step = 0.0;
        Stereo<float> process (const Stereo<float>& x) override
        {
            seen.push_back (x.left);
            phase += step;
            return { x.left, static_cast<float> (std::sin (phase)) };
        }
        void prepare (float rate) override { sampleRate = rate; }
    };

    const double pi = std::numbers::pi;
    for (const auto m : onModes)
        for (const double fs : { 1.0, 8000.0, 16000.0, 22050.0, 44100.0, 48000.0 })
            for (const double eighths : { 1.0, 3.0 })
            {
                const auto f = eighths * fs / 8.0, image = fs - f;
                const auto os = static_cast<double> (m.factor) * fs;
                SCOPED_TRACE (testing::Message() << m.factor << "x at " << fs << ", tone at " << f);
                Rig<Recorder> rig;
                rig.prepare (m.mode, static_cast<float> (fs));
                rig.plugin->step = 2.0 * pi * image / os;
                constexpr std::size_t frames = 1200, from = 400, count = 800; // whole periods
                rig.plugin->seen.reserve (frames * m.factor);

                std::vector<float> right;
                for (const auto x : OrvoTest::sine (frames, 1.0f, f, fs))
                    right.push_back (rig.os->run ({ x, 0.0f }).right);

                const auto& seen = rig.plugin->seen;
                const auto at = from * m.factor, span = count * m.factor;
                EXPECT_NEAR (OrvoTest::amplitudeAt (seen, at, span, f, os), 1.0, 0.02);
                EXPECT_LT (OrvoTest::db (OrvoTest::amplitudeAt (seen, at, span, image, os)), -50.0);
                EXPECT_LT (OrvoTest::db (OrvoTest::amplitudeAt (right, from, count, f, fs)), -50.0);
            }
}
