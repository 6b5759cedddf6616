// Stereo test signals for ProcessorHarness.
#pragma once

#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <cstddef>
#include <random>
#include <vector>

namespace OrvoTest
{
inline Signal stereo (const std::vector<float>& v) { return { v, v }; }

inline Signal silence (size_t frames) { return constant (frames, 0.0f, 0.0f); }

// Silence but for frame 0: left and right.
inline Signal stereoImpulse (size_t frames, float left, float right)
{
    auto s = silence (frames);
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

// sine (frames, amplitude, hz, fs) on the left, rightScale times it on the right.
inline Signal stereoTone (size_t frames, float amplitude, double hz, double fs, float rightScale = 1.0f)
{
    Signal s { sine (frames, amplitude, hz, fs), {} };
    s.right = s.left;
    for (auto& v : s.right)
        v *= rightScale;
    return s;
}

// Independent uniform noise in [-amplitude, amplitude) on each channel, drawn left then right
// per frame.
inline Signal noise (size_t frames, unsigned seed = 7, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-amplitude, amplitude);
    Signal s { std::vector<float> (frames), std::vector<float> (frames) };
    for (size_t n = 0; n < frames; ++n)
    {
        s.left[n] = u (rng);
        s.right[n] = u (rng);
    }
    return s;
}

// Frames [from, from + count) of s.
inline Signal slice (const Signal& s, size_t from, size_t count)
{
    const auto a = static_cast<std::ptrdiff_t> (from), b = static_cast<std::ptrdiff_t> (from + count);
    return { { s.left.begin() + a, s.left.begin() + b }, { s.right.begin() + a, s.right.begin() + b } };
}

// s delayed by frames, from silence, at its own length.
inline Signal delayed (const Signal& s, size_t frames)
{
    Signal d = silence (s.left.size());
    for (size_t n = frames; n < s.left.size(); ++n)
    {
        d.left[n] = s.left[n - frames];
        d.right[n] = s.right[n - frames];
    }
    return d;
}

// Peak of both channels: what a level meter's slot holds after s.
inline float peakOf (const Signal& s) { return std::max (peakOf (s.left), peakOf (s.right)); }
} // namespace OrvoTest
