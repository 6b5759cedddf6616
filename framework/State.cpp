#include "State.h"
#include "Parameters.h"
#include "StateXml.h"

#include <cmath>
#include <utility>

namespace Orvo
{

namespace
{
    // A state value as a number: the whole text must be one finite number.
    std::optional<double> parseNumber (const juce::var& v)
    {
        double d = 0.0;
        if (v.isString())
        {
            const auto number = readNumber (v.toString());
            if (! number || ! number->whole)
                return std::nullopt;
            d = number->value;
        }
        else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        {
            d = static_cast<double> (v);
        }
        else
        {
            return std::nullopt;
        }
        if (! std::isfinite (d))
            return std::nullopt;
        return d;
    }

    // A value that may reach the parameter: a number clamped to its range, else its default.
    float legalValue (const juce::RangedAudioParameter& p, const juce::var& v)
    {
        const auto& range = p.getNormalisableRange();
        const auto number = parseNumber (v);
        if (! number)
            return range.convertFrom0to1 (p.getDefaultValue());
        return static_cast<float> (juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), *number));
    }

    // In a state tree: the chosen switch of each radio set is on, the others off.
    void keepOneRadioSwitchOn (juce::ValueTree& tree, const ParameterBindings& bindings, const std::vector<int>& chosen)
    {
        const auto& sets = bindings.radioSwitches();
        for (size_t s = 0; s < sets.size() && s < chosen.size(); ++s)
            for (size_t j = 0; j < sets[s].size(); ++j)
                tree.getChildWithProperty ("id", sets[s][j]->paramID).setProperty ("value", static_cast<int> (j) == chosen[s] ? 1.0f : 0.0f, nullptr);
    }
}

juce::ValueTree stateToSave (juce::AudioProcessorValueTreeState& parameters, const ParameterBindings& bindings)
{
    auto state = parameters.copyState();
    // Where the audio's value differs from the host's (a target update derived or capped, a
    // radio choice the switches alone do not give), the element carries it too.
    for (auto child : state)
    {
        if (! child.hasType ("PARAM"))
            continue;
        if (auto* param = parameters.getParameter (child.getProperty ("id").toString()))
            if (const auto target = bindings.knobTargetToSave (param->getParameterIndex()))
                child.setProperty ("target", *target, nullptr);
    }
    const auto& sets = bindings.radioSwitches();
    for (size_t s = 0; s < sets.size(); ++s)
    {
        const int last = lastSwitchOn (sets[s].size(), [&] (size_t j)
                                       { return sets[s][j]->getValue() >= 0.5f; });
        const int chosen = bindings.radioChoiceNow (s);
        if (chosen != last && static_cast<size_t> (chosen) < sets[s].size())
            state.getChildWithProperty ("id", sets[s][static_cast<size_t> (chosen)]->paramID).setProperty ("target", 1, nullptr);
    }

    return state;
}

std::optional<StateToRestore> stateToRestore (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters,
                                              const ParameterBindings& bindings)
{
    // The format is flat: the root and one PARAM element per parameter.
    const auto xml = parseStateXml (data, sizeInBytes, 2);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return std::nullopt;
    const auto block = juce::ValueTree::fromXml (*xml);
    if (! block.isValid())
        return std::nullopt;

    // Outside input: only the plug-in's own parameters are taken from it, each element's
    // value as a number within the parameter's range, anything else as its default. Of
    // several elements with one id the last counts, as JUCE binds a parameter to it.
    std::map<juce::String, juce::ValueTree> elements;
    for (const auto& child : block)
        if (child.hasType ("PARAM") && parameters.getParameter (child.getProperty ("id").toString()) != nullptr)
            elements[child.getProperty ("id").toString()] = child;

    // The new tree holds exactly one element per parameter, in the order of their ids as
    // JUCE builds the first tree; a parameter the block lacks keeps its current value.
    std::map<juce::String, juce::RangedAudioParameter*> byId;
    for (auto* p : parameters.processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            byId[param->paramID] = param;
    juce::ValueTree tree (parameters.state.getType());
    StateToRestore restored;
    for (const auto& [id, param] : byId)
    {
        auto value = param->convertFrom0to1 (param->getValue());
        if (const auto e = elements.find (id); e != elements.end())
        {
            if (e->second.hasProperty ("value"))
            {
                value = legalValue (*param, e->second.getProperty ("value"));
                if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
                    value = static_cast<float> (juce::jlimit (0, choice->choices.size() - 1, static_cast<int> (value)));
            }
            // The audio's own value, where it differed from the host's; a knob's only.
            if (e->second.hasProperty ("target") && dynamic_cast<juce::AudioParameterFloat*> (param) != nullptr)
                if (parseNumber (e->second.getProperty ("target")))
                    restored.knobTargets[param->getParameterIndex()] = legalValue (*param, e->second.getProperty ("target"));
        }
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }

    // Each radio set's choice: a switch the block marks as the audio's, else the last on.
    std::vector<int> chosen;
    for (const auto& switches : bindings.radioSwitches())
    {
        int choice = -1;
        for (size_t j = 0; j < switches.size(); ++j)
        {
            const auto e = elements.find (switches[j]->paramID);
            if (e != elements.end() && e->second.hasProperty ("target"))
                if (const auto marked = parseNumber (e->second.getProperty ("target")); marked && *marked >= 0.5)
                    choice = static_cast<int> (j);
        }
        const auto isOn = [&] (size_t j)
        { return static_cast<float> (tree.getChildWithProperty ("id", switches[j]->paramID).getProperty ("value", 0.0f)) >= 0.5f; };
        chosen.push_back (choice >= 0 ? choice : lastSwitchOn (switches.size(), isOn));
    }
    keepOneRadioSwitchOn (tree, bindings, chosen);
    restored.tree = std::move (tree);
    return restored;
}

} // namespace Orvo
