// The one editor of every plug-in: built, bound and laid out from the plug-in's declarations.
#pragma once

#include "editor/EditorHelpers.h"
#include "editor/LookAndFeels.h"
#include "editor/Meters.h"
#include "editor/Switches.h"
#include "framework/ProcessorBase.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace Orvo
{

// Rows and columns for n grid knobs: the fewest cells within the limits, fewer rows on a tie.
// More knobs than the limits allow shows the "Bad Grid Layout" warning and leaves both
// outputs as they were.
void chooseGrid (int n, int& rows, int& columns, int maxRows, int maxColumns);

// The text of the "Bad Grid Layout" warning for a grid of at most maxKnobs knobs.
juce::String gridWarningText (int maxKnobs);

// Title-bar widths: each framework option's label and box side by side in `available`
// pixels. Where they fit nothing changes; otherwise the labels are shortened in proportion,
// and only when the boxes alone do not fit are the boxes shortened too.
void fitTitleBar (int available, std::array<int, 3>& labelWidths, std::array<int, 3>& boxWidths);

// Width of a text on one line in the default font.
float naturalTextWidth (const juce::String& text);

} // namespace Orvo

// The editor changes the host parameters only, through its attachments, inside the user's
// gestures; it shows what the audio uses, as the processor publishes it.
class OvPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer,
                                     public juce::ComboBox::Listener,
                                     public juce::ChangeListener
{
public:
    explicit OvPluginAudioProcessorEditor (OvPluginAudioProcessorBase& owner);
    ~OvPluginAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Moves the knobs to the targets the audio uses, where the plug-in's update set them
    // apart from their parameters, and the radio sets to their choices.
    void syncControls();

    void computeSize();
    void updateLayout();
    void setUiScale();
    void applyTheme();
    // The colours of the theme chosen in the title bar; applyTheme lays out after it.
    void applyThemeChoice();
    void applyColours();

    int maxKnobsPerGroup() const;

    template <typename T>
    using Owned = std::vector<std::unique_ptr<T>>;

    OvPluginAudioProcessorBase& pluginProcessor;
    Orvo::MeterGroup meterGroup;
    Orvo::KnobLookAndFeel knobLookAndFeel;
    Orvo::TitleBarLookAndFeel titleBarLookAndFeel;
    Owned<juce::Slider> gridSliders;
    Owned<juce::Label> gridLabels;
    Owned<juce::Slider> rowSliders;
    Owned<juce::Label> rowLabels;
    Owned<juce::Label> groupLabels;
    std::vector<Owned<juce::Slider>> groupSliders;
    std::vector<Owned<juce::Label>> groupKnobLabels;
    Owned<Orvo::Toggle> toggleButtons;
    Owned<juce::ComboBox> optionBoxes;
    Owned<juce::Label> optionLabels;
    Owned<Orvo::RadioButtonSet> radioButtonSets;
    Owned<juce::Label> radioSetLabels;
    Owned<Orvo::ToggleSet> toggleSetComponents;
    Owned<juce::Label> toggleSetLabels;
    Owned<juce::ComboBox> titleBarBoxes;
    Owned<juce::Label> titleBarLabels;
    Owned<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    Owned<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    Owned<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboBoxAttachments;
    std::vector<juce::Rectangle<int>> frameRects;
    std::vector<juce::Rectangle<int>> titleBarRects;
    int baseHeight = 0;
    int baseWidth = 0;
    float uiScale = 1.0f;
    float titleBarFontRatio = 0.7f;
    float scaledMargin = 10.0f;
    bool constructed = false;
    int layoutCount = 0;              // layouts run so far
    juce::Label titleLabel;

private:
    Orvo::Plugin& plugin() const { return pluginProcessor.getPlugin(); }
    const Orvo::UiSpec& ui() const { return plugin().uiSpec; }

    std::unique_ptr<juce::Label> createNameLabel (const std::string& name);
    void addGridKnob (Orvo::KnobSpec& spec);
    void addRowKnob (Orvo::KnobSpec& spec);
    void addKnobGroup (size_t g, Orvo::KnobGroupSpec& group);
    void addGroupKnob (size_t g, Orvo::KnobSpec& spec);
    void configureKnob (Orvo::KnobSpec& spec, juce::Slider& slider);
    void addToggle (Orvo::ToggleSpec& spec);
    void attachToggle (Orvo::Toggle& toggle, Orvo::ToggleSpec& spec);
    void addToggleSet (Orvo::ToggleSetSpec& spec);
    void addRadioButtonSet (Orvo::OptionsSpec& spec);
    void addComboBox (Orvo::OptionsSpec& spec, bool inTitleBar);

    // A click on a radio option: its switch on and the others off, each a gesture of its own.
    void chooseRadioOption (size_t set, int option);

    void computeWidth (int columns);
    // Width the title bar needs at scale 1 to show every label, box and the title whole.
    float titleBarWidth() const;
    void computeHeight (int rows);

    juce::Rectangle<int> layoutTitleBar();
    void layoutMeterColumn (juce::Rectangle<int>& body);
    void layoutSetColumn (juce::Rectangle<int>& body);
    void layoutOptionRow (juce::Rectangle<int>& body);
    void layoutOptionBoxes (juce::Rectangle<int>& row, int cellWidth);
    void layoutToggles (juce::Rectangle<int>& row, int cellWidth);
    void layoutKnobRow (juce::Rectangle<int>& body);
    // Each row knob's cell width in a row of `available` pixels.
    std::vector<int> rowCellWidths (int available) const;
    void layoutKnobGroups (juce::Rectangle<int>& body);
    void layoutGroupColumn (juce::Rectangle<int> column, size_t count, size_t g, size_t stride, size_t first);
    void layoutKnobGrid (juce::Rectangle<int>& body);

    // Title-bar choices (scale, theme, oversampling) that arrived through their boxes, served
    // by the next tick: a box may change inside a host parameter's notification, which must
    // not wait for a resize or a layout.
    std::array<bool, 3> pendingChoices {};
    void serveChoices();
    // Each title-bar box to its parameter's choice, without notification. An attachment built
    // off the message thread moves its box only later, and the editor's construction applies
    // the boxes' choices at once.
    void showParameterChoices();

    // Empties the meter slots the audio thread collected while no editor read them, so the
    // first tick shows only what plays after the editor opened.
    void startMetersAfresh();

    int scaled (float size) const { return static_cast<int> (size * uiScale); }

    // What a layout shows that the plug-in or the processor may change: every knob's
    // visibility, the compact meters, the meters' release and hold times, the radio choices.
    std::vector<float> layoutInputs() const;

    // The knobs syncControls visits, with the index of their parameters.
    struct FollowedKnob
    {
        int parameterIndex;
        juce::Slider* slider;
    };
    std::vector<FollowedKnob> followedKnobs;
    void follow (const Orvo::KnobSpec& spec, juce::Slider& slider);

    std::vector<float> shownLayout;   // layoutInputs() at the last layout

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvPluginAudioProcessorEditor)
};
