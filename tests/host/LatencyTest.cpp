// The latency a host reads through JUCE's VST 3 hosting: known as soon as the plug-in is
// prepared or restored, and kept by the host's bypass and the plug-in's own.
#include "editor/UiTestSupport.h"
#include "framework/FirDesign.h"
#include "support/HostedPlugins.h"
#include "support/PluginModes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using OrvoTest::latencyOf;

juce::AudioProcessorParameter* find (juce::AudioPluginInstance& p, const std::string& name) { return OrvoTest::findOwnParameter (p, name); }

// The knob whose time is the latency, and the latency it gives at 1.2 ms and 48 kHz: a
// line of D = floor (57.6 F) samples, less what makes D - 1 a multiple of F, so 56 frames
// off and 22 + 57 in every oversampling mode, where the line delays by (D - 1) / F = 57
// base frames.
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

class HostedLatency : public testing::TestWithParam<Case>
{};
class HostedBypass : public testing::TestWithParam<Case>
{};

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

namespace
{
// The delay of y against x in (fractional) frames, from the slope of the cross-spectrum's
// phase between lowHz and highHz: Hann-windowed segments of 4096 frames, their cross
// spectra summed, the phase fitted as -omega d by least squares weighted by magnitude.
// y is first advanced by shift frames, which keeps the phase left to fit within a turn.
double fractionalDelay (const std::vector<float>& x, const std::vector<float>& y, int shift, double lowHz, double highHz)
{
    constexpr size_t n = 4096;
    const auto window = Orvo::hannWindow (n);
    std::vector<std::complex<double>> cross (n / 2);
    std::vector<Orvo::Complex> a (n), b (n);
    for (size_t start = 0; start + n + static_cast<size_t> (shift) <= std::min (x.size(), y.size()); start += n / 2)
    {
        for (size_t k = 0; k < n; ++k)
        {
            a[k] = window[k] * x[start + k];
            b[k] = window[k] * y[start + k + static_cast<size_t> (shift)];
        }
        Orvo::fftRadix2 (a.data(), n);
        Orvo::fftRadix2 (b.data(), n);
        for (size_t k = 0; k < n / 2; ++k)
            cross[k] += std::conj (std::complex<double> (a[k])) * std::complex<double> (b[k]);
    }
    double num = 0.0, den = 0.0;
    for (size_t k = 1; k < n / 2; ++k)
    {
        const double hz = 48000.0 * static_cast<double> (k) / static_cast<double> (n);
        if (hz < lowHz || hz > highHz)
            continue;
        const double omega = 2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (n);
        const double w = std::abs (cross[k]);
        num += w * omega * -std::arg (cross[k]);
        den += w * omega * omega;
    }
    return num / den + shift;
}

// Settings that leave each lookahead plug-in transparent to quiet noise.
std::vector<std::pair<const char*, const char*>> transparent (const std::string& name)
{
    if (name == "Holdrin")
        return { { "Threshold", "-60" }, { "Range", "0" } };
    if (name == "Squamer")
        return { { "Threshold", "0" }, { "Ratio", "1" } };
    if (name == "Sibilo")
        return { { "Threshold", "0" }, { "Reduction", "0" } };
    return { { "Reduction", "0" } };
}

struct DelayCase
{
    std::string plugin;
    const char* lookahead; // the latency knob's text; nullptr keeps its default
};

void PrintTo (const DelayCase& c, std::ostream* os) { *os << c.plugin << " " << (c.lookahead != nullptr ? c.lookahead : "default"); }
}

class HostedFractionalDelay : public testing::TestWithParam<DelayCase>
{};

// The real delay of broadband noise through the plug-in, measured to a fraction of a frame,
// is the latency it reports: in every oversampling mode and at lookaheads whose lines at the
// oversampled rate would not be whole base frames as set.
TEST_P (HostedFractionalDelay, IsTheReportedLatency)
{
    const auto& [name, lookahead] = GetParam();
    std::minstd_rand random (3);
    std::uniform_real_distribution<float> level (-0.1f, 0.1f);
    std::vector<float> x (48000);
    for (auto& v : x)
        v = level (random);

    for (int mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        auto p = OrvoTest::loadBundle (name);
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (48000.0, 512);
        find (*p, "Oversampling")->setValueNotifyingHost (static_cast<float> (mode) / 3.0f);
        if (lookahead != nullptr)
            find (*p, latencyKnob (name))->setValueNotifyingHost (find (*p, latencyKnob (name))->getValueForText (lookahead));
        for (auto [param, text] : transparent (name))
            find (*p, param)->setValueNotifyingHost (find (*p, param)->getValueForText (text));
        processBlock (*p, false);

        std::vector<float> y;
        juce::AudioBuffer<float> buffer (std::max (p->getTotalNumInputChannels(), p->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        for (size_t start = 0; start + 512 <= x.size(); start += 512)
        {
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, x.data() + start, 512);
            p->processBlock (buffer, midi);
            y.insert (y.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        // A latency found in a block may reach the host on the message thread's next tick.
        UiTest::pumpMessagesFor (200);
        const int latency = latencyOf (*p);
        EXPECT_NEAR (fractionalDelay (x, y, latency, 200.0, 10000.0), latency, 0.01) << "reported " << latency;
    }
}

INSTANTIATE_TEST_SUITE_P (Built, HostedFractionalDelay,
                          testing::ValuesIn (std::vector<DelayCase> {
                              { "Holdrin", nullptr }, { "Holdrin", "2" }, { "Holdrin", "3.34" }, { "Holdrin", "0.37" }, { "Squamer", nullptr }, { "Squamer", "2" }, { "Squamer", "3.34" }, { "Squamer", "0.37" }, { "Sibilo", nullptr }, { "Sibilo", "2" }, { "Sibilo", "3.34" }, { "Sibilo", "0.37" }, { "Lispara", nullptr }, { "Lispara", "2" }, { "Lispara", "3.34" }, { "Lispara", "0.37" } }),
                          [] (const testing::TestParamInfo<DelayCase>& c)
                          {
                              std::string text = c.param.lookahead != nullptr ? c.param.lookahead : "default";
                              std::replace (text.begin(), text.end(), '.', '_');
                              return c.param.plugin + "_" + text;
                          });
