// Small fixtures the plug-in tests share: a prepared harness, a radio group set by host
// parameter, pending parameters applied, meters reset as the editor resets them.
#pragma once

#include "support/ProcessorHarness.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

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

// Applies pending host parameters (they take effect at the start of a block).
template <typename P>
void applyParameters (ProcessorHarness<P>& h)
{
    h.run (constant (16, 0.0f, 0.0f));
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
} // namespace OrvoTest
