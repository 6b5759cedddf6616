// A filter design changed while a tone plays: the settings jump between two blocks, set as
// host automation or restored from a saved state, and the output's peaks are read before,
// around and long after the jump.
#pragma once

#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "support/StereoSignals.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace OrvoTest
{
using Settings = std::vector<std::pair<const char*, float>>;

struct DesignJump
{
    const char* name;
    Settings from, to;
    bool restore = false; // "to" arrives as a saved state, not as parameter changes
};

struct JumpPeaks
{
    float before = 0; // steady state under "from"
    float around = 0; // the half second after the jump
    float after = 0; // steady state under "to"
};

template <typename P>
void applySettings (ProcessorHarness<P>& h, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        h.set (id, value);
}

// A -12 dBFS sine at hz (the right channel the negated left) through a plug-in at rate with
// the given "Oversampling" choice: 1 s under "from", the jump, 2 s under "to".
template <typename P>
JumpPeaks peaksAcrossJump (const DesignJump& jump, double rate, float oversampling, double hz)
{
    const auto second = static_cast<size_t> (rate);
    const auto tone = stereoTone (4 * second, static_cast<float> (gainOfDb (-12.0)), hz, rate, -1.0f);
    auto peak = [] (const Signal& s, size_t from, size_t to)
    { return std::max (peakOf (s.left, from, to), peakOf (s.right, from, to)); };

    juce::MemoryBlock target;
    if (jump.restore)
    {
        ProcessorHarness<P> saved;
        saved.prepare (rate);
        saved.set ("Oversampling", oversampling);
        applySettings (saved, jump.to);
        saved.run (silence (512));
        target = saved.saveState();
    }

    ProcessorHarness<P> h;
    h.prepare (rate);
    h.set ("Oversampling", oversampling);
    applySettings (h, jump.from);
    const auto before = h.run (slice (tone, 0, second));
    if (jump.restore)
        h.loadState (target);
    else
        applySettings (h, jump.to);
    const auto after = h.run (slice (tone, second, 3 * second));
    return { peak (before, second / 2, second), peak (after, 0, second / 2), peak (after, 3 * second / 2, 2 * second) };
}

// Every jump at 48 kHz and at 96 kHz with 4x oversampling: around the jump the output peak
// stays within 6 dB of the larger of the two steady states (a filter whose memories hold
// the signal's level when it is switched can step by that level once, as an analogue one).
template <typename P, std::size_t N>
void expectNoBurst (const DesignJump (&jumps)[N], double hz)
{
    for (const auto& jump : jumps)
        for (const auto& [rate, oversampling] : { std::pair { 48000.0, 0.0f }, std::pair { 96000.0, 2.0f } })
        {
            const auto p = peaksAcrossJump<P> (jump, rate, oversampling, hz);
            EXPECT_LE (p.around, static_cast<float> (gainOfDb (6.0)) * std::max (p.before, p.after))
                << jump.name << " at " << rate << ": " << db (p.before) << " dBFS before, " << db (p.around) << " around, "
                << db (p.after) << " after";
        }
}
} // namespace OrvoTest
