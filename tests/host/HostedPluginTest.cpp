// Each built bundle loaded through JUCE's own VST 3 hosting, as a host loads it.
#include "Identity.h"
#include "support/HostedPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Loads built bundles by name and checks what a host can see of them: description, parameter list,
// audio output and saved state. The parameterised suite runs once for each name from
// builtPlugins(), while the last test covers Amplet alone, since it relies on an exact parameter
// list and gain range. State passes from one instance to another only as a MemoryBlock. Audio runs
// only after prepareToPlay, and processTone starts its sine at phase zero on each call, so blocks
// can be compared sample by sample.
std::unique_ptr<juce::AudioPluginInstance> load (const std::string& name) { return OrvoTest::loadBundle (name); }

std::vector<std::string> parameterNames (juce::AudioProcessor& p)
{
    std::vector<std::string> names;
    for (auto* param : p.getParameters())
        names.push_back (param->getName (100).toStdString());
    return names;
}

juce::AudioProcessorParameter* find (juce::AudioProcessor& p, const std::string& name) { return OrvoTest::findParameter (p, name); }

// One block of a 1 kHz tone at 0.25 through the instance; returns the left channel.
std::vector<float> processTone (juce::AudioPluginInstance& p, int blockSize = 512)
{
    // processBlock works in place, so one buffer must hold the larger channel count. Stereo plus a
    // mono side chain into stereo gives 3 channels; the tone fills the first two and the third
    // stays silent.
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    buffer.clear();
    for (int ch = 0; ch < std::min (2, channels); ++ch)
        for (int k = 0; k < blockSize; ++k)
            buffer.setSample (ch, k, 0.25f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * k / 48000.0)));
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize };
}
}

class HostedPlugin : public testing::TestWithParam<std::string>
{};

TEST_P (HostedPlugin, LoadsWithItsIdentityParametersAndProcessing)
{
    const auto name = GetParam();
    auto instance = load (name);
    ASSERT_NE (instance, nullptr) << name;

    const auto description = instance->getPluginDescription();
    EXPECT_EQ (description.name.toStdString(), name);
    EXPECT_EQ (description.manufacturerName, "Orvo");
    EXPECT_EQ (description.version, "0.2.0");
    EXPECT_EQ (description.category.toStdString(), OrvoTest::identityOf (name)->subCategory);

    const auto names = parameterNames (*instance);
    ASSERT_GE (names.size(), 4u);
    EXPECT_EQ (names.back(), "Bypass") << "the wrapper adds its own bypass last";
    const auto framework = std::find (names.begin(), names.end(), "UI_Scale");
    ASSERT_NE (framework, names.end());
    // Guards the two reads after UI_Scale. In Amplet's list of five, the search stops at index 1
    // and the distance to the end is exactly 4.
    ASSERT_GE (std::distance (framework, names.end()), 4);
    EXPECT_EQ (*(framework + 1), "Theme");
    EXPECT_EQ (*(framework + 2), "Oversampling");

    instance->prepareToPlay (48000.0, 512);
    for (int block = 0; block < 20; ++block)
        for (const float v : processTone (*instance))
            ASSERT_TRUE (std::isfinite (v)) << name;
    instance->releaseResources();
}

TEST_P (HostedPlugin, StateRestoresIntoAFreshInstance)
{
    const auto name = GetParam();
    auto a = load (name);
    ASSERT_NE (a, nullptr);
    auto* over = find (*a, "Oversampling");
    ASSERT_NE (over, nullptr);
    // An end of the normalised range, so the restored value can be compared for equality below.
    over->setValueNotifyingHost (1.0f); // "FIR 8X HQ"
    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto b = load (name);
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (find (*b, "Oversampling")->getValue(), 1.0f) << name;
}

// The plug-in's name becomes the test's suffix, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Built, HostedPlugin, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });

TEST (HostedAmplet, ParametersInOrderAndGainAutomationWithoutAnEditor)
{
    auto instance = load ("Amplet");
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (parameterNames (*instance), (std::vector<std::string> { "Gain", "UI_Scale", "Theme", "Oversampling", "Bypass" }));
    EXPECT_FALSE (instance->hasEditor() && instance->getActiveEditor() != nullptr);

    instance->prepareToPlay (48000.0, 512);
    // Taken before any automation, as the reference for both comparisons; they hold only while the
    // default gain is 0 dB.
    const auto unity = processTone (*instance);
    EXPECT_EQ (instance->getLatencySamples(), 0) << "no latency with oversampling off";

    auto* gain = find (*instance, "Gain");
    ASSERT_NE (gain, nullptr);
    // The range is -24 to +24 dB, so +6 dB is 30 / 48 = 0.625, the value expected from the
    // restored instance.
    gain->setValueNotifyingHost ((6.0f + 24.0f) / 48.0f); // +6 dB
    // This block's output is dropped, so a ramp to the new gain within it cannot disturb the
    // comparison.
    processTone (*instance);
    const auto louder = processTone (*instance);
    const double factor = std::pow (10.0, 6.0 / 20.0);
    for (size_t k = 0; k < unity.size(); ++k)
        ASSERT_NEAR (louder[k], unity[k] * factor, 1e-5) << k;

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    auto fresh = load ("Amplet");
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_NEAR (find (*fresh, "Gain")->getValue(), 0.625f, 1e-6f);
    fresh->prepareToPlay (48000.0, 512);
    // No block is dropped here: the restored instance must be at the saved gain from its first
    // sample.
    const auto restored = processTone (*fresh);
    for (size_t k = 0; k < unity.size(); ++k)
        ASSERT_NEAR (restored[k], unity[k] * factor, 1e-5) << k;
}
