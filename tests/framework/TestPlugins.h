// Small plug-ins that exercise the framework.
#pragma once

#include "framework/Plugin.h"

#include <cmath>
#include <vector>

namespace OrvoTest
{

// Passes its input through and records what the framework hands it.
struct Probe final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Probe";

    int prepareCount = 0;
    int updateCount = 0;
    int tempoCount = 0;
    float lastRate = 0.0f;
    bool returnNaN = false;
    std::vector<Orvo::Stereo<float>> seen;
    std::vector<float> sideChainSeen;

    Probe()
    {
        // Room for 65536 samples up front, so process does not allocate until a test exceeds that.
        seen.reserve (1 << 16);
        sideChainSeen.reserve (1 << 16);
        applySpecs();
    }

    void update() override { ++updateCount; }
    // Calls update itself, so updateCount grows with each prepare. Tests that count updates should
    // take their starting value afterwards.
    void prepare (float rate) override
    {
        ++prepareCount;
        lastRate = rate;
        sampleRate = rate;
        update();
    }
    void tempoChanged() override { ++tempoCount; }

    // Runs once per sample and adds one entry to both vectors, so the same index in each belongs
    // to the same sample. The input is recorded before the bad output is chosen, so it is kept in
    // either case.
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override
    {
        seen.push_back (x);
        sideChainSeen.push_back (sideChainSample);
        if (returnNaN)
            return { std::nanf (""), std::numeric_limits<float>::infinity() };
        return x;
    }
};

// One target of every kind.
struct EveryKind final : Orvo::Plugin
{
    static constexpr const char* pluginName = "EveryKind";

    // These initial values act as the parameter defaults that StateTest expects, such as -20 for
    // the threshold and 2 for the band. Changing one means changing the expected values there.
    float groupGain = 1.5f, threshold = -20.0f, attack = 10.0f, rowKnob = 3.0f, untargeted = 0.0f;
    bool sideChain = false, setA = true, setB = false;
    int mode = 1, band = 2;
    int updateCount = 0;

    // The specs hold pointers to this object's own fields, so a copied or moved instance would
    // still point at the old one. Blanks in names become underscores in parameter ids, and grouped
    // entries get a prefix: Gain in "Low Mid" is kg:Low_Mid:Gain.
    EveryKind()
    {
        knobGroups.push_back ({ "Low Mid", { { .target = &groupGain, .name = "Gain", .unit = " dB", .min = -12.0f, .max = 12.0f } } });
        gridKnobs.push_back ({ .target = &threshold, .name = "Threshold", .unit = " dB", .min = -60.0f, .max = 0.0f });
        gridKnobs.push_back ({ .target = &attack, .name = "Attack", .unit = " ms", .min = 0.1f, .max = 100.0f, .logScale = true });
        // A knob with neither target nor name, placed among real ones to check that the framework
        // copes with an entry that drives nothing.
        gridKnobs.push_back ({ .target = nullptr, .name = "", .min = 0.0f, .max = 1.0f });
        rowKnobs.push_back ({ .target = &rowKnob, .name = "Row Knob", .min = 0.0f, .max = 10.0f });
        // Has a name but no target field to take an initial value from, so it states its default
        // itself.
        rowKnobs.push_back ({ .target = nullptr, .name = "Free", .min = 0.0f, .max = 10.0f, .defaultValue = 4.0f });
        toggles.push_back ({ .target = &sideChain, .name = "Side Chain" });
        options.push_back ({ .target = &mode, .name = "Mode", .options = { "Peak", "RMS", "Hybrid" } });
        radioSets.push_back ({ .target = &band, .name = "Band", .options = { "Low", "Low Mid", "High" } });
        toggleSets.push_back ({ "Listen", { { .target = &setA, .name = "A" }, { .target = &setB, .name = "B" } } });
        // Comes last, because the lists above must be filled before the framework reads them.
        applySpecs();
    }

    void update() override { ++updateCount; }
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override { return x; }
};

// Two level meters and two gain-reduction meters.
struct WithGainReduction final : Orvo::Plugin
{
    static constexpr const char* pluginName = "WithGainReduction";
    // The two meters differ in name and in the scale, which only the second one asks for.
    WithGainReduction()
    {
        meters.push_back ({ .name = "GR", .isGainReduction = true });
        meters.push_back ({ .name = "GR 2", .isGainReduction = true, .hasScale = true });
        applySpecs();
    }
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override { return x; }
};

// Declares nothing.
struct Empty final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Empty";
    // Called even with nothing declared. The processor still offers its own parameters, such as
    // Oversampling, which StateTest relies on.
    Empty() { applySpecs(); }
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override { return x; }
};

} // namespace OrvoTest
