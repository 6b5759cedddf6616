// Level sensors.
#pragma once

#include "Component.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Orvo
{

// RMS over a sliding window of nBlocks completed 1-ms blocks, times sqrt(2) so that a
// full-scale sine reads 1. B: most blocks in the window; L: most samples per block.
// State: squares holds the current block's squares, blockSums the completed blocks'
// sums; runningSum and total are their live sums. Both sums are formed again from their
// rings at every block boundary, so rounding never accumulates however long it runs.
template <int B, int L>
struct LongRmsSensorMono : ComponentBase<Mono<float>>
{
    std::array<float, L> squares {};
    std::array<float, B> blockSums {};
    float runningSum = 0.0f;
    Relaxed<float> total = 0.0f;
    int sampleIndex = 0;
    int blockIndex = 0;
    int nBlocks = B;        // window in blocks; set clearPending and update() after a change
    int blockLength = 48;   // samples per block: trunc(rate / 1000), kept within 1 ... L
    bool clearPending = false;

    void prepare (float fs) override
    {
        sampleRate = fs;
        clearPending = true;
        blockLength = static_cast<int> (static_cast<double> (fs) / 1000.0);
        update();
    }

    void update() override
    {
        blockLength = std::clamp (blockLength, 1, L);
        nBlocks = std::clamp (nBlocks, 1, B);

        if (! clearPending)
            return;

        squares.fill (0.0f);
        blockSums.fill (0.0f);
        runningSum = 0.0f;
        total = 0.0f;
        sampleIndex = 0;
        blockIndex = 0;
        clearPending = false;
    }

    Mono<float> process (const Mono<float>& x) override
    {
        float s = x.value * x.value;
        if (! std::isfinite (s))
            s = 0.0f;

        if (sampleIndex >= blockLength)
            sampleIndex = 0;

        runningSum = runningSum + s - squares[static_cast<size_t> (sampleIndex)];
        squares[static_cast<size_t> (sampleIndex)] = s;
        ++sampleIndex;

        if (sampleIndex >= blockLength)
        {
            sampleIndex = 0;
            runningSum = sumOf (squares.data(), blockLength);

            if (blockIndex >= nBlocks)
                blockIndex = 0;

            blockSums[static_cast<size_t> (blockIndex)] = runningSum;
            if (++blockIndex >= nBlocks)
                blockIndex = 0;

            total = sumOf (blockSums.data(), nBlocks);
        }

        return { reading() };
    }

    // sqrt (2 * total / (nBlocks * blockLength)); the editor evaluates the same reading.
    float reading() const { return readingOf (total, nBlocks, blockLength); }

    static float readingOf (float sum, int blocks, int length)
    {
        const float r = std::sqrt (2.0f * sum / static_cast<float> (blocks * length));
        return std::isnan (r) ? 0.0f : r;
    }

private:
    static float sumOf (const float* values, int count)
    {
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
            sum += values[i];
        return sum;
    }
};

template <int B, int L>
struct LongRmsSensorStereo : StereoComponent<float, LongRmsSensorMono<B, L>>
{
};

} // namespace Orvo
