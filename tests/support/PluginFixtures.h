// Small fixtures the plug-in tests share: a prepared harness, a radio group set by host
// parameter, meters reset as the editor resets them, a plug-in's knobs against a table.
#pragma once

#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace OrvoTest
{
template <typename P>
std::unique_ptr<ProcessorHarness<P>> preparedHarness (double rate, int blockSize = 512)
{
    auto h = std::make_unique<ProcessorHarness<P>>();
    h->prepare (rate, blockSize);
    return h;
}

// Turns on the switch ids[which] of a radio group and every other one off.
template <typename P, std::size_t N>
void selectRadio (ProcessorHarness<P>& h, const char* const (&ids)[N], int which)
{
    for (std::size_t i = 0; i < N; ++i)
        h.set (ids[i], static_cast<int> (i) == which ? 1.0f : 0.0f);
}

// The host parameters' identifiers in host order.
inline std::vector<std::string> parameterIds (juce::AudioProcessor& processor)
{
    std::vector<std::string> ids;
    for (auto* param : processor.getParameters())
        ids.push_back (dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->paramID.toStdString());
    return ids;
}

// Gain-reduction meters back to unity, the others to zero.
template <typename Plugin>
void resetMeters (Plugin& p)
{
    for (size_t i = 0; i < p.meters.size(); ++i)
        p.meterValues[i] = p.meters[i].isGainReduction ? Orvo::Stereo<float> { 1.0f, 1.0f } : Orvo::Stereo<float> {};
}

inline float minOf (const Orvo::Stereo<float>& s) { return std::min (std::fabs (s.left), std::fabs (s.right)); }
inline float maxOf (const Orvo::Stereo<float>& s) { return std::max (std::fabs (s.left), std::fabs (s.right)); }
// One row of a plug-in's expected knobs.
struct ExpectedKnob
{
    const char* name;
    const char* unit;
    float min, max, mid;
    bool log;
    float defaultValue;
    float* target;
    bool visible = true;
};

// Every field of each knob spec against its row, the skew mid-point within midTolerance.
template <typename Rows>
void expectKnobs (const std::vector<Orvo::KnobSpec>& specs, const Rows& expected, float midTolerance)
{
    ASSERT_EQ (specs.size(), std::size (expected));
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto& k = specs[i];
        const ExpectedKnob& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (k.name, e.name);
        EXPECT_EQ (k.unit, e.unit);
        EXPECT_EQ (k.min, e.min);
        EXPECT_EQ (k.max, e.max);
        EXPECT_NEAR (k.mid, e.mid, midTolerance);
        EXPECT_EQ (k.logScale, e.log);
        EXPECT_EQ (k.defaultValue, e.defaultValue);
        EXPECT_EQ (k.target, e.target);
        EXPECT_EQ (k.visible, e.visible);
    }
}
} // namespace OrvoTest
