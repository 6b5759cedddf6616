// The latency a host reads through JUCE's VST 3 hosting: known as soon as the plug-in is
// prepared or restored, and kept by the host's bypass and the plug-in's own.
#include "support/HostedPlugins.h"
#include "support/PluginModes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using OrvoTest::latencyOf;

    juce::AudioProcessorParameter* find (juce::AudioPluginInstance& p, const std::string& name) { return OrvoTest::findOwnParameter (p, name); }

    // The knob whose time is the latency, and the latency it gives at 1.2 ms and 48 kHz: a
    // line of D = floor (57.6 F) samples, so 56 frames off and 22 + 57 in every oversampling
    // mode. The line's own delay, (D - 1) / F base frames, is then 57, 57.25 and 57.375: never
    // the half frame at which the filtered impulse would have two largest samples.
    const char* latencyKnob (const std::string& name)
    {
        if (name == "Holdrin" || name == "Squamer" || name == "Sibilo")
            return "Lookahead";
        return name == "Lispara" ? "Attack" : nullptr;
    }

    int expectedLatency (const std::string& name, int mode)
    {
        if (latencyKnob (name) != nullptr)
            return mode == 0 ? 56 : 79;
        return mode == 0 ? 0 : 22;
    }

    // A session saved by another instance: oversampling mode 0 ... 3, the latency knob at
    // 1.2 ms and the plug-in's own "Bypass" as given.
    juce::MemoryBlock session (const std::string& name, int mode, bool ownBypass = false)
    {
        auto a = OrvoTest::loadBundle (name);
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> settings { { find (*a, "Oversampling"), static_cast<float> (mode) / 3.0f } };
        if (auto* knob = latencyKnob (name))
            settings.emplace_back (find (*a, knob), find (*a, knob)->getValueForText ("1.2"));
        if (ownBypass)
            settings.emplace_back (find (*a, "Bypass"), 1.0f);
        for (auto [param, value] : settings)
            param->setValueNotifyingHost (value);
        juce::MemoryBlock state;
        a->getStateInformation (state);
        return state;
    }

    // One block through the instance with a unit impulse at frame 0 in both channels, or silence.
    juce::AudioBuffer<float> processBlock (juce::AudioPluginInstance& p, bool impulse)
    {
        juce::AudioBuffer<float> buffer (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 512);
        buffer.clear();
        if (impulse)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        return buffer;
    }

    using Case = OrvoTest::PluginMode;

    bool hasLatency (const std::string& name, int mode) { return expectedLatency (name, mode) > 0; }
}

class HostedLatency : public testing::TestWithParam<Case> {};
class HostedBypass : public testing::TestWithParam<Case> {};

// The latency a host reads after preparing a restored session, and after restoring another
// one while prepared, is the one the next block reports.
TEST_P (HostedLatency, KnownBeforeTheFirstBlock)
{
    const auto [name, mode] = GetParam();
    auto p = OrvoTest::loadBundle (name);
    ASSERT_NE (p, nullptr);
    const auto state = session (name, mode);
    p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (latencyOf (*p), expectedLatency (name, mode));
    processBlock (*p, false);
    EXPECT_EQ (latencyOf (*p), expectedLatency (name, mode));

    const int next = (mode + 1) % 4;
    const auto other = session (name, next);
    p->setStateInformation (other.getData(), static_cast<int> (other.getSize()));
    EXPECT_EQ (latencyOf (*p), expectedLatency (name, next));
    processBlock (*p, false);
    EXPECT_EQ (latencyOf (*p), expectedLatency (name, next));
}

// An impulse through the host's bypass and through the plug-in's own "Bypass" leaves at the
// reported latency: exactly through the host's delay and the own bypass's line alone; through
// the oversampler it is the largest sample of the filtered impulse.
TEST_P (HostedBypass, KeepsTheLatency)
{
    const auto [name, mode] = GetParam();

    for (const bool own : { false, true })
    {
        SCOPED_TRACE (own ? "own bypass" : "host's bypass");
        auto p = OrvoTest::loadBundle (name);
        ASSERT_NE (p, nullptr);
        if (own && find (*p, "Bypass") == nullptr)
            continue;
        const auto state = session (name, mode, own);
        p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        p->prepareToPlay (48000.0, 512);
        if (! own)
            p->getBypassParameter()->setValueNotifyingHost (1.0f);
        processBlock (*p, false);
        const auto out = processBlock (*p, true);
        const int latency = latencyOf (*p);
        ASSERT_EQ (latency, expectedLatency (name, mode));

        for (int ch = 0; ch < 2; ++ch)
        {
            int peak = 0;
            for (int k = 0; k < out.getNumSamples(); ++k)
                if (std::abs (out.getSample (ch, k)) > std::abs (out.getSample (ch, peak)))
                    peak = k;
            EXPECT_EQ (peak, latency) << ch;
            if (! own || mode == 0)
            {
                for (int k = 0; k < out.getNumSamples(); ++k)
                    ASSERT_EQ (out.getSample (ch, k), k == latency ? 1.0f : 0.0f) << ch << " " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Built, HostedLatency, testing::ValuesIn (OrvoTest::everyPluginMode()), OrvoTest::pluginModeName);
INSTANTIATE_TEST_SUITE_P (Built, HostedBypass, testing::ValuesIn (OrvoTest::everyPluginMode (hasLatency)), OrvoTest::pluginModeName);
