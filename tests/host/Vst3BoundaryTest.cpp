// Requests a broken or adversarial host makes at the raw VST 3 boundary, for every built
// plug-in: the audio module and its edit controller created through the factory and connected
// as a host connects them, no JUCE on the host side.
#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
template <typename I>
I* create (IPluginFactory& factory, int32 classIndex, const TUID iid)
{
    PClassInfo info {};
    if (factory.getClassInfo (classIndex, &info) != kResultOk)
        return nullptr;
    void* obj = nullptr;
    if (factory.createInstance (info.cid, iid, &obj) != kResultOk)
        return nullptr;
    auto* i = static_cast<I*> (obj);
    i->initialize (nullptr);
    return i;
}

template <typename I, typename From>
I* query (From* from, const TUID iid)
{
    void* obj = nullptr;
    if (from == nullptr || from->queryInterface (iid, &obj) != kResultOk)
        return nullptr;
    return static_cast<I*> (obj);
}

// The audio module (class 0) and the edit controller (class 1), connected both ways.
struct Plugin
{
    explicit Plugin (IPluginFactory& factory)
        : component (create<Vst::IComponent> (factory, 0, Vst::IComponent::iid)),
          controller (create<Vst::IEditController> (factory, 1, Vst::IEditController::iid)),
          processor (query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor::iid)),
          componentPoint (query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint::iid)),
          controllerPoint (query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint::iid))
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    ~Plugin()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (FUnknown* i : std::initializer_list<FUnknown*> { componentPoint, controllerPoint, processor })
            if (i != nullptr)
                i->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    std::vector<Vst::SpeakerArrangement> arrangements (Vst::BusDirection direction)
    {
        std::vector<Vst::SpeakerArrangement> result;
        for (int32 i = 0; i < component->getBusCount (Vst::kAudio, direction); ++i)
        {
            Vst::SpeakerArrangement a = 0;
            processor->getBusArrangement (direction, i, a);
            result.push_back (a);
        }
        return result;
    }

    Vst::IComponent* component;
    Vst::IEditController* controller;
    Vst::IAudioProcessor* processor;
    Vst::IConnectionPoint* componentPoint;
    Vst::IConnectionPoint* controllerPoint;
};
}

class Vst3Boundary : public testing::TestWithParam<std::string>
{};

// A parameter text that is not a finite number gives the value the parameter holds, so a host
// that sets what it read back changes nothing.
TEST_P (Vst3Boundary, ParameterTextsThatAreNotNumbersGiveTheHeldValue)
{
    OrvoTest::Vst3Module module (GetParam());
    ASSERT_NE (module.getFactory, nullptr);
    auto* factory = module.getFactory();
    {
        Plugin p (*factory);
        ASSERT_NE (p.controller, nullptr);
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
    factory->release();
}

// A request the plug-in refuses (every bus 5.1) leaves every bus as it was.
TEST_P (Vst3Boundary, ARefusedBusArrangementChangesNothing)
{
    OrvoTest::Vst3Module module (GetParam());
    ASSERT_NE (module.getFactory, nullptr);
    auto* factory = module.getFactory();
    {
        Plugin p (*factory);
        ASSERT_NE (p.processor, nullptr);
        const auto inputs = p.arrangements (Vst::kInput);
        const auto outputs = p.arrangements (Vst::kOutput);
        ASSERT_EQ (inputs, (std::vector<Vst::SpeakerArrangement> { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono }));
        ASSERT_EQ (outputs, (std::vector<Vst::SpeakerArrangement> { Vst::SpeakerArr::kStereo }));

        std::vector<Vst::SpeakerArrangement> in (inputs.size(), Vst::SpeakerArr::k51), out (outputs.size(), Vst::SpeakerArr::k51);
        EXPECT_NE (p.processor->setBusArrangements (in.data(), static_cast<int32> (in.size()), out.data(), static_cast<int32> (out.size())), kResultTrue);
        EXPECT_EQ (p.arrangements (Vst::kInput), inputs);
        EXPECT_EQ (p.arrangements (Vst::kOutput), outputs);

        // A side chain of 5.1 beside stereo main buses is refused too.
        in = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::k51 };
        EXPECT_NE (p.processor->setBusArrangements (in.data(), 2, out.data(), 0), kResultTrue);
        EXPECT_EQ (p.arrangements (Vst::kInput), inputs);
    }
    factory->release();
}

INSTANTIATE_TEST_SUITE_P (Built, Vst3Boundary, testing::ValuesIn (OrvoTest::builtPlugins()),
                          [] (const auto& param)
                          { return param.param; });
