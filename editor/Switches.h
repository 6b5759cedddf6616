// On/off switches: the single toggle and the titled stacks of toggles.
#pragma once

#include "../framework/Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace Orvo
{

// A square with an inner mark when on, and the button text beside it.
class Toggle final : public juce::TextButton
{
public:
    // The name is both the component name and the button text.
    Toggle (const juce::String& name, int toggleIndex);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Where and in which font the button text is drawn: right of the square to the
    // button's right edge, so both follow the button's size.
    juce::Rectangle<float> textArea() const;
    juce::Font textFont() const { return juce::Font (fontHeight, juce::Font::plain); }

    int index; // position in its set
    float fontHeight = 10.0f;
    juce::Colour colour { 0xffffffff }; // square, mark and text
};

// A stack of toggles, top to bottom, that reports changes as change messages.
class ToggleSetBase : public juce::Component
    , public juce::ChangeBroadcaster
{
public:
    explicit ToggleSetBase (const UiSpec& uiSpec) : ui (&uiSpec) {}

    // Brings toggle index in line with the set's own state; nothing in a plain toggle set.
    virtual void refreshToggle (int toggleIndex);

    // Stacks the toggles, gives them the UiSpec's colour and scaled font, and refreshes each.
    void resized() override;

    // A new toggleable toggle, already a visible child; the caller installs its onClick
    // and appends it to toggles.
    std::unique_ptr<Toggle> createToggle (const juce::String& name, int toggleIndex);

    std::vector<std::unique_ptr<Toggle>> toggles;
    const UiSpec* ui;
    float scale = 1.0f; // the editor's UI scale
};

// Independent toggles; every click sends a change message and the editor copies the states.
class ToggleSet final : public ToggleSetBase
{
public:
    ToggleSet (ToggleSetSpec setSpec, const UiSpec& uiSpec);

    ToggleSetSpec spec;
};

// Exactly one option on: the set writes the chosen index into the record's target, which it
// reads back in refreshToggle. The record must carry a target and outlive the set.
// A toggle switched on by a click chooses its option and switches the others off at once; the
// chosen toggle switched off comes back on; any other toggle switched off chooses nothing.
class RadioButtonSet final : public ToggleSetBase
{
public:
    RadioButtonSet (OptionsSpec& optionsSpec, const UiSpec& uiSpec);

    // Toggle index is on exactly when the target holds index; click and state changes are
    // notified synchronously so its attachment and click handler see every change.
    void refreshToggle (int toggleIndex) override;
    // refreshToggle for every toggle, the choice read once.
    void refreshToggles();

    OptionsSpec* spec;
    // Makes a new choice; the editor's sets the host's switches. Without one the set writes
    // the target itself.
    std::function<void (int)> writeChoice;
    // Reads the current choice; the editor's reads the one the audio uses, as the processor
    // publishes it. Without one the set reads the target itself.
    std::function<int()> readChoice;

private:
    void optionClicked (int toggleIndex);
    int choice() const { return readChoice ? readChoice() : *spec->target; }
};

} // namespace Orvo
