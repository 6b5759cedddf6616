// The audio thread as a host runs it: IAudioProcessor::process on a thread of its own, with
// every parameter automated from a second thread and the message loop running on a third.
// Whatever the automation asks for, no block after the first allocates, frees, waits for a
// lock or calls the system (support/AudioThreadHooks.h counts them and says what it cannot see).
#include "editor/UiTestSupport.h"
#include "support/AudioThreadHooks.h"
#include "support/HostedPlugins.h"
#include "support/RawVst3Host.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using OrvoTest::componentOf;
using OrvoTest::AudioThread::Counts;
using OrvoTest::Raw::ParameterChanges;

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

// The buffers of one direction's buses, as many channels as each bus has.
struct Buses
{
    Buses (Vst::IComponent& component, Vst::BusDirection direction)
    {
        const auto count = component.getBusCount (Vst::kAudio, direction);
        for (int32 i = 0; i < count; ++i)
        {
            Vst::BusInfo info {};
            component.getBusInfo (Vst::kAudio, direction, i, info);
            auto& channels = samples.emplace_back();
            for (int32 c = 0; c < info.channelCount; ++c)
                channels.emplace_back (static_cast<size_t> (blockSize), 0.0f);
        }
        for (auto& channels : samples)
        {
            auto& pointers = channelPointers.emplace_back();
            for (auto& c : channels)
                pointers.push_back (c.data());
        }
        for (auto& pointers : channelPointers)
        {
            Vst::AudioBusBuffers b {};
            b.numChannels = static_cast<int32> (pointers.size());
            b.channelBuffers32 = pointers.data();
            buffers.push_back (b);
        }
    }

    std::vector<std::vector<std::vector<float>>> samples;
    std::vector<std::vector<float*>> channelPointers;
    std::vector<Vst::AudioBusBuffers> buffers;
};

// What the audio thread saw in one block.
struct Block
{
    Counts counts;
    std::vector<int> changed; // the parameters (by index) that changed in it
};

// A quiet block asks nothing of the heap or the system: the patched VST 3 wrapper no
// longer copies each bus's channel mapping per process call.
bool isWrapperBaseline (const Counts& quiet)
{
    return quiet.systemCalls() == 0 && quiet.allocations() == 0 && quiet.frees() == 0;
}
}

class AudioThread : public testing::TestWithParam<std::string>
{};

TEST_P (AudioThread, AutomationNeverAllocatesWaitsOrCallsTheSystem)
{
    const auto name = GetParam();
    auto instance = OrvoTest::loadBundle (name, rate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, blockSize);
    auto* component = componentOf (*instance);
    ASSERT_NE (component, nullptr);
    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)), kResultOk);

    // Every parameter the host shows, the wrapper's bypass included.
    struct Automated
    {
        Vst::ParamID id;
        std::string name;
    };
    std::vector<Automated> parameters;
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            parameters.push_back ({ static_cast<Vst::ParamID> (hosted->getParameterID().getLargeIntValue()), p->getName (100).toStdString() });
    ASSERT_GT (parameters.size(), 2u);
    const auto parameterCount = parameters.size();
    auto values = std::make_unique<std::atomic<float>[]> (parameterCount);
    auto pending = std::make_unique<std::atomic<bool>[]> (parameterCount);

    Buses inputs (*component, Vst::kInput), outputs (*component, Vst::kOutput);
    // A queue for each parameter, room for its points made before audio starts.
    ParameterChanges inputChanges (parameterCount, 8), outputChanges (parameterCount, 8);
    Vst::ProcessContext context {};
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
    context.sampleRate = rate;
    context.tempo = 120.0;
    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = static_cast<int32> (inputs.buffers.size());
    data.numOutputs = static_cast<int32> (outputs.buffers.size());
    data.inputs = inputs.buffers.data();
    data.outputs = outputs.buffers.data();
    data.inputParameterChanges = &inputChanges;
    data.outputParameterChanges = &outputChanges;
    data.processContext = &context;

    constexpr int quietBlocks = 8;
    constexpr int automatedBlocks = 400;
    std::vector<Block> blocks (quietBlocks + automatedBlocks);
    for (auto& b : blocks)
        b.changed.reserve (parameterCount);
    std::atomic<bool> automating { false }, done { false };

    // The host's audio thread: broadband noise in, the automation since the last block at
    // offsets inside it, and only process itself counted.
    std::thread audio ([&]
                       {
        std::minstd_rand noise (17);
        std::uniform_real_distribution<float> level (-0.5f, 0.5f);
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            if (b == quietBlocks)
            {
                automating = true;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            for (auto& bus : inputs.samples)
                for (auto& channel : bus)
                    for (auto& x : channel)
                        x = level (noise);
            inputChanges.clear();
            outputChanges.clear();
            for (size_t i = 0; i < parameterCount; ++i)
                if (pending[i].exchange (false))
                {
                    inputChanges.add (parameters[i].id, static_cast<int32> ((i * 37) % blockSize), values[i].load());
                    blocks[b].changed.push_back (static_cast<int> (i));
                }

            OrvoTest::AudioThread::begin();
            processor->process (data);
            blocks[b].counts = OrvoTest::AudioThread::end();

            context.projectTimeSamples += blockSize;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        done = true; });

    // The automation: every parameter to a new value every few milliseconds.
    std::thread automation ([&]
                            {
        std::minstd_rand random (5);
        std::uniform_real_distribution<float> normalised (0.0f, 1.0f);
        while (! automating.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        while (! done.load())
        {
            for (size_t i = 0; i < parameterCount; ++i)
            {
                values[i] = normalised (random);
                pending[i] = true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        } });

    while (! done.load())
        UiTest::pumpMessagesFor (5);
    audio.join();
    automation.join();
    UiTest::pumpMessagesFor (20);

    processor->release();
    instance->releaseResources();

    // The last quiet block is the baseline; every block after the first matches it.
    using OrvoTest::AudioThread::Call;
    const auto& quiet = blocks[quietBlocks - 1].counts;
    EXPECT_TRUE (isWrapperBaseline (quiet)) << "a quiet block: " << quiet.describe();
    Counts excess;
    int reported = 0;
    for (size_t b = 1; b < blocks.size(); ++b)
    {
        Counts beyond;
        for (size_t k = 0; k < beyond.calls.size(); ++k)
            beyond.calls[k] = std::max (0L, blocks[b].counts.calls[k] - quiet.calls[k]);
        excess += beyond;
        beyond[Call::threadLocalStorage] = 0;
        if (beyond.calls == Counts {}.calls)
            continue;
        if (reported++ < 5)
        {
            std::string changed;
            for (auto i : blocks[b].changed)
                changed += (changed.empty() ? "" : ", ") + parameters[static_cast<size_t> (i)].name;
            ADD_FAILURE() << name << " block " << b << ": " << blocks[b].counts.describe() << " (quiet: " << quiet.describe()
                          << "); changed: " << (changed.empty() ? "nothing" : changed);
        }
    }
    EXPECT_EQ (excess.allocations(), 0) << excess.describe();
    EXPECT_EQ (excess.frees(), 0) << excess.describe();
    EXPECT_EQ (excess.systemCalls(), 0) << excess.describe();
    // The VST 3 wrapper keeps a thread_local flag for its parameter callbacks: the loader
    // allocates it on the audio thread's first parameter change, once per thread.
    EXPECT_LE (excess[Call::threadLocalStorage], 1);
    std::cout << name << ": quiet block " << quiet.describe() << "; beyond it in " << reported << " of "
              << blocks.size() - 1 << " blocks: " << excess.describe() << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Built, AudioThread, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const testing::TestParamInfo<std::string>& p)
                          { return p.param; });
