// The plug-ins' radio sets clicked in their editors while audio runs between the editor's
// timer ticks and message-loop turns, as in a playing host.
#include "EditorTestSupport.h"
#include "framework/Parameters.h"
#include "plugins/Holdrin/Holdrin.h"
#include "plugins/Morphiq/Morphiq.h"
#include "plugins/Sibilo/Sibilo.h"
#include "plugins/Sievra/Sievra.h"
#include "plugins/Squamer/Squamer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
template <typename P>
std::unique_ptr<OvPluginAudioProcessorBase> make()
{
    return std::make_unique<OvPluginAudioProcessor<P>>();
}

// One block of a quiet tone on every input channel.
void playBlock (juce::AudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 256);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int k = 0; k < buffer.getNumSamples(); ++k)
            buffer.setSample (ch, k, 0.1f * std::sin (0.13f * static_cast<float> (k)));
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}
}

// Each option clicked in turn, or chosen by the host with the editor open (its switch on, the
// others off), ends on: the target, the switches on screen and the host parameters all
// show that option alone.
TEST (RadioSetClicks, EachOptionClickedOrSwitchedOnByTheHostWhileAudioRunsEndsOnIt)
{
    struct Case
    {
        const char* plugin;
        std::function<std::unique_ptr<OvPluginAudioProcessorBase>()> make;
        const char* set;
    };
    const Case cases[] = {
        { "Holdrin", make<Holdrin>, "Side Chain" },
        { "Sibilo", make<Sibilo>, "Mode" },
        { "Sievra", make<Sievra>, "HPF Order" },
        { "Sievra", make<Sievra>, "LPF Order" },
        { "Squamer", make<Squamer>, "Domain" },
        { "Squamer", make<Squamer>, "Sensor" },
        { "Squamer", make<Squamer>, "Side Chain" },
        { "Morphiq", make<Morphiq>, "Att/Rel" },
    };

    for (const bool byHost : { false, true })
    {
        for (const auto& c : cases)
        {
            auto processor = c.make();
            processor->prepareToPlay (48000.0, 256);
            std::unique_ptr<OvPluginAudioProcessorEditor> editor (dynamic_cast<OvPluginAudioProcessorEditor*> (processor->createEditor()));
            Orvo::RadioButtonSet* set = nullptr;
            for (auto& view : editor->radioSets)
                if (view.set->spec->name == c.set)
                    set = view.set.get();
            ASSERT_NE (set, nullptr) << c.plugin << " " << c.set;

            const int n = static_cast<int> (set->toggles.size());
            for (int step = 1; step <= n; ++step)
            {
                const int option = step % n; // every option once, each a change
                const auto& chosen = set->spec->options[static_cast<size_t> (option)];
                SCOPED_TRACE (std::string (byHost ? "host " : "click ") + c.plugin + " " + c.set + " " + chosen);
                if (byHost)
                {
                    processor->valueTreeState.getParameter (Orvo::makeParameterId ("rb", c.set, chosen))->setValueNotifyingHost (1.0f);
                    for (const auto& other : set->spec->options)
                        if (other != chosen)
                            processor->valueTreeState.getParameter (Orvo::makeParameterId ("rb", c.set, other))->setValueNotifyingHost (0.0f);
                }
                else
                    set->toggles[static_cast<size_t> (option)]->triggerClick();
                for (int turn = 0; turn < 12; ++turn)
                {
                    playBlock (*processor);
                    EditorTest::pumpMessages (5);
                    editor->timerCallback();
                }

                EXPECT_EQ (*set->spec->target, option);
                for (int i = 0; i < n; ++i)
                {
                    const auto& text = set->spec->options[static_cast<size_t> (i)];
                    EXPECT_EQ (set->toggles[static_cast<size_t> (i)]->getToggleState(), i == option) << text;
                    auto* parameter = processor->valueTreeState.getParameter (Orvo::makeParameterId ("rb", c.set, text));
                    EXPECT_EQ (parameter->getValue(), i == option ? 1.0f : 0.0f) << text;
                }
            }
        }
    }
}
