// The processor of one plug-in class: holds the plug-in by its own class and runs it frame by
// frame, directly or through the FIR oversampler, or a block at a time through its block path.
// A deliverable's processor adds the editor above it (plugins/Processor.h).
#pragma once

#include "LatencyDelay.h"
#include "Oversampler.h"
#include "ProcessorBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

template <typename P>
class OvPluginProcessorCore : public OvPluginHolder<P>
    , public OvPluginAudioProcessorBase
{
public:
    using OvPluginHolder<P>::plugin;

    OvPluginProcessorCore() : OvPluginAudioProcessorBase (plugin, P::pluginName) {}

    Orvo::Oversampler<P> oversampler { &plugin };

    using AudioProcessor::processBlock;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        processAudio (buffer, true);
    }

    // The host's bypass keeps the reported latency: the output is the input delayed by it.
    // The plug-in runs on unheard and unmetered, so that its lines and the oversampler stay
    // current and leaving the bypass does not replay old audio.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const int channels = buffer.getNumChannels();
        if (channels == 0)
            return;
        // What the host set before this block sets the delay from its first frame.
        applyChangedParameters();
        const auto delay = static_cast<std::size_t> (std::max (0, latencyInUse()));
        const bool stereo = isStereo (buffer);
        // A part of the block at a time, as long as processAudio's own parts.
        std::array<Orvo::Stereo<float>, 256> delayed;
        for (int start = 0; start < buffer.getNumSamples(); start += static_cast<int> (delayed.size()))
        {
            const int n = std::min (buffer.getNumSamples() - start, static_cast<int> (delayed.size()));
            float* left = buffer.getWritePointer (0, start);
            float* right = stereo ? buffer.getWritePointer (1, start) : left;
            for (int k = 0; k < n; ++k)
            {
                delayed[static_cast<std::size_t> (k)] = latencyDelay.process ({ left[k], right[k] }, delay);
                Orvo::sanitize (delayed[static_cast<std::size_t> (k)], 0.0f);
            }

            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), channels, start, n);
            processAudio (part, false);

            for (int k = 0; k < n; ++k)
            {
                left[k] = delayed[static_cast<std::size_t> (k)].left;
                if (stereo)
                    right[k] = delayed[static_cast<std::size_t> (k)].right;
            }
        }

        // The meters read as if nothing had run.
        plugin.restMeters();
    }

protected:
    void prepareOversampling (int mode) override
    {
        if (mode != 0)
            oversampler.mode = mode;
        // At a new base rate the plug-in is prepared at the highest processing rate first: its
        // lines are then as long as any mode needs, and preparing it at a mode's rate (a change
        // of mode on the audio thread) only clears and selects, as the oversampler's prepare does.
        if (! oversampler.isDesignedFor (currentSampleRate))
        {
            plugin.oversamplingFactor = 8;
            plugin.prepare (8.0f * currentSampleRate);
        }
        oversampler.prepare (currentSampleRate);
        plugin.oversamplingFactor = oversampler.factor;
        plugin.prepare (oversampler.processingRate);
        // Sized for any mode at this rate, so that a change of mode alone never allocates.
        latencyDelay.prepare (static_cast<std::size_t> (maxLatencyFrames()));
        noteOversamplingMode (oversampler.mode);
    }

    int computeLatency() const override { return currentLatency(); }

private:
    Orvo::LatencyDelay latencyDelay;

    bool isStereo (const juce::AudioBuffer<float>& buffer) const
    {
        return getMainBusNumInputChannels() >= 2 && buffer.getNumChannels() >= 2;
    }

    // One block, in parts that stay in the nearest cache over the passes; metered: the RMS
    // sensors are fed, the meter captures published and the input history pushed (it stays
    // current for a switch to the host's bypass).
    void processAudio (juce::AudioBuffer<float>& buffer, bool metered)
    {
        const juce::ScopedNoDenormals noDenormals;
        clearSpareOutputs (buffer);
        if (buffer.getNumChannels() == 0)
            return;

        applyChangedParameters();
        const bool stereo = isStereo (buffer);
        noteMonoInput (stereo);
        const float* sideChain = sideChainChannel (buffer);
        updateTempo();

        float* left = buffer.getWritePointer (0);
        float* right = stereo ? buffer.getWritePointer (1) : left;
        const int count = buffer.getNumSamples();
        const bool feedRms = metered && plugin.meters.size() >= 2;
        if (feedRms && plugin.meters[0].rms)
            feedRmsSensor (plugin.inputRms, left, right, count); // the raw input

        for (int start = 0; start < count; start += static_cast<int> (monoRight.size()))
        {
            const int n = std::min (count - start, static_cast<int> (monoRight.size()));
            // A mono bus has no channel for the right half, which the plug-in and the output
            // sensor still see: it goes to a scratch channel.
            float* l = left + start;
            float* r = stereo ? right + start : monoRight.data();
            guardInput (l, r, n, stereo, metered);
            const bool guarded = runPlugin (l, r, sideChain != nullptr ? sideChain + start : nullptr, n);
            if (! guarded)
            {
                Orvo::sanitize (l, n, 0.0f);
                Orvo::sanitize (r, n, 0.0f);
            }
            if (feedRms && plugin.meters[1].rms)
                feedRmsSensor (plugin.outputRms, l, r, n);
        }

        if (metered)
            plugin.publishMeters();
    }

    // Output channels beyond the inputs (none in the supported layouts) are silent.
    void clearSpareOutputs (juce::AudioBuffer<float>& buffer) const
    {
        for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());
    }

    // The first mono block asks the editor for its compact meters.
    void noteMonoInput (bool stereo)
    {
        if (! stereo && ! monoInputSeen.load())
        {
            monoInputSeen = true;
            plugin.uiDirty = true;
        }
    }

    // The side-chain bus's first channel in this block, if it has one.
    const float* sideChainChannel (const juce::AudioBuffer<float>& buffer)
    {
        if (getBusCount (true) < 2 || ! getBus (true, 1)->isEnabled() || getBus (true, 1)->getNumberOfChannels() == 0)
            return nullptr;
        const int index = getChannelIndexInProcessBlockBuffer (true, 1, 0);
        return index < buffer.getNumChannels() ? buffer.getReadPointer (index) : nullptr;
    }

    static void feedRmsSensor (Orvo::Plugin::RmsSensor& sensor, const float* left, const float* right, int count)
    {
        sensor.left.processBlock (left, count);
        sensor.right.processBlock (right, count);
    }

    // Non-finite input becomes 0; metered, the guarded input also goes into the latency
    // history the host's bypass plays. A mono part's right half copies its left.
    void guardInput (float* l, float* r, int n, bool stereo, bool metered)
    {
        if (metered)
            latencyDelay.pushGuarded (l, stereo ? r : l, n, 0.0f);
        else
        {
            Orvo::sanitize (l, n, 0.0f);
            if (stereo)
                Orvo::sanitize (r, n, 0.0f);
        }
        if (! stereo)
            std::copy_n (l, n, r);
    }

    // One part through the plug-in: frame by frame through the oversampler, or with it off
    // through the plug-in's block path (which takes the side chain's samples and sets
    // sideChainSample itself) or frame by frame. True when the plug-in guarded its output.
    bool runPlugin (float* l, float* r, const float* sideChain, int n)
    {
        if (! oversampler.bypass)
            runFrames<false> (l, r, sideChain, n);
        else if constexpr (P::hasBlockPath)
        {
            plugin.P::processFrames (l, r, sideChain, n);
            return P::framesGuarded;
        }
        else
            runFrames<true> (l, r, sideChain, n);
        return false;
    }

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
            publishTargets();
        }
    }

    // The plug-in's latency L is a line setting that delays by L - 1 frames at the processing
    // rate (none for L = 0), a whole multiple of the factor, as its lines keep it. Off, that is
    // L - 1 (-1 for none, which the VST 3 wrapper passes on as 0); oversampled, the
    // oversampler's T - 2 base frames and (L - 1) / F.
    int currentLatency() const
    {
        if (oversampler.bypass)
            return static_cast<int> (plugin.latencySamples) - 1;
        const auto own = plugin.latencySamples > 0 ? plugin.latencySamples - 1 : 0;
        return static_cast<int> (oversampler.tapsPerPhase) - 2 + static_cast<int> (own / oversampler.factor);
    }

    // Bounds currentLatency in every mode at the current base rate: the oversampler's frames
    // plus the plug-in's longest latency, whatever the factor, and a frame for rounding.
    int maxLatencyFrames() const
    {
        const auto pluginFrames = std::ceil (P::maxLatencyMs * 0.001 * static_cast<double> (currentSampleRate));
        return static_cast<int> (Orvo::Oversampler<P>::onTapsPerPhase) - 2 + static_cast<int> (pluginFrames) + 1;
    }
};
