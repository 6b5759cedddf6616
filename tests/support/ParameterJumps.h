// One host parameter jumping between the ends of its range every 2048 frames while noise
// plays, against the steady output at either end: the output peak around the jumps is read
// beside the larger of the two steady peaks.
#pragma once

#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "support/StereoSignals.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace OrvoTest
{
using ParameterSettings = std::vector<std::pair<std::string, float>>;

// The parameters a jump is tried for and the settings they are tried under.
struct JumpPlan
{
    std::vector<std::string> continuous; // every float parameter
    std::vector<ParameterSettings> variants; // defaults first, then each discrete parameter at each other value
};

// The framework's own choices that never reach the sound, and the mode, which the caller sets.
inline bool isModeOrLook (const juce::String& id) { return id == "UI_Scale" || id == "Theme" || id == "Oversampling"; }

template <typename P>
JumpPlan jumpPlanOf()
{
    ProcessorHarness<P> h;
    JumpPlan plan;
    plan.variants.push_back ({});
    // A radio set "rb:<set>:<option>" is one bool per option: another value of the set is
    // one of its other options on and the rest off.
    auto radioSet = [] (const std::string& id)
    { return id.starts_with ("rb:") ? id.substr (0, id.find (':', 3) + 1) : std::string(); };
    std::vector<std::pair<std::string, bool>> radios;
    for (auto* p : h.processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || isModeOrLook (ranged->getParameterID()))
            continue;
        const auto id = ranged->getParameterID().toStdString();
        if (dynamic_cast<juce::AudioParameterFloat*> (ranged) != nullptr)
            plan.continuous.push_back (id);
        else if (auto* b = dynamic_cast<juce::AudioParameterBool*> (ranged))
        {
            if (! radioSet (id).empty())
                radios.push_back ({ id, b->get() });
            else
                plan.variants.push_back ({ { id, b->get() ? 0.0f : 1.0f } });
        }
        else if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            for (int i = 0; i < c->choices.size(); ++i)
                if (i != c->getIndex())
                    plan.variants.push_back ({ { id, static_cast<float> (i) } });
    }
    for (const auto& [id, on] : radios)
    {
        if (on)
            continue;
        ParameterSettings choice;
        for (const auto& [other, unused] : radios)
            if (radioSet (other) == radioSet (id))
                choice.push_back ({ other, other == id ? 1.0f : 0.0f });
        plan.variants.push_back (choice);
    }
    return plan;
}

struct JumpCase
{
    std::string parameter;
    ParameterSettings settings;
    int oversampling = 0;
};

struct JumpFigures
{
    float steady = 0; // the larger steady peak of the two ends
    float jumps = 0; // the peak while the parameter jumps
};

inline std::string describe (const JumpCase& c)
{
    std::string text = c.parameter + " (mode " + std::to_string (c.oversampling);
    for (const auto& [id, value] : c.settings)
        text += ", " + id + " = " + std::to_string (value);
    return text + ")";
}

// At 48 kHz: settle frames at each end, then its steady peak over 8192 frames; from the low
// end, six jumps 2048 frames apart, and their peak up to 2048 frames after the last.
template <typename P>
JumpFigures measureJumps (const JumpCase& c, size_t settle)
{
    constexpr size_t window = 8192, period = 2048, jumps = 6;
    const auto input = noise (settle + window + (jumps + 1) * period, 11, static_cast<float> (gainOfDb (-12.0)));
    auto peak = [] (const Signal& s)
    { return std::max (peakOf (s.left), peakOf (s.right)); };

    ProcessorHarness<P> atTop, h;
    const auto& range = h.parameter (c.parameter).getNormalisableRange();
    const float bottom = range.start, top = range.end;
    auto start = [&] (ProcessorHarness<P>& harness, bool high)
    {
        harness.prepare (48000.0);
        harness.set ("Oversampling", static_cast<float> (c.oversampling));
        for (const auto& [id, value] : c.settings)
            harness.set (id, value);
        harness.set (c.parameter, high ? top : bottom);
        harness.run (slice (input, 0, settle));
        return peak (harness.run (slice (input, settle, window)));
    };

    JumpFigures f;
    f.steady = start (atTop, true);
    f.steady = std::max (f.steady, start (h, false));
    for (size_t j = 0; j <= jumps; ++j)
    {
        if (j < jumps)
            h.set (c.parameter, j % 2 == 0 ? top : bottom);
        f.jumps = std::max (f.jumps, peak (h.run (slice (input, settle + window + j * period, period))));
    }
    return f;
}

// A case whose jumps cannot stay within 6 dB, with the peak over the steady state it reaches.
struct JumpAllowance
{
    std::string parameter;
    ParameterSettings settings; // the case's settings; empty matches any
    double overSteadyDb;
};

struct JumpOptions
{
    size_t settleFrames = 4096; // longer for a plug-in whose output lags by more
    std::vector<std::string> slowParameters; // parameters whose ends take slowSettleFrames
    size_t slowSettleFrames = 0;
    bool variantsWhenOversampling = true; // false: the defaults only, with oversampling on
    std::vector<JumpAllowance> allowances;
};

// Every continuous parameter under every variant in one mode: the peak while it jumps stays
// within 6 dB of the larger steady peak, or within the allowance named for it.
template <typename P>
void expectJumpsStayNearSteady (int oversampling, const JumpOptions& options = {})
{
    const auto plan = jumpPlanOf<P>();
    const auto variants = oversampling == 0 || options.variantsWhenOversampling ? plan.variants.size() : 1;
    for (const auto& settings : std::vector (plan.variants.begin(), plan.variants.begin() + static_cast<std::ptrdiff_t> (variants)))
        for (const auto& parameter : plan.continuous)
        {
            const JumpCase c { parameter, settings, oversampling };
            double limitDb = 6.0;
            for (const auto& a : options.allowances)
                if (a.parameter == parameter && (a.settings.empty() || a.settings == settings))
                    limitDb = a.overSteadyDb;
            const bool slow = std::find (options.slowParameters.begin(), options.slowParameters.end(), parameter) != options.slowParameters.end();
            const auto f = measureJumps<P> (c, slow ? options.slowSettleFrames : options.settleFrames);
            EXPECT_LE (f.jumps, static_cast<float> (gainOfDb (limitDb)) * std::max (f.steady, 1e-6f))
                << describe (c) << ": steady " << db (f.steady) << " dBFS, jumps " << db (f.jumps) << " dBFS";
        }
}
} // namespace OrvoTest
