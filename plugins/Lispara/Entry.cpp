/*
 * Gives a JUCE host its entry point, returning a new Lispara processor.
 */
#include "Lispara.h"
#include "framework/Processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OvPluginAudioProcessor<Lispara>();
}
