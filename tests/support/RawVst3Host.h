// A host of the raw VST 3 interfaces, with no JUCE on its side: a bundle's factory, one
// plug-in's component, audio processor and edit controller connected as a host connects
// them, and the host's halves of process(): audio buses, parameter queues and state streams.
// Nothing here allocates inside process(), so allocation counts around it are the plug-in's.
#pragma once

#include "host/Vst3Module.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace OrvoTest::Raw
{

using namespace Steinberg;

// COM objects that live in the test's scope: references are counted, never deleted.
#define ORVO_RAW_REFCOUNT                                         \
    uint32 PLUGIN_API addRef() override { return ++references; }  \
    uint32 PLUGIN_API release() override { return --references; } \
    uint32 references = 1;

// A host's state stream, with the ways a real one may hand the bytes over: a limit on the
// bytes one read gives, no size to ask for, or a failure on the read that reaches the end.
class Stream final : public IBStream
    , public ISizeableStream
{
public:
    enum class Failure
    {
        none,
        negativeCount,
        resultFalse
    };

    explicit Stream (std::string content = {}) : data (std::move (content)) {}

    std::string data;
    int32 bytesPerRead = std::numeric_limits<int32>::max();
    bool sizeable = true;
    Failure failure = Failure::none;

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, IBStream::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
            *obj = static_cast<IBStream*> (this);
        else if (sizeable && FUnknownPrivate::iidEqual (wanted, ISizeableStream::iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
            return *obj = nullptr, kNoInterface;
        addRef();
        return kResultOk;
    }
    ORVO_RAW_REFCOUNT

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto left = static_cast<int64> (data.size()) - position;
        const auto n = std::clamp<int64> (std::min<int64> (numBytes, bytesPerRead), 0, left);
        std::memcpy (buffer, data.data() + position, static_cast<size_t> (n));
        position += n;
        const bool last = n > 0 && n == left;
        if (numBytesRead != nullptr)
            *numBytesRead = last && failure == Failure::negativeCount ? -1 : static_cast<int32> (n);
        return last && failure == Failure::resultFalse ? kResultFalse : kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        const auto at = static_cast<size_t> (position);
        data.resize (std::max (data.size(), at + static_cast<size_t> (numBytes)));
        std::memcpy (data.data() + at, buffer, static_cast<size_t> (numBytes));
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                       : static_cast<int64> (data.size());
        if (base + pos < 0 || base + pos > static_cast<int64> (data.size()))
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }
    tresult PLUGIN_API tell (int64* pos) override { return pos != nullptr ? (*pos = position, kResultOk) : kInvalidArgument; }
    tresult PLUGIN_API getStreamSize (int64& size) override { return size = static_cast<int64> (data.size()), kResultOk; }
    tresult PLUGIN_API setStreamSize (int64 size) override { return data.resize (static_cast<size_t> (size)), kResultOk; }

private:
    int64 position = 0;
};

// One parameter's points in a block, in the order of their offsets.
class ParameterQueue final : public Vst::IParamValueQueue
{
public:
    explicit ParameterQueue (size_t capacity = 64) { points.reserve (capacity); }

    Vst::ParamID id = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points;

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, Vst::IParamValueQueue::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
            return *obj = this, addRef(), kResultOk;
        return *obj = nullptr, kNoInterface;
    }
    ORVO_RAW_REFCOUNT

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        offset = points[static_cast<size_t> (index)].first;
        value = points[static_cast<size_t> (index)].second;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        if (points.size() == points.capacity())
            return kResultFalse; // never grows inside process()
        index = getPointCount();
        points.emplace_back (offset, value);
        return kResultTrue;
    }
};

// The changes of one block, in or out, with room made ahead for so many parameters and points.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    explicit ParameterChanges (size_t parameters = 64, size_t pointsEach = 64)
    {
        queues.reserve (parameters); // each queue keeps the room it reserved
        for (size_t i = 0; i < parameters; ++i)
            queues.emplace_back (pointsEach);
    }

    // Test side, before the block: a point for the parameter, its queue added on first use.
    void add (Vst::ParamID id, int32 offset, Vst::ParamValue value)
    {
        int32 index = 0;
        if (auto* q = addParameterData (id, index))
            q->addPoint (offset, value, index);
    }
    void clear()
    {
        for (size_t i = 0; i < used; ++i)
            queues[i].points.clear();
        used = 0;
    }
    // The last value the block gave the parameter, or -1.
    Vst::ParamValue lastValue (Vst::ParamID id) const
    {
        for (size_t i = 0; i < used; ++i)
            if (queues[i].id == id && ! queues[i].points.empty())
                return queues[i].points.back().second;
        return -1.0;
    }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, Vst::IParameterChanges::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
            return *obj = this, addRef(), kResultOk;
        return *obj = nullptr, kNoInterface;
    }
    ORVO_RAW_REFCOUNT

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (used); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && static_cast<size_t> (index) < used ? &queues[static_cast<size_t> (index)] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < used; ++i)
            if (queues[i].id == id)
                return index = static_cast<int32> (i), &queues[i];
        if (used == queues.size())
            return nullptr;
        index = static_cast<int32> (used);
        queues[used].id = id;
        return &queues[used++];
    }

private:
    std::vector<ParameterQueue> queues;
    size_t used = 0;
};

#undef ORVO_RAW_REFCOUNT

// The host's audio: a stereo main input, a mono side chain and a stereo output, `frames`
// frames each, as the plug-ins' buses are.
struct Buses
{
    explicit Buses (int frames)
        : in (2, std::vector<float> (static_cast<size_t> (frames))),
          side (static_cast<size_t> (frames)),
          out (2, std::vector<float> (static_cast<size_t> (frames)))
    {
    }
    std::vector<std::vector<float>> in;
    std::vector<float> side;
    std::vector<std::vector<float>> out;
};

// Uniform noise in [-0.5, 0.5) on both inputs and the side chain, the same for a seed.
inline void fillNoise (Buses& b, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (auto* channel : { &b.in[0], &b.in[1], &b.side })
        for (auto& x : *channel)
            x = noise (rng);
}

// A bundle opened and its factory taken, released in the right order.
struct Bundle
{
    explicit Bundle (const std::string& name)
        : module (name),
          factory (module.getFactory != nullptr ? module.getFactory() : nullptr)
    {
    }
    ~Bundle()
    {
        if (factory != nullptr)
            factory->release();
    }
    Bundle (const Bundle&) = delete;
    Bundle& operator= (const Bundle&) = delete;

    Vst3Module module;
    IPluginFactory* factory;
};

// One plug-in: component and controller created, initialised and connected; all its
// audio buses activated. Destroyed as a host closes it.
class Plugin
{
public:
    explicit Plugin (IPluginFactory& factory)
    {
        PClassInfo info {};
        factory.getClassInfo (0, &info);
        void* obj = nullptr;
        if (factory.createInstance (info.cid, Vst::IComponent::iid, &obj) != kResultOk || obj == nullptr)
            return;
        component = static_cast<Vst::IComponent*> (obj);
        component->initialize (nullptr);
        if (component->queryInterface (Vst::IAudioProcessor::iid, &obj) == kResultOk)
            processor = static_cast<Vst::IAudioProcessor*> (obj);

        TUID controllerId {};
        if (component->getControllerClassId (controllerId) == kResultTrue
            && factory.createInstance (controllerId, Vst::IEditController::iid, &obj) == kResultOk)
        {
            controller = static_cast<Vst::IEditController*> (obj);
            controller->initialize (nullptr);
            if (component->queryInterface (Vst::IConnectionPoint::iid, &obj) == kResultOk)
                componentPoint = static_cast<Vst::IConnectionPoint*> (obj);
            if (controller->queryInterface (Vst::IConnectionPoint::iid, &obj) == kResultOk)
                controllerPoint = static_cast<Vst::IConnectionPoint*> (obj);
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
            }
        }
        for (const auto dir : { Vst::kInput, Vst::kOutput })
            for (int32 i = 0; i < component->getBusCount (Vst::kAudio, dir); ++i)
                component->activateBus (Vst::kAudio, dir, i, true);
    }
    ~Plugin()
    {
        if (component == nullptr)
            return;
        stop();
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* p : { componentPoint, controllerPoint })
            if (p != nullptr)
                p->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (processor != nullptr)
            processor->release();
        component->terminate();
        component->release();
    }
    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    bool valid() const { return component != nullptr && processor != nullptr && controller != nullptr; }

    tresult setup (double rate, int32 maxBlock)
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, rate };
        return processor->setupProcessing (setup);
    }
    // setupProcessing, setActive and setProcessing, as a host starts audio.
    tresult start (double rate, int32 maxBlock)
    {
        if (const auto r = setup (rate, maxBlock); r != kResultOk)
            return r;
        if (const auto r = component->setActive (true); r != kResultOk)
            return r;
        active = true;
        processor->setProcessing (true);
        return kResultOk;
    }
    void stop()
    {
        if (! active)
            return;
        processor->setProcessing (false);
        component->setActive (false);
        active = false;
    }

    // One block of `numSamples` frames from frame `at` of the buses.
    tresult process (Buses& b, int32 at, int32 numSamples, Vst::IParameterChanges* changes = nullptr,
                     Vst::IParameterChanges* outChanges = nullptr)
    {
        const auto from = static_cast<size_t> (std::max (0, at));
        std::array<float*, 2> in { b.in[0].data() + from, b.in[1].data() + from };
        std::array<float*, 1> side { b.side.data() + from };
        std::array<float*, 2> out { b.out[0].data() + from, b.out[1].data() + from };
        std::array<Vst::AudioBusBuffers, 2> inputs {};
        inputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = in.data();
        inputs[1].numChannels = 1;
        inputs[1].channelBuffers32 = side.data();
        Vst::AudioBusBuffers output {};
        output.numChannels = 2;
        output.channelBuffers32 = out.data();

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs.data();
        data.outputs = &output;
        data.inputParameterChanges = changes;
        data.outputParameterChanges = outChanges;
        return processor->process (data);
    }

    // The id of the parameter the controller shows with this title, or kNoParamId.
    Vst::ParamID parameterId (const std::string& title) const
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            std::string name;
            for (const auto c : info.title)
            {
                if (c == 0)
                    break;
                name += static_cast<char> (c);
            }
            if (name == title)
                return info.id;
        }
        return Vst::kNoParamId;
    }

    std::string state()
    {
        Stream stream;
        component->getState (&stream);
        return stream.data;
    }
    tresult restore (Stream& stream) { return component->setState (&stream); }
    tresult restore (const std::string& block)
    {
        Stream stream (block);
        return restore (stream);
    }

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;

private:
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool active = false;
};

} // namespace OrvoTest::Raw
