// Host parameters are the one path to the targets: changes applied at a block's start while
// audio runs and at once while none does, targets the plug-in's update derives or caps kept
// as its own (and in the saved state), the radio choice rule, and values that are no number.
#include "TestPlugins.h"
#include "framework/ParameterBindings.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace OrvoTest;

namespace
{
// An update that caps one knob by another and, in one mode, derives a third, keeping it
// on leaving that mode.
struct Capped final : Orvo::Plugin
{
    static constexpr const char* pluginName = "Capped";
    float hold = 100.0f, hfHold = 200.0f, derived = 5.0f;
    bool derive = false;
    int updateCount = 0;

    Capped()
    {
        gridKnobs.push_back ({ .target = &hold, .name = "Hold", .min = 0.01f, .max = 1000.0f });
        gridKnobs.push_back ({ .target = &hfHold, .name = "HF Hold", .min = 0.1f, .max = 1000.0f });
        gridKnobs.push_back ({ .target = &derived, .name = "Derived", .min = 0.0f, .max = 1000.0f });
        toggles.push_back ({ .target = &derive, .name = "Derive" });
        applySpecs();
    }

    void update() override
    {
        ++updateCount;
        hfHold = std::min (hfHold, hold);
        if (derive)
            derived = hold / 3.0f;
    }
    Orvo::Stereo<float> process (const Orvo::Stereo<float>& x) override { return x; }
};

template <typename P>
void block (ProcessorHarness<P>& h)
{
    h.run (constant (16, 0.0f, 0.0f));
}

const char* const bands[] = { "rb:Band:Low", "rb:Band:Low_Mid", "rb:Band:High" };

// Records every value change and gesture a parameter reports, as a host's edit log does.
struct EditLog final : juce::AudioProcessorParameter::Listener
{
    explicit EditLog (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~EditLog() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool) override { ++gestures; }
    juce::AudioProcessor& processor;
    int values = 0, gestures = 0;
};
}

TEST (RadioChoice, FollowsTheSwitchesAsTheHostHasThem)
{
    struct Case
    {
        const char* what;
        int chosen;
        std::vector<bool> wasOn, isOn;
        std::vector<std::uint64_t> turnedOnAt;
        int expected;
    };
    const Case cases[] = {
        { "a switch turned on selects its option", 0, { true, false, false }, { true, false, true }, { 1, 0, 0 }, 2 },
        { "of several turned on, the last", 0, { true, false, false }, { true, true, true }, { 1, 0, 0 }, 2 },
        { "another switch turned off keeps the choice", 2, { true, false, true }, { false, false, true }, { 1, 0, 2 }, 2 },
        { "the chosen one off: the one still on", 2, { true, false, true }, { true, false, false }, { 1, 0, 2 }, 0 },
        { "the chosen one off: of those on, the last turned on", 2, { true, true, true }, { true, true, false }, { 5, 3, 9 }, 0 },
        { "the chosen one off, none on: the first", 1, { false, true, false }, { false, false, false }, { 0, 4, 0 }, 0 },
        { "nothing moved", 1, { true, true, false }, { true, true, false }, { 1, 2, 0 }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bool wasOn[8] {}, isOn[8] {};
        for (size_t i = 0; i < c.wasOn.size(); ++i)
        {
            wasOn[i] = c.wasOn[i];
            isOn[i] = c.isOn[i];
        }
        EXPECT_EQ (Orvo::nextRadioChoice (c.chosen, std::span<const bool> (wasOn, c.wasOn.size()), std::span<const bool> (isOn, c.isOn.size()),
                                          std::span<const std::uint64_t> (c.turnedOnAt)),
                   c.expected);
    }
}

// The host turns switches of one set on and off while audio runs: the choice follows the rule,
// the plug-in writes no switch back, and the same automation played twice sounds the same.
TEST (ParameterPath, RadioSwitchesFromTheHostWhileAudioRuns)
{
    ProcessorHarness<EveryKind> h;
    h.prepare();
    block (h);
    ASSERT_EQ (h.plugin().band, 2);
    EditLog log (*h.processor);

    struct Step
    {
        const char* id;
        float value;
        int band;
    };
    const Step lane[] = {
        { "rb:Band:Low", 1.0f, 0 }, // High is still on and later in the list
        { "rb:Band:Low_Mid", 1.0f, 1 },
        { "rb:Band:High", 0.0f, 1 }, // another one off: nothing new
        { "rb:Band:Low_Mid", 0.0f, 0 }, // the chosen one off: Low is still on
        { "rb:Band:Low", 0.0f, 0 }, // none on: the first
        { "rb:Band:High", 1.0f, 2 },
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& s : lane)
        {
            SCOPED_TRACE (std::string (s.id) + " " + std::to_string (s.value) + " pass " + std::to_string (pass));
            h.set (s.id, s.value);
            EXPECT_EQ (h.processor->radioChoiceNow (0), s.band) << "what the editor shows before the block";
            block (h);
            EXPECT_EQ (h.plugin().band, s.band);
            EXPECT_EQ (h.processor->radioChoiceNow (0), s.band);
        }
    EXPECT_EQ (log.gestures, 0);
    EXPECT_EQ (log.values, 2 * static_cast<int> (std::size (lane))) << "only the host's own changes";
}

// With no audio running a host change reaches the targets at once, on the calling thread:
// before the first prepareToPlay, and after releaseResources.
TEST (ParameterPath, ChangesWithoutAudioApplyAtOnce)
{
    ProcessorHarness<EveryKind> h;
    auto& p = h.plugin();
    const int updates = p.updateCount;
    h.set ("Threshold", -30.0f);
    EXPECT_EQ (p.threshold, -30.0f);
    EXPECT_EQ (p.updateCount, updates + 1);
    h.set (bands[0], 1.0f);
    EXPECT_EQ (p.band, 0);
    h.set ("Oversampling", 2.0f);
    EXPECT_EQ (h.processor->getOversamplingMode(), 3);

    h.prepare();
    h.set ("Threshold", -10.0f);
    EXPECT_EQ (p.threshold, -30.0f) << "while audio runs, at the next block";
    block (h);
    EXPECT_EQ (p.threshold, -10.0f);

    h.set ("Threshold", -5.0f);
    h.processor->releaseResources();
    EXPECT_EQ (p.threshold, -5.0f) << "what the last block left is applied on release";
    h.set ("Mode", 2.0f);
    EXPECT_EQ (p.mode, 2);
}

// Targets the update caps or derives stay the plug-in's own: no parameter moves, the target
// is what the audio and the editor use, and a saved state carries it.
TEST (ParameterPath, TargetsTheUpdateMovesStayThePluginsOwnAndAreSaved)
{
    ProcessorHarness<Capped> h;
    h.prepare();
    block (h);
    auto& p = h.plugin();
    EditLog log (*h.processor);
    const auto index = [&h] (const char* id)
    { return h.parameter (id).getParameterIndex(); };

    struct Step
    {
        const char* what;
        const char* id;
        float value;
        float hfHold, derived;
    };
    const Step steps[] = {
        { "hold below the HF hold caps it", "Hold", 50.0f, 50.0f, 5.0f },
        { "a derived time stays as computed", "Derive", 1.0f, 50.0f, 50.0f / 3.0f },
        { "leaving the mode keeps it", "Derive", 0.0f, 50.0f, 50.0f / 3.0f },
        { "hold raised: the capped value stays", "Hold", 300.0f, 50.0f, 50.0f / 3.0f },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        h.set (s.id, s.value);
        block (h);
        EXPECT_EQ (p.hfHold, s.hfHold);
        EXPECT_EQ (p.derived, s.derived);
        EXPECT_EQ (h.get ("HF_Hold"), 200.0f) << "the host's value stays the host's";
        EXPECT_EQ (h.get ("Derived"), 5.0f);
        EXPECT_EQ (h.processor->targetNow (index ("HF_Hold")), s.hfHold);
        EXPECT_EQ (h.processor->targetNow (index ("Derived")), s.derived);

        const auto state = h.saveState();
        ProcessorHarness<Capped> restored;
        restored.loadState (state);
        restored.prepare();
        EXPECT_EQ (restored.plugin().hold, p.hold);
        EXPECT_EQ (restored.plugin().hfHold, p.hfHold);
        EXPECT_EQ (restored.plugin().derived, p.derived);
        EXPECT_EQ (restored.get ("HF_Hold"), 200.0f);
        EXPECT_EQ (restored.saveState(), state) << "the state round-trips";
    }
    EXPECT_EQ (log.gestures, 0);
    EXPECT_EQ (log.values, static_cast<int> (std::size (steps)));

    // The host moving the parameter again takes it over.
    h.set ("HF_Hold", 20.0f);
    block (h);
    EXPECT_EQ (p.hfHold, 20.0f);
}

// A block without the audio's own values loads as before: every target from its parameter.
TEST (ParameterPath, ABlockWithoutSavedTargetsLoadsFromTheParameters)
{
    ProcessorHarness<Capped> h;
    const juce::String xml = R"(<?xml version="1.0" encoding="UTF-8"?> <Capped><PARAM id="Hold" value="40.0"/>)"
                             R"(<PARAM id="HF_Hold" value="30.0" target="nan"/><PARAM id="Derived" value="7.0"/></Capped>)";
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    h.loadState (block);
    EXPECT_EQ (h.plugin().hold, 40.0f);
    EXPECT_EQ (h.plugin().hfHold, 30.0f) << "a saved target that is no number is not taken";
    EXPECT_EQ (h.plugin().derived, 7.0f);
}

// A radio choice the switches do not give alone (the host left an earlier switch on) is
// saved and restored; a block of an older build, without it, gives the last switch on.
TEST (ParameterPath, ARadioChoiceSurvivesTheSavedState)
{
    struct Case
    {
        std::vector<std::pair<const char*, float>> steps;
        int band;
    };
    const Case cases[] = {
        { { { "rb:Band:High", 0.0f }, { "rb:Band:Low", 1.0f } }, 0 },
        { { { "rb:Band:Low", 1.0f } }, 0 }, // High still on, Low chosen
        { { { "rb:Band:Low", 1.0f }, { "rb:Band:Low_Mid", 1.0f }, { "rb:Band:High", 0.0f }, { "rb:Band:High", 1.0f }, { "rb:Band:Low", 0.0f } }, 2 },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness<EveryKind> a;
        a.prepare();
        for (const auto& [id, value] : c.steps)
        {
            a.set (id, value);
            block (a);
        }
        ASSERT_EQ (a.plugin().band, c.band);
        // Saved while the last change still waits for a block, too.
        ProcessorHarness<EveryKind> b;
        b.loadState (a.saveState());
        EXPECT_EQ (b.plugin().band, c.band);
    }

    ProcessorHarness<EveryKind> old;
    const juce::String xml = R"(<?xml version="1.0" encoding="UTF-8"?> <EveryKind><PARAM id="rb:Band:Low" value="1.0"/>)"
                             R"(<PARAM id="rb:Band:Low_Mid" value="1.0"/><PARAM id="rb:Band:High" value="0.0"/></EveryKind>)";
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    old.loadState (block);
    EXPECT_EQ (old.plugin().band, 1);
}

// A normalised value that is no number changes no target; the next finite value is applied.
// (A float or choice parameter of JUCE's turns it into a number itself; the switches keep it.)
TEST (ParameterPath, ValuesThatAreNoNumberAreIgnored)
{
    ProcessorHarness<EveryKind> h;
    h.prepare();
    auto& p = h.plugin();
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        for (const char* id : { "Side_Chain", "rb:Band:Low", "tg:Listen:A" })
            h.parameter (id).setValueNotifyingHost (bad);
        block (h);
        EXPECT_EQ (p.sideChain, false);
        EXPECT_EQ (p.band, 2);
        EXPECT_EQ (p.setA, true);
        EXPECT_EQ (h.processor->targetNow (h.parameter ("Side_Chain").getParameterIndex()), 0.0f);
        EXPECT_EQ (h.processor->radioChoiceNow (0), 2);
    }
    h.set ("Side_Chain", 1.0f);
    h.set ("rb:Band:Low", 1.0f);
    block (h);
    EXPECT_EQ (p.sideChain, true);
    EXPECT_EQ (p.band, 0);
}

// A lane on one switch, as a host automates a radio set: "Low" off in the first half and on in
// the second. Played twice, and from either half (the host sends the lane's value at the point
// it starts from), every point has the choice of a fresh instance set to the lane's value there.
TEST (ParameterPath, ARadioLaneOnOneSwitchReplaysFromAnyPoint)
{
    const auto freshChoice = [] (float low)
    {
        ProcessorHarness<EveryKind> fresh;
        fresh.set (bands[0], low);
        fresh.prepare();
        block (fresh);
        return fresh.plugin().band;
    };
    const int firstHalf = freshChoice (0.0f), secondHalf = freshChoice (1.0f);
    ASSERT_NE (firstHalf, secondHalf);

    ProcessorHarness<EveryKind> h;
    h.prepare();
    // The points a host starts from: the start, the second half, the start again, the second
    // half, the first half (a jump back), the second half.
    for (const float low : { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f })
    {
        h.set (bands[0], low);
        block (h);
        EXPECT_EQ (h.plugin().band, low >= 0.5f ? secondHalf : firstHalf) << low;
    }
}
