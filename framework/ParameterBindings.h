// How host parameters reach the plug-in's targets: one binding per parameter, the changes the
// host or the editor made since they were last applied, and what the audio uses, published
// for the other threads without a lock.
#pragma once

#include "Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Orvo
{

// The choice of a radio set after its switches moved from wasOn to isOn: a switch turned on
// selects its option (the last of several); the chosen option's switch turned off gives the
// choice to the switch still on that was turned on last, or to the first option when none
// is on; anything else keeps the choice.
int nextRadioChoice (int chosen, std::span<const bool> wasOn, std::span<const bool> isOn,
                     std::span<const std::uint64_t> turnedOnAt);

// The choice the switches of a saved state give: the last one on, the first with none on.
// isOn (j) tells whether switch j of count is on.
template <typename IsOn>
int lastSwitchOn (std::size_t count, IsOn isOn)
{
    int chosen = 0;
    for (std::size_t j = 0; j < count; ++j)
        if (isOn (j))
            chosen = static_cast<int> (j);
    return chosen;
}

class ParameterBindings final : private juce::AudioProcessorParameter::Listener
{
public:
    ParameterBindings (Plugin& plugin, juce::AudioProcessorValueTreeState& parameters);
    ~ParameterBindings() override;

    // Called on the thread of every parameter change, after it is recorded.
    std::function<void()> onChange;

    struct Applied
    {
        bool targets = false; // a target changed: the plug-in needs an update
        int oversamplingMode = 0; // 1 to 4 when the "Oversampling" choice changed, else 0
    };

    // Writes the parameters that changed since the last call into their targets. Only the
    // thread that processes (the audio thread, or another one holding the callback lock while
    // no audio runs) calls it, then update if asked, then publish.
    Applied applyChanges();

    // Loads every target from its parameter, a knob from its saved value where the state
    // block holds one, and forgets all pending changes. Same threading as applyChanges.
    void loadAll (const std::map<int, float>& savedKnobTargets);

    // Makes the targets and radio choices as they are now readable from any thread.
    void publish();

    // What the audio uses for a knob, toggle or option list, or will use from the next block
    // on: the host's new value while it waits to be applied. Any thread.
    float targetNow (int parameterIndex) const;
    // The same for a radio set's choice.
    int radioChoiceNow (std::size_t set) const;

    // A knob's own value where it differs from its parameter's, for the state block.
    std::optional<float> knobTargetToSave (int parameterIndex) const;

    // The radio switches of each set, in option order.
    const std::vector<std::vector<juce::RangedAudioParameter*>>& radioSwitches() const { return radioSetSwitches; }

private:
    // Options of one radio set that the choice rule follows; sets have a handful.
    static constexpr std::size_t maxRadioOptions = 16;

    enum class Kind
    {
        none,
        knob,
        toggle,
        option,
        radio,
        oversampling
    };

    struct Binding
    {
        Kind kind = Kind::none;
        juce::RangedAudioParameter* parameter = nullptr;
        float* knobTarget = nullptr;
        bool* toggleTarget = nullptr;
        int* optionTarget = nullptr;
        int optionCount = 0;
        std::size_t radioSet = 0; // for Kind::radio
    };

    // What other threads read of a binding.
    struct Shared
    {
        std::atomic<bool> changed { false };
        std::atomic<float> applied { 0.0f }; // the normalised value last applied
        std::atomic<float> target { 0.0f }; // the target as last published
        std::atomic<std::uint64_t> turnedOnAt { 0 }; // radio switches: when last turned on
    };

    struct RadioSet
    {
        int* target = nullptr;
        std::vector<std::size_t> switches; // binding indexes
    };

    // The binding of each parameter, by the identifier scheme of the declarations.
    void bind();
    Binding* find (const std::string& id);
    void bindKnob (const std::string& id, float* target);
    void bindToggle (const std::string& id, bool* target);
    void bindOption (const OptionsSpec& spec);
    void bindRadioSet (const OptionsSpec& spec);
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    bool writeTarget (const Binding& b, float value);
    float rawTarget (const Binding& b) const;
    // Applies the switches of a set that moved; true when the choice changed.
    bool applyRadioSet (RadioSet& set);
    // A set's switches as last applied and as the host has them now.
    struct Switches
    {
        std::size_t count = 0;
        std::array<bool, maxRadioOptions> wasOn {}, isOn {};
        std::array<std::uint64_t, maxRadioOptions> turnedOnAt {};
        std::array<float, maxRadioOptions> value {}; // the parameters' normalised values
        int choice (int chosen) const;
    };
    Switches readSwitches (const RadioSet& set) const;
    bool isPending (std::size_t index) const;
    void restamp (const RadioSet& set, int chosen);

    Plugin& plugin;
    juce::AudioProcessorValueTreeState& tree;
    std::vector<Binding> bindings; // by parameter index
    std::unique_ptr<Shared[]> shared;
    std::vector<RadioSet> radioSets;
    std::vector<std::vector<juce::RangedAudioParameter*>> radioSetSwitches;
    std::unique_ptr<std::atomic<int>[]> publishedChoices; // by radio set
    std::vector<char> radioTouched; // by radio set, while applyChanges runs
    std::atomic<bool> anyChanged { false };
    std::uint64_t switchesTurnedOn = 0; // a clock for turnedOnAt
};

} // namespace Orvo
