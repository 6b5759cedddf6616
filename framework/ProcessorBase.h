// What every processor shares whatever its plug-in class: buses, programs, the parameter
// tree, state save and restore, and the host automation that reaches the plug-in's targets.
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
                                   private juce::AudioProcessorParameter::Listener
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
    virtual int getOversamplingMode() const = 0;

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
        size_t radioSet = 0;   // index into radioSwitches for Kind::radio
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
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    std::vector<Binding> bindings;                 // by parameter index
    std::vector<RadioSetBinding> radioSetBindings;
    std::unique_ptr<std::atomic<bool>[]> changed;  // by parameter index
    std::atomic<bool> anyChanged { false };
    int oversamplingParameterIndex = -1;
};
