/*
 * Configures labels, option boxes and switch sets, and places sets with their labels. Both set
 * factories finish in addSetToEditor, and layoutSet computes a place and hands it to
 * placeSetAndLabel, which the editor also calls directly with places it already has.
 */
#include "EditorHelpers.h"

namespace Orvo
{

namespace
{
    template <typename Set>
    void addSetToEditor (Set& set, const juce::String& name, juce::Component& editor, juce::ChangeListener& listener)
    {
        set.setTitle (name);
        set.setName (name);
        // The broadcaster keeps a plain pointer, so the listener must outlive the set or be
        // removed from it.
        set.addChangeListener (&listener);
        set.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
        editor.addAndMakeVisible (set);
    }
} // namespace

std::unique_ptr<juce::Slider> createSlider (const juce::String& id) { return std::make_unique<juce::Slider> (id); }

void setUpNameLabel (juce::Label& label, const std::string& name)
{
    label.setName (name);
    label.setText (nameLabelText (name), juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
}

void setUpOptionBox (juce::ComboBox& box, const OptionsSpec& spec, juce::LookAndFeel& look)
{
    box.setTitle (spec.name);
    // Identifiers follow the position in the list, starting at 1 because JUCE reserves 0 for no
    // selection. For "A", "", "C" the items get identifiers 1 and 3.
    for (size_t i = 0; i < spec.options.size(); ++i)
        if (! spec.options[i].empty())
            box.addItem (spec.options[i], static_cast<int> (i) + 1);
    box.setLookAndFeel (&look);
    box.setName (spec.name);
    // With fewer than three items this selects nothing.
    box.setSelectedItemIndex (2, juce::dontSendNotification);
}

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

void placeSetAndLabel (const SetPlace& place, juce::Label& label, ToggleSetBase& set, float fontHeight, float uiScale)
{
    label.setFont (juce::Font (fontHeight, juce::Font::plain));
    label.setBounds (place.label);

    // Restack on the current size too, so colours, fonts and states follow every layout.
    set.scale = uiScale;
    // Called outright because setBounds calls resized only on a change of size; the scale must be
    // set before it.
    set.resized();
    set.setBounds (place.set);
}

void layoutSet (juce::Rectangle<int>& area, juce::Label& label, ToggleSetBase& set, const UiSpec& ui, float uiScale,
                float scaledMargin)
{
    // placeSet takes its bands off the top of area, so successive calls stack sets downwards.
    const auto place = placeSet (area, set.toggles.size(), ui, uiScale, scaledMargin);
    placeSetAndLabel (place, label, set, ui.fontHeight * uiScale, uiScale);
}

} // namespace Orvo
