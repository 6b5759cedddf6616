// A plug-in's host interface as one table: every parameter in host order with its kind,
// range, default and option texts, checked against the parameters the processor gives the
// host and against the declarations they are built from. A declared name is its id with
// blanks for underscores ("SC HPF" for "SC_HPF", "kg:Low Mid:Gain" for "kg:Low_Mid:Gain")
// unless the row gives it (declaredAs).
#pragma once

#include "framework/Parameters.h"
#include "framework/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace OrvoTest
{

enum class Kind
{
    knob,
    toggle,
    choice
};

struct ParameterRow
{
    std::string id;
    Kind kind = Kind::knob;
    float min = 0.0f, max = 1.0f; // a toggle 0..1, a choice 0..its last index
    float defaultValue = 0.0f; // a toggle 0 or 1, a choice its index
    std::vector<std::string> options {}; // a choice's texts
    // Declaration only: what the host never sees.
    const void* target = nullptr; // null for the framework's own options
    std::string unit {};
    float mid = 0.0f;
    bool log = false;
    bool visible = true;
    bool flag = false; // an option list shown without its name
    std::string name {}; // the declared name where it is not the id with blanks
};

// A row whose declared name keeps what its id has, underscores and all.
inline ParameterRow declaredAs (std::string name, ParameterRow row)
{
    row.name = std::move (name);
    return row;
}

// A knob; mid is its skew mid-point (0 for linear).
inline ParameterRow knob (std::string id, std::string unit, float min, float max, float defaultValue, const float* target,
                          float mid = 0.0f, bool log = false, bool visible = true)
{
    return { .id = std::move (id), .kind = Kind::knob, .min = min, .max = max, .defaultValue = defaultValue, .target = target, .unit = std::move (unit), .mid = mid, .log = log, .visible = visible };
}

// A toggle, a radio set's switch (target: the set's index) or a set's toggle.
inline ParameterRow toggle (std::string id, bool defaultValue, const void* target)
{
    return { .id = std::move (id), .kind = Kind::toggle, .min = 0.0f, .max = 1.0f, .defaultValue = defaultValue ? 1.0f : 0.0f, .target = target };
}

inline ParameterRow choice (std::string id, std::vector<std::string> options, int defaultIndex, const int* target,
                            bool flag = false)
{
    const auto last = static_cast<float> (options.size()) - 1.0f;
    return { .id = std::move (id), .kind = Kind::choice, .min = 0.0f, .max = last, .defaultValue = static_cast<float> (defaultIndex), .options = std::move (options), .target = target, .flag = flag };
}

// The three options every plug-in has, after its own option lists.
inline std::vector<ParameterRow> frameworkRows()
{
    return {
        choice ("UI_Scale", { "50%", "75%", "100%", "125%", "150%", "175%", "200%" }, 2, nullptr),
        choice ("Theme", { "Light", "Dark" }, 0, nullptr, true),
        choice ("Oversampling", { "disable", "FIR 2X HQ", "FIR 4X HQ", "FIR 8X HQ" }, 0, nullptr),
    };
}

// Concatenates row lists: a plug-in's own rows, frameworkRows(), its switches.
inline std::vector<ParameterRow> rows (std::initializer_list<std::vector<ParameterRow>> parts)
{
    std::vector<ParameterRow> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

namespace ParameterTableDetail
{
    inline std::string withBlanks (std::string s)
    {
        std::replace (s.begin(), s.end(), '_', ' ');
        return s;
    }

    // One declaration as a row; id holds the declared name, blanks and all.
    inline ParameterRow fromKnob (const std::string& name, const Orvo::KnobSpec& k)
    {
        return knob (name, k.unit, k.min, k.max, k.defaultValue, k.target, k.mid, k.logScale, k.visible);
    }

    inline ParameterRow fromOptions (const Orvo::OptionsSpec& o)
    {
        return choice (o.name, o.options, o.defaultIndex, o.target, o.flag);
    }

    // The declarations in host order: knob groups, grid knobs, row knobs, toggles, option
    // lists, the framework's options, radio-set switches, set toggles.
    inline std::vector<ParameterRow> declaredRows (const Orvo::Plugin& p, const std::vector<Orvo::OptionsSpec>& frameworkOptions)
    {
        std::vector<ParameterRow> out;
        for (const auto& g : p.knobGroups)
            for (const auto& k : g.knobs)
                out.push_back (fromKnob ("kg:" + g.name + ":" + k.name, k));
        for (const auto* list : { &p.gridKnobs, &p.rowKnobs })
            for (const auto& k : *list)
                if (! k.name.empty())
                    out.push_back (fromKnob (k.name, k));
        for (const auto& t : p.toggles)
            if (! t.name.empty())
                out.push_back (toggle (t.name, t.defaultValue, t.target));
        for (const auto* list : { &p.options, &frameworkOptions })
            for (const auto& o : *list)
                if (! o.name.empty())
                    out.push_back (fromOptions (o));
        for (const auto& r : p.radioSets)
            for (size_t i = 0; i < r.options.size(); ++i)
                out.push_back (toggle ("rb:" + r.name + ":" + r.options[i], static_cast<int> (i) == r.defaultIndex, r.target));
        for (const auto& s : p.toggleSets)
            for (const auto& t : s.toggles)
                out.push_back (toggle ("tg:" + s.name + ":" + t.name, t.defaultValue, t.target));
        return out;
    }

    inline void expectHostParameter (juce::AudioProcessorParameter* param, const ParameterRow& e)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->paramID.toStdString(), e.id);
        const auto defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        EXPECT_EQ (defaultValue, e.defaultValue);
        EXPECT_EQ (ranged->convertFrom0to1 (ranged->getValue()), e.defaultValue) << "value before any change";
        switch (e.kind)
        {
            case Kind::knob:
            {
                auto* f = dynamic_cast<juce::AudioParameterFloat*> (param);
                ASSERT_NE (f, nullptr) << "not a float parameter";
                EXPECT_EQ (f->range.start, e.min);
                EXPECT_EQ (f->range.end, e.max);
                break;
            }
            case Kind::toggle:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (param), nullptr) << "not a switch";
                break;
            case Kind::choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (param);
                ASSERT_NE (c, nullptr) << "not a choice";
                std::vector<std::string> texts;
                for (const auto& s : c->choices)
                    texts.push_back (s.toStdString());
                EXPECT_EQ (texts, e.options);
                EXPECT_EQ (ranged->getNormalisableRange().start, e.min);
                EXPECT_EQ (ranged->getNormalisableRange().end, e.max);
                break;
            }
        }
    }

    inline void expectDeclaration (const ParameterRow& d, const ParameterRow& e, float midTolerance)
    {
        EXPECT_EQ (d.id, e.name.empty() ? withBlanks (e.id) : e.name) << "declared name";
        EXPECT_EQ (d.kind, e.kind);
        EXPECT_EQ (d.min, e.min);
        EXPECT_EQ (d.max, e.max);
        EXPECT_EQ (d.defaultValue, e.defaultValue);
        EXPECT_EQ (d.options, e.options);
        EXPECT_EQ (d.target, e.target);
        EXPECT_EQ (d.unit, e.unit);
        EXPECT_NEAR (d.mid, e.mid, midTolerance);
        EXPECT_EQ (d.log, e.log);
        EXPECT_EQ (d.visible, e.visible);
        EXPECT_EQ (d.flag, e.flag);
    }
} // namespace ParameterTableDetail

// The processor's host parameters and its plug-in's declarations, row by row against the
// table; a log-scale knob's computed mid-point within midTolerance.
template <typename Processor>
void expectParameterTable (Processor& processor, const std::vector<ParameterRow>& table, float midTolerance = 0.0f)
{
    using namespace ParameterTableDetail;
    const auto params = processor.getParameters();
    ASSERT_EQ (static_cast<size_t> (params.size()), table.size()) << "host parameters";
    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE ("host parameter " + table[i].id);
        expectHostParameter (params[static_cast<int> (i)], table[i]);
    }

    const auto declared = declaredRows (processor.plugin, processor.frameworkOptions);
    ASSERT_EQ (declared.size(), table.size()) << "declarations";
    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE ("declaration " + table[i].id);
        expectDeclaration (declared[i], table[i], midTolerance);
    }
}

// One row of a plug-in's meters.
struct MeterRow
{
    const char* name;
    bool gainReduction, scale, rms;
    float minDb = -36.0f, maxDb = 0.0f;
    float releaseSeconds = 0.25f, peakHoldSeconds = 2.0f;
};

template <typename Rows>
void expectMeters (const std::vector<Orvo::MeterSpec>& meters, const Rows& expected)
{
    ASSERT_EQ (meters.size(), std::size (expected));
    for (size_t i = 0; i < meters.size(); ++i)
    {
        const auto& m = meters[i];
        const MeterRow& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (m.name, e.name);
        EXPECT_EQ (m.isGainReduction, e.gainReduction);
        EXPECT_EQ (m.hasScale, e.scale);
        EXPECT_EQ (m.rms, e.rms);
        EXPECT_EQ (m.minDb, e.minDb);
        EXPECT_EQ (m.maxDb, e.maxDb);
        EXPECT_EQ (m.releaseSeconds, e.releaseSeconds);
        EXPECT_EQ (m.peakHoldSeconds, e.peakHoldSeconds);
    }
}

} // namespace OrvoTest
