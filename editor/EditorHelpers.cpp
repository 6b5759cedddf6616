/*
 * Creates the editor's knobs and switch sets and stacks the sets down a column. The two set
 * factories share one registration step that makes the set a child of the editor and links it to
 * the listener, while the returned pointer leaves ownership with the caller. Layout consumes the
 * given area from the top, so successive calls place sets under one another without tracking a
 * position.
 */
#include "EditorHelpers.h"

#include <algorithm>

namespace Orvo
{

namespace
{
    template <typename Set>
    void addSetToEditor (Set& set, const juce::String& name, juce::Component& editor, juce::ChangeListener& listener)
    {
        set.setTitle (name);
        set.setName (name);
        set.addChangeListener (&listener);
        set.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
        editor.addAndMakeVisible (set);
    }
} // namespace

std::unique_ptr<juce::Slider> createSlider (const juce::String& id) { return std::make_unique<juce::Slider> (id); }

std::unique_ptr<ToggleSet> createToggleSet (juce::Component& editor, juce::ChangeListener& listener,
                                            const ToggleSetSpec& spec, const UiSpec& ui)
{
    auto set = std::make_unique<ToggleSet> (spec, ui);
    addSetToEditor (*set, juce::String::fromUTF8 (spec.name.c_str()), editor, listener);
    return set;
}

std::unique_ptr<RadioButtonSet> createRadioButtonSet (juce::Component& editor, juce::ChangeListener& listener,
                                                      OptionsSpec& spec, const UiSpec& ui)
{
    auto set = std::make_unique<RadioButtonSet> (spec, ui);
    addSetToEditor (*set, juce::String::fromUTF8 (spec.name.c_str()), editor, listener);
    return set;
}

void layoutSet (juce::Rectangle<int>& area, juce::Label& label, ToggleSetBase& set, const UiSpec& ui, float uiScale,
                float scaledMargin)
{
    label.setFont (juce::Font (ui.fontHeight * uiScale, juce::Font::plain));

    area.removeFromTop (static_cast<int> (scaledMargin));
    label.setBounds (area.removeFromTop (static_cast<int> (ui.labelHeight * uiScale)));

    // Restack on the current size too, so colours, fonts and states follow every layout.
    set.scale = uiScale;
    set.resized();

    const float toggleCount = static_cast<float> (set.toggles.size());
    // Truncated once for the whole set, so fractions add up first: 3 toggles of 20.5 scaled pixels
    // get 61, not 60. Without toggles the band is empty, but margin and label still use up area.
    set.setBounds (area.removeFromTop (static_cast<int> (toggleCount * ui.toggleHeight * uiScale)));
}

} // namespace Orvo
