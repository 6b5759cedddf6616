// The host-facing processor of one deliverable: holds the plug-in by its own class and runs
// it frame by frame, directly or through the FIR oversampler.
#pragma once

#include "Oversampler.h"
#include "ProcessorBase.h"
#include "editor/Editor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>

template <typename P>
class OvPluginAudioProcessor final : public OvPluginHolder<P>, public OvPluginAudioProcessorBase
{
public:
    using OvPluginHolder<P>::plugin;

    OvPluginAudioProcessor() : OvPluginAudioProcessorBase (plugin, P::pluginName) {}

    Orvo::Oversampler<P> oversampler { &plugin };

    void setOversampling (int mode) override
    {
        const juce::ScopedLock lock (getCallbackLock());
        if (mode != 0)
            oversampler.mode = mode;
        oversampler.prepare (currentSampleRate);
        plugin.prepare (oversampler.processingRate);
    }

    int getOversamplingMode() const override { return oversampler.mode; }

    juce::AudioProcessorEditor* createEditor() override { return new OvPluginAudioProcessorEditor (*this); }

    using AudioProcessor::processBlock;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const juce::ScopedNoDenormals noDenormals;

        for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());

        if (buffer.getNumChannels() == 0)
            return;

        applyChangedParameters();

        const bool stereo = getMainBusNumInputChannels() >= 2 && buffer.getNumChannels() >= 2;
        if (! stereo && ! monoInputSeen.load())
        {
            monoInputSeen = true;
            plugin.uiDirty = true;
        }

        const float* sideChain = nullptr;
        if (getBusCount (true) > 1 && getBus (true, 1)->isEnabled() && getBus (true, 1)->getNumberOfChannels() > 0)
        {
            const int index = getChannelIndexInProcessBlockBuffer (true, 1, 0);
            if (index < buffer.getNumChannels())
                sideChain = buffer.getReadPointer (index);
        }

        updateTempo();
        updateLatency();

        float* left = buffer.getWritePointer (0);
        float* right = stereo ? buffer.getWritePointer (1) : left;
        const int count = buffer.getNumSamples();
        const bool feedRms = plugin.meters.size() >= 2;

        // The raw input, before the frames overwrite it.
        if (feedRms && plugin.meters[0].rms)
        {
            plugin.inputRms.left.processBlock (left, count);
            plugin.inputRms.right.processBlock (right, count);
        }

        // Frames are processed in place in the two channels; a mono bus has no channel for the
        // right half, which the plug-in and the output sensor still see: it goes to a scratch
        // channel, a part of the block at a time.
        for (int start = 0; start < count;)
        {
            const int n = stereo ? count : std::min (count - start, static_cast<int> (monoRight.size()));
            float* l = left + start;
            float* r = stereo ? right + start : monoRight.data();
            Orvo::sanitize (l, n, 0.0f);
            if (stereo)
                Orvo::sanitize (r, n, 0.0f);
            else
                std::copy_n (l, n, r);

            const float* sc = sideChain != nullptr ? sideChain + start : nullptr;
            if constexpr (requires { plugin.processFrames (l, r, n); })
            {
                if (oversampler.bypass)
                {
                    if (sc != nullptr && n > 0)
                        plugin.sideChainSample = sc[n - 1];
                    plugin.processFrames (l, r, n);
                }
                else
                {
                    runFrames<false> (l, r, sc, n);
                }
            }
            else if (oversampler.bypass)
            {
                runFrames<true> (l, r, sc, n);
            }
            else
            {
                runFrames<false> (l, r, sc, n);
            }

            Orvo::sanitize (l, n, 0.0f);
            Orvo::sanitize (r, n, 0.0f);
            if (feedRms && plugin.meters[1].rms)
            {
                plugin.outputRms.left.processBlock (l, n);
                plugin.outputRms.right.processBlock (r, n);
            }
            start += n;
        }

        plugin.publishMeters();
    }

private:
    std::array<float, 256> monoRight {};

    // The per-sample loop, with the plug-in's and the oversampler's frame code inlined into it;
    // the frames come in sanitized and are sanitized again after the loop.
    template <bool direct>
    [[gnu::flatten]] void runFrames (float* left, float* right, const float* sideChain, int count)
    {
        for (int k = 0; k < count; ++k)
        {
            if (sideChain != nullptr)
                plugin.sideChainSample = sideChain[k];

            const auto y = direct ? plugin.P::process ({ left[k], right[k] }) : oversampler.run ({ left[k], right[k] });
            left[k] = y.left;
            right[k] = y.right;
        }
    }

    void updateTempo()
    {
        auto* head = getPlayHead();
        if (head == nullptr)
            return;
        const auto position = head->getPosition();
        if (! position.hasValue())
            return;
        const auto bpm = position->getBpm();
        if (bpm.hasValue() && *bpm != static_cast<double> (plugin.tempoBpm))
        {
            plugin.tempoBpm = static_cast<float> (*bpm);
            plugin.tempoChanged();
        }
    }

    // Oversampler taps per phase - 2 + plug-in latency / factor; a negative figure means none.
    void updateLatency()
    {
        const auto latency = static_cast<int> (oversampler.tapsPerPhase) - 2
                           + static_cast<int> (plugin.latencySamples / oversampler.factor);
        if (latency != getLatencySamples())
            setLatencySamples (latency);
    }
};
