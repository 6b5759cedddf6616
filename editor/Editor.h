// The one editor of every plug-in: built, bound and laid out from the plug-in's declarations.
#pragma once

#include "editor/EditorHelpers.h"
#include "editor/KnobView.h"
#include "editor/Layout.h"
#include "editor/LookAndFeels.h"
#include "editor/Meters.h"
#include "editor/Switches.h"
#include "editor/TitleBar.h"
#include "framework/ProcessorBase.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The editor changes the host parameters only, through its attachments, inside the user's
// gestures; it shows what the audio uses, as the processor publishes it. It builds one view
// per control, asks EditorLayout for their places and applies them; the title bar and the
// meters are components of their own.
class OvPluginAudioProcessorEditor : public juce::AudioProcessorEditor
    , public juce::Timer
    , public juce::ChangeListener
{
public:
    explicit OvPluginAudioProcessorEditor (OvPluginAudioProcessorBase& owner);
    ~OvPluginAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Moves the knobs to the targets the audio uses, where the plug-in's update set them
    // apart from their parameters, and the radio sets to their choices.
    void syncControls();

    void computeSize();
    // Computes the layout for the current size and applies it to every control.
    void updateLayout();
    void setUiScale();
    // The colours of the theme chosen in the title bar; the next layout shows them.
    void applyThemeChoice();
    void applyColours();

    template <typename T>
    using Owned = std::vector<std::unique_ptr<T>>;

    // An option list's box beside or under its name.
    struct OptionView
    {
        juce::ComboBox box;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    };

    // A stack of switches under its name.
    template <typename Set>
    struct SetView
    {
        std::unique_ptr<Set> set;
        std::unique_ptr<juce::Label> label;
    };

    OvPluginAudioProcessorBase& pluginProcessor;
    Orvo::MeterGroup meterGroup;
    Orvo::KnobLookAndFeel knobLookAndFeel;
    Orvo::TitleBarLookAndFeel titleBarLookAndFeel;
    Owned<Orvo::KnobView> gridKnobs;
    Owned<Orvo::KnobView> rowKnobs;
    Owned<Orvo::KnobGroupView> knobGroups;
    Owned<OptionView> optionLists;
    std::vector<SetView<Orvo::RadioButtonSet>> radioSets;
    std::vector<SetView<Orvo::ToggleSet>> toggleSets;
    Orvo::TitleBar titleBar;
    int baseHeight = 0;
    int baseWidth = 0;
    float uiScale = 1.0f;
    int layoutCount = 0; // layouts run so far
    Orvo::EditorLayout layout; // the last layout applied

private:
    Owned<Orvo::Toggle> toggleButtons;
    Owned<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments; // toggles' and sets' switches
    bool constructed = false;

    Orvo::Plugin& plugin() const { return pluginProcessor.getPlugin(); }
    const Orvo::UiSpec& ui() const { return plugin().uiSpec; }

    // The plug-in's controls, each a child bound to its host parameter, in declaration order.
    void addControls();
    std::unique_ptr<juce::Label> createNameLabel (const std::string& name);
    void addKnobGroup (Orvo::KnobGroupSpec& group);
    void addToggle (Orvo::ToggleSpec& spec);
    void addToggleSet (Orvo::ToggleSetSpec& spec);
    void addRadioButtonSet (Orvo::OptionsSpec& spec);
    void addOptionBox (Orvo::OptionsSpec& spec);

    // A click on a radio option: its switch on and the others off, each a gesture of its own.
    void chooseRadioOption (size_t set, int option);

    Orvo::LayoutFlags layoutFlags() const;
    void placeMeters();
    void placeSets();
    void placeOptionRow();
    void placeKnobs();

    // Serves the title-bar choices (scale, theme) that arrived through their boxes since the
    // last tick; the oversampling choice reaches the processor through its parameter.
    void serveChoices();

    // Empties the meter slots the audio thread collected while no editor read them, so the
    // first tick shows only what plays after the editor opened.
    void startMetersAfresh();
    void feedMeters();

    // What a layout shows that the plug-in or the processor may change: every knob's
    // visibility, the compact meters, the meters' release and hold times, the radio choices.
    std::vector<float> layoutInputs() const;

    std::vector<float> shownLayout; // layoutInputs() at the last layout

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvPluginAudioProcessorEditor)
};
