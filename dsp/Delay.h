// Delay lines.
#pragma once

#include "Component.h"
#include "Math.h"

#include <algorithm>
#include <vector>

namespace Orvo::Delay
{

// The setting D for a time of delayMs at a rate, at most maxSetting: whole samples, rounded
// down so that the real delay D - 1 is a whole multiple of step frames (D = 0 stays 0). An
// owner running at step times its base rate so delays by whole base frames.
inline int delaySetting (float delayMs, float rate, int maxSetting, int step)
{
    const double samples = Math::floor (static_cast<double> (delayMs) * 0.001 * static_cast<double> (rate));
    const int d = static_cast<int> (clampOrLow (samples, 0.0, static_cast<double> (maxSetting))); // NaN: 0
    if (step <= 1 || d <= 1)
        return d;
    return 1 + (d - 1) / step * step;
}

// Whole-sample delay of up to MaxMs, with a heap ring sized by prepare for the rate.
// The frame is written before the read: a setting of D samples returns the frame written
// D - 1 frames earlier (D = 0 and D = 1 both pass the input through), so the real delay is
// D - 1 frames and the longest setting, D = length, delays by length - 1.
// Until the first prepare the ring holds one frame, so processing early passes audio through.
template <double MaxMs = 10.0, typename Frame = Stereo<float>>
struct Long final : ComponentBase<Frame>
{
    int length = 1;
    std::vector<Frame> ring = std::vector<Frame> (1);
    float delayMs = 0.0f;
    int step = 1; // the real delay is a whole multiple of it, from the next update
    int delaySamples = 0; // D, what owners report as latency

    int writeIndex = 0;

    Frame process (typename ComponentBase<Frame>::FrameArg x) override
    {
        ring[static_cast<size_t> (writeIndex)] = x;
        if (++writeIndex == length)
            writeIndex = 0;

        int read = writeIndex - readDistance;
        if (read < 0)
            read += length;
        return ring[static_cast<size_t> (read)];
    }

    // Moves the read distance only; the history stays.
    void update() override
    {
        delaySamples = delaySetting (delayMs, this->sampleRate, length, step);
        // D = 0 reads the frame just written, exactly as D = 1 does.
        readDistance = std::max (delaySamples, 1);
    }

    // Sizes the ring for the rate and clears it. It allocates only to grow past the longest
    // ring it held: prepared once at the highest rate its owner runs at, it never allocates
    // again for that rate or a lower one.
    void prepare (float fs) override
    {
        this->sampleRate = fs;
        const double frames = Math::ceil (static_cast<double> (fs) * (MaxMs / 1000.0));
        length = static_cast<int> (std::max (1.0, frames)); // never an empty ring, even at a rate of 0
        ring.assign (static_cast<size_t> (length), Frame {});
        writeIndex = 0;
        update();
    }

private:
    int readDistance = 1; // max (D, 1), in 1 ... length
};

} // namespace Orvo::Delay
