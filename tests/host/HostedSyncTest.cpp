// A host's view of a plug-in agrees with its sound: radio switches turned on from the host,
// and sessions saved while playing and reopened.
#include "support/HostedSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using OrvoTest::difference;
using OrvoTest::Session;

// Each option of each radio set turned on from the host, the others left as they are: it is
// chosen and sounds as a fresh instance on that option, and the other switches stay as the
// host left them. Then the same lane played again from its start gives the same sound.
TEST (HostedRadioSets, AChoiceFollowsTheSwitchesAsTheHostHasThem)
{
    struct Case
    {
        const char* plugin;
        std::vector<const char*> switches;
    };
    const Case cases[] = {
        { "Holdrin", { "rb:Side_Chain:Internal", "rb:Side_Chain:External", "rb:Side_Chain:Ignore" } },
        { "Sibilo", { "rb:Mode:Wideband", "rb:Mode:Shelf", "rb:Mode:Bell" } },
        { "Sievra", { "rb:HPF_Order:first", "rb:HPF_Order:second", "rb:HPF_Order:third", "rb:HPF_Order:fourth" } },
        { "Squamer", { "rb:Domain:dB", "rb:Domain:Linear" } },
        { "Squamer", { "rb:Side_Chain:Normal", "rb:Side_Chain:Feedback", "rb:Side_Chain:External" } },
    };

    for (const auto& c : cases)
    {
        // A fresh instance on each option alone, for the sound to expect.
        std::vector<std::vector<float>> expected;
        for (size_t option = 0; option < c.switches.size(); ++option)
        {
            Session fresh (c.plugin);
            for (size_t j = 0; j < c.switches.size(); ++j)
                fresh.parameter (c.switches[j]).setValueNotifyingHost (j == option ? 1.0f : 0.0f);
            fresh.prepare();
            fresh.silence (4.0);
            expected.push_back (fresh.output (40));
        }

        Session s (c.plugin);
        s.prepare();
        // Last to first, so every option is turned on while a later one is still on.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (size_t j = 0; j < c.switches.size(); ++j)
                s.parameter (c.switches[j]).setValueNotifyingHost (0.0f);
            s.parameter (c.switches[0]).setValueNotifyingHost (1.0f);
            s.silence (4.0);
            EXPECT_LE (difference (s.output (40), expected[0], 1), 1e-6f) << c.plugin << " pass " << pass << ": back on the first";
            for (size_t chosen = c.switches.size(); chosen-- > 1;)
            {
                SCOPED_TRACE (std::string (c.plugin) + " " + c.switches[chosen] + " pass " + std::to_string (pass));
                s.parameter (c.switches[chosen]).setValueNotifyingHost (1.0f);
                s.silence (4.0);
                EXPECT_LE (difference (s.output (40), expected[chosen], 1), 1e-6f);
                for (size_t j = 0; j < c.switches.size(); ++j)
                    EXPECT_EQ (s.parameter (c.switches[j]).getValue(), j == 0 || j >= chosen ? 1.0f : 0.0f) << c.switches[j];
            }
        }
    }
}

// A session changed through host parameters while playing, saved, and reopened in a new
// instance sounds as the session did before saving (both from freshly prepared audio).
TEST (HostedSessions, SavedWhilePlayingReopensToTheSameSound)
{
    struct Step
    {
        const char* parameter;
        const char* text;
    };
    struct Case
    {
        const char* what;
        const char* plugin;
        std::vector<Step> steps;
        // The tape echo: its noise is one generator that all instances share, and its line
        // glides to a new time, ending a fraction of a millisecond off a line that started
        // there: compared by the energy of each 100 ms.
        float tolerance = 0.0f;
        size_t window = 1;
    };
    const Case cases[] = {
        { "Holdrin, dual band with the HF hold capped by the hold", "Holdrin", { { "Range", "-40" }, { "Threshold", "-30" }, { "Dual_Band", "1" }, { "HF_Hold", "200" }, { "Hold", "300" } } },
        { "Morphiq, relative times then variable", "Morphiq", { { "rb:Att/Rel:Variable", "1" } } },
        { "Ferrolo, synced time then sync off", "Ferrolo", { { "Mod", "0" }, { "Subdev_L", "eighth dot" }, { "Sync", "1" }, { "Sync", "0" } }, 1e-3f, 4800 },
        { "Tonalis untouched", "Tonalis", {} },
        { "Sievra, fourth order at the default Q", "Sievra", { { "HPF", "1000" }, { "rb:HPF_Order:fourth", "1" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Session before (c.plugin);
        before.prepare();
        before.play (50);
        for (const auto& step : c.steps)
        {
            before.set (step.parameter, step.text);
            before.play (150);
        }
        juce::MemoryBlock state;
        before.instance->getStateInformation (state);

        Session reopened (c.plugin);
        reopened.instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        reopened.prepare();

        // Silence until what the running session's lines and filters still held has died away.
        for (auto* s : { &before, &reopened })
            s->silence (10.0);

        const auto expected = before.output (120);
        const auto actual = reopened.output (120);
        EXPECT_LE (difference (expected, actual, c.window), c.tolerance);
        EXPECT_GT (*std::max_element (expected.begin(), expected.end()), 0.01f) << "the case makes sound";
    }
}
