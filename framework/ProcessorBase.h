// What every processor shares whatever its plug-in class: buses, programs, the parameter
// tree and its bindings to the plug-in's targets, state save and restore, and the latency
// the host is told.
#pragma once

#include "ParameterBindings.h"
#include "Parameters.h"
#include "Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Holds the plug-in object ahead of the processor base, which builds its parameters from it.
template <typename P>
struct OvPluginHolder
{
    P plugin;
};

// Host parameters are the one path to the sound: the host and the editor's attachments set
// them, and the processor writes what changed into the plug-in's targets, then runs update:
// at the start of each block while processing is active, and at once on the calling thread
// while it is not. The plug-in never edits a host parameter itself.
class OvPluginAudioProcessorBase : public juce::AudioProcessor
{
public:
    OvPluginAudioProcessorBase (Orvo::Plugin& plugin, const char* name);
    ~OvPluginAudioProcessorBase() override;

    std::vector<Orvo::OptionsSpec> frameworkOptions;
    float currentSampleRate = 1.0f;
    juce::AudioProcessorValueTreeState valueTreeState;
    Orvo::Relaxed<bool> monoInputSeen = false;

    Orvo::Plugin& getPlugin() { return pluginBase; }

    // Mode 1 off, 2, 3, 4 for 2x, 4x, 8x; 0 keeps the mode. Re-prepares the oversampler and
    // the plug-in at the current base rate under the callback lock, then reports the latency.
    void setOversampling (int mode);
    // The mode the audio uses. Any thread.
    int getOversamplingMode() const { return oversamplingMode.load (std::memory_order_relaxed); }

    // What the audio uses for the control of a parameter, or will use from the next block on.
    // Any thread, without a lock.
    float targetNow (int parameterIndex) const { return bindings->targetNow (parameterIndex); }
    int radioChoiceNow (std::size_t set) const { return bindings->radioChoiceNow (set); }
    const std::vector<std::vector<juce::RangedAudioParameter*>>& radioSwitches() const { return bindings->radioSwitches(); }

    // The highest base rate a plug-in is prepared at: its rings are sized from the rate.
    static constexpr double maxSampleRate = 1.0e6;
    // A rate that is finite, positive and at most maxSampleRate; prepareToPlay keeps its
    // previous state for any other.
    static bool isUsableRate (double sampleRate);

    const juce::String getName() const override { return pluginName; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

protected:
    // The plug-in class's own steps.
    // The oversampler at the mode (0 keeps it) and the plug-in prepared at the current base
    // rate. The caller holds the callback lock or is the audio thread.
    virtual void prepareOversampling (int mode) = 0;
    // The latency the plug-in's current settings give; same threading.
    virtual int computeLatency() const = 0;

    // At the start of a block on the audio thread: the parameter changes since the last block
    // reach the targets, then one update; a new latency is handed to the message thread.
    void applyChangedParameters();
    // After something on the audio thread moved targets (the tempo hook): publish them.
    void publishTargets();
    // After a block changed what the latency is; the timer reports it.
    void noteLatency() { latencyNow.store (computeLatency(), std::memory_order_relaxed); }
    int latencyInUse() const { return latencyNow.load (std::memory_order_relaxed); }

    void noteOversamplingMode (int mode) { oversamplingMode.store (mode, std::memory_order_relaxed); }

private:
    Orvo::Plugin& pluginBase;
    juce::String pluginName;

    // Applies pending changes on this thread: no audio runs, so the callback lock is free.
    void applyNow();
    // The one step that turns parameter changes into targets; the caller is the audio
    // thread or holds the callback lock. True when it re-prepared the plug-in.
    bool applyChanges();
    // Tells the host the latency when it differs from what it was told. Never the audio thread.
    void reportLatency();

    std::unique_ptr<Orvo::ParameterBindings> bindings;
    std::atomic<bool> processing { false }; // between prepareToPlay and releaseResources
    std::atomic<bool> prepared { false }; // once prepareToPlay had a rate
    std::atomic<int> restoresInProgress { 0 }; // changed under the callback lock
    std::atomic<int> latencyNow { 0 };
    std::atomic<int> oversamplingMode { 1 };
    juce::CriticalSection latencyReportLock; // never taken on the audio thread
    const juce::Thread::ThreadID creatorThread = juce::Thread::getCurrentThreadId();

    // Reports on the message thread a latency that a block found. A member of its own, started
    // once the processor base is built, so that its ticks never meet an object in construction.
    struct LatencyTimer final : juce::Timer
    {
        explicit LatencyTimer (OvPluginAudioProcessorBase& p) : owner (p) {}
        void timerCallback() override { owner.reportLatency(); }
        OvPluginAudioProcessorBase& owner;
    };
    LatencyTimer latencyTimer { *this };
};
