/*
 * Draws the toggles, stacks them in sets and keeps a radio set in line with one chosen index. In a
 * radio set a click first flips the toggle, then optionClicked writes the new choice, reads it
 * back to set every toggle, and sends the change message last, so listeners find the new choice in
 * place. A choice that matches no toggle's index leaves them all off. The toggles' click handlers
 * capture the set, which owns the toggles.
 */
#include "Switches.h"

#include <algorithm>

namespace Orvo
{

namespace
{
    // Hands out the radio group identifiers 1, 2, 3 ... for the whole process.
    int radioGroupCounter = 0;

    juce::String toJuce (const std::string& s) { return juce::String::fromUTF8 (s.c_str(), static_cast<int> (s.size())); }
} // namespace

//==============================================================================
Toggle::Toggle (const juce::String& name, int toggleIndex) : juce::TextButton (name),
                                                             index (toggleIndex) {}

void Toggle::paintButton (juce::Graphics& g, bool, bool)
{
    // All sizes follow the height, so extra width only gives the text more room. A height of 100
    // gives an outer square of 95 at 2.5 and an inner mark of 57 at 21.5.
    const float h = static_cast<float> (getHeight());
    g.setColour (colour);

    const float side = 0.95f * h;
    const float offset = (h - side) * 0.5f;
    g.drawRect (juce::Rectangle<float> (offset, offset, side, side), h / 50.0f);

    const float inner = 0.57f * h;
    const float innerOffset = (side - inner) * 0.5f + offset;
    const juce::Rectangle<float> mark (innerOffset, innerOffset, inner, inner);

    if (getToggleState())
    {
        g.setOpacity (0.7f);
        g.fillRect (mark);
        // The mark's outline and the text use the same colour, so the opacity has to be back at 1
        // before they are drawn.
        g.setOpacity (1.0f);
    }
    g.drawRect (mark, h / 100.0f);

    g.setFont (textFont());
    g.drawText (getButtonText(), textArea(), juce::Justification::centredLeft, true);
}

juce::Rectangle<float> Toggle::textArea() const
{
    const float h = static_cast<float> (getHeight());
    const float textX = (0.95f * h + h) * 0.5f + 0.2f * h;
    return { textX, 0.0f, std::max (static_cast<float> (getWidth()) - textX, 0.0f), h };
}

//==============================================================================
void ToggleSetBase::refreshToggle (int) {}

std::unique_ptr<Toggle> ToggleSetBase::createToggle (const juce::String& name, int toggleIndex)
{
    auto toggle = std::make_unique<Toggle> (name, toggleIndex);
    addAndMakeVisible (*toggle);
    toggle->setButtonText (name);
    toggle->setToggleable (true);
    // The state has already flipped when onClick runs; optionClicked relies on this to tell
    // switching on from switching off.
    toggle->setClickingTogglesState (true);
    return toggle;
}

void ToggleSetBase::resized()
{
    if (getWidth() == 0 || getHeight() == 0 || toggles.empty())
        return;

    const int inset = static_cast<int> (3.0f * scale);
    const int width = std::max (getWidth() - 2 * inset, 0);
    int y = 0;
    int remaining = getHeight();

    for (size_t i = 0; i < toggles.size(); ++i)
    {
        auto& toggle = *toggles[i];
        toggle.colour = juce::Colour (ui->foregroundColour);
        toggle.fontHeight = ui->fontHeight * scale;
        // Cells are cut to the height that is left. At scale 2 with a toggleHeight of 20, a height
        // of 100 gives cells of 40, 40 and 20, the toggles in them being 28, 28 and 8 high; a
        // fourth toggle would get height 0.
        const int cell = std::min (remaining, static_cast<int> (ui->toggleHeight * scale));
        toggle.setBounds (inset, y + inset, width, std::max (cell - 2 * inset, 0));
        y += cell;
        remaining -= cell;
        // The constructor of a radio set switches no toggle on, so the current choice first shows
        // after a layout or a call of refreshToggles.
        refreshToggle (static_cast<int> (i));
    }
    repaint();
}

//==============================================================================
ToggleSet::ToggleSet (ToggleSetSpec setSpec, const UiSpec& uiSpec) : ToggleSetBase (uiSpec),
                                                                     spec (std::move (setSpec))
{
    // Reads the member and not setSpec, which has been moved from by now.
    for (size_t i = 0; i < spec.toggles.size(); ++i)
    {
        auto toggle = createToggle (toJuce (spec.toggles[i].name), static_cast<int> (i));
        toggle->onClick = [this]
        { sendChangeMessage(); };
        toggles.push_back (std::move (toggle));
    }
}

//==============================================================================
RadioButtonSet::RadioButtonSet (OptionsSpec& optionsSpec, const UiSpec& uiSpec) : ToggleSetBase (uiSpec),
                                                                                  spec (&optionsSpec)
{
    jassert (spec->target != nullptr);

    for (size_t i = 0; i < spec->options.size(); ++i)
    {
        const int index = static_cast<int> (i);
        auto toggle = createToggle (toJuce (spec->options[i]), index);

        // Only the first toggle of the first set built from a record gets the identifier;
        // the one-on rule rests on the click handler and refreshToggle.
        if (spec->radioGroupId == 0)
        {
            spec->radioGroupId = ++radioGroupCounter;
            toggle->setRadioGroupId (spec->radioGroupId, juce::dontSendNotification);
        }

        toggle->onClick = [this, index]
        { optionClicked (index); };
        toggles.push_back (std::move (toggle));
    }
}

void RadioButtonSet::optionClicked (int toggleIndex)
{
    auto& toggle = *toggles[static_cast<size_t> (toggleIndex)];
    const bool chosen = choice() == toggleIndex;

    if (! toggle.getToggleState())
    {
        // The option already chosen stays on; switching another one off chooses nothing.
        if (chosen)
            toggle.setToggleState (true, juce::sendNotificationSync);
        return;
    }
    // Also ends the nested call: switching the chosen toggle back on above notifies synchronously,
    // which runs this handler again with the toggle on and its option chosen.
    if (chosen)
        return;

    if (writeChoice)
        writeChoice (toggleIndex);
    else
        *spec->target = toggleIndex;
    // The choice is read back here, so the toggles show what choice() reports, even where that
    // differs from the index just written.
    refreshToggles();
    sendChangeMessage();
}

void RadioButtonSet::refreshToggle (int toggleIndex)
{
    // Without notification: a refresh runs inside the click of the switch that was turned on.
    toggles[static_cast<size_t> (toggleIndex)]->setToggleState (toggleIndex == choice(), juce::dontSendNotification);
}

void RadioButtonSet::refreshToggles()
{
    const int chosen = choice();
    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i]->setToggleState (static_cast<int> (i) == chosen, juce::dontSendNotification);
}

} // namespace Orvo
