#include "Parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace Orvo
{

std::string replaceBlanks (std::string s)
{
    std::replace (s.begin(), s.end(), ' ', '_');
    return s;
}

// The prefix keeps knob groups, radio sets and toggle sets apart when their names coincide. For
// example rb, Filter Type and Low Pass give rb:Filter_Type:Low_Pass.
std::string makeParameterId (const std::string& prefix, const std::string& a, const std::string& b)
{
    return replaceBlanks (prefix + ":" + a + ":" + b);
}

std::optional<NumberInText> readNumber (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    // from_chars takes a '-' but no '+'.
    const bool plus = s.size() > 1 && s[0] == '+' && s[1] != '-';
    const char* first = s.data() + (plus ? 1 : 0);
    const char* last = s.data() + s.size();
    double v = 0.0;
    const auto parsed = std::from_chars (first, last, v);
    if (parsed.ec != std::errc() || ! std::isfinite (v))
        return std::nullopt;
    return NumberInText { v, parsed.ptr == last };
}

// A choice is held by its position, so reordering or inserting texts changes what a stored value
// means. Default 2 of the UI Scale is 100%.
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
        // The counter moves on only here, so a record skipped for its empty name uses up no
        // number.
        return { juce::String (id), counter++ };
    }

    // A knob's linear range whose legal values are the hundredths within it, each as the float
    // nearest to it (so equal hundredths of two ranges are the same float), and the exact
    // default: a default off that step (a Q of 0.707) is then what the host holds and saves.
    juce::NormalisableRange<float> knobRange (float min, float max, float defaultValue)
    {
        auto from0to1 = [] (float start, float end, float proportion)
        { return start + (end - start) * proportion; };
        auto to0to1 = [] (float start, float end, float v)
        { return (v - start) / (end - start); };
        auto snap = [defaultValue] (float start, float end, float v)
        {
            const auto onStep = static_cast<float> (std::round (static_cast<double> (v) * 100.0) / 100.0);
            const auto legal = std::abs (v - defaultValue) < std::abs (v - onStep) ? defaultValue : onStep;
            return legal <= start ? start : (legal >= end ? end : legal);
        };
        return { min, max, from0to1, to0to1, snap };
    }

    // Whether a text is a finite number, with or without blanks around it and a unit after it:
    // the texts a host may hand back. "nan", "inf", a number beyond the float range and a
    // text without a number are not.
    bool isFiniteNumber (const juce::String& text)
    {
        const auto number = readNumber (text);
        return number && std::fabs (number->value) <= static_cast<double> (std::numeric_limits<float>::max());
    }

    // Parameters whose text-to-value parser refuses a text it cannot read: the value stays
    // the current one, where JUCE's own parser gives the range's start or "off". A readable
    // text is read as JUCE's parser reads it.
    float currentValue (const juce::AudioProcessorParameter& p) { return p.getValue(); }

    struct KnobParameter final : juce::AudioParameterFloat
    {
        using AudioParameterFloat::AudioParameterFloat;
        float getValueForText (const juce::String& text) const override
        {
            return isFiniteNumber (text) ? convertTo0to1 (text.getFloatValue()) : currentValue (*this);
        }
    };

    struct ToggleParameter final : juce::AudioParameterBool
    {
        using AudioParameterBool::AudioParameterBool;
        float getValueForText (const juce::String& text) const override
        {
            if (juce::StringArray { "on", "yes", "true" }.contains (text, true))
                return 1.0f;
            if (juce::StringArray { "off", "no", "false" }.contains (text, true))
                return 0.0f;
            if (isFiniteNumber (text))
                return text.getIntValue() != 0 ? 1.0f : 0.0f;
            return currentValue (*this);
        }
    };

    struct ChoiceParameter final : juce::AudioParameterChoice
    {
        using AudioParameterChoice::AudioParameterChoice;
        float getValueForText (const juce::String& text) const override
        {
            const int index = choices.indexOf (text);
            return index >= 0 ? convertTo0to1 (static_cast<float> (index)) : currentValue (*this);
        }
    };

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
        layout.add (std::make_unique<KnobParameter> (parameterId (id, counter), juce::String (id),
                                                     knobRange (k.min, k.max, k.defaultValue), k.defaultValue,
                                                     juce::AudioParameterFloatAttributes().withStringFromValueFunction (knobText)));
    }
}

void addKnobGroupParameters (const std::string& groupName, const std::vector<KnobSpec>& knobs,
                             juce::AudioProcessorValueTreeState::ParameterLayout& layout, int& counter)
{
    // Works on a copy, since the plug-in's own records are const and keep their short names.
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
        layout.add (std::make_unique<ToggleParameter> (parameterId (id, counter), juce::String (id), t.defaultValue));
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
        layout.add (std::make_unique<ChoiceParameter> (parameterId (id, counter), juce::String (id), choices, o.defaultIndex));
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
