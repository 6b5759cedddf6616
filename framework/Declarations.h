// The declaration records a plug-in fills in its constructor (knobs, toggles, option lists,
// radio sets, toggle sets, meters) and its editor constants; the host parameters, the state
// and the editor are all built from them.
#pragma once

#include "../dsp/Component.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvo
{

// One knob: a float parameter. A log-scale knob's mid is set to the range's geometric mean.
struct KnobSpec
{
    float* target = nullptr;
    std::string name;
    std::string unit; // suffix with its leading blank: " dB", " ms"
    float min = 0.0f;
    float max = 1.0f;
    float mid = 0.0f; // skew mid-point; 0 means linear
    bool logScale = false;
    Relaxed<bool> visible = true; // written by update, read by the editor's layout
    float defaultValue = 0.0f; // copied from the target by applySpecs
};

struct KnobGroupSpec
{
    std::string name;
    std::vector<KnobSpec> knobs;
};

struct ToggleSpec
{
    bool* target = nullptr;
    std::string name;
    bool defaultValue = false;
};

struct ToggleSetSpec
{
    std::string name;
    std::vector<ToggleSpec> toggles;
};

// An option list or a radio set: a choice of one of the texts.
struct OptionsSpec
{
    int* target = nullptr;
    std::string name;
    std::vector<std::string> options;
    bool flag = false; // an option list shown without its name label
    int defaultIndex = 0;
    int radioGroupId = 0; // assigned by the editor the first time it builds a radio set
};

struct MeterSpec
{
    std::string name;
    float maxDb = 0.0f;
    float minDb = -36.0f;
    bool isGainReduction = false;
    bool hasScale = false;
    Relaxed<float> releaseSeconds = 0.25f; // a plug-in's update may set these two
    Relaxed<float> peakHoldSeconds = 2.0f;
    bool rms = false;

    // What its slot holds with no audio: no reduction on a gain-reduction meter, else silence.
    Stereo<float> atRest() const
    {
        const float v = isGainReduction ? 1.0f : 0.0f;
        return { v, v };
    }
};

// Editor constants; sizes are pixels at UI scale 1, colours 0xAARRGGBB.
struct UiSpec
{
    std::uint32_t foregroundColour = 0xffffffff;
    std::uint32_t backgroundColour = 0xff000000;
    float margin = 10.0f;
    int gridMaxRows = 3;
    int gridMaxColumns = 6;
    float fontHeight = 16.0f;
    float labelHeight = 20.0f;
    float optionRowHeight = 45.0f;
    float toggleHeight = 25.0f;
    float setColumnWidth = 125.0f;
    float knobWidth = 150.0f;
    float knobHeight = 200.0f;
    float rowKnobWidth = 75.0f;
    float knobRowHeight = 115.0f;
    float titleBarHeight = 22.0f;
    int meterSegments = 12;
    float meterWidth = 35.0f;
    float refreshRate = 50.0f;
    float groupWidth = 200.0f;
    float groupSecondColumnOffset = 40.0f;
    float groupColumnWidth = 100.0f;
    float groupKnobHeight = 130.0f;
    float groupMargin = 10.0f;
    int groupSplitCount = 4;
    bool showMeters = true;
    bool showTitleBar = true;
    bool showKnobRow = true;
};

constexpr std::size_t maxMeters = 8;

} // namespace Orvo
