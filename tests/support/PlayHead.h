// A host play head that reports a fixed tempo, or none.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace OrvoTest
{
struct FixedTempo final : juce::AudioPlayHead
{
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};
} // namespace OrvoTest
