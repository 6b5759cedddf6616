/*
 * Checks a sensor that sums squares in blocks of about one millisecond and reads sqrt (2 * sum /
 * window samples), so a full-scale sine reads 1. prepare comes first, since it derives the block
 * length from the rate; process then returns a value that changes only when a block completes.
 * Feeding through processBlock must leave the same block position and nearly the same total as
 * feeding frame by frame. The last two tests cover the stereo form of the sensor and the
 * arithmetic of Stereo frames.
 */
#include "dsp/Sensors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

using Sensor = Orvo::LongRmsSensorMono<250, 192>;

TEST (LongRmsSensor, ConstantRisesBlockByBlockToItsRmsTimesRootTwo)
{
    auto s = std::make_unique<Sensor>();
    s->prepare (48000.0f);
    ASSERT_EQ (s->blockLength, 48);
    for (int i = 0; i < 47; ++i)
        EXPECT_EQ (s->process ({ 0.5f }).value, 0.0f) << i;

    // After k blocks: sqrt (2 * k * 48 * 0.25 / 12000).
    for (int block = 1; block <= 260; ++block)
    {
        // This call supplies the 48th sample of a block, and the 47 calls below stop one short of
        // the next. The first reading is sqrt (2 * 48 * 0.25 / 12000), about 0.0447.
        const float out = s->process ({ 0.5f }).value;
        // The divisor is the full window, 250 * 48 = 12000 samples, even while it fills. From
        // block 251 on the oldest block drops out, hence the min.
        const double expected = std::sqrt (2.0 * std::min (block, 250) * 48 * 0.25 / 12000.0);
        EXPECT_NEAR (out, expected, 1e-6) << block;
        for (int i = 0; i < 47; ++i)
            s->process ({ 0.5f });
    }
    EXPECT_NEAR (s->reading(), 0.5 * std::numbers::sqrt2, 1e-6);
}

TEST (LongRmsSensor, FullScaleSineReadsOne)
{
    auto s = std::make_unique<Sensor>();
    s->prepare (48000.0f);
    float out = 0.0f;
    // 1 kHz at 48 kHz has 48 samples per period, so each block holds one whole period with a mean
    // square of 0.5.
    for (int i = 0; i < 48000; ++i)
        out = s->process ({ static_cast<float> (std::sin (2.0 * std::numbers::pi * 1000.0 * i / 48000.0)) }).value;
    EXPECT_NEAR (out, 1.0f, 1e-4f);
}

TEST (LongRmsSensor, NonFiniteSquaresCountAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 1e30 is finite, but its square overflows a float to infinity.
    for (const float bad : { std::nanf (""), inf, -inf, 1e30f })
    {
        auto s = std::make_unique<Sensor>();
        s->prepare (48000.0f);
        s->process ({ bad });
        // With the bad sample this makes 12000, exactly one window, so the bad sample's block has
        // not yet dropped out.
        for (int i = 1; i < 48 * 250; ++i)
            s->process ({ 0.5f });
        EXPECT_TRUE (std::isfinite (s->reading())) << bad;
        // one square of the 12000 in the window is missing
        EXPECT_NEAR (s->reading(), std::sqrt (2.0 * 11999 * 0.25 / 12000.0), 1e-5) << bad;
    }
}

TEST (LongRmsSensor, SilenceAfterLongLoudAudioReadsSilence)
{
    auto s = std::make_unique<Sensor>();
    s->prepare (48000.0f);
    // Ten minutes of a loud, irregular signal, then one window of silence.
    std::uint32_t seed = 1;
    for (int i = 0; i < 48000 * 600; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^32. The top 24 bits used below fit a float exactly.
        seed = seed * 1664525u + 1013904223u;
        s->process ({ 0.99f * static_cast<float> (seed >> 8) / static_cast<float> (1 << 24) });
    }
    for (int i = 0; i < 48 * 250; ++i)
        s->process ({ 0.0f });
    // Exact equality: no rounding residue of the 28.8 million loud samples may remain in the sum.
    EXPECT_EQ (s->reading(), 0.0f);
}

TEST (LongRmsSensor, BlockLengthAndWindowStayWithinTheRings)
{
    auto s = std::make_unique<Sensor>();
    s->prepare (384000.0f); // 384 samples per ms would exceed the 192-sample ring
    EXPECT_EQ (s->blockLength, 192);
    for (int i = 0; i < 10000; ++i)
        s->process ({ 0.5f });

    s->prepare (500.0f);
    // 500 Hz has half a sample per millisecond, and a block never gets shorter than one sample.
    EXPECT_EQ (s->blockLength, 1);

    // A shorter window while audio runs never steps past the ring.
    s->prepare (48000.0f);
    // Stops 7 samples into a block, after far more blocks than the new window of 10 holds.
    for (int i = 0; i < 48 * 200 + 7; ++i)
        s->process ({ 0.5f });
    s->nBlocks = 10;
    s->update();
    for (int i = 0; i < 48 * 20; ++i)
        s->process ({ 0.5f });
    EXPECT_NEAR (s->reading(), std::sqrt (2.0 * 0.25 * 10 * 48 / (10 * 48)), 1e-5);
}

// Fed in host blocks of any length, the sensor completes the same 1-ms blocks as fed frame by
// frame; only the order of the additions within a block differs.
TEST (LongRmsSensor, BlockFeedReadsAsFrameByFrame)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x (48 * 300 + 11);
    std::uint32_t seed = 3;
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (seed >> 8) / static_cast<float> (1 << 24) - 0.5f;
    }
    // These fall in blocks 2, 41 and 104. At the end the window covers blocks 50 to 299, so only
    // the last is still inside.
    x[100] = std::nanf ("");
    x[2000] = inf;
    x[5000] = 1e30f;

    for (const int hostBlock : { 1, 7, 47, 48, 512, 2048 })
    {
        auto frameByFrame = std::make_unique<Sensor>();
        auto blockWise = std::make_unique<Sensor>();
        frameByFrame->prepare (48000.0f);
        blockWise->prepare (48000.0f);
        for (size_t start = 0; start < x.size(); start += static_cast<size_t> (hostBlock))
        {
            const auto n = std::min (x.size() - start, static_cast<size_t> (hostBlock));
            for (size_t k = start; k < start + n; ++k)
                frameByFrame->process ({ x[k] });
            blockWise->processBlock (x.data() + start, static_cast<int> (n));
            ASSERT_EQ (blockWise->sampleIndex, frameByFrame->sampleIndex) << hostBlock;
            ASSERT_EQ (blockWise->blockIndex, frameByFrame->blockIndex) << hostBlock;
            // The tolerance is relative, so while the total is zero both must match exactly.
            ASSERT_NEAR (blockWise->total.load(), frameByFrame->total.load(), 1e-5f * frameByFrame->total.load()) << hostBlock;
        }
        EXPECT_TRUE (std::isfinite (blockWise->reading()));
        EXPECT_NEAR (blockWise->reading(), frameByFrame->reading(), 1e-6f) << hostBlock;

        // A frame after the block feed returns the reading of the last completed block,
        // even when the window changed since.
        const float expected = blockWise->reading();
        blockWise->nBlocks = 10;
        blockWise->update();
        // 14411 samples leave 11 in the open block, so one more frame cannot complete it and
        // change the reading.
        ASSERT_LT (blockWise->sampleIndex + 1, blockWise->blockLength.load());
        EXPECT_EQ (blockWise->process ({ 0.0f }).value, expected) << hostBlock;
    }
}

TEST (StereoComponent, HalvesHoldTheRateAndTheStereoObjectKeepsOne)
{
    auto s = std::make_unique<Orvo::LongRmsSensorStereo<250, 192>>();
    s->prepare (48000.0f);
    EXPECT_EQ (s->sampleRate, 1.0f);
    EXPECT_EQ (s->left.sampleRate, 48000.0f);
    EXPECT_EQ (s->right.sampleRate, 48000.0f);
}

TEST (Frames, ArithmeticAndSanitize)
{
    using S = Orvo::Stereo<float>;
    const S a { 2.0f, -3.0f };
    // The unsigned factor must be converted to float, or the negative half could not stay
    // negative.
    const auto times8 = a * std::uint64_t { 8 };
    EXPECT_EQ (times8.left, 16.0f);
    EXPECT_EQ (times8.right, -24.0f);
    const auto minus1 = a - 1;
    EXPECT_EQ (minus1.left, 1.0f);
    EXPECT_EQ (minus1.right, -4.0f);
    const auto scaled = 0.5f * a;
    EXPECT_EQ (scaled.right, -1.5f);

    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : { inf, -inf, std::nanf ("") })
    {
        // The loop variable is a copy because sanitize overwrites its argument.
        Orvo::sanitize (bad, 0.0f);
        EXPECT_EQ (bad, 0.0f);
    }
    for (const float good : { -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max() })
    {
        float x = good;
        Orvo::sanitize (x, 0.0f);
        EXPECT_EQ (std::memcmp (&x, &good, sizeof x), 0);
    }
    S f { std::nanf (""), 0.25f };
    Orvo::sanitize (f, 1.0f);
    EXPECT_EQ (f.left, 1.0f);
    EXPECT_EQ (f.right, 0.25f);
}
