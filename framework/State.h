// The state block's tree: what a save writes from the parameters and the audio's own values,
// and what a restore may take from a block that comes from outside.
#pragma once

#include "ParameterBindings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>
#include <vector>

namespace Orvo
{

// The parameter tree to save: one PARAM element per parameter with its value, and where the
// audio's value differs from the host's (a target update derived or capped, a radio choice
// the switches alone do not give) a "target" attribute with it.
juce::ValueTree stateToSave (juce::AudioProcessorValueTreeState& parameters, const ParameterBindings& bindings);

struct StateToRestore
{
    juce::ValueTree tree; // one PARAM element per parameter, values in range
    std::map<int, float> knobTargets; // by parameter index: the audio's own knob values
};

// A block read as outside input: refused (nothing) unless it is a block of this plug-in's;
// otherwise only its own parameters, each value a number within the parameter's range (else
// the default), a parameter the block lacks at its current value, each radio set with its
// chosen switch alone on.
std::optional<StateToRestore> stateToRestore (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters,
                                              const ParameterBindings& bindings);

} // namespace Orvo
