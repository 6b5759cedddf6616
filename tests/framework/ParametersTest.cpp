/*
 * Checks how a plug-in's declared controls become host parameters: their identifiers, order,
 * version hints, ranges, stored values and texts. The identifier helpers and record makers are
 * called directly, while the rest is read through a ProcessorHarness that builds a whole processor
 * around a test plug-in. One table-driven helper compares the complete layout by position, so a
 * moved, added or missing parameter fails it. No test here prepares or runs audio; values are set,
 * read back and reloaded on harnesses local to each test, so no state passes between tests.
 */
#include "framework/Parameters.h"
#include "TestPlugins.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace OrvoTest;

TEST (ParameterIds, BlanksBecomeUnderscoresAndNothingElseChanges)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Blanks are replaced one for one, neither trimmed nor merged: the six characters of " a  b "
    // give the six of "_a__b_". An existing colon or underscore stays.
    for (const auto c : { Case { "Side Chain", "Side_Chain" }, Case { "", "" }, Case { " a  b ", "_a__b_" }, Case { "x:y_z", "x:y_z" } })
        EXPECT_EQ (Orvo::replaceBlanks (c.in), c.out);

    EXPECT_EQ (Orvo::makeParameterId ("kg", "Low Mid", "Gain"), "kg:Low_Mid:Gain");
    EXPECT_EQ (Orvo::makeParameterId ("rb", "Band", "Low Mid"), "rb:Band:Low_Mid");
    // An empty last part still gets its separator, so the identifier ends in a colon.
    EXPECT_EQ (Orvo::makeParameterId ("tg", "Set", ""), "tg:Set:");
}

namespace
{
// One row of an expected layout. The rows stand in host order, because each is compared with the
// parameter at the same index.
struct Expected
{
    const char* id;
    int hint;
    enum
    {
        knob,
        toggle,
        choice
    } kind;
    // In the parameter's own units, not normalised. A choice counts in indices, so three choices
    // give the range 0 to 2.
    float min, max, defaultValue;
    // Compared for choice rows only; knob and toggle rows leave it out.
    int choices = 0;
};

// Builds a processor for P and compares each of its parameters with the row at the same index. A
// failed ASSERT returns from this helper only, so the calling test carries on after it.
template <typename P>
void expectLayout (const std::vector<Expected>& expected)
{
    ProcessorHarness<P> h;
    const auto params = h.processor->getParameters();
    // Must come before the loop, which indexes the parameters by the row count.
    ASSERT_EQ (params.size(), static_cast<int> (expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[static_cast<int> (i)]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, e.id) << i;
        EXPECT_EQ (p->getName (100), e.id) << "the host name is the identifier";
        EXPECT_EQ (p->getVersionHint(), e.hint) << e.id;
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.min) << e.id;
        EXPECT_FLOAT_EQ (range.end, e.max) << e.id;
        // The default is reported normalised, so it is converted back first: -20 in a range of -60
        // to 0 is reported as about 0.667.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue) << e.id;
        switch (e.kind)
        {
            case Expected::knob:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr) << e.id;
                EXPECT_FLOAT_EQ (range.skew, 1.0f) << "the host always sees a linear range";
                break;
            case Expected::toggle:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr) << e.id;
                break;
            case Expected::choice:
                // This declaration needs no braces only because its case is the last one; a label
                // added below it would jump over the initialisation and not compile.
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr) << e.id;
                EXPECT_EQ (c->choices.size(), e.choices) << e.id;
                break;
        }
    }
}
}

TEST (ParameterLayout, EveryKindInHostOrderWithRunningHints)
{
    // Hints run from 1 in host order without gaps, so a parameter inserted in the middle shifts
    // the hint of each row after it.
    expectLayout<EveryKind> ({
        { "kg:Low_Mid:Gain", 1, Expected::knob, -12, 12, 1.5f },
        { "Threshold", 2, Expected::knob, -60, 0, -20 },
        { "Attack", 3, Expected::knob, 0.1f, 100, 10 },
        // the unnamed grid knob has no parameter and takes no hint
        { "Row_Knob", 4, Expected::knob, 0, 10, 3 },
        { "Free", 5, Expected::knob, 0, 10, 4 },
        { "Side_Chain", 6, Expected::toggle, 0, 1, 0 },
        { "Mode", 7, Expected::choice, 0, 2, 1, 3 },
        { "UI_Scale", 8, Expected::choice, 0, 6, 2, 7 },
        { "Theme", 9, Expected::choice, 0, 1, 0, 2 },
        { "Oversampling", 10, Expected::choice, 0, 3, 0, 4 },
        // a radio set's switch at its default index starts on, a set toggle at its default
        { "rb:Band:Low", 11, Expected::toggle, 0, 1, 0 },
        { "rb:Band:Low_Mid", 12, Expected::toggle, 0, 1, 0 },
        { "rb:Band:High", 13, Expected::toggle, 0, 1, 1 },
        { "tg:Listen:A", 14, Expected::toggle, 0, 1, 1 },
        { "tg:Listen:B", 15, Expected::toggle, 0, 1, 0 },
    });
}

TEST (ParameterLayout, APluginThatDeclaresNothingHasTheThreeFrameworkOptions)
{
    // The same three options take hints 8 to 10 in EveryKind; here nothing comes before them, so
    // they start at 1.
    expectLayout<Empty> ({
        { "UI_Scale", 1, Expected::choice, 0, 6, 2, 7 },
        { "Theme", 2, Expected::choice, 0, 1, 0, 2 },
        { "Oversampling", 3, Expected::choice, 0, 3, 0, 4 },
    });

    ProcessorHarness<Empty> h;
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (&h.parameter ("UI_Scale"));
    EXPECT_EQ (scale->choices.joinIntoString (","), "50%,75%,100%,125%,150%,175%,200%");
    auto* over = dynamic_cast<juce::AudioParameterChoice*> (&h.parameter ("Oversampling"));
    EXPECT_EQ (over->choices.joinIntoString (","), "disable,FIR 2X HQ,FIR 4X HQ,FIR 8X HQ");
    auto* theme = dynamic_cast<juce::AudioParameterChoice*> (&h.parameter ("Theme"));
    EXPECT_EQ (theme->choices.joinIntoString (","), "Light,Dark");
}

TEST (ParameterLayout, FrameworkOptionRecords)
{
    const auto o = Orvo::makeFrameworkOptions();
    ASSERT_EQ (o.size(), 3u);
    // The record keeps the blank in its name, while the parameter's identifier is "UI_Scale". A
    // toggle record, checked below, already carries the finished identifier as its name.
    EXPECT_EQ (o[0].name, "UI Scale");
    EXPECT_EQ (o[0].defaultIndex, 2);
    EXPECT_FALSE (o[0].flag);
    EXPECT_EQ (o[1].name, "Theme");
    EXPECT_TRUE (o[1].flag);
    EXPECT_EQ (o[2].name, "Oversampling");
    for (const auto& r : o)
    {
        EXPECT_EQ (r.target, nullptr);
        EXPECT_EQ (r.radioGroupId, 0);
    }
    const auto t = Orvo::makeToggleRecord ("rb", "Band", "Low Mid");
    EXPECT_EQ (t.name, "rb:Band:Low_Mid");
    EXPECT_EQ (t.target, nullptr);
    EXPECT_FALSE (t.defaultValue);
}

namespace
{
// Defaults off the 0.01 step and one hundredth in two ranges of different start.
struct OffStep final : Orvo::Plugin
{
    static constexpr const char* pluginName = "OffStep";
    float q = 0.707f, attack = 0.1f, hold = 200.0f;

    // The records hold pointers to this object's own members and name no default; the tests expect
    // the members' initial values as the defaults. applySpecs() follows once the list is complete.
    OffStep()
    {
        gridKnobs.push_back ({ .target = &q, .name = "Q", .min = 0.5f, .max = 10.0f });
        gridKnobs.push_back ({ .target = &attack, .name = "Attack", .min = 0.01f, .max = 100.0f });
        gridKnobs.push_back ({ .target = &hold, .name = "Hold", .min = 0.1f, .max = 1000.0f });
        applySpecs();
    }
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override { return x; }
};
}

// A knob parameter holds hundredths (the float nearest each, whatever the range's start) and
// its exact default; the host's text shows the value held.
TEST (ParameterLayout, KnobsHoldHundredthsAndTheirExactDefault)
{
    ProcessorHarness<OffStep> fresh;
    EXPECT_EQ (fresh.get ("Q"), 0.707f);
    EXPECT_EQ (fresh.get ("Attack"), 0.1f);
    EXPECT_EQ (fresh.parameter ("Q").getCurrentValueAsText(), "0.707");
    EXPECT_EQ (fresh.parameter ("Attack").getCurrentValueAsText(), "0.10");

    struct Case
    {
        const char* id;
        float set, held;
        const char* text;
    };
    // Q at 0.7071 lies 0.0001 from its default and 0.0029 from 0.71, so 0.707 is held; 0.709 lies
    // nearer to 0.71. Values outside the range end at its limit, as 0.4 does at 0.5. Attack and
    // Hold start at different values, yet both must hold 50.004 as exactly 50.
    const Case cases[] = {
        { "Q", 0.7071f, 0.707f, "0.707" },
        { "Q", 0.709f, 0.71f, "0.71" },
        { "Q", 0.4f, 0.5f, "0.50" },
        { "Attack", 0.0999f, 0.1f, "0.10" },
        { "Attack", 50.004f, 50.0f, "50.00" },
        { "Hold", 50.004f, 50.0f, "50.00" },
        { "Hold", 2000.0f, 1000.0f, "1000.00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.set));
        ProcessorHarness<OffStep> h;
        h.set (c.id, c.set);
        // Compared exactly, since EXPECT_FLOAT_EQ would let a neighbouring float pass.
        EXPECT_EQ (h.get (c.id), c.held);
        EXPECT_EQ (h.parameter (c.id).getCurrentValueAsText(), c.text);

        ProcessorHarness<OffStep> restored;
        restored.loadState (h.saveState());
        EXPECT_EQ (restored.get (c.id), c.held) << "a saved value restores bit for bit";
    }
}

// A host's text is read as a number (with blanks or a unit after it), a choice's name or a
// toggle's word; any other text, "nan" and "inf" among them, leaves the value as it is.
TEST (ParameterText, UnreadableTextsLeaveTheValue)
{
    // The three values set here differ from their defaults (-20, 1 and 0), so a text that reset a
    // parameter to its default would not pass for one that left it alone. Oversampling stays at
    // its default, index 0.
    ProcessorHarness<EveryKind> h;
    h.set ("Threshold", -30.0f);
    h.set ("Mode", 2.0f);
    h.set ("Side_Chain", 1.0f);

    struct Case
    {
        const char* id;
        const char* text;
        float expected; // in the parameter's own range
    };
    // "-1e3" is a finite number and is held at -60, whereas "1e999" is too large for a
    // floating-point number and counts as unreadable, leaving -30.
    const Case cases[] = {
        { "Threshold", "-12", -12.0f },
        { "Threshold", " -12.5 dB", -12.5f },
        { "Threshold", "+0", 0.0f },
        { "Threshold", "-1e3", -60.0f }, // a number beyond the range is held at its end
        { "Threshold", "nan", -30.0f },
        { "Threshold", "NaN", -30.0f },
        { "Threshold", "-nan", -30.0f },
        { "Threshold", "inf", -30.0f },
        { "Threshold", "-inf", -30.0f },
        { "Threshold", "1e999", -30.0f },
        { "Threshold", "abc", -30.0f },
        { "Threshold", "", -30.0f },
        { "Threshold", "dB", -30.0f },
        { "Mode", "nan", 2.0f },
        { "Mode", "", 2.0f },
        { "Oversampling", "FIR 4X HQ", 2.0f },
        { "Oversampling", "nan", 0.0f },
        { "Side_Chain", "off", 0.0f },
        { "Side_Chain", "0", 0.0f },
        { "Side_Chain", "nan", 1.0f },
        { "Side_Chain", "maybe", 1.0f },
    };
    for (const auto& c : cases)
    {
        auto& p = h.parameter (c.id);
        // getValueForText() only returns a normalised value and does not set the parameter, so the
        // rows do not affect one another: "nan" still gives -30 after "-12" was read.
        EXPECT_EQ (p.convertFrom0to1 (p.getValueForText (c.text)), c.expected) << c.id << " \"" << c.text << "\"";
    }
}
