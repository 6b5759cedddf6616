// What a broken host may hand setupProcessing and process() at the raw VST 3 boundary, for
// every built plug-in: rates that are no rate, no room for a frame, blocks longer than announced
// and negative lengths.
#include "support/RawVst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Steinberg;
using OrvoTest::Raw::Bundle;
using OrvoTest::Raw::Buses;
using OrvoTest::Raw::Plugin;

namespace
{
using OrvoTest::Raw::fillNoise;

// The output of the buses' input given in blocks of the lengths listed, in turn.
void processInBlocks (Plugin& p, Buses& b, const std::vector<int32>& lengths)
{
    // Running start frame: lengths { 512, 512 } give blocks at 0 and 512.
    int32 at = 0;
    for (const auto n : lengths)
    {
        // A fatal assertion in a helper leaves only the helper, so the calling test still goes on
        // to its comparisons.
        ASSERT_EQ (p.process (b, at, n), kResultOk) << "block of " << n << " at " << at;
        at += n;
    }
}

// Compares both channels for exact equality, without tolerance, and returns the first differing
// frame or -1. The length comes from a, so b must hold at least as many frames. A NaN counts as a
// difference even when both sides have one.
int firstDifference (const Buses& a, const Buses& b)
{
    for (size_t i = 0; i < a.out[0].size(); ++i)
        if (a.out[0][i] != b.out[0][i] || a.out[1][i] != b.out[1][i])
            return static_cast<int> (i);
    return -1;
}
}

class Vst3Process : public testing::TestWithParam<std::string>
{};

TEST_P (Vst3Process, ARateThatIsNotFiniteAndPositiveIsRefusedAndThePreviousSetupStays)
{
    // Declared before the plug-ins so that it is destroyed after them; their code lives in the
    // loaded library.
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    constexpr int32 block = 512;
    struct Setup
    {
        double rate;
        int32 maxBlock;
    };
    // Each entry spoils one value only: five have a bad rate with a good block length, two a good
    // rate with a bad length.
    const Setup setups[] = {
        { std::nan (""), block }, { std::numeric_limits<double>::infinity(), block }, { -std::numeric_limits<double>::infinity(), block }, { -48000.0, block }, { 0.0, block }, { 48000.0, 0 }, { 48000.0, -1 }, // no room for a frame
    };
    for (const auto [rate, maxBlock] : setups)
    {
        // The same life for both, but for the rate the host tries between two runs.
        Plugin tried (*bundle.factory), reference (*bundle.factory);
        ASSERT_TRUE (tried.valid() && reference.valid());
        // Four blocks: frames 0 to 1023 run before the refused setup, 1024 to 2047 after it.
        Buses a (4 * block), b (4 * block);
        fillNoise (a, 3);
        fillNoise (b, 3);
        for (auto* p : { &tried, &reference })
            ASSERT_EQ (p->start (48000.0, block), kResultOk);
        const auto latency = tried.processor->getLatencySamples();
        processInBlocks (tried, a, { block, block });
        processInBlocks (reference, b, { block, block });

        tried.stop();
        // Only the tried plug-in gets the bad setup. The reference gets the valid one again at the
        // same point, so both pass through the same stop and restart.
        EXPECT_NE (tried.setup (rate, maxBlock), kResultOk) << "rate " << rate << ", " << maxBlock << " frames";
        reference.stop();
        ASSERT_EQ (reference.setup (48000.0, block), kResultOk);
        for (auto* p : { &tried, &reference })
        {
            // No valid setup comes in between for the tried plug-in: it must activate on the 48000
            // Hz and 512 frames it was started with.
            ASSERT_EQ (p->component->setActive (true), kResultOk) << "rate " << rate << ", " << maxBlock << " frames";
            p->processor->setProcessing (true);
        }
        // One call of 1024 frames, twice the announced length, so the kept setup is also tried
        // with an oversized block.
        ASSERT_EQ (tried.process (a, 2 * block, 2 * block), kResultOk) << "rate " << rate << ", " << maxBlock << " frames";
        ASSERT_EQ (reference.process (b, 2 * block, 2 * block), kResultOk);
        EXPECT_EQ (firstDifference (a, b), -1) << "rate " << rate << ", " << maxBlock << " frames";
        EXPECT_EQ (tried.processor->getLatencySamples(), latency) << "rate " << rate << ", " << maxBlock << " frames";
    }
}

TEST_P (Vst3Process, ABlockLongerThanAnnouncedIsProcessedWholeAsInAnnouncedBlocks)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    constexpr int32 announced = 64;
    // With 64 frames announced, the single blocks are 128, 256 and 8192 frames long.
    for (const int32 times : { 2, 4, 128 })
    {
        Plugin whole (*bundle.factory), parts (*bundle.factory);
        ASSERT_TRUE (whole.valid() && parts.valid());
        Buses a (announced * times), b (announced * times);
        fillNoise (a, 7);
        fillNoise (b, 7);
        ASSERT_EQ (whole.start (48000.0, announced), kResultOk);
        ASSERT_EQ (parts.start (48000.0, announced), kResultOk);

        processInBlocks (whole, a, { announced * times });
        // The parentheses matter: times entries of 64 each, so 4 gives { 64, 64, 64, 64 }. Braces
        // would make a list of the two numbers instead.
        processInBlocks (parts, b, std::vector<int32> (static_cast<size_t> (times), announced));
        EXPECT_EQ (firstDifference (a, b), -1) << times << " times the announced length";
    }
}

TEST_P (Vst3Process, ANegativeLengthIsRefusedAndTouchesNothing)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    Plugin plugin (*bundle.factory), reference (*bundle.factory);
    ASSERT_TRUE (plugin.valid() && reference.valid());
    constexpr int32 block = 512;
    Buses a (block), b (block);
    fillNoise (a, 11);
    fillNoise (b, 11);
    ASSERT_EQ (plugin.start (48000.0, block), kResultOk);
    ASSERT_EQ (reference.start (48000.0, block), kResultOk);

    // The smallest int32 has no positive counterpart, so code that negates the length or takes its
    // absolute value overflows there.
    for (const int32 n : { -1, -512, std::numeric_limits<int32>::min() })
    {
        // A marker value that shows whether the call wrote or cleared the output; it is looked for
        // in the first frame of the left channel.
        std::fill (a.out[0].begin(), a.out[0].end(), 7.0f);
        EXPECT_EQ (plugin.process (a, 0, n), kInvalidArgument) << n;
        EXPECT_EQ (a.out[0].front(), 7.0f) << n;
    }
    // The refused calls left no trace in what follows.
    processInBlocks (plugin, a, { block });
    // The reference never saw a negative length. Both blocks start at frame 0 and cover the whole
    // buffer, so the marker left in a.out is overwritten before the comparison.
    processInBlocks (reference, b, { block });
    EXPECT_EQ (firstDifference (a, b), -1);
}

// The plug-in's name becomes the test's suffix; GoogleTest wants these unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Built, Vst3Process, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });
