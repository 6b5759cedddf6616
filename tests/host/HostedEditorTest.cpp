// Each bundle hosted as a host plays it: the editor on screen, audio blocks on their own
// thread, automation from a second thread and from the message thread, the editor's timer
// ticking in between. Built with ORVO_SANITIZE=thread (scripts/test-tsan.sh) this is the
// check that the editor, the automation and the audio thread share nothing unguarded.
#include "editor/UiTestSupport.h"
#include "support/HostedPlugins.h"
#include "support/PlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;

    // Moves random parameters of its share to random values, as automation lanes do.
    struct Automation
    {
        std::vector<juce::AudioProcessorParameter*> parameters;
        juce::Random random;

        void step()
        {
            if (parameters.empty())
                return;
            auto* p = parameters[static_cast<size_t> (random.nextInt (static_cast<int> (parameters.size())))];
            p->setValueNotifyingHost (random.nextFloat());
        }
    };

    // Blocks of noise through the instance until told to stop, about three times faster
    // than real time, the host's tempo moving every few blocks while tempoMoves (a
    // tempo-synced plug-in runs its update on this thread then); counts the blocks and any
    // output sample that is not finite.
    struct AudioThread
    {
        juce::AudioPluginInstance& instance;
        OrvoTest::FixedTempo tempo;
        std::atomic<bool> tempoMoves { true };
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::atomic<int> nonFinite { 0 };
        std::thread thread { [this] { run(); } };

        ~AudioThread()
        {
            stop = true;
            thread.join();
        }

        void run()
        {
            const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (3);
            instance.setPlayHead (&tempo);
            while (! stop)
            {
                if (tempoMoves && blocks % 8 == 0)
                    tempo.bpm = 60.0 + 120.0 * random.nextDouble();
                for (int ch = 0; ch < channels; ++ch)
                    for (int k = 0; k < blockSize; ++k)
                        buffer.setSample (ch, k, 0.5f * (random.nextFloat() - 0.5f));
                instance.processBlock (buffer, midi);
                for (int ch = 0; ch < std::min (2, channels); ++ch)
                    for (int k = 0; k < blockSize; ++k)
                        if (! std::isfinite (buffer.getSample (ch, k)))
                            ++nonFinite;
                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (800));
            }
            instance.setPlayHead (nullptr);
        }
    };

    // Runs the editor's message loop for ms milliseconds, the message thread automating its
    // share too unless there is none.
    void play (Automation* onMessageThread, int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (onMessageThread != nullptr)
                onMessageThread->step();
            UiTest::pumpMessagesFor (5);
        }
    }

    std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& instance)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        return editor;
    }
}

class HostedEditorWithAudio : public testing::TestWithParam<std::string> {};

// Every parameter but "UI_Scale", which sizes the window, is automated; "Oversampling" makes
// the audio thread prepare the plug-in again.
TEST_P (HostedEditorWithAudio, AutomationFromTwoThreadsWhileTheEditorIsOpen)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "the editor goes on screen: needs a display";

    const auto name = GetParam();
    auto instance = OrvoTest::loadBundle (name, rate, blockSize);
    ASSERT_NE (instance, nullptr) << name;
    instance->prepareToPlay (rate, blockSize);

    // Every other parameter to each lane: both threads move parameters the whole time.
    Automation lanes[2] { { {}, juce::Random (11) }, { {}, juce::Random (12) } };
    int index = 0;
    for (auto* p : instance->getParameters())
    {
        const auto id = p->getName (100);
        if (id != "UI_Scale")
            lanes[index++ % 2].parameters.push_back (p);
    }

    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr) << name;
    EXPECT_TRUE (editor->isShowing());

    int blocks = 0;
    int nonFinite = 0;
    {
        AudioThread audio { *instance };
        std::atomic<bool> stop { false };
        std::atomic<bool> moving { true };
        std::thread automation ([&]
        {
            while (! stop)
            {
                if (moving)
                    lanes[1].step();
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        play (&lanes[0], 600);
        // A host closes and reopens the window while playing. Automation and the tempo rest
        // meanwhile: without an editor JUCE's Linux wrapper runs the plug-in's message loop on
        // a thread of its own, and what the plug-in sends the host from there (a synced time
        // that follows the tempo, say) is not this test's subject. The rest is long enough for
        // the last changes to reach the plug-in and its sync to send back what they moved.
        moving = false;
        audio.tempoMoves = false;
        play (nullptr, 250);
        editor.reset();
        play (nullptr, 50);
        editor = openEditor (*instance);
        ASSERT_NE (editor, nullptr);
        moving = true;
        audio.tempoMoves = true;
        play (&lanes[0], 600);

        moving = false;
        play (nullptr, 100);
        stop = true;
        automation.join();
        blocks = audio.blocks;
        nonFinite = audio.nonFinite;
    }
    UiTest::pumpMessagesFor (50);
    editor.reset();
    instance->releaseResources();

    EXPECT_GT (blocks, 50) << name;
    EXPECT_EQ (nonFinite, 0) << name;
}

INSTANTIATE_TEST_SUITE_P (Built, HostedEditorWithAudio, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param) { return param.param; });
