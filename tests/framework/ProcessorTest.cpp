/*
 * Drives the audio processor the way a host does and looks at what reaches the plug-in inside and
 * what comes back. The usual order is bus layout and flags first, then prepare, then run, which
 * cuts a signal into blocks, then the checks on the output, the recorded frames or the reported
 * latency. The last test needs no audio for its reports: a listener notes each one, and whether
 * the callback lock was free at that moment.
 */
#include "TestPlugins.h"
#include "dsp/Delay.h"
#include "support/PlayHead.h"
#include "support/ProcessorHarness.h"
#include "support/StereoSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace OrvoTest;

namespace
{
// Left rises and right falls at twice the rate, so swapped halves or a shift by a frame would show
// in a comparison.
Signal ramp (size_t frames)
{
    Signal s { std::vector<float> (frames), std::vector<float> (frames) };
    for (size_t i = 0; i < frames; ++i)
    {
        s.left[i] = 0.001f * static_cast<float> (i);
        s.right[i] = -0.002f * static_cast<float> (i);
    }
    return s;
}

// Halves that differ, so that a mono bus's output has a right half of its own.
struct Uneven final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Uneven";
    Uneven() { applySpecs(); }
    // Equal halves come out unequal: 0.5 on both sides becomes 0.25 and -0.25.
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override { return { 0.5f * x.left, 0.25f - x.right }; }
};

// Input and output change together, since a layout with mono on one side and stereo on the other
// is refused; the side-chain bus stays as it was. ASSERT_TRUE leaves only this function, so the
// calling test goes on after a failure.
void setMono (juce::AudioProcessor& p)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (p.setBusesLayout (layout));
}
}

TEST (Processor, StereoBlockPassesThroughUnchanged)
{
    ProcessorHarness<Probe> h;
    h.prepare();
    const auto in = ramp (1000);
    const auto out = h.run (in, nullptr, 256);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
    EXPECT_EQ (h.plugin().seen.size(), 1000u);
}

TEST (Processor, NonFiniteInputReachesPluginAsZeroAndNonFiniteOutputLeavesAsZero)
{
    ProcessorHarness<Probe> h;
    h.prepare();
    const float inf = std::numeric_limits<float>::infinity();
    Signal in { { std::nanf (""), inf, -inf, 0.5f }, { 0.25f, std::nanf (""), 1.0f, -inf } };
    const auto out = h.run (in);
    const auto& seen = h.plugin().seen;
    ASSERT_EQ (seen.size(), 4u);
    // Each half is replaced by itself: the first frame { nan, 0.25 } arrives as { 0, 0.25 }, its
    // finite half untouched.
    const float expectLeft[] = { 0.0f, 0.0f, 0.0f, 0.5f };
    const float expectRight[] = { 0.25f, 0.0f, 1.0f, 0.0f };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (seen[i].left, expectLeft[i]) << i;
        EXPECT_EQ (seen[i].right, expectRight[i]) << i;
    }

    // From here on the plug-in itself returns non-numbers for valid input, which tests the
    // filtering behind process.
    h.plugin().returnNaN = true;
    const auto bad = h.run (constant (8, 0.5f, 0.5f));
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (bad.left[i], 0.0f);
        EXPECT_EQ (bad.right[i], 0.0f);
    }
}

TEST (Processor, MonoBusFeedsBothHalvesAndFlagsTheEditorOnce)
{
    ProcessorHarness<Probe> h;
    setMono (*h.processor);
    h.prepare();
    EXPECT_FALSE (h.processor->monoInputSeen.load());

    std::vector<float> key (64, 0.75f);
    const auto out = h.run (ramp (64), &key, 32);
    for (size_t i = 0; i < 64; ++i)
    {
        // The ramp's own right half has the opposite sign, so equal halves mean that both came
        // from the mono channel.
        EXPECT_EQ (h.plugin().seen[i].left, h.plugin().seen[i].right);
        EXPECT_EQ (out.left[i], 0.001f * static_cast<float> (i));
        EXPECT_EQ (h.plugin().sideChainSeen[i], 0.75f);
    }
    EXPECT_TRUE (h.processor->monoInputSeen.load());
    EXPECT_TRUE (h.plugin().uiDirty.load());

    h.plugin().uiDirty = false;
    h.run (ramp (32));
    EXPECT_FALSE (h.plugin().uiDirty.load()) << "only the first mono block raises the flag";
}

TEST (Processor, SideChainSampleFollowsTheSecondBusAndHoldsWithoutIt)
{
    ProcessorHarness<Probe> h;
    h.prepare();
    std::vector<float> key { 0.1f, 0.2f, 0.3f, 0.4f };
    h.run (constant (4, 0.0f, 0.0f), &key);
    EXPECT_EQ (h.plugin().sideChainSeen, key);

    // Without a side-chain bus the last sample seen stays.
    auto layout = h.processor->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (h.processor->setBusesLayout (layout));
    h.plugin().sideChainSeen.clear();
    h.run (constant (3, 0.0f, 0.0f));
    EXPECT_EQ (h.plugin().sideChainSeen, (std::vector<float> { 0.4f, 0.4f, 0.4f }));
}

TEST (Processor, TempoIsAnnouncedWhenItChanges)
{
    struct Case
    {
        double bpm;
        int expectedCalls;
    };
    // 120 is exact in a float: announced once. 133.33 is not: it differs on every block.
    for (const auto c : { Case { 120.0, 1 }, Case { 133.33, 3 } })
    {
        ProcessorHarness<Probe> h;
        FixedTempo head;
        head.bpm = c.bpm;
        h.processor->setPlayHead (&head);
        h.prepare();
        // 96 frames in blocks of 32 are three blocks, hence three calls for a tempo that never
        // compares equal.
        h.run (constant (96, 0.0f, 0.0f), nullptr, 32);
        EXPECT_EQ (h.plugin().tempoCount, c.expectedCalls) << c.bpm;
        EXPECT_EQ (h.plugin().tempoBpm, static_cast<float> (c.bpm));
        // The play head is destroyed before the harness, which was declared first, so the
        // processor must let go of the pointer here.
        h.processor->setPlayHead (nullptr);
    }

    ProcessorHarness<Probe> h;
    FixedTempo noTempo;
    h.processor->setPlayHead (&noTempo);
    h.prepare();
    h.run (constant (32, 0.0f, 0.0f));
    EXPECT_EQ (h.plugin().tempoCount, 0);
    h.processor->setPlayHead (nullptr);
}

TEST (Processor, ReportedLatencyFollowsPluginLatencyAndOversampling)
{
    struct Case
    {
        int mode;
        std::uint64_t plugin;
        int expected;
    };
    // With F = 2^(mode - 1) and a latency of at least 1, the report is (latency - 1) / F in whole
    // frames, plus 22 when F is above 1. For 481, mode 3 gives 480 / 4 + 22 = 142 and mode 4 gives
    // 480 / 8 + 22 = 82. For 482 in mode 2, 481 / 2 = 240.5 is cut to 240, so the report is 262
    // again.
    const Case cases[] = {
        { 1, 0, -1 }, // the VST 3 wrapper passes -1 on as 0
        { 1, 480, 479 },
        { 2, 481, 262 }, // 22 + (481 - 1) / 2
        { 3, 481, 142 },
        { 4, 481, 82 },
        { 2, 482, 262 }, // a plug-in off a multiple of F: the whole frames
        { 2, 1, 22 },
        { 2, 0, 22 },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness<Probe> h;
        h.prepare();
        h.processor->setOversampling (c.mode);
        h.plugin().latencySamples = c.plugin;
        // Writing latencySamples tells the processor nothing; it takes the value up when a block
        // runs, and four frames are enough for that.
        h.run (constant (4, 0.0f, 0.0f));
        EXPECT_EQ (h.processor->getLatencySamples(), c.expected) << "mode " << c.mode << " latency " << c.plugin;
    }
}

TEST (Processor, PrepareToPlayIgnoresRatesThatAreNotFiniteAndPositiveAndUnchangedRates)
{
    ProcessorHarness<Probe> h;
    h.prepare (0.0);
    EXPECT_EQ (h.plugin().prepareCount, 0);
    EXPECT_EQ (h.processor->currentSampleRate, 1.0f);

    // A new rate prepares the plug-in twice: at the highest processing rate, which sizes its
    // lines for every mode, then at the mode's.
    h.prepare (48000.0);
    EXPECT_EQ (h.plugin().prepareCount, 2);
    EXPECT_EQ (h.plugin().lastRate, 48000.0f);
    // One sensor block is a millisecond: 48000 / 1000 = 48, and 44.1 becomes 44 further down.
    EXPECT_EQ (h.plugin().inputRms.left.blockLength, 48);

    h.prepare (48000.0);
    EXPECT_EQ (h.plugin().prepareCount, 2);

    h.prepare (44100.0);
    EXPECT_EQ (h.plugin().prepareCount, 4);
    EXPECT_EQ (h.plugin().inputRms.left.blockLength, 44);

    for (const double rate : { std::nan (""), HUGE_VAL, -HUGE_VAL, -48000.0, 0.0 })
    {
        h.prepare (rate);
        EXPECT_EQ (h.plugin().prepareCount, 4) << rate;
        EXPECT_EQ (h.processor->currentSampleRate, 44100.0f) << rate;
    }
}

TEST (Processor, BusLayouts)
{
    ProcessorHarness<Probe> h;
    using CS = juce::AudioChannelSet;
    struct Case
    {
        CS in, out, side;
        bool accepted;
    };
    // Accepted means equal main input and output, both mono or both stereo, with a side chain that
    // is off, mono or stereo. Its width need not match the main bus: mono with a stereo side chain
    // passes.
    const Case cases[] = {
        { CS::mono(), CS::mono(), CS::mono(), true },
        { CS::stereo(), CS::stereo(), CS::mono(), true },
        { CS::stereo(), CS::stereo(), CS::disabled(), true },
        { CS::mono(), CS::mono(), CS::stereo(), true },
        { CS::mono(), CS::stereo(), CS::mono(), false },
        { CS::stereo(), CS::mono(), CS::mono(), false },
        { CS::create5point1(), CS::create5point1(), CS::mono(), false },
        { CS::stereo(), CS::stereo(), CS::create5point1(), false },
        { CS::mono(), CS::mono(), CS::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // The order of adding sets the index: main input at 0, side chain at 1. The check below
        // only asks and changes no bus, so one processor serves all cases.
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.side);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (h.processor->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " / " << c.out.getDescription();
    }
}

TEST (Processor, BusesProgramsAndIdentity)
{
    ProcessorHarness<Probe> h;
    auto& p = *h.processor;
    EXPECT_EQ (p.getName(), "Probe");
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "SideChain");
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::mono());
    EXPECT_TRUE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (5), "Default");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
}

TEST (Processor, RmsSensorsAreFedOnlyWithTwoFlaggedMeters)
{
    struct Case
    {
        bool inRms, outRms;
        size_t meters;
        bool expectIn, expectOut;
    };
    const Case cases[] = {
        { true, true, 2, true, true },
        { true, false, 2, true, false },
        { false, true, 2, false, true },
        { true, true, 1, false, false },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness<Probe> h;
        h.plugin().meters[0].rms = c.inRms;
        h.plugin().meters[1].rms = c.outRms;
        // Shrinking comes after the flags because meters[1] is gone once one meter remains. The
        // last case has its input flag set and still feeds neither sensor: both meters must exist.
        h.plugin().meters.resize (c.meters);
        h.prepare();
        h.run (constant (480, 0.5f, 0.5f));
        EXPECT_EQ (h.plugin().inputRms.left.total.load() > 0.0f, c.expectIn);
        EXPECT_EQ (h.plugin().outputRms.left.total.load() > 0.0f, c.expectOut);
    }
}

// The sensors see the raw input and the output of every frame whatever the host's block
// length, on a mono bus too, where the output's right half never reaches the buffer.
TEST (Processor, RmsSensorsReadTheInputAndOutputFramesInAnyBlocks)
{
    // 400 sensor blocks of 48 frames and 5 frames more. No host block size below is a multiple of
    // 48, so host blocks end in the middle of sensor blocks and partial sums have to carry over.
    const auto in = noise (48 * 400 + 5);
    for (const bool mono : { false, true })
        for (const int blockSize : { 1, 100, 512, 700 })
        {
            ProcessorHarness<Uneven> h;
            if (mono)
                setMono (*h.processor);
            h.prepare();
            h.run (in, nullptr, blockSize);

            Orvo::LongRmsSensorStereo<250, 192> input, output;
            input.prepare (48000.0f);
            output.prepare (48000.0f);
            for (size_t k = 0; k < in.left.size(); ++k)
            {
                const Orvo::Stereo<float> x { in.left[k], mono ? in.left[k] : in.right[k] };
                input.process (x);
                // Uneven keeps no state, so calling its process again after the run gives the same
                // output frames and leaves the measured sensors alone.
                output.process (h.plugin().process (x));
            }
            SCOPED_TRACE (testing::Message() << (mono ? "mono" : "stereo") << ", blocks of " << blockSize);
            const auto& p = h.plugin();
            EXPECT_NEAR (p.inputRms.left.reading(), input.left.reading(), 1e-5f);
            EXPECT_NEAR (p.inputRms.right.reading(), input.right.reading(), 1e-5f);
            EXPECT_NEAR (p.outputRms.left.reading(), output.left.reading(), 1e-5f);
            EXPECT_NEAR (p.outputRms.right.reading(), output.right.reading(), 1e-5f);
        }
}

TEST (Processor, GainReductionSlotsStartWithoutReduction)
{
    ProcessorHarness<WithGainReduction> h;
    for (size_t i : { 0u, 1u })
        EXPECT_EQ (h.plugin().meterValues[i].load().left, 0.0f) << i;
    // A gain-reduction slot keeps the smallest frame offered, so one that started at 0 could never
    // be beaten.
    for (size_t i : { 2u, 3u })
    {
        EXPECT_EQ (h.plugin().meterValues[i].load().left, 1.0f) << i;
        EXPECT_EQ (h.plugin().meterValues[i].load().right, 1.0f) << i;
    }
}

namespace
{
// A lookahead knob in ms sets the latency, as the plug-ins with a lookahead line do: a
// setting whose real delay is whole base frames.
struct WithLookahead final : Orvo::Plugin
{
    static constexpr const char* pluginName = "WithLookahead";
    float lookaheadMs = 1.0f;
    WithLookahead()
    {
        gridKnobs.push_back ({ .target = &lookaheadMs, .name = "Lookahead", .unit = " ms", .min = 0.0f, .max = 5.0f });
        applySpecs();
    }
    void update() override
    {
        // At 48 kHz, 1 ms is 48 samples, a setting whose delay is 47. With eight times
        // oversampling it is 384, brought down to 377 = 8 * 47 + 1, so that the delay is again 47
        // whole base frames.
        latencySamples = static_cast<std::uint64_t> (Orvo::Delay::delaySetting (lookaheadMs, sampleRate, 1 << 20, static_cast<int> (oversamplingFactor)));
    }
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override { return x; }
};

// Records each latency report and whether another thread could take the callback lock
// then: a host may stop its audio thread inside the report, which waits for that lock.
struct LatencyListener final : juce::AudioProcessorListener
{
    std::vector<std::pair<int, bool>> reports; // latency, callback lock free

    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        bool lockFree = false;
        // The try has to come from another thread: JUCE's critical section is reentrant, so a
        // thread that holds the lock already would get it again and the answer would be yes.
        std::thread other ([p, &lockFree]
                           {
                lockFree = p->getCallbackLock().tryEnter();
                if (lockFree)
                    p->getCallbackLock().exit(); });
        other.join();
        reports.emplace_back (p->getLatencySamples(), lockFree);
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
};
}

TEST (Processor, LatencyIsReportedWithoutAudioAndOutsideTheCallbackLock)
{
    ProcessorHarness<WithLookahead> saved;
    saved.prepare();
    saved.set ("Lookahead", 2.0f);
    saved.set ("Oversampling", 1.0f); // 2x
    saved.run (constant (4, 0.0f, 0.0f));
    const auto block = saved.saveState();

    ProcessorHarness<WithLookahead> h;
    LatencyListener listener;
    h.processor->addListener (&listener);

    // The steps build on each other: the second still has the 1 ms of the first, and the third
    // replaces both the mode and the lookahead, 2 ms at 2x giving 191 = 2 * 95 + 1.
    struct Step
    {
        const char* what;
        std::function<void()> action;
        int expected;
    };
    const Step steps[] = {
        { "prepareToPlay", [&]
          { h.prepare(); },
          47 }, // 48 - 1
        { "setOversampling", [&]
          { h.processor->setOversampling (4); },
          22 + 47 }, // 377 - 1 = 8 * 47
        { "state restore", [&]
          { h.loadState (block); },
          22 + 95 }, // 191 - 1 = 2 * 95
    };
    for (const auto& s : steps)
    {
        listener.reports.clear();
        // No block runs after the action, so a report must come out of the call itself.
        s.action();
        ASSERT_FALSE (listener.reports.empty()) << s.what;
        // A step may report more than once on its way; only the last value has to be final, but
        // each report has to come with the lock free.
        EXPECT_EQ (listener.reports.back().first, s.expected) << s.what;
        for (const auto& r : listener.reports)
            EXPECT_TRUE (r.second) << s.what << ": reported under the callback lock";
    }
    // The listener goes out of scope before the harness, so it has to be taken off first.
    h.processor->removeListener (&listener);
}
