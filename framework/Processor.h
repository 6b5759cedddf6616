// The host-facing processor of one deliverable: holds the plug-in by its own class and runs
// it frame by frame, directly or through the FIR oversampler.
#pragma once

#include "Oversampler.h"
#include "ProcessorBase.h"
#include "editor/Editor.h"

#include <juce_audio_processors/juce_audio_processors.h>


// Runs a block in a fixed order: changed parameters, side chain, tempo, latency, then the frames,
// either straight through the plug-in or through the oversampler. Parameters go first because they
// can switch the oversampling mode, which decides both the latency and the loop variant. The
// plug-in object lives in the holder base, listed first so that it exists before the processor
// base builds parameters from it.
template <typename P>
class OvPluginAudioProcessor final : public OvPluginHolder<P>, public OvPluginAudioProcessorBase
{
public:
    using OvPluginHolder<P>::plugin;

    OvPluginAudioProcessor() : OvPluginAudioProcessorBase (plugin, P::pluginName) {}

    Orvo::Oversampler<P> oversampler { &plugin };

    void setOversampling (int mode) override
    {
        // The lock is re-entrant, so a state restore that already holds it can call this.
        const juce::ScopedLock lock (getCallbackLock());
        if (mode != 0)
            oversampler.mode = mode;
        // The oversampler goes first, since the plug-in is prepared at the processingRate read
        // from it.
        oversampler.prepare (currentSampleRate);
        plugin.prepare (oversampler.processingRate);
    }

    int getOversamplingMode() const override { return oversampler.mode; }

    juce::AudioProcessorEditor* createEditor() override { return new OvPluginAudioProcessorEditor (*this); }

    using AudioProcessor::processBlock;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const juce::ScopedNoDenormals noDenormals;

        // A stereo main pair plus side chain gives 3 inputs for 2 outputs, so nothing is cleared
        // then.
        for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());

        if (buffer.getNumChannels() == 0)
            return;

        applyChangedParameters();

        const bool stereo = getMainBusNumInputChannels() >= 2 && buffer.getNumChannels() >= 2;
        // The flag stays set after the first mono block, so the editor is asked to refresh for it
        // once.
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
        // In mono both pointers name the same channel, so the plug-in gets the sample on both
        // sides.
        float* right = stereo ? buffer.getWritePointer (1) : left;
        const Frames frames { left, right, sideChain, buffer.getNumSamples(), stereo,
                              plugin.meters.size() >= 2 && plugin.meters[0].rms,
                              plugin.meters.size() >= 2 && plugin.meters[1].rms };
        // Chosen once per block, so the frame loop carries no test for it.
        if (oversampler.bypass)
            runFrames<true> (frames);
        else
            runFrames<false> (frames);
    }

private:
    struct Frames
    {
        float* left;
        float* right;
        const float* sideChain;
        int count;
        bool stereo, feedInput, feedOutput;
    };

    // The per-sample loop, with the plug-in's and the oversampler's frame code inlined into it.
    template <bool direct>
    [[gnu::flatten]] void runFrames (const Frames& f)
    {
        for (int k = 0; k < f.count; ++k)
        {
            if (f.sideChain != nullptr)
                plugin.sideChainSample = f.sideChain[k];

            const Orvo::Stereo<float> x { f.left[k], f.right[k] };
            auto in = x;
            Orvo::sanitize (in, 0.0f);

            // The qualified call skips virtual dispatch, which lets the plug-in's code be inlined
            // here.
            auto y = direct ? plugin.P::process (in) : oversampler.run (in);
            Orvo::sanitize (y, 0.0f);

            if (f.feedInput)
                plugin.inputRms.process (x);
            if (f.feedOutput)
                plugin.outputRms.process (y);

            // In mono the right result is dropped; storing it would overwrite the left one in the
            // same memory.
            f.left[k] = y.left;
            if (f.stereo)
                f.right[k] = y.right;
        }
    }

    void updateTempo()
    {
        auto* head = getPlayHead();
        // Without a play head, a position or a tempo, the last tempoBpm stays in use.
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
        // Dividing by the factor turns processing-rate samples into host samples: 256 at factor 4
        // adds 64.
        const auto latency = static_cast<int> (oversampler.tapsPerPhase) - 2
                           + static_cast<int> (plugin.latencySamples / oversampler.factor);
        if (latency != getLatencySamples())
            setLatencySamples (latency);
    }
};
