// Loading a built bundle through JUCE's own VST 3 hosting, as a host does, and finding its
// parameters by the names the host shows.
#pragma once

#include "host/Identity.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

} // namespace OrvoTest
