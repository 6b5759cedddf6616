// What every processor shares whatever its plug-in class: buses, programs, the parameter
// tree, state save and restore, the host automation that reaches the plug-in's targets, and
// the host parameters following targets that a radio choice or the plug-in's update moved.
#pragma once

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

class OvPluginAudioProcessorBase : public juce::AudioProcessor,
                                   private juce::AudioProcessorParameter::Listener,
                                   private juce::Timer
{
public:
    OvPluginAudioProcessorBase (Orvo::Plugin& plugin, const char* name);
    ~OvPluginAudioProcessorBase() override;

    std::vector<Orvo::OptionsSpec> frameworkOptions;
    float currentSampleRate = 1.0f;

private:
    Orvo::Plugin& pluginBase;
    juce::String pluginName;

public:
    juce::AudioProcessorValueTreeState valueTreeState;
    Orvo::Relaxed<bool> monoInputSeen = false;

    Orvo::Plugin& getPlugin() { return pluginBase; }

    // Mode 1 off, 2, 3, 4 for 2x, 4x, 8x; 0 keeps the mode. Re-prepares the oversampler and
    // the plug-in at the current base rate; never overlaps processBlock.
    virtual void setOversampling (int mode) = 0;
    // setOversampling without the latency report, for a caller that holds the callback lock
    // and reports once it has released it.
    virtual void prepareOversampling (int mode) = 0;
    virtual int getOversamplingMode() const = 0;
    // Tells the host the latency the plug-in's current settings give. Called after anything
    // off the audio thread that may change it; a block reports a change it finds itself.
    virtual void reportLatency() = 0;
    // True while setStateInformation replaces the tree and loads the targets.
    bool isRestoringState() const { return restoresInProgress.load() != 0; }

    const juce::String getName() const override { return pluginName; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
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

    // Sets the host parameters that differ from their targets (a radio set's switches: the
    // chosen option alone on) without those writes coming back as target changes. A knob
    // target off its parameter's legal values moves onto them first, unless the plug-in's
    // update sets it again. Message thread only: the processor's timer calls it.
    void syncParametersToTargets();

protected:
    // Applies host parameters that changed since the last call to the plug-in's targets
    // (then one update) and a changed oversampling choice. Called at the start of each block.
    void applyChangedParameters();

private:
    // How one host parameter reaches the plug-in.
    struct Binding
    {
        enum class Kind { none, knob, toggle, option, radio, oversampling };
        Kind kind = Kind::none;
        juce::RangedAudioParameter* parameter = nullptr;
        float* knobTarget = nullptr;
        bool* toggleTarget = nullptr;
        int* optionTarget = nullptr;
        int optionCount = 0;
        size_t radioSet = 0;   // index into radioSetBindings for Kind::radio
        int radioOption = 0;   // the option this switch stands for
    };

    struct RadioSetBinding
    {
        int* target = nullptr;
        std::vector<juce::RangedAudioParameter*> switches;
    };

    void buildBindings();
    // True when the target's value changed.
    bool loadTarget (const Binding& b, float value);
    void loadRadioSet (const RadioSetBinding& r, const std::vector<float>& values);
    // In a state tree: the last switch of each radio set that is on stays on, the others go off;
    // with none on, the first option is on.
    void keepOneRadioSwitchOn (juce::ValueTree& tree) const;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override { syncParametersToTargets(); }
    // The target's value as its parameter would hold it.
    float targetValue (const Binding& b) const;
    bool snapKnobTargets();

    std::vector<Binding> bindings;                 // by parameter index
    std::vector<RadioSetBinding> radioSetBindings;
    std::unique_ptr<std::atomic<bool>[]> changed;  // by parameter index
    std::atomic<bool> anyChanged { false };
    std::atomic<int> restoresInProgress { 0 };   // changed under the callback lock
    int oversamplingParameterIndex = -1;

    std::vector<float> syncedTargets;                 // the targets at the last sync, by binding
    std::vector<std::pair<juce::RangedAudioParameter*, float>> pendingWrites;
    std::atomic<int> parameterBeingSynced { -1 };     // its change is not a target change
};
