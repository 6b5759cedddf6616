// Host parameters built from the plug-in's declarations, and the identifier scheme.
#pragma once

#include "Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <vector>

namespace Orvo
{

// Every blank becomes an underscore; nothing else changes.
std::string replaceBlanks (std::string s);

// replaceBlanks (prefix + ":" + a + ":" + b): "kg" group knobs, "rb" radio options, "tg" set toggles.
std::string makeParameterId (const std::string& prefix, const std::string& a, const std::string& b);

// The finite decimal number a text starts with once trimmed (a sign, then what strtod reads
// in the "C" locale), read alike in every locale, and whether nothing follows it. Nothing for
// a text without one, "nan", "inf" and a number too large or too small for a double.
struct NumberInText
{
    double value = 0.0;
    bool whole = false;
};
std::optional<NumberInText> readNumber (const juce::String& text);

// "UI Scale", "Theme" and "Oversampling", present in every plug-in.
std::vector<OptionsSpec> makeFrameworkOptions();

// The record that stands for one radio option or one set toggle.
ToggleSpec makeToggleRecord (const std::string& prefix, const std::string& set, const std::string& name);

void addKnobParameters (const std::vector<KnobSpec>& knobs, juce::AudioProcessorValueTreeState::ParameterLayout& layout, int& counter);
void addKnobGroupParameters (const std::string& groupName, const std::vector<KnobSpec>& knobs,
                             juce::AudioProcessorValueTreeState::ParameterLayout& layout, int& counter);
void addToggleParameters (const std::vector<ToggleSpec>& toggles, juce::AudioProcessorValueTreeState::ParameterLayout& layout, int& counter);
void addOptionParameters (const std::vector<OptionsSpec>& options, juce::AudioProcessorValueTreeState::ParameterLayout& layout, int& counter);

// Parameters in host order: knob groups, grid knobs, row knobs, toggles, option lists,
// framework options, radio-set options, toggle-set toggles.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const Plugin& plugin,
                                                                           const std::vector<OptionsSpec>& frameworkOptions);

// UI scale for the "UI Scale" choice index: 0.5 + 0.25 i.
inline float uiScaleForIndex (int index) { return 0.5f + 0.25f * static_cast<float> (index); }

} // namespace Orvo
