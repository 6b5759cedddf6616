// Requests a broken or adversarial host makes at the raw VST 3 boundary, for every built
// plug-in: the audio module and its edit controller created through the factory and connected
// as a host connects them, no JUCE on the host side.
#include "support/RawVst3Host.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Steinberg;
using OrvoTest::Raw::Bundle;
using OrvoTest::Raw::Plugin;

namespace
{
std::vector<Vst::SpeakerArrangement> arrangements (Plugin& p, Vst::BusDirection direction)
{
    std::vector<Vst::SpeakerArrangement> result;
    for (int32 i = 0; i < p.component->getBusCount (Vst::kAudio, direction); ++i)
    {
        Vst::SpeakerArrangement a = 0;
        p.processor->getBusArrangement (direction, i, a);
        result.push_back (a);
    }
    return result;
}
}

class Vst3Boundary : public testing::TestWithParam<std::string>
{};

// A parameter text that is not a finite number gives the value the parameter holds, so a host
// that sets what it read back changes nothing.
TEST_P (Vst3Boundary, ParameterTextsThatAreNotNumbersGiveTheHeldValue)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    Plugin p (*bundle.factory);
    ASSERT_TRUE (p.valid());
    const int32 count = p.controller->getParameterCount();
    ASSERT_GT (count, 3);
    for (int32 i = 0; i < count; ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (p.controller->getParameterInfo (i, info), kResultOk);
        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            continue; // the wrapper's own
        const auto held = p.controller->getParamNormalized (info.id);
        for (const char16_t* text : { u"nan", u"-nan", u"inf", u"-inf", u"1e999", u"abc", u"" })
        {
            Vst::ParamValue value = -1.0;
            const auto result = p.controller->getParamValueByString (info.id, const_cast<Vst::TChar*> (reinterpret_cast<const Vst::TChar*> (text)), value);
            // A refusal is as good: the host then keeps its value.
            if (result == kResultOk)
            {
                EXPECT_EQ (value, held) << "parameter " << i << ", text " << static_cast<int> (std::u16string (text).size()) << " long";
                EXPECT_TRUE (std::isfinite (value)) << "parameter " << i;
            }
        }
    }
}

// A request the plug-in refuses (every bus 5.1) leaves every bus as it was.
TEST_P (Vst3Boundary, ARefusedBusArrangementChangesNothing)
{
    Bundle bundle (GetParam());
    ASSERT_NE (bundle.factory, nullptr) << dlerror();
    Plugin p (*bundle.factory);
    ASSERT_TRUE (p.valid());
    const auto inputs = arrangements (p, Vst::kInput);
    const auto outputs = arrangements (p, Vst::kOutput);
    ASSERT_EQ (inputs, (std::vector<Vst::SpeakerArrangement> { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono }));
    ASSERT_EQ (outputs, (std::vector<Vst::SpeakerArrangement> { Vst::SpeakerArr::kStereo }));

    std::vector<Vst::SpeakerArrangement> in (inputs.size(), Vst::SpeakerArr::k51), out (outputs.size(), Vst::SpeakerArr::k51);
    EXPECT_NE (p.processor->setBusArrangements (in.data(), static_cast<int32> (in.size()), out.data(), static_cast<int32> (out.size())), kResultTrue);
    EXPECT_EQ (arrangements (p, Vst::kInput), inputs);
    EXPECT_EQ (arrangements (p, Vst::kOutput), outputs);

    // A side chain of 5.1 beside stereo main buses is refused too.
    in = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::k51 };
    EXPECT_NE (p.processor->setBusArrangements (in.data(), 2, out.data(), 0), kResultTrue);
    EXPECT_EQ (arrangements (p, Vst::kInput), inputs);
}

INSTANTIATE_TEST_SUITE_P (Built, Vst3Boundary, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });
