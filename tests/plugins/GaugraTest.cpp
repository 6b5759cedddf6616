#include "plugins/Gaugra/Gaugra.h"
#include "editor/Meters.h"
#include "support/ParameterTable.h"
#include "support/PluginFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/StereoSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace OrvoTest;

namespace
{
constexpr double pi = 3.141592653589793;

using Harness = ProcessorHarness<Gaugra>;

std::unique_ptr<Harness> makeHarness (double rate = 48000.0) { return preparedHarness<Gaugra> (rate); }

Orvo::Stereo<float> takeSlot (Gaugra& p, size_t index)
{
    const auto v = p.meterValues[index].load();
    p.meterValues[index] = Orvo::Stereo<float> { 0.0f, 0.0f };
    return v;
}

// Runs the signal in host blocks aligned to the sensor's blocks of `length` samples, one
// block of the host per reading: readings[k] is the "RMS" meter's value after k completed
// blocks (the sensor's blocks complete on frames length, 2 length, ... counted from its
// last clear). Whole blocks of the signal must follow its first length - 1 frames.
std::vector<Orvo::Stereo<float>> blockReadings (Harness& h, const Signal& in, size_t length = 48)
{
    std::vector<Orvo::Stereo<float>> readings;
    takeSlot (h.plugin(), 1);
    size_t at = 0;
    for (size_t n = length - 1; at + n <= in.left.size(); at += n, n = length)
    {
        h.run (slice (in, at, n), nullptr, static_cast<int> (n));
        readings.push_back (takeSlot (h.plugin(), 1));
    }
    return readings;
}

Signal sine (size_t frames, double hz, float left, float right, double rate = 48000.0)
{
    return { preciseSine (frames, left, hz, rate), preciseSine (frames, right, hz, rate) };
}

// A constant c read over a window of n blocks after k completed blocks: sqrt (2 c^2 min (k, n) / n).
float constantReading (float c, int k, int n)
{
    return static_cast<float> (std::fabs (c) * std::sqrt (2.0 * std::min (k, n) / n));
}
} // namespace

TEST (Gaugra, DeclaresItsKnobsMetersAndEditorConstants)
{
    Harness h;
    auto& p = h.plugin();
    EXPECT_EQ (h.processor->getName().toStdString(), "Gaugra");
    const std::vector<ParameterRow> own {
        knob ("Decay", " s", 0, 1, 0.1f, &p.decaySeconds),
        knob ("Hold", " s", 0, 10, 2, &p.holdSeconds),
        knob ("RMS_Time", " ms", 1, 1000, 10, &p.rmsTimeMs),
    };
    expectParameterTable (*h.processor, rows ({ own, frameworkRows() }));
    EXPECT_EQ (p.gridKnobs.size(), 3u);

    // The meters' release and hold are the base's until the knobs' times arrive with the first update.
    const MeterRow meters[] = { { "Peak", false, false, true, -50.0f }, { "RMS", false, true, false, -50.0f } };
    expectMeters (p.meters, meters);

    const Orvo::UiSpec defaults;
    EXPECT_EQ (p.uiSpec.meterSegments, 25);
    EXPECT_EQ (p.uiSpec.gridMaxColumns, 1);
    EXPECT_EQ (p.uiSpec.gridMaxRows, defaults.gridMaxRows);
    EXPECT_EQ (p.uiSpec.foregroundColour, defaults.foregroundColour);
    EXPECT_EQ (p.uiSpec.backgroundColour, defaults.backgroundColour);
    EXPECT_EQ (p.uiSpec.meterWidth, defaults.meterWidth);
    EXPECT_EQ (p.uiSpec.refreshRate, defaults.refreshRate);
    EXPECT_EQ (p.uiSpec.knobWidth, defaults.knobWidth);
    EXPECT_TRUE (p.uiSpec.showMeters && p.uiSpec.showTitleBar && p.uiSpec.showKnobRow);

    // The constructor runs no update: the sensor keeps its constructed window until prepare.
    for (const auto* half : { &p.rmsSensor.left, &p.rmsSensor.right })
    {
        EXPECT_EQ (half->nBlocks.load(), 1000);
        EXPECT_EQ (half->blockLength.load(), 48);
    }
    EXPECT_EQ (p.latencySamples, 0u);
    EXPECT_TRUE (p.specsApplied);
}

// The sensor runs at the processing rate: one block per millisecond of it.
TEST (Gaugra, PrepareSizesTheBlocksAtTheProcessingRateAndReportsTheLatency)
{
    struct Case
    {
        double rate;
        float oversampling; // "Oversampling" choice
        int blockLength;
        int latency;
    };
    const Case cases[] = {
        { 44100, 0, 44, -1 },
        { 48000, 0, 48, -1 },
        { 96000, 0, 96, -1 },
        { 192000, 0, 192, -1 },
        { 48000, 1, 96, 22 },
        { 48000, 2, 192, 22 },
        { 48000, 3, 384, 22 },
        { 192000, 3, 1536, 22 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, choice " << c.oversampling);
        auto h = makeHarness (c.rate);
        auto& p = h->plugin();
        if (c.oversampling != 0)
            h->set ("Oversampling", c.oversampling);
        h->run (constant (64, 0.0f, 0.0f));
        for (const auto* half : { &p.rmsSensor.left, &p.rmsSensor.right })
        {
            EXPECT_EQ (half->blockLength.load(), c.blockLength);
            EXPECT_EQ (half->nBlocks.load(), 10);
        }
        for (const auto& m : p.meters)
        {
            EXPECT_EQ (m.releaseSeconds, 0.1f);
            EXPECT_EQ (m.peakHoldSeconds, 2.0f);
        }
        EXPECT_TRUE (p.uiDirty.load());
        EXPECT_EQ (p.latencySamples, 0u);
        // With oversampling off the wrapper reports max (0, -1) = 0.
        EXPECT_EQ (h->processor->getLatencySamples(), c.latency);
    }
}

// A constant c on a window of 10 blocks: 0 for the first 47 frames, then sqrt (2 c^2 k / 10)
// after k blocks, c sqrt 2 from the tenth block on. The "Peak" meter sees the input; the
// processor feeds its input RMS sensor and not its output one.
TEST (Gaugra, ConstantRisesBlockByBlockToRootTwoTimesItsLevel)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    const float l = 0.5f, r = -0.25f;
    const auto readings = blockReadings (*h, constant (47 + 48 * 14, l, r));
    ASSERT_EQ (readings.size(), 15u);
    for (int k = 0; k < 15; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_NEAR (readings[static_cast<size_t> (k)].left, constantReading (l, k, 10), 1e-6f);
        EXPECT_NEAR (readings[static_cast<size_t> (k)].right, constantReading (r, k, 10), 1e-6f);
    }
    EXPECT_NEAR (readings.back().left, 0.70710678f, 1e-6f);

    const auto in = p.meterValues[0].load();
    EXPECT_EQ (in.left, l);
    EXPECT_EQ (in.right, r);
    EXPECT_GT (p.inputRms.left.total.load(), 0.0f);
    EXPECT_EQ (p.outputRms.left.total.load(), 0.0f);
}

// A sine of amplitude A reads A (its RMS times sqrt 2) once the window is full; windows of
// whole periods read it on every block. 1 kHz has one period per block, so it also rises
// as sqrt (k / n). "RMS Time" is truncated to whole blocks.
TEST (Gaugra, SineReadsItsAmplitudeOnceTheWindowIsFull)
{
    struct Case
    {
        double hz;
        float amplitude;
        float rmsTime;
        int blocks;
    };
    const Case cases[] = {
        { 1000, 1.0f, 10, 10 },
        { 1000, 0.5f, 1.9f, 1 },
        { 440, 0.3f, 100, 100 }, // 44 periods
        { 50, 0.8f, 20.5f, 20 }, // one period of 960 samples
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, " << c.rmsTime << " ms");
        auto h = makeHarness();
        auto& p = h->plugin();
        h->set ("RMS_Time", c.rmsTime);
        const int total = c.blocks + 30;
        const auto in = sine (static_cast<size_t> (47 + 48 * total), c.hz, c.amplitude, -0.5f * c.amplitude);
        const auto readings = blockReadings (*h, in);
        ASSERT_EQ (readings.size(), static_cast<size_t> (total + 1));
        EXPECT_EQ (p.rmsSensor.left.nBlocks.load(), c.blocks);
        EXPECT_EQ (p.rmsSensor.right.nBlocks.load(), c.blocks);
        EXPECT_EQ (readings[0].left, 0.0f);
        for (int k = c.blocks; k <= total; ++k)
        {
            ASSERT_NEAR (readings[static_cast<size_t> (k)].left, c.amplitude, 2e-6f * c.amplitude) << k;
            ASSERT_NEAR (readings[static_cast<size_t> (k)].right, 0.5f * c.amplitude, 2e-6f * c.amplitude) << k;
        }
        if (c.hz == 1000)
        {
            for (int k = 1; k < c.blocks; ++k)
                EXPECT_NEAR (readings[static_cast<size_t> (k)].left, c.amplitude * std::sqrt (static_cast<float> (k) / c.blocks), 2e-6f) << k;
        }
        if (c.amplitude == 1.0f)
        {
            EXPECT_NEAR (Orvo::gainToDb (readings.back().left), 0.0f, 1e-4f) << "0 dB on the RMS meter";
            EXPECT_EQ (p.meterValues[0].load().left, 1.0f) << "and on the Peak meter";
        }
    }
}

// A new window length empties the window: the reading drops to 0 and rises over the new
// length. A value that truncates to the same length, or a change of "Decay" or "Hold",
// leaves the window running.
TEST (Gaugra, WindowChangeEmptiesTheSums)
{
    struct Case
    {
        const char* id;
        float value;
        int blocks; // window afterwards
        bool clears;
    };
    const Case cases[] = {
        { "RMS_Time", 5, 5, true },
        { "RMS_Time", 1.9f, 1, true },
        { "RMS_Time", 40, 40, true },
        { "RMS_Time", 1000, 1000, true },
        { "RMS_Time", 5000, 1000, true }, // the parameter stops at its maximum
        { "RMS_Time", 10.6f, 10, false },
        { "Decay", 0.7f, 10, false },
        { "Hold", 6, 10, false },
    };
    const float c = 0.5f;
    for (const auto& t : cases)
    {
        SCOPED_TRACE (testing::Message() << t.id << " " << t.value);
        auto h = makeHarness();
        auto& p = h->plugin();
        const auto before = blockReadings (*h, constant (47 + 48 * 12, c, c));
        ASSERT_NEAR (before.back().left, constantReading (c, 10, 10), 1e-6f);

        h->set (t.id, t.value);
        const int total = t.blocks + 3;
        const auto after = blockReadings (*h, constant (static_cast<size_t> (47 + 48 * total), c, -c));
        EXPECT_EQ (p.rmsSensor.left.nBlocks.load(), t.blocks);
        EXPECT_EQ (p.rmsSensor.right.nBlocks.load(), t.blocks);
        for (int k = 0; k <= total; ++k)
        {
            const float expected = t.clears ? constantReading (c, k, t.blocks) : constantReading (c, 10, 10);
            ASSERT_NEAR (after[static_cast<size_t> (k)].left, expected, 1e-6f) << k;
            ASSERT_NEAR (after[static_cast<size_t> (k)].right, expected, 1e-6f) << k;
        }
    }
}

// "Decay" and "Hold" become every meter's release and peak-hold times; the editor's meters
// pick them up when they are set to the refresh rate at the next layout.
TEST (Gaugra, DecayAndHoldReachEveryMeter)
{
    struct Case
    {
        float decay, hold;
        int holdTicks; // trunc (refresh rate 50 x hold)
    };
    for (const auto& c : { Case { 0.5f, 3, 150 }, Case { 0, 0, 0 }, Case { 1, 10, 500 }, Case { 0.02f, 0.5f, 25 } })
    {
        SCOPED_TRACE (testing::Message() << c.decay << " s, " << c.hold << " s");
        auto h = makeHarness();
        auto& p = h->plugin();
        p.uiDirty = false;
        h->set ("Decay", c.decay);
        h->set ("Hold", c.hold);
        h->run (constant (64, 0.0f, 0.0f));
        EXPECT_NEAR (p.decaySeconds, c.decay, 1e-6f);
        EXPECT_NEAR (p.holdSeconds, c.hold, 1e-6f);
        EXPECT_TRUE (p.uiDirty.load()) << "asks the editor for a new layout";
        for (const auto& m : p.meters)
        {
            EXPECT_EQ (m.releaseSeconds, p.decaySeconds);
            EXPECT_EQ (m.peakHoldSeconds, p.holdSeconds);
        }

        Orvo::MeterGroup group (p.uiSpec, p.meters);
        ASSERT_EQ (group.stereoMeters.size(), 2u);
        ASSERT_EQ (group.scales.size(), 1u) << "only the RMS meter has a scale";
        for (auto& stereo : group.stereoMeters)
        {
            EXPECT_NE (dynamic_cast<Orvo::StereoMeter<Orvo::Meter>*> (stereo.get()), nullptr) << "level meters";
            stereo->setSampleRate (p.uiSpec.refreshRate);
            for (auto* m : { &stereo->getLeft(), &stereo->getRight() })
            {
                EXPECT_EQ (m->sensor.releaseMs, p.decaySeconds * 1000.0f);
                // One refresh tick at 50 Hz per sensor step: exp (-2200 / (ms x 50)), 0 without decay.
                const double expected = c.decay == 0 ? 0.0 : std::exp (-2200.0 / (1000.0 * c.decay * 50.0));
                EXPECT_NEAR (m->sensor.coefficient, expected, 1e-5);
                EXPECT_EQ (m->holdTicks, c.holdTicks);
            }
        }
    }
}

// Two columns of 25 segments of 2 dB; the RMS meter's scale reads "- 0" ... "- 48".
TEST (Gaugra, MetersShowTwentyFiveSegmentsOfTwoDb)
{
    auto h = makeHarness();
    auto& p = h->plugin();
    Orvo::MeterGroup group (p.uiSpec, p.meters);
    ASSERT_EQ (group.stereoMeters.size(), 2u);
    for (auto& stereo : group.stereoMeters)
    {
        EXPECT_EQ (stereo->getLeft().segments, 25);
        EXPECT_EQ (stereo->getLeft().dbPerSegment, 2.0f);
    }
    EXPECT_FALSE (group.stereoMeters[0]->hasScale);
    EXPECT_TRUE (group.stereoMeters[1]->hasScale);
    ASSERT_EQ (group.scales.size(), 1u);
    EXPECT_EQ (group.scales[0]->meter, &group.stereoMeters[1]->getLeft());
    const float step = group.scales[0]->meter->dbPerSegment;
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ (Orvo::MeterScale::labelText (i, step), "- " + juce::String (2 * i));
}

// The output is the input, sample for sample, whatever the settings and the host's blocks.
TEST (Gaugra, AudioPassesUnchanged)
{
    Signal in = noise (9000, 5, 1.5f);
    in.left[100] = 0.0f;
    in.right[200] = -0.0f;
    in.left[300] = 1e-40f; // a denormal passes as it is written

    struct Case
    {
        float decay, hold, rmsTime;
        int blockSize;
    };
    for (const auto& c : { Case { 0.1f, 2, 10, 512 }, Case { 0, 0, 1, 1 }, Case { 1, 10, 1000, 37 }, Case { 0.3f, 4, 333.3f, 4096 } })
    {
        SCOPED_TRACE (testing::Message() << c.rmsTime << " ms, blocks of " << c.blockSize);
        auto h = makeHarness();
        h->set ("Decay", c.decay);
        h->set ("Hold", c.hold);
        h->set ("RMS_Time", c.rmsTime);
        h->run (constant (16, 0.0f, 0.0f));
        const auto out = h->run (in, nullptr, c.blockSize);
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            ASSERT_EQ (std::bit_cast<std::uint32_t> (out.left[i]), std::bit_cast<std::uint32_t> (in.left[i])) << i;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (out.right[i]), std::bit_cast<std::uint32_t> (in.right[i])) << i;
        }
    }
}

// With oversampling on, the sensor measures the upsampled signal at its own block length:
// a constant still reads c sqrt 2 once the window is full.
TEST (Gaugra, OversampledConstantReadsRootTwoTimesItsLevel)
{
    for (const float choice : { 1.0f, 2.0f, 3.0f })
    {
        SCOPED_TRACE (choice);
        auto h = makeHarness();
        auto& p = h->plugin();
        h->set ("Oversampling", choice);
        h->run (constant (48 * 30, 0.4f, -0.2f));
        takeSlot (p, 1);
        h->run (constant (48 * 10, 0.4f, -0.2f));
        const auto r = takeSlot (p, 1);
        EXPECT_NEAR (r.left, 0.4f * std::sqrt (2.0f), 1e-3f);
        EXPECT_NEAR (r.right, 0.2f * std::sqrt (2.0f), 1e-3f);
    }
}

// A state block restores the three targets; the restore's update hands them to the meters
// and empties the window for its new length.
TEST (Gaugra, StateRoundTrip)
{
    juce::MemoryBlock state;
    {
        auto h = makeHarness();
        h->set ("Decay", 0.4f);
        h->set ("Hold", 5.5f);
        h->set ("RMS_Time", 250.7f);
        h->run (constant (64, 0.0f, 0.0f));
        state = h->saveState();
    }
    auto h = makeHarness();
    auto& p = h->plugin();
    h->run (constant (48 * 12, 0.5f, 0.5f));
    ASSERT_GT (p.rmsSensor.left.total.load(), 0.0f);

    h->loadState (state);
    EXPECT_NEAR (p.decaySeconds, 0.4f, 1e-6f);
    EXPECT_NEAR (p.holdSeconds, 5.5f, 1e-6f);
    EXPECT_NEAR (p.rmsTimeMs, 250.7f, 1e-4f);
    for (const auto& m : p.meters)
    {
        EXPECT_EQ (m.releaseSeconds, p.decaySeconds);
        EXPECT_EQ (m.peakHoldSeconds, p.holdSeconds);
    }
    for (const auto* half : { &p.rmsSensor.left, &p.rmsSensor.right })
    {
        EXPECT_EQ (half->nBlocks.load(), 250);
        EXPECT_EQ (half->total.load(), 0.0f);
        EXPECT_EQ (half->reading(), 0.0f);
    }
    EXPECT_NEAR (h->get ("RMS_Time"), 250.7f, 1e-4f);
}
