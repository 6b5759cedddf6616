// The editor's geometry: every rectangle and font height, computed from the plug-in's
// declarations, the UI scale and a few flags; no components.
#pragma once

#include "framework/Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <string>
#include <vector>

namespace Orvo
{

// Rows and columns for n grid knobs: the fewest cells within the limits, fewer rows on a tie;
// none (0 x 0) when more knobs than the limits allow.
juce::Point<int> gridShape (int n, int maxRows, int maxColumns);

// Shows the "Bad Grid Layout" warning where n knobs are more than the limits allow.
void warnOfBadGrid (int n, int maxRows, int maxColumns);

// gridShape, where more knobs than the limits allow shows the "Bad Grid Layout" warning and
// leaves both outputs as they were.
void chooseGrid (int n, int& rows, int& columns, int maxRows, int maxColumns);

// The text of the "Bad Grid Layout" warning for a grid of at most maxKnobs knobs.
juce::String gridWarningText (int maxKnobs);

// Title-bar widths: each framework option's label and box side by side in `available`
// pixels. Where they fit nothing changes; otherwise the labels are shortened in proportion,
// and only when the boxes alone do not fit are the boxes shortened too.
void fitTitleBar (int available, std::array<int, 3>& labelWidths, std::array<int, 3>& boxWidths);

// Width of a text on one line in the default font.
float naturalTextWidth (const juce::String& text);

// A name label's text: the name with blanks for underscores.
juce::String nameLabelText (std::string name);

// Width of a meter column at scale 1: (units x meters + scales) x meter width; 0 without meters.
float meterColumnWidth (size_t meters, size_t scales, int unitsPerMeter, float meterWidth);

// A set's title label and its stack of toggles at the top of `area`, which shrinks from the
// top: a gap of the scaled margin, the label band, then one band per toggle.
struct SetPlace
{
    juce::Rectangle<int> label;
    juce::Rectangle<int> set;
};
SetPlace placeSet (juce::Rectangle<int>& area, size_t toggleCount, const UiSpec& ui, float scale, float scaledMargin);

// What a layout takes besides the declarations.
struct LayoutFlags
{
    float scale = 1.0f;
    bool mono = false; // the input was seen mono: compact meters, one unit wide
    juce::String title; // the title bar's text
    int labelBorder = 10; // a label's left and right borders together, as JUCE's labels have
};

// The title bar's places, in the bar's coordinates (the bar sits at the window's top left).
struct TitleBarPlaces
{
    bool shown = false;
    juce::Rectangle<int> bar;
    size_t count = 0; // the options placed, at most three
    std::array<juce::Rectangle<int>, 3> labels {};
    std::array<juce::Rectangle<int>, 3> boxes {};
    juce::Rectangle<int> title;
    float labelFontHeight = 0.0f;
    float titleFontHeight = 0.0f; // italic
};

// One knob's name label above its slider, the slider's value box below it.
struct KnobPlace
{
    juce::Rectangle<int> label;
    juce::Rectangle<int> slider;
    float fontHeight = 0.0f;
    int textBoxWidth = 0;
    int textBoxHeight = 0;
    bool visible = true; // applies to knobs with a target
};

struct GroupPlace
{
    juce::Rectangle<int> label;
    float fontHeight = 0.0f;
    std::vector<KnobPlace> knobs;
};

struct OptionPlace
{
    juce::Rectangle<int> label;
    juce::Rectangle<int> box;
    float fontHeight = 0.0f;
};

// The editor's rectangles for a window of the given size. A part the plug-in does not show
// has no places (an empty vector, `shown` false).
struct EditorLayout
{
    // The window's size at scale 1. The meters count as stereo, as they show before any
    // input is seen.
    static juce::Point<int> baseSize (const Plugin& plugin, const std::vector<OptionsSpec>& titleBarOptions,
                                      const LayoutFlags& flags);

    static EditorLayout compute (const Plugin& plugin, const std::vector<OptionsSpec>& titleBarOptions,
                                 const LayoutFlags& flags, int width, int height);

    // meterColumnWidth for the plug-in's meters.
    static float meterColumnWidth (const Plugin& plugin, int unitsPerMeter);

    static constexpr float titleBarFontRatio = 0.7f;

    float scale = 1.0f;
    float scaledMargin = 10.0f;
    float knobFontHeight = 0.0f; // the knobs' look and feel
    float knobLineWidth = 0.0f;
    float titleBarFontHeight = 0.0f; // the title bar's and the option boxes' look and feel
    float titleBarLineWidth = 0.0f;

    TitleBarPlaces titleBar;

    bool metersShown = false;
    juce::Rectangle<int> meters;
    float meterFontHeight = 0.0f;

    std::vector<SetPlace> radioSets;
    std::vector<SetPlace> toggleSets;
    float setFontHeight = 0.0f;

    std::vector<OptionPlace> options;
    std::vector<juce::Rectangle<int>> toggles;
    float toggleFontHeight = 0.0f;

    std::vector<KnobPlace> rowKnobs;
    std::vector<GroupPlace> groups;
    std::vector<KnobPlace> gridKnobs;

    // The rounded frames drawn around the parts, in the order they were placed.
    std::vector<juce::Rectangle<int>> frames;
};

} // namespace Orvo
