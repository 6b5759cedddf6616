// Polyphase FIR oversampler around a plug-in's per-frame process: 2x, 4x or 8x with a
// 24-taps-per-phase linear-phase low-pass for both interpolation and decimation, its pass
// band to 22 kHz, or below 44.1 kHz to the same fraction of the base Nyquist frequency.
// A base frame reaches the output T - 2 = 22 base frames later.
#pragma once

#include "../dsp/Component.h"
#include "../dsp/Lanes.h"
#include "FirDesign.h"
#include "OversamplingMode.h"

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
    static constexpr float lowestFullCutoffRate = 44100.0f;

    // 22 kHz from a base rate of 44.1 kHz up; below, the cutoff scales with the rate and so
    // stays below the base Nyquist frequency. The design sees the cutoff only in bins, so
    // every lower rate gets the 44.1 kHz taps.
    static float cutoffFor (float rate)
    {
        return rate >= lowestFullCutoffRate ? cutoffHz : cutoffHz * (rate / lowestFullCutoffRate);
    }

    // Designed for the initial base rate: until a base rate is set, a mode only selects.
    explicit Oversampler (P* p) : plugin (p) { design (baseRate); }

    P* plugin;
    std::uint64_t inputPos = 0; // next slot of inputRing
    std::uint64_t outputPos = 0; // next slot of outputRing
    // Rings of 192 frames stored twice (slot k and k + 192 hold the same frame), so any
    // window of up to 192 consecutive frames is one contiguous stretch.
    alignas (16) std::array<Stereo<float>, 2 * ringSize> inputRing {};
    alignas (16) std::array<Stereo<float>, 2 * ringSize> outputRing {};
    bool bypass = false;
    std::uint64_t factor = 1; // F
    std::uint64_t tapsPerPhase = 12; // T
    std::uint64_t totalTaps = 12; // N = F T
    float processingRate = 48000.0f;
    alignas (16) std::array<float, maxTaps> taps {};
    Relaxed<int> mode = 1; // 1 off, 2, 3, 4 for 2x, 4x, 8x; the editor reads it while audio runs
    float baseRate = 1.0f;

    // Selects the current mode at this base rate and empties both rings. The filters of every
    // mode are designed when the base rate differs from the last one (that allocates); at the
    // same base rate a change of mode only selects and never allocates.
    void prepare (float rate)
    {
        if (rate != designedRate)
            design (rate);
        baseRate = rate;
        inputPos = 0;
        outputPos = 0;
        inputRing.fill ({});
        outputRing.fill ({});

        factor = oversamplingFactorOf (mode.load());
        bypass = factor == 1;
        tapsPerPhase = bypass ? 1 : onTapsPerPhase;
        totalTaps = factor * tapsPerPhase;
        processingRate = static_cast<float> (factor) * baseRate;

        if (bypass)
        {
            taps.fill (0.0f);
            interpolationTaps.fill ({});
            decimationTaps.fill ({});
            return;
        }
        const auto& d = designs[factor == 2 ? 0 : factor == 4 ? 1
                                                              : 2];
        taps = d.taps;
        interpolationTaps = d.interpolationTaps;
        decimationTaps = d.decimationTaps;
    }

    // Whether prepare at this base rate only selects.
    bool isDesignedFor (float rate) const { return rate == designedRate; }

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
    // decimationTaps holds every tap, once per channel.
    alignas (16) std::array<Stereo<float>, onTapsPerPhase * 8> interpolationTaps {};
    alignas (16) std::array<Stereo<float>, maxTaps> decimationTaps {};

    // One mode's taps, as designed and as laid out for the inner loops.
    struct Design
    {
        alignas (16) std::array<float, maxTaps> taps {};
        alignas (16) std::array<Stereo<float>, onTapsPerPhase * 8> interpolationTaps {};
        alignas (16) std::array<Stereo<float>, maxTaps> decimationTaps {};
    };

    std::array<Design, 3> designs {}; // 2x, 4x, 8x
    float designedRate = 0.0f; // the base rate they were designed for; 0: none yet

    void design (float rate)
    {
        for (std::size_t i = 0; i < designs.size(); ++i)
        {
            const std::size_t f = std::size_t { 2 } << i;
            const std::size_t n = f * onTapsPerPhase;
            auto& d = designs[i];
            d = {};
            const auto fir = designOversamplingFir (cutoffFor (rate), n, static_cast<float> (f) * rate);
            std::copy (fir.begin(), fir.end(), d.taps.begin());
            const auto scale = static_cast<float> (f);
            for (std::size_t j = 0; j < onTapsPerPhase; ++j)
                for (std::size_t p = 0; p < f; ++p)
                {
                    // Scaling by F (a power of two) here instead of after the sum is exact.
                    const auto t = scale * d.taps[f * (onTapsPerPhase - 1 - j) + p];
                    d.interpolationTaps[j * f + p] = { t, t };
                }
            for (std::size_t k = 0; k < n; ++k)
                d.decimationTaps[k] = { d.taps[k], d.taps[k] };
        }
        designedRate = rate;
    }

    void push (std::array<Stereo<float>, 2 * ringSize>& ring, std::uint64_t& pos, const Stereo<float>& frame)
    {
        ring[pos] = frame;
        ring[pos + ringSize] = frame;
        pos = pos + 1 == ringSize ? 0 : pos + 1;
    }

    // A Float4 holds two stereo frames side by side (left, right, left, right), a Float2 one.
    template <std::uint64_t F>
    Stereo<float> runAt (const Stereo<float>& x)
    {
        constexpr std::size_t T = onTapsPerPhase;
        constexpr std::size_t N = F * T;
        constexpr std::size_t pairs = F / 2;
        // Independent partial sums, eight registers in every mode, so that the additions
        // are not one long dependent chain.
        constexpr std::size_t splits = 16 / F;
        static_assert (T % splits == 0 && (N / 2) % 8 == 0 && ringSize % F == 0);

        const auto newest = inputPos;
        inputPos = inputPos + 1 == ringSize ? 0 : inputPos + 1;

        // Phase p of the interpolation: F * sum_m taps[F m + p] * inputRing[inputPos + 192 - m],
        // read oldest first: window frame j is m = T - 1 - j. Float4 v holds phases 2v, 2v + 1.
        // The newest frame (m = 1, window frame T - 2) is taken from x, and its ring slots are
        // written only after the window is read. Every frame is loaded on its own: a wider
        // load straddling a frame stored moments before waits for that store to complete.
        const auto* window = inputRing.data() + inputPos + ringSize - (T - 1);
        Float4 partial[splits][pairs] {};
        for (std::size_t j = 0; j < T; j += splits)
            for (std::size_t s = 0; s < splits; ++s)
            {
                const Float2 h = loadLanes<Float2> (j + s == T - 2 ? &x : window + j + s);
                const Float4 both = __builtin_shufflevector (h, h, 0, 1, 0, 1);
                const auto* row = interpolationTaps.data() + (j + s) * F;
                for (std::size_t v = 0; v < pairs; ++v)
                    partial[s][v] += loadLanes<Float4> (row + 2 * v) * both;
            }

        inputRing[newest] = x;
        inputRing[newest + ringSize] = x;

        // outputPos stays a multiple of F, so each pair of outputs is stored whole and read
        // back whole by the decimation below.
        auto pos = outputPos;
        for (std::size_t v = 0; v < pairs; ++v)
        {
            auto y = partial[0][v];
            for (std::size_t s = 1; s < splits; ++s)
                y += partial[s][v];
            // The plug-in sees finite frames only: an interpolated sum that overflowed (input
            // near the float limit) becomes 0, as the processor's guard does for the base frames.
            sanitize (y, 0.0f);
            const auto z0 = plugin->P::process (Stereo<float> { y[0], y[1] });
            const auto z1 = plugin->P::process (Stereo<float> { y[2], y[3] });
            const Float4 z { z0.left, z0.right, z1.left, z1.right };
            storeLanes (outputRing.data() + pos, z);
            storeLanes (outputRing.data() + pos + ringSize, z);
            pos = pos + 2 == ringSize ? 0 : pos + 2;
        }
        outputPos = pos;

        // Decimation: the last N outputs, oldest first against taps[0].
        const auto* outputs = outputRing.data() + pos + ringSize - N;
        Float4 acc[8] {};
        for (std::size_t n = 0; n < N; n += 16)
            for (std::size_t k = 0; k < 8; ++k)
                acc[k] += loadLanes<Float4> (decimationTaps.data() + n + 2 * k) * loadLanes<Float4> (outputs + n + 2 * k);
        const auto sum = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
        return { sum[0] + sum[2], sum[1] + sum[3] };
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
            auto in = y * f;
            sanitize (in, 0.0f);
            push (outputRing, outputPos, plugin->P::process (in));
        }

        Stereo<float> sum {};
        for (std::uint64_t i = 0; i < n; ++i)
            sum = sum + taps[i] * outputRing[outputPos + ringSize - n + i];
        return sum;
    }
};

} // namespace Orvo
