/*
 * Checks a pseudo-random generator's raw words and float noise against fixed sequences, a range
 * and a mean. Tests on a local KissState are repeatable whatever ran before. KISS() and
 * kissNoise() advance the process-wide kissState, so tests on it compare with a snapshot taken
 * just before drawing, or skip when the seeds have already moved on.
 */
#include "plugins/dsp/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace Orvo;

namespace
{
constexpr std::uint64_t firstWords[] = { 364362186125791971u, 11898087820278253331u, 14326412497774521388u };
constexpr float firstNoise[] = { 0.039504170f, -0.71000671f, -0.44672722f };

// A private generator that continues from wherever the shared one stands.
KissState copyOfShared()
{
    // Four separate loads make one coherent state only while no other thread is drawing.
    return { kissState.x.load(), kissState.y.load(), kissState.z.load(), kissState.c.load() };
}
}

TEST (Kiss, FirstWordsFromThePublishedSeeds)
{
    KissState s;
    for (auto expected : firstWords)
        EXPECT_EQ (s.next(), expected);
}

TEST (Kiss, FirstNoiseValuesFromThePublishedSeeds)
{
    KissState s;
    for (auto expected : firstNoise)
        EXPECT_NEAR (s.nextNoise(), expected, 1e-7f);
}

TEST (Kiss, SharedGeneratorStartsAtTheSeeds)
{
    // Each test runs in its own process under ctest; run alone, nothing has drawn yet.
    if (kissState.x.load() != 123456789u)
        GTEST_SKIP() << "another test in this process drew from the shared generator first";
    for (auto expected : firstWords)
        EXPECT_EQ (KISS(), expected);
}

TEST (Kiss, KissAndNoiseShareOneStateOneStepEach)
{
    // The copy must precede the first draw. Word, noise, word shows that a noise draw takes
    // exactly one step: with any other count the last comparison would be out of phase.
    auto reference = copyOfShared();
    EXPECT_EQ (KISS(), reference.next());
    EXPECT_EQ (kissNoise(), reference.nextNoise());
    EXPECT_EQ (KISS(), reference.next());
}

TEST (Kiss, NoiseStaysWithinTheUnitRangeAndAveragesToZero)
{
    KissState s;
    double sum = 0.0;
    // The tolerance below is five standard deviations, 5 / sqrt (600000), about 0.0065.
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const float v = s.nextNoise();
        ASSERT_GE (v, -1.0f);
        ASSERT_LE (v, 1.0f);
        sum += v;
    }
    // Uniform on [-1, 1]: standard deviation of the mean is 1 / sqrt(3n).
    EXPECT_NEAR (sum / n, 0.0, 5.0 / std::sqrt (3.0 * n));
}

TEST (Kiss, ConcurrentDrawsLeaveAConsistentState)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([]
                              {
            for (int i = 0; i < 100000; ++i)
            {
                const float v = kissNoise();
                // The negated form also catches NaN, for which both comparisons are false.
                if (! (v >= -1.0f && v <= 1.0f))
                    std::abort();
            } });
    // Joining first is what makes the snapshot below coherent.
    for (auto& t : threads)
        t.join();

    // A single drawer afterwards gets the generator's own continuation.
    auto reference = copyOfShared();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (KISS(), reference.next());
}
