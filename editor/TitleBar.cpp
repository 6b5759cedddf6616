/*
 * Shows up to three options as labelled boxes tied to host parameters, next to a title, and
 * records which of them changed. Index k means the same choice in options, choices, pending and
 * the layout's places, so their orders must agree. A box change only raises a flag, which stays up
 * until takeChoices collects it. The state and the options are held by reference and must outlive
 * the bar.
 */
#include "TitleBar.h"

#include "editor/EditorHelpers.h"
#include "framework/Parameters.h"

namespace Orvo
{

TitleBar::TitleBar (juce::AudioProcessorValueTreeState& valueTreeState, const std::vector<OptionsSpec>& frameworkOptions,
                    juce::LookAndFeel& boxLook, const juce::String& titleText)
    : state (valueTreeState),
      options (frameworkOptions)
{
    for (size_t k = 0; k < options.size() && k < roles; ++k)
    {
        const auto& spec = options[k];
        auto choice = std::make_unique<Choice>();
        setUpOptionBox (choice->box, spec, boxLook);
        addAndMakeVisible (choice->box);
        setUpNameLabel (choice->label, spec.name);
        addAndMakeVisible (choice->label);
        // Comes after setUpOptionBox because the attachment selects an item from the parameter's
        // value, which needs the items in place. Choice declares it after the box, so it is
        // destroyed first.
        choice->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
            state, replaceBlanks (spec.name), choice->box);
        choice->box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (colour));
        choice->box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
        choices.push_back (std::move (choice));
    }
    // Listened to once built: what the attachments show at first is no user's choice.
    for (auto& choice : choices)
        choice->box.addListener (this);

    title.setText (titleText, juce::dontSendNotification);
    title.setJustificationType (juce::Justification::right);
    addAndMakeVisible (title);
}

TitleBar::~TitleBar()
{
    for (auto& choice : choices)
    {
        choice->box.removeListener (this);
        // The look-and-feel is not owned here, and JUCE expects no component to be using one when
        // it is destroyed.
        choice->box.setLookAndFeel (nullptr);
    }
}

void TitleBar::showParameterChoices()
{
    // The raw value of a choice parameter is the item's index, 2.0 meaning the third item. An
    // unknown parameter ID gives null, and that box keeps its selection.
    for (size_t k = 0; k < choices.size(); ++k)
        if (const auto* value = state.getRawParameterValue (replaceBlanks (options[k].name)))
            choices[k]->box.setSelectedItemIndex (static_cast<int> (value->load()), juce::dontSendNotification);
}

void TitleBar::place (const TitleBarPlaces& places)
{
    if (! places.shown)
        return;

    setBounds (places.bar);
    for (size_t k = 0; k < places.count && k < choices.size(); ++k)
    {
        auto& label = choices[k]->label;
        label.setFont (juce::Font (places.labelFontHeight, juce::Font::plain));
        label.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
        label.setBounds (places.labels[k]);
        choices[k]->box.setBounds (places.boxes[k]);
    }
    title.setFont (juce::Font (places.titleFontHeight, juce::Font::italic));
    title.setBounds (places.title);
}

void TitleBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (colour));
}

void TitleBar::comboBoxChanged (juce::ComboBox* changed)
{
    if (choices.size() < roles)
        return;
    for (size_t k = 0; k < roles; ++k)
        if (changed == &choices[k]->box)
            pending[k] = true;
}

} // namespace Orvo
