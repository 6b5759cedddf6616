// One knob of the editor: its slider, its name label, its declaration and its binding to
// the host parameter.
#pragma once

#include "editor/Layout.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Orvo
{

class KnobView
{
public:
    // The slider is named id, its parameter's identifier; the label labelName. Both become
    // children of parent, the slider only for a knob with a target, which alone is drawn by
    // look, bound to its parameter and followed.
    KnobView (juce::Component& parent, const KnobSpec& spec, const juce::String& id, const std::string& labelName,
              juce::AudioProcessorValueTreeState& state, juce::LookAndFeel& look);
    ~KnobView();

    // Bounds, fonts and value box from a layout; a knob with a target shown or hidden.
    void place (const KnobPlace& place);

    // Moves the slider to what the audio uses, unless it is in the user's hands.
    void show (float value);

    bool followed() const { return parameterIndex >= 0; }

    const KnobSpec& spec;
    juce::Slider slider;
    juce::Label label;
    int parameterIndex = -1; // the bound parameter's index; -1 for a knob without one

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobView)
};

// A titled column of knobs.
struct KnobGroupView
{
    juce::Label label;
    std::vector<std::unique_ptr<KnobView>> knobs;
};

} // namespace Orvo
