// The heap calls of process() on a host's audio thread, through the raw VST 3 boundary, for
// every built plug-in: the wrapper's own work per block (mapping the host's buses, a block
// longer than announced in parts, the points of a parameter queue) allocates nothing.
#include "support/AudioThreadHooks.h"
#include "support/RawVst3Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Steinberg;
using OrvoTest::Raw::Bundle;
using OrvoTest::Raw::Buses;
using OrvoTest::Raw::ParameterChanges;
using OrvoTest::Raw::Plugin;

class WrapperAllocation : public testing::TestWithParam<std::string>
{};

TEST_P (WrapperAllocation, ProcessAllocatesNothingAfterTheFirstBlocks)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    Plugin plugin (*bundle.factory);
    ASSERT_TRUE (plugin.valid());
    constexpr int32 announced = 512;
    ASSERT_EQ (plugin.start (48000.0, announced), kResultOk);
    Buses b (4 * announced);
    OrvoTest::Raw::fillNoise (b, 9);

    const auto bypass = plugin.parameterId ("Bypass");
    ASSERT_NE (bypass, Vst::kNoParamId);
    struct Case
    {
        const char* name;
        int32 length;
        bool bypassPoints;
        OrvoTest::AudioThread::Counts counts {};
    };
    Case cases[] = {
        { "blocks of the announced length", announced, false },
        { "blocks four times as long, in parts", 4 * announced, false },
        { "the host's bypass on and off inside each block", 4 * announced, true },
    };
    ParameterChanges changes (4, 8), out (64, 8);

    // As a host's audio thread: a few blocks of each kind first, then the counted ones.
    std::thread audio ([&]
                       {
        for (const bool counted : { false, true })
        {
            for (auto& c : cases)
            {
                if (counted)
                    OrvoTest::AudioThread::begin();
                for (int block = 0; block < 20; ++block)
                {
                    changes.clear();
                    out.clear();
                    if (c.bypassPoints)
                    {
                        changes.add (bypass, 100, 1.0);
                        changes.add (bypass, 1500, 0.0);
                    }
                    plugin.process (b, 0, c.length, &changes, &out);
                }
                if (counted)
                    c.counts = OrvoTest::AudioThread::end();
            }
        } });
    audio.join();

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.counts.allocations(), 0) << c.name << ": " << c.counts.describe();
        EXPECT_EQ (c.counts.frees(), 0) << c.name << ": " << c.counts.describe();
    }
}

TEST (AudioThreadHooks, CountTheHeapCallsOfTheirThreadAndOfTheBundlesItLoads)
{
    std::atomic<bool> go { false };
    std::thread other ([&]
                       {
        while (! go.load())
            std::this_thread::yield();
        delete new int (4); });
    OrvoTest::AudioThread::begin();
    auto* p = new int (3);
    go = true;
    other.join();
    delete p;
    auto counts = OrvoTest::AudioThread::end();
    EXPECT_EQ (counts.allocations(), 1) << counts.describe();
    EXPECT_EQ (counts.frees(), 1) << counts.describe();

    // Writing a state allocates inside the bundle; the stream has its room already.
    Bundle bundle ("Amplet");
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    Plugin plugin (*bundle.factory);
    ASSERT_TRUE (plugin.valid());
    OrvoTest::Raw::Stream stream;
    stream.data.reserve (1 << 20);
    OrvoTest::AudioThread::begin();
    plugin.component->getState (&stream);
    counts = OrvoTest::AudioThread::end();
    EXPECT_GT (counts.allocations(), 0);
    EXPECT_GT (counts.frees(), 0);
}

INSTANTIATE_TEST_SUITE_P (Built, WrapperAllocation, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });
