// Parameter changes at their sample offsets inside a block, through the raw VST 3 boundary:
// a change lands at its offset whatever the block length, or within the 32 frames a part
// lasts at least where changes crowd closer.
#include "support/RawVst3Host.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Steinberg;
using OrvoTest::Raw::Bundle;
using OrvoTest::Raw::Buses;
using OrvoTest::Raw::ParameterChanges;
using OrvoTest::Raw::Plugin;

namespace
{
constexpr int32 longBlock = 8192;
constexpr int32 minPart = 32;

using OrvoTest::Raw::fillNoise;

struct Point
{
    const char* parameter;
    int32 offset;
    Vst::ParamValue value;
};

// Amplet's output over its input, frame by frame, for one long block with these points.
std::vector<double> ampletGains (IPluginFactory& factory, int32 announced, const std::vector<Point>& points)
{
    Plugin plugin (factory);
    EXPECT_TRUE (plugin.valid());
    EXPECT_EQ (plugin.start (48000.0, announced), kResultOk);
    Buses b (longBlock);
    for (int32 i = 0; i < longBlock; ++i)
        b.in[0][static_cast<size_t> (i)] = b.in[1][static_cast<size_t> (i)] = 0.25f + 0.5f * static_cast<float> (i % 7) / 7.0f;
    ParameterChanges changes (4, points.size());
    for (const auto& p : points)
        changes.add (plugin.parameterId (p.parameter), p.offset, p.value);
    EXPECT_EQ (plugin.process (b, 0, longBlock, &changes), kResultOk);
    std::vector<double> gains;
    for (size_t i = 0; i < b.out[0].size(); ++i)
        gains.push_back (static_cast<double> (b.out[0][i]) / static_cast<double> (b.in[0][i]));
    return gains;
}

// The linear gain of Amplet's Gain at a normalised value: its dB run linearly over
// -24 to +24.
double ampletGain (Vst::ParamValue normalised) { return std::pow (10.0, (-24.0 + 48.0 * normalised) / 20.0); }

// The first frame from `from` on whose gain is `gain`, or -1.
int firstFrameAt (const std::vector<double>& gains, int from, double gain)
{
    for (int i = from; i < static_cast<int> (gains.size()); ++i)
        if (std::abs (gains[static_cast<size_t> (i)] - gain) < 1e-4 * gain)
            return i;
    return -1;
}

// True when every frame in [from, to) has the gain.
bool allAt (const std::vector<double>& gains, int from, int to, double gain)
{
    for (int i = from; i < to; ++i)
        if (std::abs (gains[static_cast<size_t> (i)] - gain) >= 1e-4 * gain)
            return false;
    return true;
}
}

TEST (Vst3SampleOffset, AmpletGainChangesAtItsOffsetWhateverTheAnnouncedBlock)
{
    Bundle bundle ("Amplet");
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    const double unity = ampletGain (0.5), up = ampletGain (0.75);

    for (const int32 announced : { longBlock, 512, 1000 })
    {
        for (const int32 offset : { 5000, 1, 31, 4097, longBlock - 1 })
        {
            const auto gains = ampletGains (*bundle.factory, announced, { { "Gain", offset, 0.75 } });
            EXPECT_TRUE (allAt (gains, 0, offset, unity)) << "announced " << announced << ", offset " << offset;
            EXPECT_TRUE (allAt (gains, offset, longBlock, up)) << "announced " << announced << ", offset " << offset;
        }
    }
}

TEST (Vst3SampleOffset, CrowdedChangesLandWithinAPartAndTheLastPointHolds)
{
    Bundle bundle ("Amplet");
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    const double up = ampletGain (0.75), down = ampletGain (0.25);
    const double unity = ampletGain (0.5);

    // A second change 10 frames after the first lands within the part the first starts.
    auto gains = ampletGains (*bundle.factory, longBlock, { { "Gain", 5000, 0.75 }, { "Gain", 5010, 0.25 } });
    EXPECT_TRUE (allAt (gains, 0, 5000, unity));
    const int landed = firstFrameAt (gains, 5000, down);
    EXPECT_GE (landed, 5010);
    EXPECT_LT (landed, 5010 + minPart);
    EXPECT_TRUE (allAt (gains, 5000, landed, up));
    EXPECT_TRUE (allAt (gains, landed, longBlock, down));

    // Every point of a dense ramp lands within a part of its offset, and the last one holds.
    std::vector<Point> ramp;
    for (int32 offset = 0; offset < longBlock; offset += 5)
        ramp.push_back ({ "Gain", offset, offset < 4000 ? 0.25 : 0.75 });
    gains = ampletGains (*bundle.factory, longBlock, ramp);
    EXPECT_TRUE (allAt (gains, 0, 4000, down));
    const int rampLanded = firstFrameAt (gains, 4000, up);
    EXPECT_GE (rampLanded, 4000);
    EXPECT_LT (rampLanded, 4000 + minPart);
    EXPECT_TRUE (allAt (gains, rampLanded, longBlock, up));
}

TEST (Vst3SampleOffset, TheHostsBypassChangesAtItsOffset)
{
    Bundle bundle ("Amplet");
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    const double up = ampletGain (0.75);
    const auto gains = ampletGains (*bundle.factory, 512, { { "Gain", 0, 0.75 }, { "Bypass", 5000, 1.0 }, { "Bypass", 7000, 0.0 } });
    EXPECT_TRUE (allAt (gains, 0, 5000, up));
    EXPECT_TRUE (allAt (gains, 5000, 7000, 1.0));
    EXPECT_TRUE (allAt (gains, 7000, longBlock, up));
}

class Vst3SampleOffsetAll : public testing::TestWithParam<std::string>
{};

// A change at an offset inside one long block sounds as the same change at the start of a
// second block that begins there: latency lines and the side chain stay in step over parts.
TEST_P (Vst3SampleOffsetAll, AChangeInsideABlockSoundsAsAtTheStartOfABlockThere)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    constexpr int32 offset = 5000;
    auto run = [&] (Vst::ParamID id, Vst::ParamValue value, bool split)
    {
        Buses b (longBlock);
        fillNoise (b, 5);
        Plugin plugin (*bundle.factory);
        EXPECT_EQ (plugin.start (48000.0, longBlock), kResultOk);
        ParameterChanges changes;
        if (split)
        {
            EXPECT_EQ (plugin.process (b, 0, offset), kResultOk);
            changes.add (id, 0, value);
            EXPECT_EQ (plugin.process (b, offset, longBlock - offset, &changes), kResultOk);
        }
        else
        {
            if (id != Vst::kNoParamId)
                changes.add (id, offset, value);
            EXPECT_EQ (plugin.process (b, 0, longBlock, &changes), kResultOk);
        }
        return b.out;
    };
    auto firstDifference = [] (const auto& a, const auto& b)
    {
        for (size_t i = 0; i < a[0].size(); ++i)
            if (a[0][i] != b[0][i] || a[1][i] != b[1][i])
                return static_cast<int> (i);
        return -1;
    };

    const auto unchanged = run (Vst::kNoParamId, 0.0, false);
    Plugin probe (*bundle.factory);
    ASSERT_TRUE (probe.valid());
    int tried = 0;
    for (int32 i = 0; i < probe.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        probe.controller->getParameterInfo (i, info);
        if ((info.flags & Vst::ParameterInfo::kCanAutomate) == 0 || (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            continue;
        // The first parameter whose change is heard.
        const auto value = info.defaultNormalizedValue < 0.5 ? 0.9 : 0.1;
        const auto whole = run (info.id, value, false);
        const int heard = firstDifference (whole, unchanged);
        if (heard < 0)
            continue;
        ++tried;
        EXPECT_GE (heard, offset) << "parameter " << info.id << " heard before its offset";
        EXPECT_EQ (firstDifference (whole, run (info.id, value, true)), -1) << "parameter " << info.id;
        break;
    }
    EXPECT_EQ (tried, 1) << "no parameter of " << GetParam() << " is heard";
}

INSTANTIATE_TEST_SUITE_P (Built, Vst3SampleOffsetAll, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });
