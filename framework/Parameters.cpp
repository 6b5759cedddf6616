#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace Orvo
{

std::string replaceBlanks (std::string s)
{
    std::replace (s.begin(), s.end(), ' ', '_');
    return s;
}

std::string makeParameterId (const std::string& prefix, const std::string& a, const std::string& b)
{
    return replaceBlanks (prefix + ":" + a + ":" + b);
}

std::vector<OptionsSpec> makeFrameworkOptions()
{
    return {
        { .name = "UI Scale", .options = { "50%", "75%", "100%", "125%", "150%", "175%", "200%" }, .flag = false, .defaultIndex = 2 },
        { .name = "Theme", .options = { "Light", "Dark" }, .flag = true, .defaultIndex = 0 },
        { .name = "Oversampling", .options = { "disable", "FIR 2X HQ", "FIR 4X HQ", "FIR 8X HQ" }, .flag = false, .defaultIndex = 0 },
    };
}

ToggleSpec makeToggleRecord (const std::string& prefix, const std::string& set, const std::string& name)
{
    return { .target = nullptr, .name = makeParameterId (prefix, set, name), .defaultValue = false };
}

namespace
{
    juce::ParameterID parameterId (const std::string& id, int& counter)
    {
        return { juce::String (id), counter++ };
    }

    // A knob's linear range whose legal values are the hundredths within it, each as the float
    // nearest to it (so equal hundredths of two ranges are the same float), and the exact
    // default: a default off that step (a Q of 0.707) is then what the host holds and saves.
    juce::NormalisableRange<float> knobRange (float min, float max, float defaultValue)
    {
        auto from0to1 = [] (float start, float end, float proportion) { return start + (end - start) * proportion; };
        auto to0to1 = [] (float start, float end, float v) { return (v - start) / (end - start); };
        auto snap = [defaultValue] (float start, float end, float v)
        {
            const auto onStep = static_cast<float> (std::round (static_cast<double> (v) * 100.0) / 100.0);
            const auto legal = std::abs (v - defaultValue) < std::abs (v - onStep) ? defaultValue : onStep;
            return legal <= start ? start : (legal >= end ? end : legal);
        };
        return { min, max, from0to1, to0to1, snap };
    }

    // Two decimals, as the step shows; as many more as the default off the step needs.
    juce::String knobText (float v, int length)
    {
        int places = 2;
        while (places < 7 && juce::String (v, places).getFloatValue() != v)
            ++places;
        const juce::String text (v, places);
        return length > 0 ? text.substring (0, length) : text;
    }
}

void addKnobParameters (const std::vector<KnobSpec>& knobs, juce::AudioProcessorValueTreeState::ParameterLayout& layout, int& counter)
{
    for (const auto& k : knobs)
    {
        if (k.name.empty())
            continue;
        const auto id = replaceBlanks (k.name);
        layout.add (std::make_unique<juce::AudioParameterFloat> (parameterId (id, counter), juce::String (id),
                                                                 knobRange (k.min, k.max, k.defaultValue), k.defaultValue,
                                                                 juce::AudioParameterFloatAttributes().withStringFromValueFunction (knobText)));
    }
}

void addKnobGroupParameters (const std::string& groupName, const std::vector<KnobSpec>& knobs,
                             juce::AudioProcessorValueTreeState::ParameterLayout& layout, int& counter)
{
    auto named = knobs;
    for (auto& k : named)
        k.name = makeParameterId ("kg", groupName, k.name);
    addKnobParameters (named, layout, counter);
}

void addToggleParameters (const std::vector<ToggleSpec>& toggles, juce::AudioProcessorValueTreeState::ParameterLayout& layout, int& counter)
{
    for (const auto& t : toggles)
    {
        if (t.name.empty())
            continue;
        const auto id = replaceBlanks (t.name);
        layout.add (std::make_unique<juce::AudioParameterBool> (parameterId (id, counter), juce::String (id), t.defaultValue));
    }
}

void addOptionParameters (const std::vector<OptionsSpec>& options, juce::AudioProcessorValueTreeState::ParameterLayout& layout, int& counter)
{
    for (const auto& o : options)
    {
        if (o.name.empty())
            continue;
        const auto id = replaceBlanks (o.name);
        juce::StringArray choices;
        for (const auto& text : o.options)
            choices.add (juce::String (text));
        layout.add (std::make_unique<juce::AudioParameterChoice> (parameterId (id, counter), juce::String (id), choices, o.defaultIndex));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const Plugin& plugin,
                                                                         const std::vector<OptionsSpec>& frameworkOptions)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    int counter = 1;

    for (const auto& g : plugin.knobGroups)
        addKnobGroupParameters (g.name, g.knobs, layout, counter);
    addKnobParameters (plugin.gridKnobs, layout, counter);
    addKnobParameters (plugin.rowKnobs, layout, counter);
    addToggleParameters (plugin.toggles, layout, counter);
    addOptionParameters (plugin.options, layout, counter);
    addOptionParameters (frameworkOptions, layout, counter);

    // A radio set's switch at the default index and a set toggle's switch start as the
    // plug-in's own defaults, so a state saved before any editor opened restores them.
    for (const auto& r : plugin.radioSets)
    {
        std::vector<ToggleSpec> switches;
        for (size_t i = 0; i < r.options.size(); ++i)
        {
            auto t = makeToggleRecord ("rb", r.name, r.options[i]);
            t.defaultValue = static_cast<int> (i) == r.defaultIndex;
            switches.push_back (std::move (t));
        }
        addToggleParameters (switches, layout, counter);
    }

    for (const auto& s : plugin.toggleSets)
    {
        std::vector<ToggleSpec> switches;
        for (const auto& t : s.toggles)
        {
            auto record = makeToggleRecord ("tg", s.name, t.name);
            record.defaultValue = t.defaultValue;
            switches.push_back (std::move (record));
        }
        addToggleParameters (switches, layout, counter);
    }

    return layout;
}

} // namespace Orvo
