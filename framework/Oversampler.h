// Placeholder until the FIR oversampler lands: off in every mode.
#pragma once

#include "../dsp/Component.h"

#include <cstdint>

namespace Orvo
{

template <typename P>
struct Oversampler
{
    explicit Oversampler (P* p) : plugin (p) {}

    P* plugin;
    bool bypass = false;
    std::uint64_t factor = 1;
    std::uint64_t tapsPerPhase = 12;
    std::uint64_t totalTaps = 12;
    float processingRate = 48000.0f;
    int mode = 1;
    float baseRate = 1.0f;

    void prepare (float rate)
    {
        baseRate = rate;
        bypass = true;
        factor = 1;
        tapsPerPhase = 1;
        totalTaps = 1;
        processingRate = rate;
    }

    Stereo<float> run (const Stereo<float>& x) { return plugin->process (x); }
};

} // namespace Orvo
