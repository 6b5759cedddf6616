// Whole-sample delay line with a fixed ring inside the object.
#pragma once

#include "dsp/Component.h"
#include "dsp/Delay.h"
#include "dsp/Math.h"

#include <algorithm>
#include <array>

namespace Orvo::Delay
{

// Delay of up to MaxMs at the highest processing rate (1536 frames per ms); never allocates.
// The frame is written before the read: a setting of D samples returns the frame written
// D - 1 frames earlier (D = 0 and D = 1 both pass the input through), so the real delay is
// D - 1 frames and the longest setting, D = ringSize, delays by ringSize - 1.
template <double MaxMs = 10.0, typename Frame = Stereo<float>>
struct Short final : ComponentBase<Frame>
{
    static constexpr int ringSize = static_cast<int> (MaxMs * 1536.0);

    std::array<Frame, ringSize> ring {};
    float delayMs = 0.0f; // written by the owner, then update()
    int step = 1; // the real delay is a whole multiple of it, from the next update
    int delaySamples = 0; // D, what owners report as latency
    int writeIndex = 0; // slot of the next write

    Frame process (typename ComponentBase<Frame>::FrameArg x) override
    {
        ring[static_cast<size_t> (writeIndex)] = x;
        if (++writeIndex >= ringSize)
            writeIndex = 0;

        int read = writeIndex - readDistance;
        if (read < 0)
            read += ringSize;
        return ring[static_cast<size_t> (read)];
    }

    // Moves the read position at once; the history stays.
    void update() override { setDelay(); }

    // Silences the ring; the write position is kept.
    void prepare (float rate) override
    {
        this->sampleRate = rate;
        ring.fill (Frame {});
        setDelay();
    }

private:
    int readDistance = 1; // max (D, 1), in 1 ... ringSize: D = 0 reads the frame just written

    void setDelay()
    {
        delaySamples = delaySetting (delayMs, this->sampleRate, ringSize, step);
        readDistance = std::max (delaySamples, 1);
    }
};

} // namespace Orvo::Delay
