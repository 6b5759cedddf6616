// As a host sees the plug-ins: no parameter edit arrives that the user did not make in the
// editor (on creation, restore, opening the editor, tempo changes, host automation), and what
// the host sets while no audio runs is heard, reported and saved at once.
#include "editor/UiTestSupport.h"
#include "support/HostedEditor.h"
#include "support/HostedSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using OrvoTest::difference;
using OrvoTest::Session;

namespace
{
// Every edit the plug-in sends its host: gestures, and value changes that are not the
// test's own, with the parameter's name.
struct EditLog final : juce::AudioProcessorParameter::Listener
{
    explicit EditLog (juce::AudioPluginInstance& p) : instance (p)
    {
        for (auto* param : instance.getParameters())
            param->addListener (this);
    }
    ~EditLog() override
    {
        for (auto* param : instance.getParameters())
            param->removeListener (this);
    }

    // What the host itself does: the notifications of its own parameters that it raises
    // (a value it sets, its parameters read back after a restore) are no edit of the
    // plug-in's. The wrapper sends none while it restores.
    void host (const std::function<void()>& call)
    {
        hostThread = std::this_thread::get_id();
        hostSetting = true;
        call();
        hostSetting = false;
    }
    void hostSets (juce::AudioProcessorParameter& p, float value)
    {
        host ([&]
              { p.setValueNotifyingHost (value); });
    }

    void parameterValueChanged (int index, float) override
    {
        if (hostSetting && std::this_thread::get_id() == hostThread)
            return;
        record (index);
    }
    void parameterGestureChanged (int index, bool) override { record (index); }

    void record (int index)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        edits.push_back (instance.getParameters()[index]->getName (100).toStdString());
    }

    std::vector<std::string> seen()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return edits;
    }

    juce::AudioPluginInstance& instance;
    std::mutex mutex;
    std::vector<std::string> edits;
    std::atomic<bool> hostSetting { false };
    std::thread::id hostThread;
};

using OrvoTest::openEditor;

// Blocks for about ms milliseconds of wall time, the message loop turning in between.
void play (Session& s, int ms, const std::function<void (int)>& perBlock = {})
{
    int block = 0;
    for (int elapsed = 0; elapsed < ms; elapsed += 5, ++block)
    {
        if (perBlock)
            perBlock (block);
        s.block();
        UiTest::pumpMessagesFor (5);
    }
}

// A session state as an older build wrote it: the host's values alone.
juce::MemoryBlock withoutSavedTargets (const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    for (auto* e : xml->getChildIterator())
        e->removeAttribute ("target");
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}
}

class HostedEdits : public testing::TestWithParam<std::string>
{};

// A fresh instance played, its state saved and restored, its editor opened and closed: the
// host receives no edit.
TEST_P (HostedEdits, NoneFromAFreshInstance)
{
    const auto name = GetParam();
    for (const bool withEditor : { false, true })
    {
        if (withEditor && ! UiTest::haveDisplay())
            continue;
        SCOPED_TRACE (withEditor ? "editor open" : "no editor");
        Session s (name);
        EditLog log (*s.instance);
        s.prepare();
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (withEditor)
            editor = openEditor (*s.instance);
        play (s, 150);
        juce::MemoryBlock state;
        s.instance->getStateInformation (state);
        log.host ([&]
                  { s.instance->setStateInformation (state.getData(), static_cast<int> (state.getSize())); });
        play (s, 100);
        editor.reset();
        play (s, 50);
        EXPECT_EQ (log.seen(), std::vector<std::string> {});
    }
}

INSTANTIATE_TEST_SUITE_P (Built, HostedEdits, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });

// The cases where the plug-in's update sets targets apart from their parameters: no edit
// arrives, with or without the editor, and the parameters stay as the host has them.
TEST (HostedEdits, NoneWhereTheUpdateMovesTargets)
{
    struct Case
    {
        const char* what;
        const char* plugin;
        std::function<void (Session&, EditLog&)> run;
    };
    const Case cases[] = {
        { "an older Morphiq session reopened", "Morphiq",
          [] (Session& s, EditLog& log)
          {
              Session old ("Morphiq");
              old.prepare();
              old.block();
              juce::MemoryBlock state;
              old.instance->getStateInformation (state);
              const auto older = withoutSavedTargets (state);
              log.host ([&]
                        { s.instance->setStateInformation (older.getData(), static_cast<int> (older.getSize())); });
              play (s, 200);
          } },
        { "Ferrolo synced while the tempo ramps from 120 to 90", "Ferrolo",
          [] (Session& s, EditLog& log)
          {
              log.hostSets (s.parameter ("Sync"), 1.0f);
              play (s, 500, [&s] (int block)
                    { s.tempo.bpm = 120.0 - 30.0 * std::min (1.0, block / 80.0); });
          } },
        { "Holdrin's HF Hold automated above its Hold", "Holdrin",
          [] (Session& s, EditLog& log)
          {
              log.hostSets (s.parameter ("Dual_Band"), 1.0f);
              auto& hold = s.parameter ("Hold");
              log.hostSets (hold, hold.getValueForText ("50"));
              auto& hfHold = s.parameter ("HF_Hold");
              const float values[] = { hfHold.getValueForText ("500"), hfHold.getValueForText ("600") };
              play (s, 500, [&] (int block)
                    { log.hostSets (hfHold, values[block % 2]); });
              EXPECT_EQ (hfHold.getValue(), values[99 % 2]) << "the host's automation stays the host's";
          } },
    };

    for (const auto& c : cases)
    {
        for (const bool withEditor : { false, true })
        {
            if (withEditor && ! UiTest::haveDisplay())
                continue;
            SCOPED_TRACE (std::string (c.what) + (withEditor ? ", editor open" : ", no editor"));
            Session s (c.plugin);
            EditLog log (*s.instance);
            s.prepare();
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            if (withEditor)
                editor = openEditor (*s.instance);
            c.run (s, log);
            editor.reset();
            play (s, 50);
            EXPECT_EQ (log.seen(), std::vector<std::string> {});
        }
    }
}

// Settings the host makes before prepareToPlay: the latency is right once prepared, before any
// block, the host's bypass delays by it from the first frame, and a state saved then holds them.
TEST (HostedSettingsWithoutAudio, ReachLatencyBypassAndTheSavedState)
{
    struct Case
    {
        const char* plugin;
        std::vector<std::pair<const char*, const char*>> settings;
        int latency;
    };
    const Case cases[] = {
        { "Amplet", { { "Oversampling", "FIR 2X HQ" } }, 22 },
        { "Holdrin", { { "Lookahead", "5" } }, 239 },
        { "Sibilo", { { "Lookahead", "5" } }, 239 },
        { "Lispara", { { "Attack", "2" } }, 95 },
        // 10 ms at 8x: a line of 3840 frames at 384 kHz, its delay a whole number of base frames.
        { "Squamer", { { "Lookahead", "10" }, { "Oversampling", "FIR 8X HQ" } }, 22 + 3839 / 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.plugin);
        Session s (c.plugin);
        for (const auto& [id, text] : c.settings)
            s.set (id, text);
        s.instance->getBypassParameter()->setValueNotifyingHost (1.0f);
        s.prepare();
        EXPECT_EQ (OrvoTest::latencyOf (*s.instance), c.latency);

        // An impulse at the first frame of the first block leaves at the latency.
        juce::AudioBuffer<float> buffer (std::max (s.instance->getTotalNumInputChannels(), s.instance->getTotalNumOutputChannels()), Session::blockSize);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        juce::MidiBuffer midi;
        s.instance->processBlock (buffer, midi);
        int peak = 0;
        for (int k = 0; k < Session::blockSize; ++k)
            if (std::abs (buffer.getSample (0, k)) > std::abs (buffer.getSample (0, peak)))
                peak = k;
        EXPECT_EQ (peak, c.latency);

        juce::MemoryBlock state;
        s.instance->getStateInformation (state);
        Session reopened (c.plugin);
        reopened.instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        reopened.prepare();
        EXPECT_EQ (OrvoTest::latencyOf (*reopened.instance), c.latency);
    }
}

// A radio choice the host makes with no audio running is saved: Sievra on "third" alone, the
// host turns "first" on (leaving "third" on) and saves, and the session reopens on "first".
TEST (HostedSettingsWithoutAudio, ARadioChoiceIsSaved)
{
    Session before ("Sievra");
    before.set ("HPF", "250");
    before.parameter ("rb:HPF_Order:third").setValueNotifyingHost (1.0f);
    before.parameter ("rb:HPF_Order:first").setValueNotifyingHost (0.0f);
    before.prepare();
    before.play (20);
    before.instance->releaseResources();
    before.parameter ("rb:HPF_Order:first").setValueNotifyingHost (1.0f);
    juce::MemoryBlock state;
    before.instance->getStateInformation (state);

    Session reopened ("Sievra");
    reopened.instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    reopened.prepare();
    Session first ("Sievra");
    first.set ("HPF", "250");
    first.parameter ("rb:HPF_Order:first").setValueNotifyingHost (1.0f);
    for (const auto* id : { "rb:HPF_Order:second", "rb:HPF_Order:third", "rb:HPF_Order:fourth" })
        first.parameter (id).setValueNotifyingHost (0.0f);
    first.prepare();
    for (auto* s : { &reopened, &first })
        s->silence (1.0);
    EXPECT_LE (difference (reopened.output (40), first.output (40), 1), 1e-6f);
}
