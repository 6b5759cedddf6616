/*
 * Builds one knob's controls, ties the slider to its host parameter, then lets place() lay them
 * out and show() move the slider to a given value. A spec without a target gets no further than
 * its label.
 */
#include "KnobView.h"

#include "editor/EditorHelpers.h"

#include <cmath>

namespace Orvo
{

KnobView::KnobView (juce::Component& parent, const KnobSpec& knobSpec, const juce::String& id, const std::string& labelName,
                    juce::AudioProcessorValueTreeState& state, juce::LookAndFeel& look)
    : spec (knobSpec),
      slider (id)
{
    setUpNameLabel (label, labelName);
    parent.addAndMakeVisible (label);
    if (spec.target == nullptr)
        return;

    slider.setLookAndFeel (&look);
    slider.setTextValueSuffix (spec.unit);
    slider.setSliderStyle (juce::Slider::Rotary);
    parent.addAndMakeVisible (slider);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, slider);
    // Building the attachment gives the slider the parameter's own range, so the declared range
    // and skew have to be set after it.
    slider.setRange (spec.min, spec.max, 0.0);
    if (spec.mid != 0.0f)
        slider.setSkewFactorFromMidPoint (spec.mid);

    if (auto* parameter = state.getParameter (id))
        parameterIndex = parameter->getParameterIndex();
}

KnobView::~KnobView()
{
    attachment.reset();
    slider.setLookAndFeel (nullptr);
}

void KnobView::place (const KnobPlace& place)
{
    label.setBounds (place.label);
    label.setFont (juce::Font (place.fontHeight, juce::Font::plain));
    slider.setBounds (place.slider);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, place.textBoxWidth, place.textBoxHeight);
    if (spec.target != nullptr)
    {
        slider.setVisible (place.visible);
        label.setVisible (place.visible);
    }
}

void KnobView::show (float value)
{
    if (slider.isMouseButtonDown())
        return;
    // Non-finite values are dropped, and dontSendNotification keeps this move from being written
    // back to the parameter as if the user had turned the knob.
    if (std::isfinite (value) && std::abs (static_cast<double> (value) - slider.getValue()) > 1e-6)
        slider.setValue (value, juce::dontSendNotification);
}

} // namespace Orvo
