// Host parameters and targets kept in agreement: radio switches from the host, targets that
// the plug-in's update moves, and a state saved at any moment.
#include "TestPlugins.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace OrvoTest;

namespace
{
    // An update that caps one knob by another and, in one mode, derives a third off the
    // parameter's step, keeping it on leaving that mode.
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
    void block (ProcessorHarness<P>& h) { h.run (constant (16, 0.0f, 0.0f)); }

    const char* const bands[] = { "rb:Band:Low", "rb:Band:Low_Mid", "rb:Band:High" };

    std::vector<float> switchesOf (ProcessorHarness<EveryKind>& h)
    {
        std::vector<float> v;
        for (const char* id : bands)
            v.push_back (h.get (id));
        return v;
    }
}

// A switch turned on selects its option whatever else is on, then only it reads on; one
// turned off selects nothing and the chosen one comes back on.
TEST (ParameterSync, RadioSwitchOnFromTheHostSelectsItAndTheOthersGoOff)
{
    ProcessorHarness<EveryKind> h;
    h.prepare();
    block (h);
    ASSERT_EQ (h.plugin().band, 2);

    struct Step
    {
        const char* id;
        float value;
        int band;
    };
    const Step steps[] = {
        { "rb:Band:Low", 1.0f, 0 },       // High is still on and later in the list
        { "rb:Band:Low_Mid", 1.0f, 1 },
        { "rb:Band:Low_Mid", 0.0f, 1 },   // the chosen one off: nothing new
        { "rb:Band:High", 0.0f, 1 },      // another one off: nothing new
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (std::string (s.id) + " " + std::to_string (s.value));
        h.set (s.id, s.value);
        block (h);
        EXPECT_EQ (h.plugin().band, s.band);
        h.processor->syncParametersToTargets();
        std::vector<float> expected (3, 0.0f);
        expected[static_cast<size_t> (s.band)] = 1.0f;
        EXPECT_EQ (switchesOf (h), expected);
        block (h);
        EXPECT_EQ (h.plugin().band, s.band) << "the sync's writes select nothing new";
    }
}

TEST (ParameterSync, ARestoredRadioSetKeepsTheLastSwitchOnAndOnlyIt)
{
    struct Case { bool low, mid, high; int band; };
    for (const auto c : { Case { true, false, true, 2 }, Case { true, true, false, 1 }, Case { false, false, false, 0 } })
    {
        ProcessorHarness<EveryKind> a;
        a.set (bands[0], c.low ? 1.0f : 0.0f);
        a.set (bands[1], c.mid ? 1.0f : 0.0f);
        a.set (bands[2], c.high ? 1.0f : 0.0f);
        ProcessorHarness<EveryKind> b;
        b.loadState (a.saveState());
        EXPECT_EQ (b.plugin().band, c.band);
        std::vector<float> expected (3, 0.0f);
        expected[static_cast<size_t> (c.band)] = 1.0f;
        EXPECT_EQ (switchesOf (b), expected);
    }
}

// After each step the parameters follow the targets, the sync's writes come back as no
// change, and a state saved then restores the same targets bit for bit.
TEST (ParameterSync, TargetsTheUpdateMovesReachTheirParametersAndTheSavedState)
{
    ProcessorHarness<Capped> h;
    h.prepare();
    block (h);
    auto& p = h.plugin();

    struct Step
    {
        const char* what;
        const char* id;
        float value;
        float hfHold, derived, derivedParameter;
    };
    const Step steps[] = {
        { "hold below the HF hold caps it", "Hold", 50.0f, 50.0f, 5.0f, 5.0f },
        { "a derived time stays as computed", "Derive", 1.0f, 50.0f, 50.0f / 3.0f, 16.67f },
        { "leaving the mode keeps what the host shows", "Derive", 0.0f, 50.0f, 16.67f, 16.67f },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        h.set (s.id, s.value);
        block (h);
        h.processor->syncParametersToTargets();
        EXPECT_EQ (p.hfHold, s.hfHold);
        EXPECT_EQ (h.get ("HF_Hold"), s.hfHold);
        EXPECT_EQ (p.derived, s.derived);
        EXPECT_EQ (h.get ("Derived"), s.derivedParameter);

        const int updates = p.updateCount;
        block (h);
        h.processor->syncParametersToTargets();
        EXPECT_EQ (p.updateCount, updates) << "no write comes back, no update repeats";

        ProcessorHarness<Capped> restored;
        restored.prepare();
        restored.loadState (h.saveState());
        EXPECT_EQ (restored.plugin().hold, p.hold);
        EXPECT_EQ (restored.plugin().hfHold, p.hfHold);
        EXPECT_EQ (restored.plugin().derived, p.derived);
    }
}
