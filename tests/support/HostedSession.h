// One hosted instance playing at 48 kHz and 120 BPM, as a host's session plays it, and the
// difference between two outputs.
#pragma once

#include "support/HostedPlugins.h"
#include "support/PlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace OrvoTest
{
// One hosted instance playing at 48 kHz and 120 BPM. Between blocks the test thread
// sleeps, so the plug-in's own message thread gets its turns as it would in a host.
struct Session
{
    static constexpr int blockSize = 512;

    explicit Session (const std::string& name) : instance (OrvoTest::loadBundle (name))
    {
        if (instance == nullptr)
            throw std::runtime_error ("cannot load " + name);
        tempo.bpm = 120.0;
        instance->setPlayHead (&tempo);
    }

    void prepare() { instance->prepareToPlay (48000.0, blockSize); }

    juce::AudioProcessorParameter& parameter (const std::string& name)
    {
        auto* p = OrvoTest::findParameter (*instance, name);
        if (p == nullptr)
            throw std::runtime_error ("no parameter " + name);
        return *p;
    }

    // A value as the host's parameter list takes it: by its text.
    void set (const std::string& name, const juce::String& text)
    {
        auto& p = parameter (name);
        p.setValueNotifyingHost (p.getValueForText (text));
    }

    // 30 ms bursts of two tones every 300 ms: gates open and close, echoes stand apart.
    static float signal (int k)
    {
        if (k % 14400 >= 1440)
            return 0.0f;
        const double t = k / 48000.0;
        return static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t)
                                   + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * t));
    }

    std::vector<float> block (bool withSignal = true)
    {
        const int channels = std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        buffer.clear();
        for (int ch = 0; ch < std::min (2, channels); ++ch)
            for (int k = 0; k < blockSize; ++k)
                buffer.setSample (ch, k, withSignal ? signal (frame + k) : 0.0f);
        frame += blockSize;
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize };
    }

    // Plays for about ms milliseconds of wall time, a block every 5 ms.
    void play (int ms)
    {
        for (int elapsed = 0; elapsed < ms; elapsed += 5)
        {
            block();
            juce::Thread::sleep (5);
        }
    }

    void silence (double seconds)
    {
        for (int b = 0; b < static_cast<int> (seconds * 48000.0 / blockSize); ++b)
            block (false);
    }

    // The signal from its start, through the plug-in as it now stands.
    std::vector<float> output (int blocks)
    {
        frame = 0;
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            const auto y = block();
            out.insert (out.end(), y.begin(), y.end());
        }
        return out;
    }

    OrvoTest::FixedTempo tempo;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int frame = 0;
};

// The largest difference between two outputs: of their samples, or with window > 1 of
// their mean squares over consecutive windows of that many samples.
inline float difference (const std::vector<float>& a, const std::vector<float>& b, size_t window)
{
    float d = 0.0f;
    const size_t w = std::max<size_t> (window, 1);
    for (size_t start = 0; start + w <= std::min (a.size(), b.size()); start += w)
    {
        float ea = 0.0f, eb = 0.0f;
        for (size_t k = start; k < start + w; ++k)
        {
            ea += w == 1 ? a[k] : a[k] * a[k] / static_cast<float> (w);
            eb += w == 1 ? b[k] : b[k] * b[k] / static_cast<float> (w);
        }
        d = std::max (d, std::abs (ea - eb));
    }
    return d;
}

} // namespace OrvoTest
