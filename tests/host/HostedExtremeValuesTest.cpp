// Values at the edge of what a host can send, through JUCE's VST 3 hosting, for every built
// plug-in: input at the float limit, NaN parameter values and texts that are not numbers.
// The plug-in lives, its output stays finite and its sound comes back once the input or the
// parameter is ordinary again.
#include "support/HostedPlugins.h"
#include "support/PluginModes.h"
#include "support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float largest = std::numeric_limits<float>::max();

struct Stereo
{
    std::vector<float> left, right;
};

// Uniform noise of peak 0.25 (-12 dBFS), the same on every call; the right channel differs.
Stereo noise (std::size_t frames, std::uint32_t seed = 1)
{
    auto [left, right] = OrvoTest::lcgNoise (frames, seed, 0.25f);
    return { std::move (left), std::move (right) };
}

Stereo filled (std::size_t frames, float left, float right) { return { std::vector<float> (frames, left), std::vector<float> (frames, right) }; }

// +-FLT_MAX alternating from frame to frame, the channels in opposite phase.
Stereo alternatingLargest (std::size_t frames)
{
    Stereo s = filled (frames, 0.0f, 0.0f);
    for (std::size_t k = 0; k < frames; ++k)
    {
        s.left[k] = k % 2 == 0 ? largest : -largest;
        s.right[k] = -s.left[k];
    }
    return s;
}

Stereo joined (const Stereo& a, const Stereo& b)
{
    Stereo s = a;
    s.left.insert (s.left.end(), b.left.begin(), b.left.end());
    s.right.insert (s.right.end(), b.right.begin(), b.right.end());
    return s;
}

// The signal through the instance in blocks; the side chain, where there is one, hears the
// left channel.
Stereo process (juce::AudioPluginInstance& p, const Stereo& in)
{
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    Stereo out = filled (in.left.size(), 0.0f, 0.0f);
    for (std::size_t start = 0; start < in.left.size(); start += blockSize)
    {
        const auto n = std::min<std::size_t> (blockSize, in.left.size() - start);
        buffer.setSize (channels, static_cast<int> (n), false, false, true);
        buffer.clear();
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n ((ch == 1 ? in.right : in.left).data() + start, n, buffer.getWritePointer (ch));
        p.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, out.left.data() + start);
        std::copy_n (buffer.getReadPointer (std::min (1, channels - 1)), n, out.right.data() + start);
    }
    return out;
}

double rmsDb (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (auto k = from; k < to; ++k)
        sum += static_cast<double> (x[k]) * static_cast<double> (x[k]);
    return 10.0 * std::log10 (sum / static_cast<double> (to - from) + 1e-30);
}

bool allFinite (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    return std::all_of (x.begin() + static_cast<std::ptrdiff_t> (from), x.begin() + static_cast<std::ptrdiff_t> (to),
                        [] (float v)
                        { return std::isfinite (v); });
}

juce::AudioProcessorParameter* find (juce::AudioPluginInstance& p, const std::string& name) { return OrvoTest::findOwnParameter (p, name); }

// An instance prepared in oversampling mode 0 ... 3, set through a session of another one.
std::unique_ptr<juce::AudioPluginInstance> instanceInMode (const std::string& name, int mode)
{
    auto session = OrvoTest::loadBundle (name);
    if (session == nullptr)
        return nullptr;
    find (*session, "Oversampling")->setValueNotifyingHost (static_cast<float> (mode) / 3.0f);
    juce::MemoryBlock state;
    session->getStateInformation (state);

    auto p = OrvoTest::loadBundle (name);
    p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    p->prepareToPlay (rate, blockSize);
    return p;
}

using Case = OrvoTest::PluginMode;
}

class HostedHugeInput : public testing::TestWithParam<Case>
{};

// Half a second at the float limit, then noise: from a second after the limit ended the output
// is finite and as loud as that of an instance that heard silence in its place. After a DC
// step of the float limit the side chains' high-passes take their own time to fall from it
// (about 0.7 s at 20 Hz): two seconds then.
TEST_P (HostedHugeInput, SoundsNormalWithinASecondAfterIt)
{
    const auto [name, mode] = GetParam();
    const auto half = static_cast<std::size_t> (rate / 2);
    const auto after = noise (static_cast<std::size_t> (rate * 2.5));
    const auto to = half + after.left.size();

    auto reference = instanceInMode (name, mode);
    ASSERT_NE (reference, nullptr);
    const auto expected = process (*reference, joined (filled (half, 0.0f, 0.0f), after));

    struct Pattern
    {
        const char* what;
        Stereo signal;
        double withinSeconds;
    };
    const Pattern patterns[] = {
        { "+-FLT_MAX", alternatingLargest (half), 1.0 },
        { "FLT_MAX DC", filled (half, largest, largest), 2.0 },
        { "-FLT_MAX DC", filled (half, -largest, -largest), 2.0 },
    };
    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE (pattern.what);
        const auto from = half + static_cast<std::size_t> (rate * pattern.withinSeconds);
        const auto until = from + static_cast<std::size_t> (rate / 2);
        ASSERT_GT (rmsDb (expected.left, from, until), -60.0) << "the reference is not silent";
        auto p = instanceInMode (name, mode);
        const auto out = process (*p, joined (pattern.signal, after));
        ASSERT_TRUE (allFinite (out.left, half, to) && allFinite (out.right, half, to));
        EXPECT_NEAR (rmsDb (out.left, from, until), rmsDb (expected.left, from, until), 0.5);
        EXPECT_NEAR (rmsDb (out.right, from, until), rmsDb (expected.right, from, until), 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P (Built, HostedHugeInput, testing::ValuesIn (OrvoTest::everyPluginMode()), OrvoTest::pluginModeName);

class HostedParameterValues : public testing::TestWithParam<std::string>
{};

// "nan", "inf" or a word in place of a number is refused: the host reads back the value the
// parameter holds.
TEST_P (HostedParameterValues, TextsThatAreNotNumbersLeaveTheValue)
{
    auto p = OrvoTest::loadBundle (GetParam());
    ASSERT_NE (p, nullptr);
    for (auto* param : p->getParameters())
    {
        if (param == p->getBypassParameter())
            continue; // the wrapper's own
        const auto name = param->getName (100).toStdString();
        const float held = param->getValue();
        for (const char* text : { "nan", "-nan", "inf", "-inf", "1e999", "abc", "" })
        {
            const float read = param->getValueForText (text);
            EXPECT_TRUE (std::isfinite (read)) << name << " \"" << text << "\"";
            EXPECT_EQ (read, held) << name << " \"" << text << "\"";
        }
    }
}

namespace
{
// Each of the plug-in's parameters in turn set to NaN for a quarter of a second, then to
// its default, beside a reference instance that hears the same and whose parameter stays
// at its value for that quarter before it is set to the default as well. Per parameter:
// both outputs while NaN and, after the default came back and the longest memory (the
// echo's 2-s lines and their glides) had its time, both outputs of the next quarter.
struct NanRun
{
    std::string parameter;
    Stereo whileNan, referenceWhileNan, afterDefault, referenceAfterDefault;
};

std::vector<NanRun> runNanParameters (const std::string& name)
{
    auto p = instanceInMode (name, 0);
    auto reference = instanceInMode (name, 0);
    std::vector<NanRun> runs;
    if (p == nullptr || reference == nullptr)
        return runs;
    const auto quarter = noise (static_cast<std::size_t> (rate / 4));
    auto both = [&] (int quarters)
    {
        for (int k = 0; k < quarters; ++k)
        {
            process (*p, quarter);
            process (*reference, quarter);
        }
    };
    both (12);

    const auto parameters = p->getParameters();
    const auto referenceParameters = reference->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* param = parameters[i];
        if (param == p->getBypassParameter())
            continue;
        NanRun run { param->getName (100).toStdString(), {}, {}, {}, {} };
        param->setValue (std::numeric_limits<float>::quiet_NaN());
        run.whileNan = process (*p, quarter);
        run.referenceWhileNan = process (*reference, quarter);
        param->setValue (param->getDefaultValue());
        referenceParameters[i]->setValue (param->getDefaultValue());
        both (11);
        run.afterDefault = process (*p, quarter);
        run.referenceAfterDefault = process (*reference, quarter);
        runs.push_back (std::move (run));
    }
    return runs;
}
}

// A NaN value for any parameter crashes nothing and silences nothing for good: once the
// parameter is back at its default the plug-in sounds as the reference does. The echo's
// oscillator may run at another phase than the reference's once a NaN reached it (or the
// lines were prepared again), and the level of its pitch-shifted repeats over a quarter
// differs by up to 1 dB.
TEST_P (HostedParameterValues, NanValuesLeaveNoLastingHarm)
{
    const double toleranceDb = GetParam() == "Ferrolo" ? 1.5 : 0.5;
    const auto runs = runNanParameters (GetParam());
    ASSERT_FALSE (runs.empty());
    const auto n = runs.front().whileNan.left.size();
    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.parameter);
        EXPECT_TRUE (allFinite (run.whileNan.left, 0, n) && allFinite (run.whileNan.right, 0, n));
        ASSERT_TRUE (allFinite (run.afterDefault.left, 0, n) && allFinite (run.afterDefault.right, 0, n));
        EXPECT_NEAR (rmsDb (run.afterDefault.left, 0, n), rmsDb (run.referenceAfterDefault.left, 0, n), toleranceDb);
        EXPECT_NEAR (rmsDb (run.afterDefault.right, 0, n), rmsDb (run.referenceAfterDefault.right, 0, n), toleranceDb);
    }
}

// A non-finite value from the host is ignored: while a parameter is NaN the sound is the one
// of the reference, whose parameter keeps its value.
TEST_P (HostedParameterValues, NanValuesAreIgnored)
{
    const auto runs = runNanParameters (GetParam());
    ASSERT_FALSE (runs.empty());
    const auto n = runs.front().whileNan.left.size();
    for (const auto& run : runs)
        EXPECT_NEAR (rmsDb (run.whileNan.left, 0, n), rmsDb (run.referenceWhileNan.left, 0, n), 0.5) << run.parameter;
}

namespace
{
std::string pluginName (const testing::TestParamInfo<std::string>& info) { return info.param; }
}

INSTANTIATE_TEST_SUITE_P (Built, HostedParameterValues, testing::ValuesIn (OrvoTest::builtPlugins()), pluginName);
