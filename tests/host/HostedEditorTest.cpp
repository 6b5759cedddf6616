// Each bundle hosted as a host plays it: the editor on screen, audio blocks on their own
// thread, automation from a second thread and from the message thread, the editor's timer
// ticking in between. Built with ORVO_SANITIZE=thread (scripts/test-tsan.sh) this is the
// check that the editor, the automation and the audio thread share nothing unguarded.
#include "support/HostedEditor.h"
#include "editor/UiTestSupport.h"
#include "support/HostedPlugins.h"
#include "support/PlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <time.h>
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

// CPU time of the calling thread.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1000.0 + static_cast<double> (t.tv_nsec) * 1.0e-6;
}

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
    std::atomic<double> longestBlockMs { 0.0 }; // wall time of the slowest processBlock
    std::atomic<double> longestWaitMs { 0.0 }; // the most wall time a block spent off the CPU
    std::thread thread { [this]
                         { run(); } };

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
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = threadCpuMs();
            instance.processBlock (buffer, midi);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            const double waited = took.count() - (threadCpuMs() - cpuStart);
            if (took.count() > longestBlockMs)
                longestBlockMs = took.count();
            if (waited > longestWaitMs)
                longestWaitMs = waited;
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

using OrvoTest::openEditor;
}

class HostedEditorWithAudio : public testing::TestWithParam<std::string>
{};

// Every parameter but "UI_Scale", which sizes the window, is automated; "Oversampling" makes
// the audio thread prepare the plug-in again.
TEST_P (HostedEditorWithAudio, AutomationFromTwoThreadsWhileTheEditorIsOpen)
{
    if (! UiTest::haveDisplay())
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
            } });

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

class HostedEditorChoices : public testing::TestWithParam<std::string>
{};

// Counts the size changes of the host's window for the editor.
struct ResizeCounter final : juce::ComponentListener
{
    int count = 0;
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            ++count;
    }
};

// The host moves "UI_Scale" twice and "Theme" once in a row, every few blocks, while audio
// runs: the parameter calls return before the editor changes size (its work waits for its
// tick), and the tick after them resizes once, to the last scale asked for. Then a lane on
// another thread moves both every 2 ms for a while.
TEST_P (HostedEditorChoices, ScaleAndThemeFromTheHostResizeOncePerTick)
{
    if (! UiTest::haveDisplay())
        GTEST_SKIP() << "the editor goes on screen: needs a display";

    const auto name = GetParam();
    auto instance = OrvoTest::loadBundle (name, rate, blockSize);
    ASSERT_NE (instance, nullptr) << name;
    instance->prepareToPlay (rate, blockSize);
    auto* scale = OrvoTest::findParameter (*instance, "UI_Scale");
    auto* theme = OrvoTest::findParameter (*instance, "Theme");
    ASSERT_NE (scale, nullptr);
    ASSERT_NE (theme, nullptr);

    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr) << name;
    ResizeCounter resizes;
    editor->addComponentListener (&resizes);

    double longestBlockMs = 0.0;
    double longestWaitMs = 0.0;
    double longestCallMs = 0.0;
    {
        AudioThread audio { *instance };
        audio.tempoMoves = false;
        // Until the window has its first size: 100 ms without a resize.
        const auto settled = juce::Time::getMillisecondCounter() + 3000;
        for (int seen = -1; seen != resizes.count && juce::Time::getMillisecondCounter() < settled;)
        {
            seen = resizes.count;
            play (nullptr, 100);
        }
        const int fullWidth = editor->getWidth(); // at the default 100 %
        const int fullHeight = editor->getHeight();

        for (int round = 0; round < 8; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            const int first = (round * 3 + 1) % 7;
            const int last = (round * 5 + 3) % 7; // 50 % to 200 %: indices 0 to 6
            const auto before = editor->getBounds();
            const int resizesBefore = resizes.count;

            const auto start = std::chrono::steady_clock::now();
            scale->setValueNotifyingHost (static_cast<float> (first) / 6.0f);
            theme->setValueNotifyingHost (static_cast<float> (round % 2));
            scale->setValueNotifyingHost (static_cast<float> (last) / 6.0f);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longestCallMs = std::max (longestCallMs, took.count());

            EXPECT_EQ (editor->getBounds(), before) << "resized inside a parameter call";
            EXPECT_EQ (resizes.count, resizesBefore);

            // Until the editor's tick has served the changes (a slow build may take longer than
            // the 20 ms tick), then two more ticks and a few blocks.
            const float s = 0.5f + 0.25f * static_cast<float> (last);
            const int width = static_cast<int> (static_cast<float> (fullWidth) * s);
            const int height = static_cast<int> (static_cast<float> (fullHeight) * s);
            const auto deadline = juce::Time::getMillisecondCounter() + 3000;
            while ((std::abs (editor->getWidth() - width) > 1 || std::abs (editor->getHeight() - height) > 1)
                   && juce::Time::getMillisecondCounter() < deadline)
                play (nullptr, 5);
            const int blocks = audio.blocks;
            play (nullptr, 40);
            while (audio.blocks < blocks + 4)
                play (nullptr, 5);

            EXPECT_NEAR (editor->getWidth(), width, 1);
            EXPECT_NEAR (editor->getHeight(), height, 1);
            // The host may hand the three changes to the plug-in in two blocks, which the editor
            // then serves in two ticks; a resize per change would be three.
            EXPECT_LE (resizes.count - resizesBefore, 2) << "a resize per tick, not per change";
        }

        // Automation lanes on a thread of the host's own: the host hands the changes to the
        // audio thread in its blocks and to the editor's side at its own pace, so the two
        // apply them at different times. The editor still resizes at most once per tick.
        std::atomic<bool> stop { false };
        std::thread automation ([&]
                                {
            for (int step = 0; ! stop; ++step)
            {
                scale->setValueNotifyingHost (static_cast<float> (2 + step % 3) / 6.0f);
                if (step % 5 == 0)
                    theme->setValueNotifyingHost (static_cast<float> ((step / 5) % 2));
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            } });
        const int resizesBefore = resizes.count;
        const auto start = juce::Time::getMillisecondCounter();
        play (nullptr, 600);
        stop = true;
        automation.join();
        const auto elapsed = static_cast<int> (juce::Time::getMillisecondCounter() - start);
        EXPECT_LE (resizes.count - resizesBefore, elapsed / 20 + 1) << "more than one resize per tick";
        play (nullptr, 100);
        longestBlockMs = audio.longestBlockMs;
        longestWaitMs = audio.longestWaitMs;
    }
    editor->removeComponentListener (&resizes);
    UiTest::pumpMessagesFor (50);
    editor.reset();
    instance->releaseResources();

    // Times on a shared machine are reported, not asserted.
    std::printf ("%s: longest block %.3f ms, longest wait in a block %.3f ms, longest run of three parameter calls %.3f ms\n",
                 name.c_str(), longestBlockMs, longestWaitMs, longestCallMs);
}

INSTANTIATE_TEST_SUITE_P (Built, HostedEditorChoices, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });

INSTANTIATE_TEST_SUITE_P (Built, HostedEditorWithAudio, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });
