// A small timing harness: every case processes the same signal in blocks, in place, one
// timed run per case per round (round-robin, so drifts of the machine's speed fall on all
// cases alike), and reports the median ns per stereo frame and its ratio to the floor.
#pragma once

#include "Signal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OrvoBench
{

constexpr int bufferChannels = 3; // stereo main bus and the mono side chain (left silent)

const char* const columnNames[] = { "off", "2x", "4x", "8x" };
constexpr int columnCount = 4;

struct Options
{
    double rate = 48000.0; // base sample rate, Hz
    int block = 512; // frames per block
    int runs = 9; // timed runs per case; the figure is their median
    double seconds = 1.0; // audio per timed run
    double warmupSeconds = 1.0; // audio before the first timed run
};

// One measured cell of the table: something that processes a block of the buffer in place.
struct Case
{
    std::string row;
    int column = 0; // 0 off, 1 2x, 2 4x, 3 8x
    std::shared_ptr<void> owner;
    std::function<void (juce::AudioBuffer<float>&)> process;

    // Filled by the harness.
    int position = 0; // next frame of the signal
    std::vector<double> nsPerFrame;
    double inputSquares = 0.0; // over the warm-up
    double outputSquares = 0.0;
    int blocksAttenuated = 0; // warm-up blocks whose output is more than 1 dB below the input
    int blocks = 0;

    double median() const
    {
        if (nsPerFrame.empty())
            return std::nan ("");
        auto sorted = nsPerFrame;
        std::sort (sorted.begin(), sorted.end());
        const auto n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    }

    double gainDb() const { return 10.0 * std::log10 ((outputSquares + 1e-30) / (inputSquares + 1e-30)); }
};

class Harness
{
public:
    Harness (const StereoSignal& s, Options o)
        : signal (s),
          options (o),
          blockSize (o.block),
          buffer (bufferChannels, o.block)
    {
        buffer.clear();
    }

    void run (std::vector<Case>& cases)
    {
        const int warmupBlocks = std::max (1, static_cast<int> (options.warmupSeconds * options.rate / blockSize));
        const int timedBlocks = std::max (1, static_cast<int> (options.seconds * options.rate / blockSize));

        for (auto& c : cases)
            for (int b = 0; b < warmupBlocks; ++b)
            {
                const auto pos = c.position;
                loadBlock (c);
                c.process (buffer);
                measureBlock (c, pos);
            }

        for (int r = 0; r < options.runs; ++r)
            for (auto& c : cases)
            {
                const auto t0 = std::chrono::steady_clock::now();
                for (int b = 0; b < timedBlocks; ++b)
                {
                    loadBlock (c);
                    c.process (buffer);
                }
                const auto t1 = std::chrono::steady_clock::now();
                sink = sink + buffer.getSample (0, 7);
                const std::chrono::duration<double, std::nano> ns = t1 - t0;
                c.nsPerFrame.push_back (ns.count() / (static_cast<double> (timedBlocks) * blockSize));
            }
    }

    float result() const { return sink; }

private:
    const StereoSignal& signal;
    Options options;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    volatile float sink = 0.0f;

    // The host's part: the next block of the signal into the buffer the case processes.
    void loadBlock (Case& c)
    {
        buffer.copyFrom (0, 0, signal.left.data() + c.position, blockSize);
        buffer.copyFrom (1, 0, signal.right.data() + c.position, blockSize);
        buffer.clear (2, 0, blockSize);
        c.position += blockSize;
        if (c.position + blockSize > signal.frames())
            c.position = 0;
    }

    void measureBlock (Case& c, int pos)
    {
        double in = 0.0, out = 0.0;
        for (int k = 0; k < blockSize; ++k)
        {
            const double l = signal.left[static_cast<std::size_t> (pos + k)];
            const double r = signal.right[static_cast<std::size_t> (pos + k)];
            in += l * l + r * r;
            const double yl = buffer.getSample (0, k);
            const double yr = buffer.getSample (1, k);
            out += yl * yl + yr * yr;
        }
        c.inputSquares += in;
        c.outputSquares += out;
        c.blocksAttenuated += out < in * 0.7943282347 ? 1 : 0; // -1 dB in power
        c.blocks += 1;
    }
};

} // namespace OrvoBench
