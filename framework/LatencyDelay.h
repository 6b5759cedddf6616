// Whole-frame stereo delay for the host's bypass: delivers the input exactly as late as the
// processor reports.
#pragma once

#include "../dsp/Component.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Orvo
{

// A frame pushed now leaves process exactly delayFrames frames later (0 passes it through).
// The ring holds maxDelay + 1 frames; a longer delay is cut to maxDelay.
struct LatencyDelay
{
    std::vector<Stereo<float>> ring = std::vector<Stereo<float>> (1);
    std::size_t writeIndex = 0; // slot of the next push

    // Silences the ring; allocates only when it has to grow.
    void prepare (std::size_t maxDelay)
    {
        ring.assign (maxDelay + 1, Stereo<float> {});
        writeIndex = 0;
    }

    void push (const Stereo<float>& x)
    {
        ring[writeIndex] = x;
        if (++writeIndex == ring.size())
            writeIndex = 0;
    }

    // push on each frame (left[k], right[k]) of a block and, in the same pass, each sample
    // that is not finite replaced by value in place (as sanitize does); the history keeps the
    // frames as they came.
    void pushGuarded (float* left, float* right, int count, float value)
    {
        for (int k = 0; k < count;)
        {
            const auto n = std::min (static_cast<std::size_t> (count - k), ring.size() - writeIndex);
            Stereo<float>* out = ring.data() + writeIndex;
            float* l = left + k;
            float* r = right + k;
            for (std::size_t i = 0; i < n; ++i)
            {
                float a = l[i], b = r[i];
                out[i] = { a, b };
                sanitize (a, value);
                sanitize (b, value);
                l[i] = a;
                r[i] = b;
            }
            writeIndex += n;
            if (writeIndex == ring.size())
                writeIndex = 0;
            k += static_cast<int> (n);
        }
    }

    // Pushes x and returns the frame pushed delayFrames frames before it.
    Stereo<float> process (const Stereo<float>& x, std::size_t delayFrames)
    {
        push (x);
        const auto size = ring.size();
        auto read = writeIndex + size - 1 - std::min (delayFrames, size - 1);
        if (read >= size)
            read -= size;
        return ring[read];
    }
};

} // namespace Orvo
