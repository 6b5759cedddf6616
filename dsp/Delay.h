// Delay lines.
#pragma once

#include "Component.h"
#include "Math.h"

#include <algorithm>
#include <vector>

namespace Orvo::Delay
{

// Whole-sample delay of up to MaxMs, with a heap ring sized by prepare for the actual rate.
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
        const double samples = Math::floor (static_cast<double> (delayMs) * 0.001 * static_cast<double> (this->sampleRate));
        delaySamples = samples >= 0.0 ? static_cast<int> (std::min (samples, static_cast<double> (length))) : 0; // NaN: 0
        // D = 0 reads the frame just written, exactly as D = 1 does.
        readDistance = std::max (delaySamples, 1);
    }

    // Allocates: sizes the ring for the rate and clears it.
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
