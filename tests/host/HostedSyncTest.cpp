// A host's view of a plug-in agrees with its sound: radio switches turned on from the host,
// and sessions saved while playing and reopened.
#include "support/HostedPlugins.h"
#include "support/PlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
    constexpr int blockSize = 512;

    // One hosted instance playing at 48 kHz and 120 BPM. Between blocks the test thread
    // sleeps, so the plug-in's own message thread gets its turns as it would in a host.
    struct Session
    {
        explicit Session (const std::string& name) : instance (OrvoTest::loadBundle (name))
        {
            if (instance == nullptr)
                throw std::runtime_error ("cannot load " + name);
            tempo.bpm = 120.0;
            instance->setPlayHead (&tempo);
        }

        void prepare() { instance->prepareToPlay (48000.0, blockSize); }

        juce::AudioProcessorParameter& parameter (const std::string& name)
        {
            auto* p = OrvoTest::findParameter (*instance, name);
            if (p == nullptr)
                throw std::runtime_error ("no parameter " + name);
            return *p;
        }

        // A value as the host's parameter list takes it: by its text.
        void set (const std::string& name, const juce::String& text)
        {
            auto& p = parameter (name);
            p.setValueNotifyingHost (p.getValueForText (text));
        }

        // 30 ms bursts of two tones every 300 ms: gates open and close, echoes stand apart.
        static float signal (int k)
        {
            if (k % 14400 >= 1440)
                return 0.0f;
            const double t = k / 48000.0;
            return static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t)
                                       + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * t));
        }

        std::vector<float> block (bool withSignal = true)
        {
            const int channels = std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, blockSize);
            buffer.clear();
            for (int ch = 0; ch < std::min (2, channels); ++ch)
                for (int k = 0; k < blockSize; ++k)
                    buffer.setSample (ch, k, withSignal ? signal (frame + k) : 0.0f);
            frame += blockSize;
            juce::MidiBuffer midi;
            instance->processBlock (buffer, midi);
            return { buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize };
        }

        // Plays for about ms milliseconds of wall time, a block every 5 ms.
        void play (int ms)
        {
            for (int elapsed = 0; elapsed < ms; elapsed += 5)
            {
                block();
                juce::Thread::sleep (5);
            }
        }

        void silence (double seconds)
        {
            for (int b = 0; b < static_cast<int> (seconds * 48000.0 / blockSize); ++b)
                block (false);
        }

        // The signal from its start, through the plug-in as it now stands.
        std::vector<float> output (int blocks)
        {
            frame = 0;
            std::vector<float> out;
            for (int b = 0; b < blocks; ++b)
            {
                const auto y = block();
                out.insert (out.end(), y.begin(), y.end());
            }
            return out;
        }

        OrvoTest::FixedTempo tempo;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        int frame = 0;
    };

    // The largest difference between two outputs: of their samples, or with window > 1 of
    // their mean squares over consecutive windows of that many samples.
    float difference (const std::vector<float>& a, const std::vector<float>& b, size_t window)
    {
        float d = 0.0f;
        const size_t w = std::max<size_t> (window, 1);
        for (size_t start = 0; start + w <= std::min (a.size(), b.size()); start += w)
        {
            float ea = 0.0f, eb = 0.0f;
            for (size_t k = start; k < start + w; ++k)
            {
                ea += w == 1 ? a[k] : a[k] * a[k] / static_cast<float> (w);
                eb += w == 1 ? b[k] : b[k] * b[k] / static_cast<float> (w);
            }
            d = std::max (d, std::abs (ea - eb));
        }
        return d;
    }
}

// Each option of each radio set turned on from the host, the others left as they are: it is
// chosen, and once the plug-in has had its turns only it reads on.
TEST (HostedRadioSets, ASwitchTurnedOnSelectsItAndTheOthersReadOff)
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
        { "Sievra", { "rb:LPF_Order:first", "rb:LPF_Order:second", "rb:LPF_Order:third", "rb:LPF_Order:fourth" } },
        { "Squamer", { "rb:Domain:dB", "rb:Domain:Linear" } },
        { "Squamer", { "rb:Sensor:Peak", "rb:Sensor:RMS" } },
        { "Squamer", { "rb:Side_Chain:Normal", "rb:Side_Chain:Feedback", "rb:Side_Chain:External" } },
        { "Morphiq", { "rb:Att/Rel:Relative", "rb:Att/Rel:Variable" } },
    };

    for (const auto& c : cases)
    {
        Session s (c.plugin);
        s.prepare();
        s.play (20);
        // Last to first, so every option is turned on while a later one is still on.
        for (size_t chosen = c.switches.size(); chosen-- > 0;)
        {
            SCOPED_TRACE (std::string (c.plugin) + " " + c.switches[chosen]);
            s.parameter (c.switches[chosen]).setValueNotifyingHost (1.0f);
            std::vector<float> seen;
            for (int turn = 0; turn < 100; ++turn)
            {
                s.play (10);
                seen.clear();
                for (const char* id : c.switches)
                    seen.push_back (s.parameter (id).getValue());
                if (std::count (seen.begin(), seen.end(), 1.0f) == 1)
                    break;
            }
            std::vector<float> expected (c.switches.size(), 0.0f);
            expected[chosen] = 1.0f;
            EXPECT_EQ (seen, expected);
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
        { "Holdrin, dual band with the HF hold capped by the hold", "Holdrin",
          { { "Range", "-40" }, { "Threshold", "-30" }, { "Dual_Band", "1" }, { "HF_Hold", "200" }, { "Hold", "300" } } },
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
