// Drives a processor as a host would: prepare, set host parameters, run audio in blocks
// with the side chain on the second bus.
#pragma once

#include "plugins/Processor.h"

#include <memory>
#include <vector>

namespace OrvoTest
{

struct Signal
{
    std::vector<float> left, right;
};

template <typename P>
struct ProcessorHarness
{
    // Processors hold large rings: always on the heap.
    std::unique_ptr<OvPluginAudioProcessor<P>> processor = std::make_unique<OvPluginAudioProcessor<P>>();

    P& plugin() { return processor->plugin; }

    void prepare (double rate = 48000.0, int blockSize = 512) { processor->prepareToPlay (rate, blockSize); }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor->valueTreeState.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        return *p;
    }

    // Sets a host parameter to a value in its own range, as host automation does; the
    // processor applies it at the start of the next block.
    void set (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    float get (const juce::String& id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    // Runs a stereo signal (and optionally a side-chain signal) through processBlock.
    Signal run (const Signal& in, const std::vector<float>* sideChain = nullptr, int blockSize = 512)
    {
        const int total = static_cast<int> (in.left.size());
        Signal out { std::vector<float> (in.left.size()), std::vector<float> (in.right.size()) };
        const int channels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        const int scIndex = processor->getBusCount (true) > 1 && processor->getBus (true, 1)->isEnabled()
                                ? processor->getChannelIndexInProcessBlockBuffer (true, 1, 0)
                                : -1;

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();
            for (int k = 0; k < n; ++k)
            {
                buffer.setSample (0, k, in.left[static_cast<size_t> (start + k)]);
                if (channels > 1 && processor->getMainBusNumInputChannels() > 1)
                    buffer.setSample (1, k, in.right[static_cast<size_t> (start + k)]);
                if (sideChain != nullptr && scIndex >= 0 && scIndex < channels)
                    buffer.setSample (scIndex, k, (*sideChain)[static_cast<size_t> (start + k)]);
            }
            processor->processBlock (buffer, midi);
            for (int k = 0; k < n; ++k)
            {
                out.left[static_cast<size_t> (start + k)] = buffer.getSample (0, k);
                out.right[static_cast<size_t> (start + k)] = processor->getMainBusNumInputChannels() > 1 ? buffer.getSample (1, k) : buffer.getSample (0, k);
            }
        }
        return out;
    }

    juce::MemoryBlock saveState()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    void loadState (const juce::MemoryBlock& block) { processor->setStateInformation (block.getData(), static_cast<int> (block.getSize())); }
};

inline Signal constant (size_t frames, float l, float r) { return { std::vector<float> (frames, l), std::vector<float> (frames, r) }; }

} // namespace OrvoTest
