// Whole-sample delay lines whose time glides towards a new setting instead of jumping.
#pragma once

#include "Glide.h"
#include "dsp/Component.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace Orvo::Delay
{

namespace detail
{
    // One glided frame over a ring of ringLength frames: the smoothed time moves one glide
    // step towards delayMs, the frame is written, and the frame written n - 1 frames earlier
    // is read, n = smoothed time in whole samples, at most the ring length (n = 0 and n = 1
    // both return the input).
    // The glide follows delayMs within 0 ... maxTargetMs (a NaN counts as 0) and its state
    // is held there too (one outside, NaN included, restarts on the target), so it stays
    // finite whatever the owner writes; n is limited in double before it becomes an int.
    // written counts the frames written since the line was prepared, up to the ring length: a
    // frame older than those reads as silence, so preparing never has to clear the ring.
    template <typename Frame, typename Ring>
    Frame processGlided (Ring& ring, int ringLength, int& writeIndex, int& written, float& delayMsSmoothed, float delayMs,
                         float maxTargetMs, float glide, float sampleRate, const Frame& x)
    {
        const float target = delayMs >= 0.0f ? std::min (delayMs, maxTargetMs) : 0.0f;
        const float smoothed = delayMsSmoothed + (target - delayMsSmoothed) * glide;
        delayMsSmoothed = smoothed >= 0.0f && smoothed <= maxTargetMs ? smoothed : target;

        ring[static_cast<size_t> (writeIndex)] = x;
        if (++writeIndex == ringLength)
            writeIndex = 0;
        if (written < ringLength)
            ++written;

        double samples = static_cast<double> (delayMsSmoothed) * 0.001 * static_cast<double> (sampleRate);
        samples = samples >= 0.0 ? std::min (samples, static_cast<double> (ringLength)) : 0.0;
        const auto n = static_cast<int> (samples);
        if (n == 0)
            return x;
        if (n > written)
            return Frame {};
        int i = writeIndex - n;
        if (i < 0)
            i += ringLength;
        return ring[static_cast<size_t> (i)];
    }
} // namespace detail

// Glided line of up to MaxMs with its ring on the heap, sized by prepare for the rate.
// Until the first prepare the ring holds one sample, so processing early passes audio through.
template <double MaxMs = 2000.0, typename Sample = float>
struct LongGlided final : ComponentBase<Sample>
{
    // The longest time the glide follows: a thousand rings, far past the oldest sample, and
    // near enough that a line sent there comes back within about 0.7 s.
    static constexpr float maxTargetMs = static_cast<float> (1000.0 * MaxMs);

    std::vector<Sample> ring = std::vector<Sample> (1);
    float delayMs = 0.0f; // requested time, read every frame
    float delayMsSmoothed = 0.0f; // time in use
    float glide = 0.0f;
    int ringLength = 1; // the ring's frames in use, at most ring.size()
    int writeIndex = 0; // slot of the next write, 0 <= writeIndex < ringLength
    int written = 0; // frames written since prepare, at most ringLength

    Sample process (typename ComponentBase<Sample>::FrameArg x) override
    {
        return detail::processGlided<Sample> (ring, ringLength, writeIndex, written, delayMsSmoothed, delayMs, maxTargetMs,
                                              glide, this->sampleRate, x);
    }

    void update() override { glide = glideCoefficient (this->sampleRate); }

    // Sizes the ring for MaxMs at the rate and silences the line. Only a ring longer than any
    // before allocates (and is cleared): prepared once at the highest rate, the line never
    // allocates again for that rate or a lower one, and preparing it touches no audio. The
    // write position and the smoothed time stay; a write position past a shorter ring
    // restarts at 0.
    void prepare (float rate) override
    {
        this->sampleRate = rate;
        update();
        const double frames = Math::ceil (static_cast<double> (rate) * (MaxMs / 1000.0));
        ringLength = static_cast<int> (std::max (1.0, frames));
        if (ring.size() < static_cast<size_t> (ringLength))
            ring.assign (static_cast<size_t> (ringLength), Sample {});
        written = 0;
        if (writeIndex >= ringLength)
            writeIndex = 0;
    }
};

// Glided line of up to MaxMs with its ring inside the object, sized for 1,536,000 Hz.
template <double MaxMs = 100.0, typename Frame = Stereo<float>>
struct ShortGlided final : ComponentBase<Frame>
{
    static constexpr int ringLength = static_cast<int> (MaxMs * 1536.0);
    static constexpr float maxTargetMs = static_cast<float> (1000.0 * MaxMs); // as LongGlided's

    std::array<Frame, static_cast<size_t> (ringLength)> ring {};
    float delayMs = 0.0f;
    float delayMsSmoothed = 0.0f;
    float glide = 0.0f;
    int writeIndex = 0;
    int written = 0; // frames written since prepare, at most ringLength

    Frame process (typename ComponentBase<Frame>::FrameArg x) override
    {
        return detail::processGlided<Frame> (ring, ringLength, writeIndex, written, delayMsSmoothed, delayMs, maxTargetMs,
                                             glide, this->sampleRate, x);
    }

    void update() override { glide = glideCoefficient (this->sampleRate); }

    // Silences the line; the write position and the smoothed time stay.
    void prepare (float rate) override
    {
        this->sampleRate = rate;
        written = 0;
        update();
    }
};

} // namespace Orvo::Delay
