/*
 * Builds the plug-in's declared controls, ties them to host parameters and keeps them in step with
 * the audio from a timer. The constructor fills the control lists in declaration order, and the
 * place methods later pair them with the computed layout by index, so the two orders must agree. A
 * tick serves the title-bar choices, feeds the meters, then either lays out again or only syncs
 * knobs and radio sets. A layout is requested by raising the plug-in's uiDirty flag, and the tick
 * grants it only if layoutInputs differs from the copy kept at the last layout.
 */
#include "Editor.h"

#include "framework/Parameters.h"

#include <cmath>

namespace
{
constexpr const char* versionText = ORVO_VERSION;

// Empties meter slot i, leaving what a slot holds before any offer (no reduction for a
// gain-reduction meter, silence otherwise), and returns what it held.
Orvo::Stereo<float> takeMeterSlot (Orvo::Plugin& p, size_t i)
{
    // The swap is a single step: with a separate read and reset, a peak the audio thread offers
    // between the two would be wiped unread.
    return p.meterValues[i].exchange (p.meters[i].atRest());
}
} // namespace

//==============================================================================
OvPluginAudioProcessorEditor::OvPluginAudioProcessorEditor (OvPluginAudioProcessorBase& owner)
    : juce::AudioProcessorEditor (owner),
      pluginProcessor (owner),
      meterGroup (owner.getPlugin().uiSpec, owner.getPlugin().meters),
      titleBar (owner.valueTreeState, owner.frameworkOptions, titleBarLookAndFeel, owner.getName() + " " + versionText)
{
    // These steps depend on their order. The colours go first, while the knob lists are still
    // empty, so the loops over them do nothing yet. computeSize must precede setUiScale, which
    // multiplies the base size. The setSize in there calls resized while constructed is still
    // false, so no layout runs on a half-built editor; the first one is the updateLayout at the
    // end.
    applyColours();
    addControls();
    addAndMakeVisible (titleBar);

    titleBar.showParameterChoices();
    computeSize();
    setUiScale();
    applyThemeChoice();

    addAndMakeVisible (meterGroup);
    startMetersAfresh();

    // A refresh rate of 30 gives 1000 / 30 = 33 ms between ticks. A rate of 0.5 truncates to 0,
    // which would divide by zero, so the timer stays off; the meters then get no values and scale
    // or theme choices are not served, as both happen on ticks.
    const auto rate = static_cast<int> (ui().refreshRate);
    if (rate < 1)
        stopTimer();
    else
        startTimer (1000 / rate);

    constructed = true;
    updateLayout();
}

// After this body the members go in reverse order of declaration: the button attachments before
// the buttons they listen to, and the controls before the two looks that draw them. Keep that
// order in the class, as an attachment unregisters from its button when it is destroyed.
OvPluginAudioProcessorEditor::~OvPluginAudioProcessorEditor()
{
    for (auto& t : toggleButtons)
        t->setLookAndFeel (nullptr);
}

//==============================================================================
// Construction

void OvPluginAudioProcessorEditor::addControls()
{
    auto& p = plugin();
    auto& state = pluginProcessor.valueTreeState;

    for (auto& spec : p.gridKnobs)
    {
        const auto id = Orvo::replaceBlanks (spec.name);
        gridKnobs.push_back (std::make_unique<Orvo::KnobView> (*this, spec, id, id, state, knobLookAndFeel));
    }
    for (auto& spec : p.rowKnobs)
    {
        const auto id = Orvo::replaceBlanks (spec.name);
        rowKnobs.push_back (std::make_unique<Orvo::KnobView> (*this, spec, id, id, state, knobLookAndFeel));
    }
    for (auto& group : p.knobGroups)
        addKnobGroup (group);
    for (auto& spec : p.toggles)
        addToggle (spec);
    for (auto& spec : p.toggleSets)
        addToggleSet (spec);
    for (auto& spec : p.options)
        addOptionBox (spec);
    for (auto& spec : p.radioSets)
        addRadioButtonSet (spec);
}

std::unique_ptr<juce::Label> OvPluginAudioProcessorEditor::createNameLabel (const std::string& name)
{
    auto label = std::make_unique<juce::Label>();
    Orvo::setUpNameLabel (*label, name);
    addAndMakeVisible (*label);
    return label;
}

void OvPluginAudioProcessorEditor::addKnobGroup (Orvo::KnobGroupSpec& group)
{
    auto view = std::make_unique<Orvo::KnobGroupView>();
    Orvo::setUpNameLabel (view->label, group.name);
    addAndMakeVisible (view->label);
    // The identifier is built from the prefix, the group's name and the knob's own, so knobs of
    // one name in two groups reach different parameters. It has to equal the identifier registered
    // in valueTreeState.
    for (auto& spec : group.knobs)
        view->knobs.push_back (std::make_unique<Orvo::KnobView> (*this, spec, Orvo::makeParameterId ("kg", group.name, spec.name),
                                                                 spec.name, pluginProcessor.valueTreeState, knobLookAndFeel));
    knobGroups.push_back (std::move (view));
}

void OvPluginAudioProcessorEditor::addToggle (Orvo::ToggleSpec& spec)
{
    // A toggle without a target stays invisible and unattached but still takes its slot in
    // toggleButtons; otherwise later toggles would be given the bounds of their neighbours in
    // placeOptionRow.
    auto toggle = std::make_unique<Orvo::Toggle> (Orvo::replaceBlanks (spec.name), 0);
    if (spec.target != nullptr)
    {
        addAndMakeVisible (*toggle);
        // The attachment sends the button's toggle state on a click, so the click itself has to
        // flip that state first.
        toggle->setClickingTogglesState (true);
        toggle->setButtonText (spec.name);
        buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            pluginProcessor.valueTreeState, toggle->getName(), *toggle));
    }
    toggleButtons.push_back (std::move (toggle));
}

void OvPluginAudioProcessorEditor::addToggleSet (Orvo::ToggleSetSpec& spec)
{
    auto set = Orvo::createToggleSet (*this, *this, spec, ui());
    // Attachments keep references to the toggles. Moving the set's unique_ptr into toggleSets
    // afterwards leaves the toggles at their addresses, even when the vector grows.
    for (size_t i = 0; i < spec.toggles.size() && i < set->toggles.size(); ++i)
        buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            pluginProcessor.valueTreeState, Orvo::makeParameterId ("tg", spec.name, spec.toggles[i].name), *set->toggles[i]));
    toggleSets.push_back ({ std::move (set), createNameLabel (spec.name) });
}

void OvPluginAudioProcessorEditor::addRadioButtonSet (Orvo::OptionsSpec& spec)
{
    // The set shows the choice the audio uses, which the switches as the host has them may
    // not tell alone; a click sets the switches.
    auto set = Orvo::createRadioButtonSet (*this, *this, spec, ui());
    // Taken before the push_back, so it is the position the set is about to get. The callbacks
    // carry this index rather than a pointer, and the processor's radio switches and choices are
    // looked up by the same number, so radio sets must be added in the processor's order.
    const auto index = radioSets.size();
    set->writeChoice = [this, index] (int option)
    { chooseRadioOption (index, option); };
    set->readChoice = [this, index]
    { return pluginProcessor.radioChoiceNow (index); };
    radioSets.push_back ({ std::move (set), createNameLabel (spec.name) });
}

void OvPluginAudioProcessorEditor::addOptionBox (Orvo::OptionsSpec& spec)
{
    auto view = std::make_unique<OptionView>();
    Orvo::setUpOptionBox (view->box, spec, titleBarLookAndFeel);
    addAndMakeVisible (view->box);
    Orvo::setUpNameLabel (view->label, spec.name);
    addAndMakeVisible (view->label);
    // Made last because the attachment at once selects the item for the parameter's value, which
    // it works out from the number of items in the box.
    view->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        pluginProcessor.valueTreeState, Orvo::replaceBlanks (spec.name), view->box);
    optionLists.push_back (std::move (view));
}

//==============================================================================
// Listeners

void OvPluginAudioProcessorEditor::chooseRadioOption (size_t set, int option)
{
    // An index outside the processor's switches is dropped without touching a parameter. With
    // three options, switch 0 on and option 2 clicked, switch 0 is sent 0, switch 1 is skipped as
    // already off, and switch 2 is sent 1.
    const auto& sets = pluginProcessor.radioSwitches();
    if (set >= sets.size() || option < 0 || static_cast<size_t> (option) >= sets[set].size())
        return;
    // The value is normalised, 0 for off and 1 for on. The gesture calls bracket it so the host
    // can tell a user's edit from other changes, as when it records automation.
    auto send = [] (juce::RangedAudioParameter& p, float value)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (value);
        p.endChangeGesture();
    };
    // The others first: a chosen switch turned off hands the choice on, and the clicked one,
    // turned on or already on, then holds it.
    for (size_t j = 0; j < sets[set].size(); ++j)
        if (static_cast<int> (j) != option && sets[set][j]->getValue() >= 0.5f)
            send (*sets[set][j], 0.0f);
    if (sets[set][static_cast<size_t> (option)]->getValue() < 0.5f)
        send (*sets[set][static_cast<size_t> (option)], 1.0f);
}

// Toggle sets and radio sets both register the editor as their listener when created. Raising the
// flag is only a request: the next tick lays out if a value in layoutInputs has changed as well.
void OvPluginAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A set's toggles reach the plug-in through their parameters; what they show or hide
    // waits for the next layout.
    plugin().uiDirty = true;
}

void OvPluginAudioProcessorEditor::syncControls()
{
    // Knobs that do not follow a target are left alone here; their attachment to the parameter
    // moves them.
    auto showTargets = [this] (const Owned<Orvo::KnobView>& knobs)
    {
        for (const auto& knob : knobs)
            if (knob->followed())
                knob->show (pluginProcessor.targetNow (knob->parameterIndex));
    };
    showTargets (gridKnobs);
    showTargets (rowKnobs);
    for (const auto& group : knobGroups)
        showTargets (group->knobs);
    for (auto& view : radioSets)
        view.set->refreshToggles();
}

// The result is only compared with shownLayout, so the order of entries is free but must be the
// same on each call. One visible knob, no mono input and one meter with 0.3 s release and 1 s hold
// give {1, 0, 0.3, 1}. A value that a layout shows and the plug-in can change has to be added
// here, or raising uiDirty for it brings no layout.
std::vector<float> OvPluginAudioProcessorEditor::layoutInputs() const
{
    const auto& p = plugin();
    std::vector<float> inputs;
    auto visibility = [&inputs] (const std::vector<Orvo::KnobSpec>& knobs)
    {
        for (const auto& k : knobs)
            inputs.push_back (k.visible ? 1.0f : 0.0f);
    };
    visibility (p.gridKnobs);
    visibility (p.rowKnobs);
    for (const auto& g : p.knobGroups)
        visibility (g.knobs);
    inputs.push_back (pluginProcessor.monoInputSeen.load() ? 1.0f : 0.0f);
    for (const auto& m : p.meters)
    {
        inputs.push_back (m.releaseSeconds);
        inputs.push_back (m.peakHoldSeconds);
    }
    // A plug-in may show or hide knobs by a radio choice.
    for (size_t i = 0; i < radioSets.size(); ++i)
        inputs.push_back (static_cast<float> (pluginProcessor.radioChoiceNow (i)));
    return inputs;
}

//==============================================================================
// Size and layout

Orvo::LayoutFlags OvPluginAudioProcessorEditor::layoutFlags() const
{
    // Read afresh for each layout, since the scale and the mono flag can change while the editor
    // is open.
    return { .scale = uiScale,
             .mono = pluginProcessor.monoInputSeen.load(),
             .title = titleBar.title.getText(),
             .labelBorder = titleBar.title.getBorderSize().getLeftAndRight() };
}

void OvPluginAudioProcessorEditor::computeSize()
{
    const auto& u = ui();
    Orvo::warnOfBadGrid (static_cast<int> (plugin().gridKnobs.size()), u.gridMaxRows, u.gridMaxColumns);
    // The first meter's first refresh, as the meters have always had it before their first
    // layout; the layout derives the same segment pitch from the declarations.
    if (u.showMeters && ! meterGroup.stereoMeters.empty())
        meterGroup.stereoMeters.front()->getLeft().refresh (false);

    // The constructor calls this while uiScale is still 1, so the base size is the unscaled one
    // that setUiScale multiplies.
    const auto size = Orvo::EditorLayout::baseSize (plugin(), pluginProcessor.frameworkOptions, layoutFlags());
    baseWidth = size.x;
    baseHeight = size.y;
}

void OvPluginAudioProcessorEditor::resized()
{
    updateLayout();
}

void OvPluginAudioProcessorEditor::updateLayout()
{
    // Resizing during construction arrives here before the meters are added. Returning ahead of
    // the count below also keeps layoutCount to layouts that really ran.
    if (! constructed)
        return;
    ++layoutCount;

    const auto& u = ui();
    if (! plugin().gridKnobs.empty())
        Orvo::warnOfBadGrid (static_cast<int> (plugin().gridKnobs.size()), u.gridMaxRows, u.gridMaxColumns);
    layout = Orvo::EditorLayout::compute (plugin(), pluginProcessor.frameworkOptions, layoutFlags(), getWidth(), getHeight());

    // The looks get their new font heights and line widths before the controls are placed, so that
    // whatever is measured or drawn from then on uses the sizes of this layout.
    knobLookAndFeel.fontHeight = layout.knobFontHeight;
    knobLookAndFeel.lineWidth = layout.knobLineWidth;
    titleBarLookAndFeel.fontHeight = layout.titleBarFontHeight;
    titleBarLookAndFeel.lineWidth = layout.titleBarLineWidth;

    titleBar.place (layout.titleBar);
    placeMeters();
    placeSets();
    placeOptionRow();
    placeKnobs();
    // The timer measures later requests against this copy. Without it the same difference would
    // count as new and each request would lay out again.
    shownLayout = layoutInputs();

    // A tick that lays out skips its own syncControls, so the sync has to happen here. The repaint
    // covers a theme change, which can leave all bounds as they were.
    syncControls();
    repaint();
}

void OvPluginAudioProcessorEditor::placeMeters()
{
    if (! layout.metersShown)
        return;

    const bool mono = pluginProcessor.monoInputSeen.load();
    for (auto& meter : meterGroup.stereoMeters)
        meter->compact = mono;
    if (mono)
        meterGroup.unitsPerMeter = 1;

    meterGroup.setFontHeight (layout.meterFontHeight);
    for (auto& meter : meterGroup.stereoMeters)
    {
        meter->uiScale = layout.scale;
        // The meters receive values once per tick, so the rate that counts for them is the refresh
        // rate, not that of the audio.
        meter->setSampleRate (ui().refreshRate);
    }
    // Bounds come last: the resize they can trigger then finds compactness, font height and scale
    // already set.
    meterGroup.setBounds (layout.meters);
}

void OvPluginAudioProcessorEditor::placeSets()
{
    // Stopping at the shorter list keeps the index valid in both, here and in the other place
    // methods.
    for (size_t i = 0; i < layout.radioSets.size() && i < radioSets.size(); ++i)
        Orvo::placeSetAndLabel (layout.radioSets[i], *radioSets[i].label, *radioSets[i].set, layout.setFontHeight, layout.scale);
    for (size_t i = 0; i < layout.toggleSets.size() && i < toggleSets.size(); ++i)
        Orvo::placeSetAndLabel (layout.toggleSets[i], *toggleSets[i].label, *toggleSets[i].set, layout.setFontHeight, layout.scale);
}

void OvPluginAudioProcessorEditor::placeOptionRow()
{
    const auto& u = ui();
    for (size_t i = 0; i < layout.options.size() && i < optionLists.size(); ++i)
    {
        auto& view = *optionLists[i];
        view.label.setFont (juce::Font (layout.options[i].fontHeight, juce::Font::plain));
        view.label.setBounds (layout.options[i].label);
        view.box.setBounds (layout.options[i].box);
        // applyColours does not set colours on these boxes, so a theme change reaches them here,
        // with the layout that follows it.
        view.box.setColour (juce::ComboBox::textColourId, juce::Colour (u.foregroundColour));
        view.box.setColour (juce::ComboBox::arrowColourId, juce::Colour (u.foregroundColour));
        view.box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (u.backgroundColour));
    }
    for (size_t i = 0; i < layout.toggles.size() && i < toggleButtons.size(); ++i)
    {
        auto& toggle = *toggleButtons[i];
        toggle.setBounds (layout.toggles[i]);
        toggle.fontHeight = layout.toggleFontHeight;
        toggle.colour = juce::Colour (u.foregroundColour);
        toggle.repaint();
    }
}

void OvPluginAudioProcessorEditor::placeKnobs()
{
    auto place = [] (const Owned<Orvo::KnobView>& views, const std::vector<Orvo::KnobPlace>& places)
    {
        for (size_t i = 0; i < places.size() && i < views.size(); ++i)
            views[i]->place (places[i]);
    };
    place (rowKnobs, layout.rowKnobs);
    for (size_t g = 0; g < layout.groups.size() && g < knobGroups.size(); ++g)
    {
        auto& group = *knobGroups[g];
        group.label.setBounds (layout.groups[g].label);
        group.label.setFont (juce::Font (layout.groups[g].fontHeight, juce::Font::plain));
        place (group.knobs, layout.groups[g].knobs);
    }
    place (gridKnobs, layout.gridKnobs);
}

void OvPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto& u = ui();
    g.fillAll (juce::Colour (u.backgroundColour));
    g.setColour (juce::Colour (u.foregroundColour));
    for (const auto& r : layout.frames)
        g.drawRoundedRectangle (r.toFloat(), 15.0f * uiScale, uiScale);
}

//==============================================================================
// Scale, theme, oversampling, meters

void OvPluginAudioProcessorEditor::setUiScale()
{
    if (! titleBar.has (Orvo::TitleBar::scale))
        return;
    // Box identifiers start at 1 and scale indices at 0, so identifier 1 stands for index 0.
    uiScale = Orvo::uiScaleForIndex (titleBar.box (Orvo::TitleBar::scale).getSelectedId() - 1);
    // A base of 601 by 400 at scale 1.5 gives 901 by 600, fractions being cut off. JUCE calls
    // resized, and so updateLayout, only if the size really changes.
    setSize (static_cast<int> (static_cast<float> (baseWidth) * uiScale), static_cast<int> (static_cast<float> (baseHeight) * uiScale));
}

void OvPluginAudioProcessorEditor::applyThemeChoice()
{
    constexpr std::uint32_t black = 0xff000000;
    constexpr std::uint32_t white = 0xffffffff;
    // The theme swaps pure black and white only. A plug-in that declares another colour for
    // either, say 0xff202020, keeps both of its own whatever the box says. The choice is written
    // into the plug-in's uiSpec, not into a copy, so it is what ui() returns from then on.
    auto& u = plugin().uiSpec;
    if (u.backgroundColour != black && u.backgroundColour != white)
        return;
    if (u.foregroundColour != black && u.foregroundColour != white)
        return;
    if (! titleBar.has (Orvo::TitleBar::theme))
        return;

    const int id = titleBar.box (Orvo::TitleBar::theme).getSelectedId();
    if (id == 1)
    {
        u.foregroundColour = black;
        u.backgroundColour = white;
    }
    else if (id == 2)
    {
        u.foregroundColour = white;
        u.backgroundColour = black;
    }
    applyColours();
}

void OvPluginAudioProcessorEditor::applyColours()
{
    const auto& u = ui();
    const juce::Colour foreground (u.foregroundColour);
    const juce::Colour background (u.backgroundColour);

    knobLookAndFeel.fillColour = background;
    knobLookAndFeel.lineColour = foreground;
    knobLookAndFeel.setColour (juce::Slider::textBoxBackgroundColourId, background);
    knobLookAndFeel.setColour (juce::Slider::textBoxTextColourId, foreground);

    // This is the look the editor inherits, JUCE's default one unless a parent supplies another,
    // so the colours set on it also reach other components that share it.
    auto& inherited = getLookAndFeel();
    inherited.setColour (juce::Slider::textBoxTextColourId, foreground);
    inherited.setColour (juce::Slider::textBoxBackgroundColourId, background);
    inherited.setColour (juce::Label::textColourId, foreground);

    knobLookAndFeel.setColour (juce::ComboBox::backgroundColourId, background);
    knobLookAndFeel.setColour (juce::ComboBox::textColourId, foreground);

    // Setting a colour on a look notifies nobody. The call makes a slider rebuild its text box,
    // which otherwise keeps the old colours.
    for (auto& knob : gridKnobs)
        knob->slider.lookAndFeelChanged();
    for (auto& knob : rowKnobs)
        knob->slider.lookAndFeelChanged();
    for (auto& group : knobGroups)
        for (auto& knob : group->knobs)
            knob->slider.lookAndFeelChanged();
}

void OvPluginAudioProcessorEditor::serveChoices()
{
    const auto pending = titleBar.takeChoices();
    if (! pending[Orvo::TitleBar::scale] && ! pending[Orvo::TitleBar::theme])
        return;

    // One layout for both: the new size lays out, or, where the size stays, the layout here.
    const int before = layoutCount;
    // The theme goes first so that a layout started by setUiScale already uses the new colours.
    if (pending[Orvo::TitleBar::theme])
        applyThemeChoice();
    if (pending[Orvo::TitleBar::scale])
        setUiScale();
    // A theme choice alone never calls setSize, and picking the current scale again leaves the
    // size as it is; in both cases the count is unchanged and the layout runs here. After a real
    // change of size it has already run through resized.
    if (layoutCount == before)
        updateLayout();
}

void OvPluginAudioProcessorEditor::startMetersAfresh()
{
    auto& p = plugin();
    for (size_t i = 0; i < p.meters.size() && i < p.meterValues.size(); ++i)
        takeMeterSlot (p, i);
}

void OvPluginAudioProcessorEditor::feedMeters()
{
    auto& p = plugin();
    auto rmsOf = [] (const Orvo::Plugin::RmsSensor& sensor)
    {
        using Sensor = decltype (sensor.left);
        return Orvo::Stereo<float> { Sensor::readingOf (sensor.left.total, sensor.left.nBlocks, sensor.left.blockLength),
                                     Sensor::readingOf (sensor.right.total, sensor.right.nBlocks, sensor.right.blockLength) };
    };
    // An infinite or NaN peak from the audio is shown as 0 instead of entering the meter's own
    // state.
    auto finite = [] (float v)
    { return std::isfinite (v) ? v : 0.0f; };

    for (size_t i = 0; i < meterGroup.stereoMeters.size(); ++i)
    {
        Orvo::Stereo<float> rms {};
        // Only the first two meters have an RMS reading, the input's and the output's in that
        // order; later ones show a peak with an RMS of 0.
        if (i == 0)
            rms = rmsOf (p.inputRms);
        else if (i == 1)
            rms = rmsOf (p.outputRms);

        Orvo::Stereo<float> peak {};
        // Taking the slot empties it, so a tick shows what was collected since the one before. A
        // meter without a slot gets a peak of 0.
        if (i < p.meters.size() && i < p.meterValues.size())
        {
            const auto v = takeMeterSlot (p, i);
            peak = { finite (v.left), finite (v.right) };
        }
        meterGroup.stereoMeters[i]->setValues (peak, rms);
    }
}

void OvPluginAudioProcessorEditor::timerCallback()
{
    // Choices come first because a layout they cause renews shownLayout, so the check below does
    // not lay out a second time in the same tick. In that check the exchange stands on the left:
    // it clears the flag even when nothing shown has changed, and layoutInputs builds its vector
    // only when a request is pending.
    serveChoices();
    feedMeters();

    // A request raised while this one is served waits for the next tick. Lay out again only
    // when something the layout shows changed: a layout re-prepares every meter and control,
    // and update may ask for one every block while a knob is automated.
    if (plugin().uiDirty.exchange (false) && layoutInputs() != shownLayout)
        updateLayout();
    else
        syncControls();
}
