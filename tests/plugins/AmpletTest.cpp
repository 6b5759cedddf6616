#include "plugins/Amplet/Amplet.h"
#include "support/ParameterTable.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace OrvoTest;

namespace
{
Signal tone (size_t frames, float amplitude)
{
    Signal s { std::vector<float> (frames), std::vector<float> (frames) };
    for (size_t i = 0; i < frames; ++i)
    {
        s.left[i] = amplitude * static_cast<float> (std::sin (2.0 * M_PI * 1000.0 * static_cast<double> (i) / 48000.0));
        s.right[i] = -0.5f * s.left[i];
    }
    return s;
}
}

TEST (Amplet, DeclaresOneGainKnobAndTwoPeakMeters)
{
    ProcessorHarness<Amplet> h;
    auto& p = h.plugin();
    expectParameterTable (*h.processor, rows ({ { knob ("Gain", " dB", -24, 24, 0, &p.gainDb) }, frameworkRows() }));
    const MeterRow meters[] = { { "IN", false, false, false }, { "OUT", false, true, false } };
    expectMeters (p.meters, meters);
    EXPECT_EQ (p.uiSpec.foregroundColour, 0xff000000u);
    EXPECT_EQ (p.uiSpec.backgroundColour, 0xffffffffu);
    EXPECT_EQ (p.uiSpec.meterSegments, 8);
}

TEST (Amplet, GainIsTenToTheDbOverTwenty)
{
    struct Case
    {
        float db;
        double factor;
    };
    for (const auto c : { Case { 0.0f, 1.0 }, Case { -24.0f, 0.0630957344 }, Case { 24.0f, 15.8489319 }, Case { 6.0f, 1.99526231 } })
    {
        ProcessorHarness<Amplet> h;
        h.prepare();
        h.set ("Gain", c.db);
        const auto in = tone (2048, 0.5f);
        const auto out = h.run (in);
        EXPECT_NEAR (h.plugin().linearGain, c.factor, c.factor * 1e-6) << c.db;
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            ASSERT_NEAR (out.left[i], in.left[i] * c.factor, 1e-6 * c.factor) << c.db;
            ASSERT_NEAR (out.right[i], in.right[i] * c.factor, 1e-6 * c.factor) << c.db;
        }
        if (c.db == 0.0f)
        {
            EXPECT_EQ (h.plugin().linearGain, 1.0f);
            EXPECT_EQ (out.left, in.left);
        }
    }
}

TEST (Amplet, MetersSeeThePeakBeforeAndAfterTheGain)
{
    ProcessorHarness<Amplet> h;
    h.prepare();
    h.set ("Gain", 6.0f);
    h.run (tone (480, 0.5f));
    const auto in = h.plugin().meterValues[0].load();
    const auto out = h.plugin().meterValues[1].load();
    // Magnitudes are compared because a stored peak may be negative. The left channel dominates
    // with 0.5, the right reaching only 0.25.
    EXPECT_NEAR (std::max (std::abs (in.left), std::abs (in.right)), 0.5f, 1e-6f);
    EXPECT_NEAR (std::max (std::abs (out.left), std::abs (out.right)), 0.5f * 1.99526231f, 1e-5f);
    EXPECT_EQ (h.plugin().inputRms.left.total.load(), 0.0f) << "no RMS flag, no RMS feed";
}

// With oversampling off the processor hands Amplet whole blocks: the output and the meter
// slots are those of its frame-by-frame process.
TEST (Amplet, BlocksGiveWhatFrameByFrameProcessGives)
{
    const auto in = tone (1500, 0.8f);
    ProcessorHarness<Amplet> h;
    h.prepare();
    h.set ("Gain", -7.5f);
    const auto out = h.run (in, nullptr, 333);

    Amplet reference;
    reference.gainDb = -7.5f;
    reference.prepare (48000.0f);
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        const auto y = reference.process ({ in.left[i], in.right[i] });
        ASSERT_EQ (out.left[i], y.left) << i;
        ASSERT_EQ (out.right[i], y.right) << i;
    }
    reference.publishMeters();
    for (size_t slot : { 0u, 1u })
    {
        EXPECT_EQ (h.plugin().meterValues[slot].load().left, reference.meterValues[slot].load().left) << slot;
        EXPECT_EQ (h.plugin().meterValues[slot].load().right, reference.meterValues[slot].load().right) << slot;
    }
}

TEST (Amplet, GainDoesNotDependOnTheOversamplingRate)
{
    // Choice 0 turns oversampling off and is left out, as the 22-frame latency below applies only
    // with it on.
    for (const float choice : { 1.0f, 2.0f, 3.0f })
    {
        ProcessorHarness<Amplet> h;
        h.prepare();
        h.set ("Gain", -6.0f);
        h.set ("Oversampling", choice);
        const auto out = h.run (constant (4096, 0.25f, -0.25f));
        // Past the oversampler's 22-frame delay and ring fill, a constant settles at its level.
        EXPECT_NEAR (out.left.back(), 0.25 * 0.501187234, 1e-4) << choice;
        EXPECT_NEAR (out.right.back(), -0.25 * 0.501187234, 1e-4) << choice;
        EXPECT_EQ (h.processor->getLatencySamples(), 22);
    }
}

// At 0 dB a 1 kHz sine keeps its level at every host rate in every oversampling mode: the
// images of the interpolation must not pass the filter and fold back onto the tone. From
// base rates of about 540 kHz at 2x (270 kHz at 4x) the 22-kHz pass band is less than two
// bins of the design wide.
TEST (Amplet, UnityGainAtEveryRateAndOversampling)
{
    for (const double fs : { 8000.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 500000.0,
                             550000.0, 768000.0, 1000000.0 })
        for (const float choice : { 0.0f, 1.0f, 2.0f, 3.0f })
        {
            SCOPED_TRACE (testing::Message() << "choice " << choice << " at " << fs);
            ProcessorHarness<Amplet> h;
            h.prepare (fs);
            h.set ("Oversampling", choice);
            // 100 whole periods, read after the 22-frame delay and the rings' 192-frame fill.
            const size_t from = 1000, count = static_cast<size_t> (fs / 10.0);
            const auto x = sine (from + count, 0.5f, 1000.0, fs);
            const auto out = h.run ({ x, x });
            EXPECT_NEAR (db (amplitudeAt (out.left, from, count, 1000.0, fs) / 0.5), 0.0, 0.1);
            EXPECT_EQ (h.processor->getLatencySamples(), choice == 0.0f ? -1 : 22);
        }
}
