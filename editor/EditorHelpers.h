// The editor's factory and layout operations for knobs and switch sets.
#pragma once

#include "Layout.h"
#include "Switches.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iterator>
#include <memory>

namespace Orvo
{

// A slider named after its parameter identifier; the editor configures it.
std::unique_ptr<juce::Slider> createSlider (const juce::String& id);

// A name label: named `name`, showing it with blanks for underscores, centred.
void setUpNameLabel (juce::Label& label, const std::string& name);

// An option box named and titled after the option list, its items the list's non-empty
// texts, drawn by look; item 3 chosen until an attachment shows its parameter's choice.
void setUpOptionBox (juce::ComboBox& box, const OptionsSpec& spec, juce::LookAndFeel& look);

// A toggle set built from a copy of its record: named and titled after the set, listened to
// by listener, label text white, a visible child of editor.
std::unique_ptr<ToggleSet> createToggleSet (juce::Component& editor, juce::ChangeListener& listener,
                                            const ToggleSetSpec& spec, const UiSpec& ui);

// The same for a radio set built from the record itself, which must outlive the set.
std::unique_ptr<RadioButtonSet> createRadioButtonSet (juce::Component& editor, juce::ChangeListener& listener,
                                                      OptionsSpec& spec, const UiSpec& ui);

// Places one set and its title label at `place`, the label in the scaled font.
void placeSetAndLabel (const SetPlace& place, juce::Label& label, ToggleSetBase& set, float fontHeight, float uiScale);

// Places one set and its title label at the top of area, shrinking area from the top:
// a gap of the scaled margin, the label band, then one band for the toggles.
void layoutSet (juce::Rectangle<int>& area, juce::Label& label, ToggleSetBase& set, const UiSpec& ui, float uiScale,
                float scaledMargin);

// layoutSet for the first count entries of labels and sets (containers of owning or raw
// pointers, such as std::vector<std::unique_ptr<T>> or juce::OwnedArray<T>), in order.
template <typename Labels, typename Sets>
void layoutSets (juce::Rectangle<int>& area, int count, Labels& labels, Sets& sets, const UiSpec& ui, float uiScale,
                 float scaledMargin)
{
    auto label = std::begin (labels);
    auto set = std::begin (sets);
    for (int i = 0; i < count; ++i, ++label, ++set)
        layoutSet (area, **label, **set, ui, uiScale, scaledMargin);
}

} // namespace Orvo
