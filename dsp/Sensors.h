// Level sensors.
#pragma once

#include "Component.h"
#include "Lanes.h"
#include "Math.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Orvo
{

// RMS over a sliding window of nBlocks completed 1-ms blocks, times sqrt(2) so that a
// full-scale sine reads 1. B: most blocks in the window; L: most samples per block.
// State: squares holds the current block's squares; runningSum is their sum so far, formed
// afresh in every block; blockSums holds the completed blocks' sums and total their sum,
// formed again at every block boundary from the sums of groups of 16 blocks, of which only
// the group of the completed block is formed again from the ring: rounding never accumulates
// however long the sensor runs. The reading changes only at block boundaries.
template <int B, int L>
struct LongRmsSensorMono : ComponentBase<Mono<float>>
{
    std::array<float, L> squares {};
    std::array<float, B> blockSums {};
    float runningSum = 0.0f;
    Relaxed<float> total = 0.0f;
    int sampleIndex = 0;
    int blockIndex = 0;
    Relaxed<int> nBlocks = B; // window in blocks; set clearPending and update() after a change
    Relaxed<int> blockLength = 48; // samples per block: trunc(rate / 1000), kept within 1 ... L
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
        blockLength = std::clamp (blockLength.load(), 1, L);
        nBlocks = std::clamp (nBlocks.load(), 1, B);

        if (! clearPending)
            return;

        squares.fill (0.0f);
        blockSums.fill (0.0f);
        groupSums.fill (0.0f);
        runningSum = 0.0f;
        total = 0.0f;
        sampleIndex = 0;
        blockIndex = 0;
        lastReading = 0.0f;
        readingPending = false;
        clearPending = false;
    }

    Mono<float> process (const Mono<float>& x) override
    {
        float s = x.value * x.value;
        sanitize (s, 0.0f);

        const int length = blockLength.load();
        if (sampleIndex >= length)
            sampleIndex = 0;

        squares[static_cast<size_t> (sampleIndex)] = s;
        runningSum += s;

        if (++sampleIndex >= length)
            completeBlock<true> (length);
        else if (readingPending)
            formReading();

        return { lastReading };
    }

    // The same as process on each of the count samples, without the per-sample output; the
    // squares are summed in independent partial sums, so the block sums may differ from
    // process's in the last bits.
    void processBlock (const float* x, int count)
    {
        const int length = blockLength.load();
        if (sampleIndex >= length)
            sampleIndex = 0;

        while (count > 0)
        {
            const int n = std::min (count, length - sampleIndex);
            runningSum += squareAndSum (x, squares.data() + sampleIndex, n);
            x += n;
            count -= n;
            sampleIndex += n;
            if (sampleIndex >= length)
                completeBlock<false> (length);
        }
    }

    // sqrt (2 * total / (nBlocks * blockLength)); the editor evaluates the same reading.
    float reading() const { return readingOf (total, nBlocks, blockLength); }

    static float readingOf (float sum, int blocks, int length)
    {
        const float r = std::sqrt (2.0f * sum / static_cast<float> (blocks * length));
        return std::isnan (r) ? 0.0f : r;
    }

private:
    static constexpr int groupSize = 16;

    float lastReading = 0.0f;
    bool readingPending = false; // a block completed without forming lastReading
    int readingBlocks = 1, readingLength = 1; // the window lastReading is formed for
    std::array<float, (B + groupSize - 1) / groupSize> groupSums {};
    int groupedBlocks = 0; // the window the group sums were formed for

    // The sum of the window's block sums, after blockSums[changed] was written.
    float windowSum (int changed, int blocks)
    {
        const int groups = (blocks + groupSize - 1) / groupSize;
        auto formGroup = [&] (int g)
        {
            const int first = g * groupSize;
            groupSums[static_cast<size_t> (g)] = sumOf (blockSums.data() + first, std::min (groupSize, blocks - first));
        };
        if (blocks != groupedBlocks)
        {
            for (int g = 0; g < groups; ++g)
                formGroup (g);
            groupedBlocks = blocks;
        }
        else
        {
            formGroup (changed / groupSize);
        }
        return sumOf (groupSums.data(), groups);
    }

    // withReading: also form the reading process returns; processBlock leaves it pending.
    template <bool withReading>
    void completeBlock (int length)
    {
        const int blocks = nBlocks.load();
        sampleIndex = 0;
        if (blockIndex >= blocks)
            blockIndex = 0;

        const int changed = blockIndex;
        blockSums[static_cast<size_t> (blockIndex)] = runningSum;
        runningSum = 0.0f;
        if (++blockIndex >= blocks)
            blockIndex = 0;

        const float sum = windowSum (changed, blocks);
        total = sum;
        readingBlocks = blocks;
        readingLength = length;
        readingPending = true;
        if constexpr (withReading)
            formReading();
    }

    void formReading()
    {
        lastReading = readingOf (total, readingBlocks, readingLength);
        readingPending = false;
    }

    // Writes the squares of x (a non-finite square as 0) and returns their sum, formed in
    // eight independent partial sums.
    static float squareAndSum (const float* x, float* out, int count)
    {
        // Lanes 0-3 and 4-7 of the eight partial sums, four at a time.
        Float4 low {}, high {};
        int i = 0;
        for (; i + 8 <= count; i += 8)
        {
            Float4 a = loadLanes<Float4> (x + i), b = loadLanes<Float4> (x + i + 4);
            a *= a;
            b *= b;
            sanitize (a, 0.0f);
            sanitize (b, 0.0f);
            storeLanes (out + i, a);
            storeLanes (out + i + 4, b);
            low += a;
            high += b;
        }
        float lanes[8] { low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3] };
        for (int k = 0; i < count; ++i, ++k)
        {
            float v = x[i] * x[i];
            sanitize (v, 0.0f);
            out[i] = v;
            lanes[k] += v;
        }
        return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
    }

    // Eight independent partial sums: a short dependency chain per block boundary.
    static float sumOf (const float* values, int count)
    {
        float lanes[8] {};
        int i = 0;
        for (; i + 8 <= count; i += 8)
            for (int k = 0; k < 8; ++k)
                lanes[k] += values[i + k];
        for (int k = 0; i < count; ++i, ++k)
            lanes[k] += values[i];
        return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
    }
};

template <int B, int L>
struct LongRmsSensorStereo : StereoComponent<float, LongRmsSensorMono<B, L>>
{
};

// One-pole coefficient for a time of ms milliseconds at rate fs: exp (-2200 / (ms * fs)), so
// that after ms the remaining distance to the target is e^-2.2 (about 0.1108) of its start.
// The product is formed in float, the quotient and exponential in double; a zero time gives
// 0, an instant response.
inline float peakTimeCoefficient (float ms, float fs)
{
    return static_cast<float> (Math::exp (-2200.0 / static_cast<double> (ms * fs)));
}

// The highest envelope, +120 dBFS: far above any signal, and low enough that a sensor or a
// gain computer fed from it comes back from input at the float limit within its release times.
inline constexpr float peakEnvelopeLimit = 1.0e6f;

// The step shared by the peak sensors: instant attack, one-pole release toward |x|. A
// non-finite result resets the envelope and gives 0; a larger one than the limit is held at it.
inline float peakEnvelope (float coefficient, float& envelope, float x)
{
    const float a = std::fabs (x);
    const float e = std::max (a, (1.0f - coefficient) * a + coefficient * envelope);
    envelope = e <= peakEnvelopeLimit ? e : (std::isfinite (e) ? peakEnvelopeLimit : 0.0f);
    return envelope;
}

struct PeakSensorMono : ComponentBase<float>
{
    float releaseMs = 0.0f;
    float coefficient = 0.0f;
    float envelope = 0.0f;

    float process (float x) override { return peakEnvelope (coefficient, envelope, x); }

    void update() override { coefficient = peakTimeCoefficient (releaseMs, sampleRate); }

    void prepare (float fs) override
    {
        sampleRate = fs;
        coefficient = 0.0f;
        envelope = 0.0f;
        update();
    }
};

// A peak envelope with a hold stage. N: ring length, the longest hold in samples plus one.
// State: ring keeps the last N envelope values (writeIndex is the next slot), heldValue is
// the output while holding and holdCounter the frames held so far. Once the hold runs out
// the output is the envelope of holdSamples frames earlier until a new peak reaches the
// held value. The hold state survives prepare; only the envelope restarts.
template <int N>
struct PeakHoldSensorMono final : PeakSensorMono
{
    static_assert (N > 0);

    std::array<float, N> ring {};
    float holdMs = 0.0f;
    float heldValue = 0.0f;
    int writeIndex = 0;
    int holdSamples = 0; // 0 ... N - 1
    int holdCounter = 0;

    void update() override
    {
        const double samples = static_cast<double> (sampleRate * holdMs) / 1000.0;
        holdSamples = static_cast<int> (clampOrLow (samples, 0.0, static_cast<double> (N - 1)));
        PeakSensorMono::update();
    }

    float process (float x) override
    {
        const float e = peakEnvelope (coefficient, envelope, x);
        ring[static_cast<size_t> (writeIndex)] = e;
        if (++writeIndex == N)
            writeIndex = 0;

        if (e >= heldValue)
        {
            heldValue = e;
            holdCounter = 0;
            return e;
        }
        if (holdCounter < holdSamples)
        {
            ++holdCounter;
            return heldValue;
        }
        if (holdSamples == 0)
        {
            heldValue = e; // the value just written, without reading it back
            return e;
        }

        // The value written holdSamples frames before this one.
        int read = writeIndex - holdSamples - 1;
        if (read < 0)
            read += N;
        heldValue = ring[static_cast<size_t> (read)];
        return heldValue;
    }
};

template <int N>
struct PeakHoldSensorStereo final : StereoComponent<float, PeakHoldSensorMono<N>>
{
    float releaseMs = 0.0f;
    float holdMs = 0.0f;

    void update() override
    {
        this->left.releaseMs = releaseMs;
        this->left.holdMs = holdMs;
        this->right.releaseMs = releaseMs;
        this->right.holdMs = holdMs;
        this->left.update();
        this->right.update();
    }
};

} // namespace Orvo
