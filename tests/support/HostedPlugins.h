// Loading a built bundle through JUCE's own VST 3 hosting, as a host does, and finding its
// parameters by the names the host shows.
#pragma once

#include "host/Identity.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <memory>
#include <string>

namespace OrvoTest
{

inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (const std::string& name, double rate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath (name));
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*types[0], rate, blockSize, error);
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const std::string& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100).toStdString() == name)
            return param;
    return nullptr;
}

// The plug-in's own parameter of that name, never the bypass the wrapper adds.
inline juce::AudioProcessorParameter* findOwnParameter (juce::AudioPluginInstance& p, const std::string& name)
{
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter() && param->getName (100).toStdString() == name)
            return param;
    return nullptr;
}

// The VST 3 audio module behind a hosted instance, or null.
inline Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& p)
{
    struct : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    p.getExtensions (visitor);
    return visitor.component;
}

// The latency the plug-in reports to its host now. JUCE's hosting learns of a change only
// through its message loop, so this asks the plug-in's audio processor directly.
inline int latencyOf (juce::AudioPluginInstance& p)
{
    auto* component = componentOf (p);
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (component == nullptr || component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != Steinberg::kResultOk)
        return -1;
    const auto latency = static_cast<int> (processor->getLatencySamples());
    processor->release();
    return latency;
}

} // namespace OrvoTest
