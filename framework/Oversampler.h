// Polyphase FIR oversampler around a plug-in's per-frame process: 2x, 4x or 8x with a
// 24-taps-per-phase linear-phase low-pass (pass band to 22 kHz) for both interpolation
// and decimation. A base frame reaches the output T - 2 = 22 base frames later.
#pragma once

#include "../dsp/Component.h"
#include "FirDesign.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Orvo
{

template <typename P>
struct Oversampler
{
    static constexpr std::size_t ringSize = 192;
    static constexpr std::size_t maxTaps = 192;
    static constexpr std::size_t onTapsPerPhase = 24;
    static constexpr float cutoffHz = 22000.0f;

    explicit Oversampler (P* p) : plugin (p) {}

    P* plugin;
    std::uint64_t inputPos = 0;  // next slot of inputRing
    std::uint64_t outputPos = 0; // next slot of outputRing
    // Rings of 192 frames stored twice (slot k and k + 192 hold the same frame), so any
    // window of up to 192 consecutive frames is one contiguous stretch.
    alignas (16) std::array<Stereo<float>, 2 * ringSize> inputRing {};
    alignas (16) std::array<Stereo<float>, 2 * ringSize> outputRing {};
    bool bypass = false;
    std::uint64_t factor = 1;       // F
    std::uint64_t tapsPerPhase = 12; // T
    std::uint64_t totalTaps = 12;    // N = F T
    float processingRate = 48000.0f;
    alignas (16) std::array<float, maxTaps> taps {};
    int mode = 1; // 1 off, 2, 3, 4 for 2x, 4x, 8x
    float baseRate = 1.0f;

    // Empties both rings and designs the filter for the current mode at this base rate.
    void prepare (float rate)
    {
        baseRate = rate;
        inputPos = 0;
        outputPos = 0;
        inputRing.fill ({});
        outputRing.fill ({});
        taps.fill (0.0f);
        interpolationTaps.fill ({});
        decimationTaps.fill ({});

        switch (mode)
        {
            case 2: factor = 2; break;
            case 3: factor = 4; break;
            case 4: factor = 8; break;
            default: factor = 1; break;
        }
        bypass = factor == 1;
        tapsPerPhase = bypass ? 1 : onTapsPerPhase;
        totalTaps = factor * tapsPerPhase;
        processingRate = static_cast<float> (factor) * baseRate;

        if (bypass)
            return;

        const auto design = designOversamplingFir (cutoffHz, totalTaps, processingRate);
        std::copy (design.begin(), design.end(), taps.begin());
        arrangeTaps();
    }

    // One base frame in, one out: F plug-in calls at the processing rate.
    Stereo<float> run (const Stereo<float>& x)
    {
        if (tapsPerPhase == onTapsPerPhase)
        {
            switch (factor)
            {
                case 2: return runAt<2> (x);
                case 4: return runAt<4> (x);
                case 8: return runAt<8> (x);
                default: break;
            }
        }
        return runAnyFactor (x);
    }

private:
    // The same taps laid out for the inner loops. interpolationTaps row j holds, for the
    // window frame j (oldest first), the tap of every phase times F, once per channel;
    // decimationTaps holds every tap once per channel.
    alignas (16) std::array<Stereo<float>, onTapsPerPhase * 8> interpolationTaps {};
    alignas (16) std::array<Stereo<float>, maxTaps> decimationTaps {};

    void arrangeTaps()
    {
        const auto f = static_cast<float> (factor);
        for (std::size_t j = 0; j < tapsPerPhase; ++j)
            for (std::size_t p = 0; p < factor; ++p)
            {
                // Scaling by F (a power of two) here instead of after the sum is exact.
                const auto t = f * taps[factor * (tapsPerPhase - 1 - j) + p];
                interpolationTaps[j * factor + p] = { t, t };
            }
        for (std::size_t n = 0; n < totalTaps; ++n)
            decimationTaps[n] = { taps[n], taps[n] };
    }

    void push (std::array<Stereo<float>, 2 * ringSize>& ring, std::uint64_t& pos, const Stereo<float>& frame)
    {
        ring[pos] = frame;
        ring[pos + ringSize] = frame;
        pos = pos + 1 == ringSize ? 0 : pos + 1;
    }

    template <std::uint64_t F>
    Stereo<float> runAt (const Stereo<float>& x)
    {
        constexpr std::size_t T = onTapsPerPhase;
        constexpr std::size_t N = F * T;
        // Independent partial sums: 8 frames, four SSE registers, in every mode.
        constexpr std::size_t splits = 8 / F;
        static_assert (T % splits == 0 && N % 8 == 0);

        push (inputRing, inputPos, x);

        // Phase p of the interpolation: F * sum_m taps[F m + p] * inputRing[inputPos + 192 - m],
        // read here oldest first: window frame j is m = T - 1 - j.
        const auto* window = inputRing.data() + inputPos + ringSize - (T - 1);
        Stereo<float> partial[splits][F] {};
        for (std::size_t j = 0; j < T; j += splits)
            for (std::size_t s = 0; s < splits; ++s)
            {
                const auto in = window[j + s];
                const auto* row = interpolationTaps.data() + (j + s) * F;
                for (std::size_t p = 0; p < F; ++p)
                {
                    partial[s][p].left += row[p].left * in.left;
                    partial[s][p].right += row[p].right * in.right;
                }
            }

        for (std::size_t p = 0; p < F; ++p)
        {
            auto y = partial[0][p];
            for (std::size_t s = 1; s < splits; ++s)
                y = y + partial[s][p];
            push (outputRing, outputPos, plugin->P::process (y));
        }

        // Decimation: the last N outputs, oldest first against taps[0].
        const auto* outputs = outputRing.data() + outputPos + ringSize - N;
        Stereo<float> acc[8] {};
        for (std::size_t n = 0; n < N; n += 8)
            for (std::size_t k = 0; k < 8; ++k)
            {
                acc[k].left += decimationTaps[n + k].left * outputs[n + k].left;
                acc[k].right += decimationTaps[n + k].right * outputs[n + k].right;
            }
        return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
    }

    // Any other state (not yet prepared, or off): the sums as written, from taps directly.
    Stereo<float> runAnyFactor (const Stereo<float>& x)
    {
        const auto f = factor;
        const auto t = std::min<std::uint64_t> (tapsPerPhase, ringSize);
        const auto n = std::min<std::uint64_t> (f * t, maxTaps);

        push (inputRing, inputPos, x);
        for (std::uint64_t p = 0; p < f; ++p)
        {
            Stereo<float> y {};
            for (std::uint64_t m = 0; m < t && f * m + p < maxTaps; ++m)
                y = y + taps[f * m + p] * inputRing[inputPos + ringSize - m];
            push (outputRing, outputPos, plugin->P::process (y * f));
        }

        Stereo<float> sum {};
        for (std::uint64_t i = 0; i < n; ++i)
            sum = sum + taps[i] * outputRing[outputPos + ringSize - n + i];
        return sum;
    }
};

} // namespace Orvo
