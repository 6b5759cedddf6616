// The benchmark's input: deterministic stereo pink noise with a slow tremolo, so that gates
// open and close and compressors move. The same samples on every run and every machine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace OrvoBench
{

struct StereoSignal
{
    std::vector<float> left, right;

    int frames() const { return static_cast<int> (left.size()); }
};

// Uniform white noise in [-1, 1) from a xorshift64* generator.
class WhiteNoise
{
public:
    explicit WhiteNoise (std::uint64_t seed) : state (seed != 0 ? seed : 1) {}

    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const auto bits = (state * 0x2545f4914f6cdd1dull) >> 11; // 53 bits
        return static_cast<double> (bits) * 0x1.0p-52 - 1.0;
    }

private:
    std::uint64_t state;
};

// Paul Kellet's refined pink filter: white noise to a -3 dB per octave slope.
class PinkFilter
{
public:
    double process (double white)
    {
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        return pink;
    }

private:
    double b[7] {};
};

// Decorrelated pink noise on the two channels, times a sine tremolo of the given depth
// (0.9: the level swings between 1 and 0.1, 20 dB), normalised to the given peak.
inline StereoSignal makeSignal (double rate, int frames, double tremoloHz = 0.7, double depth = 0.9, double peakDb = -3.0)
{
    std::vector<double> left (static_cast<std::size_t> (frames)), right (left.size());
    WhiteNoise whiteLeft (0x9e3779b97f4a7c15ull), whiteRight (0xd1b54a32d192ed03ull);
    PinkFilter pinkLeft, pinkRight;

    // Let the slowest pole of the pink filters settle before the first kept sample.
    for (int k = 0; k < 8192; ++k)
    {
        pinkLeft.process (whiteLeft.next());
        pinkRight.process (whiteRight.next());
    }

    double peak = 0.0;
    for (std::size_t k = 0; k < left.size(); ++k)
    {
        const double t = static_cast<double> (k) / rate;
        const double tremolo = 1.0 - depth * 0.5 * (1.0 - std::sin (2.0 * std::numbers::pi * tremoloHz * t));
        left[k] = tremolo * pinkLeft.process (whiteLeft.next());
        right[k] = tremolo * pinkRight.process (whiteRight.next());
        peak = std::max ({ peak, std::abs (left[k]), std::abs (right[k]) });
    }

    const double scale = std::pow (10.0, peakDb / 20.0) / peak;
    StereoSignal s;
    s.left.resize (left.size());
    s.right.resize (right.size());
    for (std::size_t k = 0; k < left.size(); ++k)
    {
        s.left[k] = static_cast<float> (left[k] * scale);
        s.right[k] = static_cast<float> (right[k] * scale);
    }
    return s;
}

} // namespace OrvoBench
