#include "Editor.h"

#include "framework/Parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace Orvo
{

void chooseGrid (int n, int& rows, int& columns, int maxRows, int maxColumns)
{
    if (n > maxRows * maxColumns)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Bad Grid Layout",
                                                gridWarningText (maxRows * maxColumns));
        return;
    }

    const auto count = static_cast<unsigned> (n);
    unsigned bestRows = 1;
    unsigned bestColumns = count;
    unsigned bestProduct = std::numeric_limits<unsigned>::max();
    for (unsigned r = 1; r <= static_cast<unsigned> (std::max (maxRows, 0)); ++r)
    {
        const unsigned c = (count - 1 + r) / r;
        if (c <= static_cast<unsigned> (maxColumns) && r * c < bestProduct)
        {
            bestRows = r;
            bestColumns = c;
            bestProduct = r * c;
        }
    }
    rows = static_cast<int> (bestRows);
    columns = static_cast<int> (bestColumns);
}

juce::String gridWarningText (int maxKnobs)
{
    return "Too many parameters. Max is " + juce::String (maxKnobs) + ".";
}

void fitTitleBar (int available, std::array<int, 3>& labelWidths, std::array<int, 3>& boxWidths)
{
    available = std::max (available, 0);
    const auto labels = std::accumulate (labelWidths.begin(), labelWidths.end(), std::int64_t { 0 });
    const auto boxes = std::accumulate (boxWidths.begin(), boxWidths.end(), std::int64_t { 0 });
    if (labels + boxes <= available)
        return;

    // Shares `room` among the widths in proportion, rounding down.
    auto share = [] (std::array<int, 3>& widths, std::int64_t total, std::int64_t room)
    {
        for (auto& w : widths)
            w = total > 0 ? static_cast<int> (static_cast<std::int64_t> (w) * room / total) : 0;
    };

    if (boxes <= available)
    {
        share (labelWidths, labels, available - boxes);
        return;
    }
    labelWidths.fill (0);
    share (boxWidths, boxes, available);
}

float naturalTextWidth (const juce::String& text)
{
    juce::AttributedString s;
    s.setText (text);
    juce::TextLayout layout;
    layout.createLayout (s, std::numeric_limits<float>::max());
    return layout.getWidth();
}

} // namespace Orvo

namespace
{
    constexpr const char* versionText = "0.2.0";
    constexpr juce::uint32 titleBarColour = 0xff555555;

    juce::Font plainFont (float height) { return juce::Font (height, juce::Font::plain); }

    std::string underscoresToBlanks (std::string s)
    {
        std::replace (s.begin(), s.end(), '_', ' ');
        return s;
    }
}

//==============================================================================
OvPluginAudioProcessorEditor::OvPluginAudioProcessorEditor (OvPluginAudioProcessorBase& owner)
    : juce::AudioProcessorEditor (owner),
      pluginProcessor (owner),
      meterGroup (owner.getPlugin().uiSpec, owner.getPlugin().meters)
{
    auto& p = plugin();

    applyColours();

    for (auto& spec : p.gridKnobs)
        addGridKnob (spec);
    for (auto& spec : p.rowKnobs)
        addRowKnob (spec);
    for (size_t g = 0; g < p.knobGroups.size(); ++g)
        addKnobGroup (g, p.knobGroups[g]);
    for (auto& spec : p.toggles)
        addToggle (spec);
    for (auto& spec : p.toggleSets)
        addToggleSet (spec);
    for (auto& spec : p.options)
        addComboBox (spec, false);
    for (auto& spec : p.radioSets)
        addRadioButtonSet (spec);
    for (auto& spec : pluginProcessor.frameworkOptions)
        addComboBox (spec, true);

    titleLabel.setText (pluginProcessor.getName() + " " + versionText, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::right);
    addAndMakeVisible (titleLabel);

    showParameterChoices();
    computeSize();
    setUiScale();
    applyTheme();

    addAndMakeVisible (meterGroup);
    startMetersAfresh();

    const auto rate = static_cast<int> (ui().refreshRate);
    if (rate < 1)
        stopTimer();
    else
        startTimer (1000 / rate);

    constructed = true;
    updateLayout();
}

OvPluginAudioProcessorEditor::~OvPluginAudioProcessorEditor()
{
    for (auto& t : toggleButtons)
        t->setLookAndFeel (nullptr);
    for (auto& s : gridSliders)
        s->setLookAndFeel (nullptr);
    for (auto& s : rowSliders)
        s->setLookAndFeel (nullptr);
}

//==============================================================================
// Construction

std::unique_ptr<juce::Label> OvPluginAudioProcessorEditor::createNameLabel (const std::string& name)
{
    auto label = std::make_unique<juce::Label>();
    label->setName (name);
    label->setText (underscoresToBlanks (name), juce::dontSendNotification);
    label->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*label);
    return label;
}

void OvPluginAudioProcessorEditor::addGridKnob (Orvo::KnobSpec& spec)
{
    const auto id = Orvo::replaceBlanks (spec.name);
    auto slider = Orvo::createSlider (id);
    auto label = createNameLabel (id);
    configureKnob (spec, *slider);
    if (! spec.name.empty())
        follow (spec, *slider);
    gridSliders.push_back (std::move (slider));
    gridLabels.push_back (std::move (label));
}

void OvPluginAudioProcessorEditor::addRowKnob (Orvo::KnobSpec& spec)
{
    const auto id = Orvo::replaceBlanks (spec.name);
    auto slider = Orvo::createSlider (id);
    auto label = createNameLabel (id);
    configureKnob (spec, *slider);
    follow (spec, *slider);
    rowSliders.push_back (std::move (slider));
    rowLabels.push_back (std::move (label));
}

void OvPluginAudioProcessorEditor::addKnobGroup (size_t g, Orvo::KnobGroupSpec& group)
{
    groupSliders.emplace_back();
    groupKnobLabels.emplace_back();
    groupLabels.push_back (createNameLabel (group.name));
    for (auto& spec : group.knobs)
        addGroupKnob (g, spec);
}

void OvPluginAudioProcessorEditor::addGroupKnob (size_t g, Orvo::KnobSpec& spec)
{
    const auto id = Orvo::makeParameterId ("kg", plugin().knobGroups[g].name, spec.name);
    auto slider = Orvo::createSlider (id);
    auto label = createNameLabel (spec.name);
    configureKnob (spec, *slider);
    follow (spec, *slider);
    groupSliders[g].push_back (std::move (slider));
    groupKnobLabels[g].push_back (std::move (label));
}

void OvPluginAudioProcessorEditor::configureKnob (Orvo::KnobSpec& spec, juce::Slider& slider)
{
    if (spec.target == nullptr)
        return;

    slider.setLookAndFeel (&knobLookAndFeel);
    slider.setTextValueSuffix (spec.unit);
    slider.setSliderStyle (juce::Slider::Rotary);
    addAndMakeVisible (slider);
    sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        pluginProcessor.valueTreeState, slider.getName(), slider));
    slider.setRange (spec.min, spec.max, 0.0);
    if (spec.mid != 0.0f)
        slider.setSkewFactorFromMidPoint (spec.mid);
}

void OvPluginAudioProcessorEditor::addToggle (Orvo::ToggleSpec& spec)
{
    const auto name = Orvo::replaceBlanks (spec.name);
    auto toggle = std::make_unique<Orvo::Toggle> (name, 0);
    if (spec.target != nullptr)
        attachToggle (*toggle, spec);
    toggleButtons.push_back (std::move (toggle));
}

void OvPluginAudioProcessorEditor::attachToggle (Orvo::Toggle& toggle, Orvo::ToggleSpec& spec)
{
    addAndMakeVisible (toggle);
    toggle.setClickingTogglesState (true);
    toggle.setButtonText (spec.name);
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        pluginProcessor.valueTreeState, toggle.getName(), toggle));
}

void OvPluginAudioProcessorEditor::addToggleSet (Orvo::ToggleSetSpec& spec)
{
    auto set = Orvo::createToggleSet (*this, *this, spec, ui());
    for (size_t i = 0; i < spec.toggles.size() && i < set->toggles.size(); ++i)
        buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            pluginProcessor.valueTreeState, Orvo::makeParameterId ("tg", spec.name, spec.toggles[i].name), *set->toggles[i]));
    toggleSetComponents.push_back (std::move (set));
    toggleSetLabels.push_back (createNameLabel (spec.name));
}

void OvPluginAudioProcessorEditor::addRadioButtonSet (Orvo::OptionsSpec& spec)
{
    // The set shows the choice the audio uses, which the switches as the host has them may
    // not tell alone; a click sets the switches.
    auto set = Orvo::createRadioButtonSet (*this, *this, spec, ui());
    const auto index = radioButtonSets.size();
    set->writeChoice = [this, index] (int option) { chooseRadioOption (index, option); };
    set->readChoice = [this, index] { return pluginProcessor.radioChoiceNow (index); };
    radioButtonSets.push_back (std::move (set));
    radioSetLabels.push_back (createNameLabel (spec.name));
}

void OvPluginAudioProcessorEditor::addComboBox (Orvo::OptionsSpec& spec, bool inTitleBar)
{
    auto box = std::make_unique<juce::ComboBox>();
    box->setTitle (spec.name);
    for (size_t i = 0; i < spec.options.size(); ++i)
        if (! spec.options[i].empty())
            box->addItem (spec.options[i], static_cast<int> (i) + 1);
    box->setLookAndFeel (&titleBarLookAndFeel);
    box->setName (spec.name);
    box->addListener (this);
    box->setSelectedItemIndex (2, juce::dontSendNotification);
    addAndMakeVisible (*box);
    auto label = createNameLabel (spec.name);
    comboBoxAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        pluginProcessor.valueTreeState, Orvo::replaceBlanks (spec.name), *box));

    if (inTitleBar)
    {
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (titleBarColour));
        box->setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
        titleBarBoxes.push_back (std::move (box));
        titleBarLabels.push_back (std::move (label));
    }
    else
    {
        optionBoxes.push_back (std::move (box));
        optionLabels.push_back (std::move (label));
    }
}

//==============================================================================
// Listeners

void OvPluginAudioProcessorEditor::chooseRadioOption (size_t set, int option)
{
    const auto& sets = pluginProcessor.radioSwitches();
    if (set >= sets.size() || option < 0 || static_cast<size_t> (option) >= sets[set].size())
        return;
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

void OvPluginAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (titleBarBoxes.size() < 3)
        return;

    for (size_t k = 0; k < pendingChoices.size(); ++k)
        if (box == titleBarBoxes[k].get())
            pendingChoices[k] = true;
}

void OvPluginAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A set's toggles reach the plug-in through their parameters; what they show or hide
    // waits for the next layout.
    plugin().uiDirty = true;
}

// Knobs with a target follow what the audio uses; while the editor is being built, only the
// knobs created so far.
void OvPluginAudioProcessorEditor::follow (const Orvo::KnobSpec& spec, juce::Slider& slider)
{
    if (spec.target == nullptr)
        return;
    if (auto* parameter = pluginProcessor.valueTreeState.getParameter (slider.getName()))
        followedKnobs.push_back ({ parameter->getParameterIndex(), &slider });
}

void OvPluginAudioProcessorEditor::syncControls()
{
    for (const auto& [parameterIndex, slider] : followedKnobs)
    {
        // A knob in the user's hands shows what the user sets.
        if (slider->isMouseButtonDown())
            continue;
        const auto value = pluginProcessor.targetNow (parameterIndex);
        if (std::isfinite (value) && std::abs (static_cast<double> (value) - slider->getValue()) > 1e-6)
            slider->setValue (value, juce::dontSendNotification);
    }
    for (auto& set : radioButtonSets)
        for (size_t j = 0; j < set->toggles.size(); ++j)
            set->refreshToggle (static_cast<int> (j));
}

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
    for (size_t i = 0; i < radioButtonSets.size(); ++i)
        inputs.push_back (static_cast<float> (pluginProcessor.radioChoiceNow (i)));
    return inputs;
}

//==============================================================================
// Size and layout

int OvPluginAudioProcessorEditor::maxKnobsPerGroup() const
{
    size_t m = 0;
    for (const auto& g : plugin().knobGroups)
        m = std::max (m, g.knobs.size());
    return static_cast<int> (m);
}

void OvPluginAudioProcessorEditor::computeSize()
{
    int rows = 0;
    int columns = 0;
    Orvo::chooseGrid (static_cast<int> (plugin().gridKnobs.size()), rows, columns, ui().gridMaxRows, ui().gridMaxColumns);
    computeWidth (columns);
    computeHeight (rows);
}

void OvPluginAudioProcessorEditor::computeWidth (int columns)
{
    const auto& p = plugin();
    const auto& u = p.uiSpec;
    const float meterPart = u.showMeters ? meterGroup.getPreferredWidth() : 0.0f;
    const float setPart = (! p.radioSets.empty() || ! p.toggleSets.empty()) ? u.setColumnWidth : 0.0f;
    const float grid = static_cast<float> (columns) * u.knobWidth;
    const float row = static_cast<float> (p.rowKnobs.size()) * u.rowKnobWidth + 2.0f * scaledMargin;
    const float groups = static_cast<float> (p.knobGroups.size()) * u.groupWidth + 2.0f * u.groupMargin;
    baseWidth = static_cast<int> (std::max (std::max ({ grid, row, groups }) + meterPart + setPart, titleBarWidth()));
}

float OvPluginAudioProcessorEditor::titleBarWidth() const
{
    const auto& u = ui();
    if (! u.showTitleBar)
        return 0.0f;

    // As layoutTitleBar places them at scale 1, with a pixel per rounding to spare.
    const auto& options = pluginProcessor.frameworkOptions;
    const size_t count = std::min (options.size(), size_t { 3 });
    float width = 2.0f * 4.0f;
    for (size_t k = 0; k < count; ++k)
    {
        float widest = 0.0f;
        for (const auto& text : options[k].options)
            widest = std::max (widest, Orvo::naturalTextWidth (text));
        width += Orvo::naturalTextWidth (options[k].name) + widest + 50.0f + 2.0f;
    }
    const auto border = titleLabel.getBorderSize();
    const juce::Font titleFont (u.fontHeight, juce::Font::italic);
    return width + titleFont.getStringWidthFloat (titleLabel.getText()) + static_cast<float> (border.getLeftAndRight()) + 2.0f;
}

void OvPluginAudioProcessorEditor::computeHeight (int rows)
{
    const auto& p = plugin();
    const auto& u = p.uiSpec;
    const float grid = static_cast<float> (rows) * u.knobHeight;
    float h = (u.showTitleBar ? u.titleBarHeight : 0.0f) + grid;

    if (! p.rowKnobs.empty())
        h += u.knobRowHeight;
    if (! p.options.empty() || ! p.toggles.empty())
        h += u.optionRowHeight;
    if (! p.knobGroups.empty())
    {
        h += u.labelHeight;
        const int m = maxKnobsPerGroup();
        const int k = m > u.groupSplitCount ? (m + 1) / 2 : m;
        const float column = u.labelHeight + static_cast<float> (k) * (u.groupMargin + u.groupKnobHeight) + 2.0f * u.groupMargin;
        if (grid < column)
            h += column - grid;
    }
    if (u.showMeters && ! meterGroup.stereoMeters.empty())
    {
        auto& meter = meterGroup.stereoMeters.front()->getLeft();
        meter.refresh (false);
        const float column = static_cast<float> (meterGroup.unitsPerMeter) * u.labelHeight
                           + static_cast<float> (u.meterSegments + 2) * meter.segmentPitch + meter.margin;
        h = std::max (h, column);
    }
    baseHeight = static_cast<int> (h);
}

void OvPluginAudioProcessorEditor::resized()
{
    updateLayout();
}

void OvPluginAudioProcessorEditor::updateLayout()
{
    if (! constructed)
        return;
    ++layoutCount;
    titleBarRects.clear();
    frameRects.clear();

    const auto& u = ui();
    const float s = uiScale;
    knobLookAndFeel.fontHeight = u.fontHeight * s;
    knobLookAndFeel.lineWidth = s;
    titleBarLookAndFeel.fontHeight = u.fontHeight * s * titleBarFontRatio;
    titleBarLookAndFeel.lineWidth = titleBarFontRatio * s;

    auto body = layoutTitleBar();

    scaledMargin = u.margin * s;
    body = body.reduced (static_cast<int> (scaledMargin));

    layoutMeterColumn (body);
    layoutSetColumn (body);
    layoutOptionRow (body);
    layoutKnobRow (body);
    layoutKnobGroups (body);
    layoutKnobGrid (body);
    shownLayout = layoutInputs();

    syncControls();
    repaint();
}

juce::Rectangle<int> OvPluginAudioProcessorEditor::layoutTitleBar()
{
    const auto& u = ui();
    const float s = uiScale;
    const int width = getWidth();
    const int height = getHeight();
    if (! u.showTitleBar)
        return { 0, 0, width, height };

    const int t = std::min (height, scaled (u.titleBarHeight));
    const juce::Rectangle<int> bar (0, 0, width, t);
    titleBarRects.push_back (bar);
    auto inner = bar.reduced (static_cast<int> (s * 4.0f));

    const auto& options = pluginProcessor.frameworkOptions;
    const size_t count = std::min ({ options.size(), titleBarBoxes.size(), titleBarLabels.size(), size_t { 3 } });
    std::array<int, 3> labelWidths {};
    std::array<int, 3> boxWidths {};
    for (size_t k = 0; k < count; ++k)
    {
        auto& label = *titleBarLabels[k];
        label.setFont (plainFont (u.fontHeight * s * titleBarFontRatio));
        label.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));

        float widest = 0.0f;
        for (const auto& text : options[k].options)
            widest = std::max (widest, Orvo::naturalTextWidth (text));
        labelWidths[k] = static_cast<int> (s * Orvo::naturalTextWidth (options[k].name));
        boxWidths[k] = static_cast<int> (s * (widest + 50.0f));
    }
    Orvo::fitTitleBar (inner.getWidth(), labelWidths, boxWidths);
    for (size_t k = 0; k < count; ++k)
    {
        titleBarLabels[k]->setBounds (inner.removeFromLeft (labelWidths[k]));
        titleBarBoxes[k]->setBounds (inner.removeFromLeft (boxWidths[k]));
    }

    titleLabel.setFont (juce::Font (u.fontHeight * s, juce::Font::italic));
    titleLabel.setBounds (inner);
    return { 0, t, width, height - t };
}

void OvPluginAudioProcessorEditor::layoutMeterColumn (juce::Rectangle<int>& body)
{
    const auto& u = ui();
    if (! u.showMeters || plugin().meters.empty())
        return;

    const float s = uiScale;
    const bool mono = pluginProcessor.monoInputSeen.load();
    for (auto& meter : meterGroup.stereoMeters)
        meter->compact = mono;
    if (mono)
        meterGroup.unitsPerMeter = 1;

    const auto column = body.removeFromLeft (static_cast<int> (meterGroup.getPreferredWidth() * s));
    meterGroup.setFontHeight (s * u.fontHeight * 0.9f);
    for (auto& meter : meterGroup.stereoMeters)
    {
        meter->uiScale = s;
        meter->setSampleRate (u.refreshRate);
    }
    meterGroup.setBounds (column);
    frameRects.push_back (column);
}

void OvPluginAudioProcessorEditor::layoutSetColumn (juce::Rectangle<int>& body)
{
    const auto& p = plugin();
    if (p.radioSets.empty() && p.toggleSets.empty())
        return;

    const float s = uiScale;
    auto column = body.removeFromRight (scaled (p.uiSpec.setColumnWidth));
    frameRects.push_back (column);
    column.removeFromLeft (static_cast<int> (s * 7.0f));

    Orvo::layoutSets (column, static_cast<int> (radioButtonSets.size()), radioSetLabels, radioButtonSets, p.uiSpec, s, scaledMargin);
    Orvo::layoutSets (column, static_cast<int> (toggleSetComponents.size()), toggleSetLabels, toggleSetComponents, p.uiSpec, s, scaledMargin);
}

void OvPluginAudioProcessorEditor::layoutOptionRow (juce::Rectangle<int>& body)
{
    const auto& p = plugin();
    const auto cells = p.options.size() + p.toggles.size();
    if (cells == 0)
        return;

    auto row = body.removeFromBottom (scaled (p.uiSpec.optionRowHeight));
    frameRects.push_back (row);
    const int cellWidth = row.getWidth() / static_cast<int> (cells);
    layoutOptionBoxes (row, cellWidth);
    layoutToggles (row, cellWidth);
}

void OvPluginAudioProcessorEditor::layoutOptionBoxes (juce::Rectangle<int>& row, int cellWidth)
{
    const auto& p = plugin();
    const auto& u = p.uiSpec;
    const int mi = static_cast<int> (scaledMargin);
    for (size_t i = 0; i < p.options.size() && i < optionBoxes.size(); ++i)
    {
        auto& box = *optionBoxes[i];
        auto cell = row.removeFromLeft (cellWidth);
        if (p.options[i].flag)
        {
            // No label beside the box: the name goes above it, so the list can be told apart.
            auto& label = *optionLabels[i];
            label.setFont (plainFont (u.fontHeight * 0.8f * uiScale));
            label.setBounds (cell.removeFromTop (static_cast<int> (u.labelHeight * 0.8f * uiScale)));
            box.setBounds (cell);
        }
        else
        {
            auto& label = *optionLabels[i];
            label.setBounds (cell.removeFromLeft (cellWidth / 2).reduced (mi));
            label.setFont (plainFont (u.fontHeight * 0.8f * uiScale));
            box.setBounds (cell.reduced (mi));
        }
        box.setColour (juce::ComboBox::textColourId, juce::Colour (u.foregroundColour));
        box.setColour (juce::ComboBox::arrowColourId, juce::Colour (u.foregroundColour));
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (u.backgroundColour));
    }
}

void OvPluginAudioProcessorEditor::layoutToggles (juce::Rectangle<int>& row, int cellWidth)
{
    const auto& u = ui();
    const int mi = static_cast<int> (scaledMargin);
    for (auto& toggle : toggleButtons)
    {
        toggle->setBounds (row.removeFromLeft (cellWidth).reduced (mi));
        toggle->fontHeight = u.fontHeight * uiScale;
        toggle->colour = juce::Colour (u.foregroundColour);
        toggle->repaint();
    }
}

void OvPluginAudioProcessorEditor::layoutKnobRow (juce::Rectangle<int>& body)
{
    const auto& p = plugin();
    const auto& u = p.uiSpec;
    if (! u.showKnobRow || p.rowKnobs.empty())
        return;

    const float s = uiScale;
    auto row = body.removeFromBottom (scaled (u.knobRowHeight));
    frameRects.push_back (row);
    auto inner = row.reduced (static_cast<int> (scaledMargin));
    const auto font = plainFont (u.fontHeight * s);
    const auto widths = rowCellWidths (inner.getWidth());
    for (size_t i = 0; i < p.rowKnobs.size(); ++i)
    {
        auto cell = inner.removeFromLeft (widths[i]);
        auto& label = *rowLabels[i];
        auto& slider = *rowSliders[i];
        label.setBounds (cell.removeFromTop (static_cast<int> (s * u.labelHeight)));
        label.setFont (font);
        slider.setBounds (cell);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, static_cast<int> (s * 80.0f), static_cast<int> (s * u.labelHeight));
        if (p.rowKnobs[i].target != nullptr)
        {
            slider.setVisible (p.rowKnobs[i].visible);
            label.setVisible (p.rowKnobs[i].visible);
        }
    }
}

std::vector<int> OvPluginAudioProcessorEditor::rowCellWidths (int available) const
{
    const auto& u = ui();
    const int cell = static_cast<int> (uiScale * u.rowKnobWidth);
    std::vector<int> widths (rowLabels.size(), cell);
    int spare = available - cell * static_cast<int> (widths.size());

    // A label squeezes its text to 70 % at most and cuts what is still too wide; such a name
    // at scale 1 widens its cell to the name's full width, at every scale alike, as far as
    // the row has room to spare.
    const auto font = plainFont (u.fontHeight);
    for (size_t i = 0; i < widths.size(); ++i)
    {
        const auto& label = *rowLabels[i];
        const float border = static_cast<float> (label.getBorderSize().getLeftAndRight());
        const float text = font.getStringWidthFloat (label.getText());
        if (text * juce::Font::getDefaultMinimumHorizontalScaleFactor() < u.rowKnobWidth - border)
            continue;
        const int wanted = static_cast<int> (uiScale * (std::ceil (text) + border + 1.0f));
        const int grow = std::min (spare, wanted - cell);
        if (grow > 0)
        {
            widths[i] += grow;
            spare -= grow;
        }
    }
    return widths;
}

void OvPluginAudioProcessorEditor::layoutKnobGroups (juce::Rectangle<int>& body)
{
    const auto& p = plugin();
    const auto& u = p.uiSpec;
    const float s = uiScale;
    const bool split = maxKnobsPerGroup() > u.groupSplitCount;

    for (size_t g = 0; g < p.knobGroups.size(); ++g)
    {
        auto column = body.removeFromLeft (scaled (u.groupWidth));
        frameRects.push_back (column);

        const int gm = static_cast<int> (u.groupMargin * s);
        const int hm = static_cast<int> (u.groupMargin * 0.5f * s);
        column.removeFromLeft (gm);
        column.removeFromRight (gm);
        column.removeFromBottom (gm);
        column.removeFromTop (hm);
        groupLabels[g]->setBounds (column.removeFromTop (static_cast<int> (u.labelHeight * s)));
        groupLabels[g]->setFont (plainFont (u.fontHeight * s));

        const auto count = p.knobGroups[g].knobs.size();
        if (split)
        {
            auto left = column.removeFromLeft (static_cast<int> ((u.groupColumnWidth - u.groupMargin) * s));
            left.removeFromRight (hm);
            auto right = column;
            right.removeFromLeft (hm);
            right.removeFromTop (static_cast<int> (u.groupSecondColumnOffset * s));
            layoutGroupColumn (left, count, g, 2, 0);
            layoutGroupColumn (right, count, g, 2, 1);
        }
        else
        {
            layoutGroupColumn (column, count, g, 1, 0);
        }
    }
}

void OvPluginAudioProcessorEditor::layoutGroupColumn (juce::Rectangle<int> column, size_t count, size_t g, size_t stride, size_t first)
{
    const auto& p = plugin();
    const auto& u = p.uiSpec;
    const float s = uiScale;
    for (size_t k = first; k < count; k += stride)
    {
        column.removeFromTop (static_cast<int> (u.groupMargin * s));
        auto cell = column.removeFromTop (static_cast<int> (u.groupKnobHeight * s));
        auto& label = *groupKnobLabels[g][k];
        auto& slider = *groupSliders[g][k];
        label.setBounds (cell.removeFromTop (static_cast<int> (u.labelHeight * s)));
        label.setFont (plainFont (u.fontHeight * s));
        slider.setBounds (cell);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, column.getWidth(), static_cast<int> (u.labelHeight * s));
        const auto& spec = p.knobGroups[g].knobs[k];
        if (spec.target != nullptr)
        {
            slider.setVisible (spec.visible);
            label.setVisible (spec.visible);
        }
    }
}

void OvPluginAudioProcessorEditor::layoutKnobGrid (juce::Rectangle<int>& body)
{
    const auto& p = plugin();
    const auto& u = p.uiSpec;
    if (p.gridKnobs.empty())
        return;

    int rows = 0;
    int columns = 0;
    Orvo::chooseGrid (static_cast<int> (p.gridKnobs.size()), rows, columns, u.gridMaxRows, u.gridMaxColumns);
    frameRects.push_back (body);
    if (rows < 1 || columns < 1)
        return;

    const float s = uiScale;
    const int cellWidth = body.getWidth() / columns;
    const int cellHeight = std::min (static_cast<int> (u.knobHeight * s), body.getHeight() / rows);
    const int rowInset = static_cast<int> (s * 10.0f);
    const int sliderInset = static_cast<int> (s * scaledMargin);
    const int labelHeight = static_cast<int> (s * u.labelHeight);

    size_t index = 0;
    for (int r = 0; r < rows && index < p.gridKnobs.size(); ++r)
    {
        auto row = body.removeFromTop (cellHeight);
        row.removeFromTop (rowInset);
        row.removeFromBottom (rowInset);
        for (int c = 0; c < columns && index < p.gridKnobs.size(); ++c, ++index)
        {
            auto cell = row.removeFromLeft (cellWidth);
            gridLabels[index]->setBounds (cell.removeFromTop (labelHeight));
            cell.removeFromLeft (sliderInset);
            cell.removeFromRight (sliderInset);
            auto& slider = *gridSliders[index];
            slider.setBounds (cell);
            if (p.gridKnobs[index].target != nullptr)
            {
                slider.setVisible (p.gridKnobs[index].visible);
                gridLabels[index]->setVisible (p.gridKnobs[index].visible);
            }
        }
    }

    for (auto& slider : gridSliders)
        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, static_cast<int> (s * u.knobWidth), labelHeight);
    for (auto& label : gridLabels)
        label->setFont (plainFont (u.fontHeight * s));
}

void OvPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto& u = ui();
    g.fillAll (juce::Colour (u.backgroundColour));
    g.setColour (juce::Colour (titleBarColour));
    for (const auto& r : titleBarRects)
        g.fillRect (r);
    g.setColour (juce::Colour (u.foregroundColour));
    for (const auto& r : frameRects)
        g.drawRoundedRectangle (r.toFloat(), 15.0f * uiScale, uiScale);
}

//==============================================================================
// Scale, theme, oversampling, meters

void OvPluginAudioProcessorEditor::setUiScale()
{
    if (titleBarBoxes.empty())
        return;
    uiScale = static_cast<float> (titleBarBoxes[0]->getSelectedId() - 1) * 0.25f + 0.5f;
    setSize (static_cast<int> (static_cast<float> (baseWidth) * uiScale), static_cast<int> (static_cast<float> (baseHeight) * uiScale));
}

void OvPluginAudioProcessorEditor::applyTheme()
{
    applyThemeChoice();
    updateLayout();
}

void OvPluginAudioProcessorEditor::applyThemeChoice()
{
    constexpr std::uint32_t black = 0xff000000;
    constexpr std::uint32_t white = 0xffffffff;
    auto& u = plugin().uiSpec;
    if (u.backgroundColour != black && u.backgroundColour != white)
        return;
    if (u.foregroundColour != black && u.foregroundColour != white)
        return;
    if (titleBarBoxes.size() < 2)
        return;

    const int id = titleBarBoxes[1]->getSelectedId();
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

    auto& inherited = getLookAndFeel();
    inherited.setColour (juce::Slider::textBoxTextColourId, foreground);
    inherited.setColour (juce::Slider::textBoxBackgroundColourId, background);
    inherited.setColour (juce::Label::textColourId, foreground);

    knobLookAndFeel.setColour (juce::ComboBox::backgroundColourId, background);
    knobLookAndFeel.setColour (juce::ComboBox::textColourId, foreground);

    for (auto& s : gridSliders)
        s->lookAndFeelChanged();
    for (auto& s : rowSliders)
        s->lookAndFeelChanged();
    for (auto& group : groupSliders)
        for (auto& s : group)
            s->lookAndFeelChanged();
}

void OvPluginAudioProcessorEditor::showParameterChoices()
{
    const auto& options = pluginProcessor.frameworkOptions;
    for (size_t k = 0; k < titleBarBoxes.size() && k < options.size(); ++k)
        if (const auto* value = pluginProcessor.valueTreeState.getRawParameterValue (Orvo::replaceBlanks (options[k].name)))
            titleBarBoxes[k]->setSelectedItemIndex (static_cast<int> (value->load()), juce::dontSendNotification);
}

void OvPluginAudioProcessorEditor::serveChoices()
{
    // "Oversampling" reaches the processor through its parameter.
    const auto pending = std::exchange (pendingChoices, {});
    if (! pending[0] && ! pending[1])
        return;

    // One layout for both: the new size lays out, or, where the size stays, the layout here.
    const int before = layoutCount;
    if (pending[1])
        applyThemeChoice();
    if (pending[0])
        setUiScale();
    if (layoutCount == before)
        updateLayout();
}

void OvPluginAudioProcessorEditor::startMetersAfresh()
{
    auto& p = plugin();
    for (size_t i = 0; i < p.meters.size() && i < p.meterValues.size(); ++i)
    {
        const float reset = p.meters[i].isGainReduction ? 1.0f : 0.0f;
        p.meterValues[i].exchange ({ reset, reset });
    }
}

void OvPluginAudioProcessorEditor::timerCallback()
{
    serveChoices();

    auto& p = plugin();
    auto rmsOf = [] (const Orvo::Plugin::RmsSensor& sensor)
    {
        using Sensor = decltype (sensor.left);
        return Orvo::Stereo<float> { Sensor::readingOf (sensor.left.total, sensor.left.nBlocks, sensor.left.blockLength),
                                     Sensor::readingOf (sensor.right.total, sensor.right.nBlocks, sensor.right.blockLength) };
    };
    auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };

    for (size_t i = 0; i < meterGroup.stereoMeters.size(); ++i)
    {
        Orvo::Stereo<float> rms {};
        if (i == 0)
            rms = rmsOf (p.inputRms);
        else if (i == 1)
            rms = rmsOf (p.outputRms);

        Orvo::Stereo<float> peak {};
        if (i < p.meters.size() && i < p.meterValues.size())
        {
            const float reset = p.meters[i].isGainReduction ? 1.0f : 0.0f;
            const auto v = p.meterValues[i].exchange ({ reset, reset });
            peak = { finite (v.left), finite (v.right) };
        }
        meterGroup.stereoMeters[i]->setValues (peak, rms);
    }

    // A request raised while this one is served waits for the next tick. Lay out again only
    // when something the layout shows changed: a layout re-prepares every meter and control,
    // and update may ask for one every block while a knob is automated.
    if (p.uiDirty.exchange (false) && layoutInputs() != shownLayout)
        updateLayout();
    else
        syncControls();
}
