// Plug-ins declared for the editor tests, and helpers to open their editors.
#pragma once

#include "UiTestSupport.h"
#include "editor/Editor.h"
#include "plugins/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace EditorTest
{

// Delivers pending messages (change messages, repaints, X events) for about ms milliseconds.
inline void pumpMessages (int ms) { UiTest::pumpMessagesFor (ms); }

// Counts its updates and preparations; passes audio through.
struct CountingPlugin : Orvo::Plugin
{
    int updates = 0;
    int prepares = 0;

    void update() override { ++updates; }
    void prepare (float rate) override
    {
        ++prepares;
        sampleRate = rate;
        update();
    }
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override { return x; }
};

// Four grid knobs and the base's meters: the worked example of the sizing rules.
struct FourKnobs final : CountingPlugin
{
    static constexpr const char* pluginName = "FourKnobs";
    float a = 1.0f, b = 2.0f, c = 3.0f, d = 4.0f;

    FourKnobs()
    {
        gridKnobs.push_back ({ .target = &a, .name = "Alpha", .min = 0.0f, .max = 10.0f });
        gridKnobs.push_back ({ .target = &b, .name = "Beta", .min = 0.0f, .max = 10.0f });
        gridKnobs.push_back ({ .target = &c, .name = "Gamma", .min = 0.0f, .max = 10.0f });
        gridKnobs.push_back ({ .target = &d, .name = "Delta", .min = 0.0f, .max = 10.0f });
        applySpecs();
    }
};

// One of every declaration kind except knob groups.
struct Everything final : CountingPlugin
{
    static constexpr const char* pluginName = "Everything";
    float grid[6] = { -20.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f };
    float row[2] = { 100.0f, 1000.0f };
    bool toggle = false;
    int option = 0;
    int radio = 0;
    bool setA = false, setB = false;

    Everything()
    {
        gridKnobs.push_back ({ .target = &grid[0], .name = "Threshold", .unit = " dB", .min = -60.0f, .max = 0.0f });
        gridKnobs.push_back ({ .target = &grid[1], .name = "Attack", .unit = " ms", .min = 0.0f, .max = 100.0f });
        gridKnobs.push_back ({ .target = nullptr, .name = "Unbound", .min = 0.0f, .max = 1.0f });
        gridKnobs.push_back ({ .target = &grid[3], .name = "Release Time", .unit = " ms", .min = 1.0f, .max = 1000.0f, .logScale = true });
        gridKnobs.push_back ({ .target = &grid[4], .name = "Ratio", .min = 1.0f, .max = 20.0f });
        gridKnobs.push_back ({ .target = &grid[5], .name = "Knee", .min = 0.0f, .max = 24.0f });
        gridKnobs.push_back ({ .target = &grid[2], .name = "Mix", .unit = " %", .min = 0.0f, .max = 100.0f });
        rowKnobs.push_back ({ .target = &row[0], .name = "Low Cut", .unit = " Hz", .min = 20.0f, .max = 2000.0f });
        rowKnobs.push_back ({ .target = &row[1], .name = "High Cut", .unit = " Hz", .min = 200.0f, .max = 20000.0f });
        toggles.push_back ({ .target = &toggle, .name = "Side Chain" });
        options.push_back ({ .target = &option, .name = "Detector", .options = { "Peak", "RMS", "Blend" } });
        radioSets.push_back ({ .target = &radio, .name = "Band", .options = { "Low", "Mid", "High" } });
        toggleSets.push_back ({ .name = "Listen", .toggles = { { .target = &setA, .name = "Left" }, { .target = &setB, .name = "Right" } } });
        applySpecs();
    }
};

// Two knob groups, the larger with five knobs (so both split into two columns).
struct Grouped final : CountingPlugin
{
    static constexpr const char* pluginName = "Grouped";
    float low[5] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    float high[2] = { 6.0f, 7.0f };

    Grouped()
    {
        knobGroups.push_back ({ .name = "Low Mid", .knobs = {} });
        for (int i = 0; i < 5; ++i)
            knobGroups[0].knobs.push_back ({ .target = &low[i], .name = "Knob " + std::to_string (i), .min = 0.0f, .max = 10.0f });
        knobGroups.push_back ({ .name = "High", .knobs = {} });
        for (int i = 0; i < 2; ++i)
            knobGroups[1].knobs.push_back ({ .target = &high[i], .name = "Knob " + std::to_string (i), .min = 0.0f, .max = 10.0f });
        applySpecs();
    }
};

// A plug-in whose update derives one knob's target from another's, and hides a third knob
// while the first is above 5.
struct Linked final : CountingPlugin
{
    static constexpr const char* pluginName = "Linked";
    float source = 1.0f;
    float derived = 2.0f;
    float other = 0.0f;
    bool hideOther = false;

    Linked()
    {
        gridKnobs.push_back ({ .target = &source, .name = "Source", .min = 0.0f, .max = 10.0f });
        gridKnobs.push_back ({ .target = &derived, .name = "Derived", .min = 0.0f, .max = 20.0f });
        gridKnobs.push_back ({ .target = &other, .name = "Other", .min = 0.0f, .max = 1.0f });
        applySpecs();
    }

    void update() override
    {
        CountingPlugin::update();
        derived = 2.0f * source;
        if (hideOther)
            hideKnob ("Other");
    }
};

// Nothing but the base's two meters, with a dark grey theme of its own.
struct Empty final : CountingPlugin
{
    static constexpr const char* pluginName = "Empty";

    Empty()
    {
        uiSpec.backgroundColour = 0xff202020;
        applySpecs();
    }
};

// Level, gain-reduction and a third meter, for the meter feed.
struct Metered final : CountingPlugin
{
    static constexpr const char* pluginName = "Metered";

    Metered()
    {
        meters.push_back ({ .name = "GR", .isGainReduction = true });
        applySpecs();
    }
};

template <typename P>
struct Opened
{
    std::unique_ptr<OvPluginAudioProcessor<P>> processor = std::make_unique<OvPluginAudioProcessor<P>>();
    std::unique_ptr<OvPluginAudioProcessorEditor> editor;

    P& plugin() { return processor->plugin; }

    void open()
    {
        editor.reset (dynamic_cast<OvPluginAudioProcessorEditor*> (processor->createEditor()));
    }

    void close() { editor.reset(); }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor->valueTreeState.getParameter (id); }

    // Sets a host parameter to a value in its own range, as host automation does.
    void set (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    float get (const juce::String& id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    template <typename C = juce::Component>
    C* child (const juce::String& name)
    {
        for (auto* c : editor->getChildren())
            if (c->getName() == name)
                if (auto* typed = dynamic_cast<C*> (c))
                    return typed;
        return nullptr;
    }

    ~Opened() { editor.reset(); }
};

} // namespace EditorTest
